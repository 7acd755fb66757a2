// The SOAP reply's findings, kept as fields while its body is read.
#include "protocol/soap_reply.h"

#include "protocol/text_scan.h"

namespace {
// A reply that nests deeper, or names more values, than any action's is hostile: its
// further elements are passed over, so memory stays bounded by far less than the body.
constexpr std::size_t kDeepestGathered = 32;
constexpr std::size_t kMostValues = 64;
} // namespace

const CSoapReply::Found* CSoapReply::Named(std::string_view name) const
{
    for (const auto& [strName, found] : m_values) {
        if (strName == name)
            return &found;
    }
    return nullptr;
}

const std::string* CSoapReply::Value(std::string_view name) const
{
    const Found* pFound = Named(name);
    return pFound == nullptr ? nullptr : Ended(*pFound);
}

CSoapReply::Found* CSoapReply::First(Found& found)
{
    if (found.bStarted)
        return nullptr;
    found.bStarted = true;
    return &found;
}

void CSoapReply::OnElementStart(std::string_view localName)
{
    ++m_nDepth;
    if (m_nDepth > kDeepestGathered)
        return;
    Found* pFound = nullptr;
    std::string_view name;
    if (EqualsNoCase(localName, "errorCode")) {
        m_bFault = true;
        pFound = First(m_faultCode);
        if (pFound != nullptr)
            name = m_strFaultCodeName.assign(localName);
    } else if (EqualsNoCase(localName, "errorDescription")) {
        pFound = First(m_faultDescription);
        if (pFound != nullptr)
            name = m_strFaultDescriptionName.assign(localName);
    } else if (m_values.size() < kMostValues && Named(localName) == nullptr) {
        // Room for every value at once: the texts gathered point into the list.
        if (m_values.empty())
            m_values.reserve(kMostValues);
        auto& stored = m_values.emplace_back(std::string(localName), Found{});
        pFound = &stored.second;
        name = stored.first;
    }
    m_open.push_back(Open{name, pFound});
}

bool CSoapReply::OnElementEnd(std::string_view localName)
{
    if (EqualsNoCase(localName, "Envelope")) {
        m_bEnvelopeClosed = true;
        return false;
    }
    if (m_nDepth == 0)
        return true;
    --m_nDepth;
    if (m_nDepth >= kDeepestGathered)
        return true;
    const Open open = m_open.back();
    m_open.pop_back();
    // An end tag of another name ends the element, but gives it no value.
    if (open.pFound != nullptr && open.name == localName)
        open.pFound->bEnded = true;
    return true;
}

void CSoapReply::OnText(std::string_view text)
{
    if (!m_open.empty() && m_nDepth <= kDeepestGathered && m_open.back().pFound != nullptr &&
        !m_open.back().pFound->bEnded)
        m_open.back().pFound->strText.append(text);
}
