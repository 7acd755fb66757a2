// The description's findings, kept as fields while its body is read. A service block
// names its type somewhere in its text; the first control URL inside it is its own.
#include "protocol/device_description.h"

#include "protocol/text_scan.h"

namespace {
// Deeper elements than any description has are passed over, so memory stays bounded.
constexpr std::size_t kDeepestGathered = 32;

std::string Folded(std::string_view text)
{
    std::string folded(text);
    for (char& ch : folded)
        ch = FoldAscii(ch);
    return folded;
}
} // namespace

bool CDeviceDescription::FirstIpV1Block(std::string& controlUrl) const
{
    controlUrl = m_strIpV1ControlUrl;
    return m_bIpV1BlockSeen;
}

void CDeviceDescription::OnElementStart(std::string_view localName)
{
    ++m_nDepth;
    if (m_nDepth > kDeepestGathered)
        return;
    Found* pFound = nullptr;
    const auto first = [](Found& found) {
        Found* pFirst = found.bStarted ? nullptr : &found;
        found.bStarted = true;
        return pFirst;
    };
    if (EqualsNoCase(localName, "service") && !m_bInServiceBlock) {
        m_bInServiceBlock = true;
        m_strBlockText.clear();
        m_blockControlUrl = Found();
    } else if (EqualsNoCase(localName, "controlURL") && m_bInServiceBlock) {
        pFound = first(m_blockControlUrl);
    } else if (EqualsNoCase(localName, "modelName")) {
        pFound = first(m_modelName);
    } else if (EqualsNoCase(localName, "modelNumber")) {
        pFound = first(m_modelNumber);
    } else if (EqualsNoCase(localName, "URLBase")) {
        pFound = first(m_urlBase);
    } else if (EqualsNoCase(localName, "UDN")) {
        pFound = first(m_udn);
    }
    m_open.push_back(pFound);
}

bool CDeviceDescription::OnElementEnd(std::string_view localName)
{
    if (EqualsNoCase(localName, "root")) {
        m_bComplete = true;
        return false;
    }
    // A service block ends at the first service end tag inside it, however it nests.
    if (EqualsNoCase(localName, "service") && m_bInServiceBlock)
        EndServiceBlock();
    if (m_nDepth == 0)
        return true;
    --m_nDepth;
    if (m_nDepth >= kDeepestGathered)
        return true;
    Found* pFound = m_open.back();
    m_open.pop_back();
    if (pFound != nullptr)
        pFound->bEnded = true;
    return true;
}

void CDeviceDescription::OnText(std::string_view text)
{
    if (m_bInServiceBlock)
        m_strBlockText += Folded(text);
    if (!m_open.empty() && m_nDepth <= kDeepestGathered && m_open.back() != nullptr && !m_open.back()->bEnded)
        m_open.back()->strText.append(text);
}

void CDeviceDescription::EndServiceBlock()
{
    m_bInServiceBlock = false;
    const std::string& controlUrl = m_blockControlUrl.bEnded ? m_blockControlUrl.strText : std::string();
    for (std::size_t nType = 0; nType < kServiceTypes; ++nType) {
        if (m_strBlockText.find(Folded(kMappingServiceTypes[nType])) == std::string::npos)
            continue;
        if (nType == 0 && !m_bIpV1BlockSeen) {
            m_bIpV1BlockSeen = true;
            m_strIpV1ControlUrl = controlUrl;
        }
        if (m_firstControlUrls[nType].empty())
            m_firstControlUrls[nType] = controlUrl;
    }
    if (m_firewallControlUrl.empty() && m_strBlockText.find(Folded(kFirewallServiceType)) != std::string::npos)
        m_firewallControlUrl = controlUrl;
    m_strBlockText.clear();
}
