// The connection service named in a text: forum, kind and version read from its type.
#include "protocol/connection_service.h"

#include "protocol/text_scan.h"

#include <cstdint>
#include <cstring>

namespace {
struct ServicePrefix {
    ServiceForum nForum;
    ConnectionKind nKind;
    const char* pszPrefix; // the type up to its version, without "urn:"
};

constexpr ServicePrefix kPrefixes[] = {
    {ServiceForum::Upnp, ConnectionKind::Ip, "schemas-upnp-org:service:WANIPConnection:"},
    {ServiceForum::Upnp, ConnectionKind::Ppp, "schemas-upnp-org:service:WANPPPConnection:"},
    {ServiceForum::Dsl, ConnectionKind::Ip, "dslforum-org:service:WANIPConnection:"},
    {ServiceForum::Dsl, ConnectionKind::Ppp, "dslforum-org:service:WANPPPConnection:"},
};

// More digits than this are no version any device writes, and would overflow.
constexpr std::size_t kLongestVersion = 9;

bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// The version behind a prefix found at nAfter: its digits, or empty when there is no
// version of 1 or more.
std::string_view VersionAt(std::string_view text, std::size_t nAfter, unsigned& nVersion)
{
    std::size_t nEnd = nAfter;
    while (nEnd < text.size() && IsDigit(text[nEnd]))
        ++nEnd;
    const std::string_view digits = text.substr(nAfter, nEnd - nAfter);
    if (digits.empty() || digits.size() > kLongestVersion)
        return {};
    nVersion = static_cast<unsigned>(ReadDecimal(digits.data(), digits.size()));
    return nVersion == 0 ? std::string_view() : digits;
}
} // namespace

std::optional<ConnectionService> FindConnectionService(std::string_view text)
{
    std::optional<ConnectionService> first;
    std::size_t nFirstAt = text.size();
    const auto nLength = static_cast<std::uint32_t>(text.size());
    for (const ServicePrefix& prefix : kPrefixes) {
        const auto nPrefixLength = static_cast<std::uint32_t>(std::strlen(prefix.pszPrefix));
        for (int nAt = FindNoCase(text.data(), 0, nLength, prefix.pszPrefix, nPrefixLength);
             nAt >= 0 && static_cast<std::size_t>(nAt) < nFirstAt;
             nAt = FindNoCase(text.data(), static_cast<std::uint32_t>(nAt) + 1, nLength, prefix.pszPrefix,
                              nPrefixLength)) {
            unsigned nVersion = 0;
            const std::string_view digits = VersionAt(text, static_cast<std::size_t>(nAt) + nPrefixLength, nVersion);
            if (digits.empty())
                continue;
            nFirstAt = static_cast<std::size_t>(nAt);
            first = ConnectionService{prefix.nForum, prefix.nKind, nVersion,
                                      CString("urn:") + prefix.pszPrefix + CString(digits.data(), digits.size())};
            break;
        }
    }
    return first;
}

bool IsIgdV2Service(const CString& serviceType)
{
    const std::optional<ConnectionService> service = FindConnectionService(serviceType.str());
    return service && service->nVersion >= 2;
}
