// The description's findings, kept as fields while its body is read. A service block
// names its type somewhere in its text; the first control URL inside it is its own.
#include "protocol/device_description.h"

#include "protocol/text_scan.h"
#include "protocol/upnp_names.h"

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

std::size_t CDeviceDescription::OfferIndex(ServiceForum nForum, ConnectionKind nKind)
{
    return (nForum == ServiceForum::Dsl ? 2 : 0) + (nKind == ConnectionKind::Ppp ? 1 : 0);
}

const ConnectionService& CDeviceDescription::OfferedService(ServiceForum nForum, ConnectionKind nKind) const
{
    return m_offers[OfferIndex(nForum, nKind)].service;
}

const std::string& CDeviceDescription::OfferedControlUrl(ServiceForum nForum, ConnectionKind nKind) const
{
    return m_offers[OfferIndex(nForum, nKind)].strControlUrl;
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
    if (EqualsNoCase(localName, "device")) {
        m_devices.push_back(OpenDevice{m_nDepth, ++m_nDevicesSeen});
    } else if (EqualsNoCase(localName, "service") && !m_bInServiceBlock) {
        m_bInServiceBlock = true;
        m_nBlockDevice = m_devices.empty() ? 0 : m_devices.back().nNumber;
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
    if (!m_devices.empty() && m_devices.back().nDepth == m_nDepth)
        m_devices.pop_back();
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
    if (const std::optional<ConnectionService> service = FindConnectionService(m_strBlockText)) {
        if (TextEquals(service->strServiceType, kServiceType) && !m_bIpV1BlockSeen) {
            m_bIpV1BlockSeen = true;
            m_strIpV1ControlUrl = controlUrl;
        }
        Consider(*service, controlUrl);
    }
    if (m_firewallControlUrl.empty() && m_strBlockText.find(Folded(kFirewallServiceType)) != std::string::npos)
        m_firewallControlUrl = controlUrl;
    m_strBlockText.clear();
}

// A router with two WAN links offers a connection service on each; the first device's is
// the one to ask, and the newest version it offers there.
void CDeviceDescription::Consider(const ConnectionService& service, const std::string& controlUrl)
{
    if (controlUrl.empty())
        return;
    Offer& offer = m_offers[OfferIndex(service.nForum, service.nKind)];
    const bool bFirst = offer.service.nVersion == 0;
    if (!bFirst && (offer.nDevice != m_nBlockDevice || service.nVersion <= offer.service.nVersion))
        return;
    offer = Offer{service, m_nBlockDevice, controlUrl};
}
