// The listing document's reader: the list element, its entries and their values by name.
#include "protocol/port_listing.h"

#include "protocol/text_scan.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

namespace {
// Where each value of an entry goes; NewLeaseTime and NewDescription are the names v2's
// listing gives the values GetGenericPortMappingEntry calls NewLeaseDuration and
// NewPortMappingDescription.
struct ValueField {
    std::string_view name;
    CString PortMappingEntry::*pField;
};
constexpr ValueField kValueFields[] = {
    {"NewRemoteHost", &PortMappingEntry::strRemoteHost},
    {"NewExternalPort", &PortMappingEntry::strExternalPort},
    {"NewProtocol", &PortMappingEntry::strProtocol},
    {"NewInternalPort", &PortMappingEntry::strPort},
    {"NewInternalClient", &PortMappingEntry::strClient},
    {"NewEnabled", &PortMappingEntry::strEnabled},
    {"NewDescription", &PortMappingEntry::strDescription},
    {"NewLeaseTime", &PortMappingEntry::strLeaseDuration},
};
static_assert(std::size(kValueFields) <= sizeof(unsigned) * 8);
} // namespace

void CPortListing::OnElementStart(std::string_view localName)
{
    ++m_nDepth;
    if (m_nDepth == 1) {
        m_bInList = localName == "PortMappingList";
    } else if (m_nDepth == 2 && m_bInList) {
        m_bInEntry = localName == "PortMappingEntry";
        m_entry = PortMappingEntry{};
        m_nTaken = 0;
    } else if (m_nDepth == 3 && m_bInEntry) {
        for (std::size_t n = 0; n < std::size(kValueFields); ++n) {
            const unsigned nBit = 1u << n;
            if (localName == kValueFields[n].name && (m_nTaken & nBit) == 0) {
                m_nTaken |= nBit;
                m_pValue = &(m_entry.*kValueFields[n].pField);
                m_strValueName.assign(localName);
                m_strValueText.clear();
            }
        }
    }
}

bool CPortListing::OnElementEnd(std::string_view localName)
{
    if (m_nDepth == 0)
        return true;
    const std::size_t nDepth = m_nDepth--;
    if (nDepth == 3 && m_pValue != nullptr) {
        // An end tag of another name ends the element, but gives it no value.
        if (localName == m_strValueName)
            *m_pValue = CString(m_strValueText);
        m_pValue = nullptr;
    } else if (nDepth == 2 && m_bInEntry) {
        m_bInEntry = false;
        m_entries.push_back(std::move(m_entry));
    } else if (nDepth == 1 && m_bInList) {
        m_bComplete = true;
        return false;
    }
    return true;
}

void CPortListing::OnText(std::string_view text)
{
    if (m_pValue != nullptr && m_nDepth == 3)
        m_strValueText.append(text);
}

CPortListing ReadPortListing(std::string_view document)
{
    CPortListing listing;
    listing.Feed(document);
    return listing;
}

namespace {
// The decimal number at the front of the text, taken off it; null when none is there.
std::optional<unsigned> TakeNumber(std::string_view& text)
{
    std::size_t nDigits = 0;
    unsigned nValue = 0;
    while (nDigits < text.size() && nDigits < 6 && text[nDigits] >= '0' && text[nDigits] <= '9')
        nValue = nValue * 10 + static_cast<unsigned>(text[nDigits++] - '0');
    if (nDigits == 0)
        return std::nullopt;
    text.remove_prefix(nDigits);
    return nValue;
}
} // namespace

namespace {
constexpr char kDaemon[] = "MiniUPnPd/";
constexpr std::uint32_t kDaemonLength = sizeof kDaemon - 1;

int DaemonAt(std::string_view server)
{
    return FindNoCase(server.data(), 0, static_cast<std::uint32_t>(server.size()), kDaemon, kDaemonLength);
}
} // namespace

bool ListsWholeRange(std::string_view server)
{
    return DaemonAt(server) >= 0;
}

bool ListingMayOverrun(std::string_view server)
{
    const int nAt = DaemonAt(server);
    if (nAt < 0)
        return false;
    std::string_view version = server.substr(static_cast<std::size_t>(nAt) + kDaemonLength);
    // Major, minor and patch; a part left out is 0.
    unsigned parts[3] = {0, 0, 0};
    for (std::size_t n = 0; n < std::size(parts); ++n) {
        const std::optional<unsigned> part = TakeNumber(version);
        if (!part) {
            // No version at all: it may be any.
            if (n == 0)
                return true;
            break;
        }
        parts[n] = *part;
        if (version.empty() || version.front() != '.')
            break;
        version.remove_prefix(1);
    }
    const unsigned kFixed[3] = {2, 3, 6};
    return std::lexicographical_compare(std::begin(parts), std::end(parts), std::begin(kFixed), std::end(kFixed));
}
