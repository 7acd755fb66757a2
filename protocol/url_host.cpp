// Reading and writing the bracketed IPv6 host of a URL.
#include "protocol/url_host.h"

namespace {

bool IsIpv6Literal(std::string_view text)
{
    return !text.empty() && text.find(':') != std::string_view::npos
        && text.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
}

// RFC 6874 allows unreserved characters in a zone; nothing else may reach a Host line.
bool IsZone(std::string_view text)
{
    constexpr char kUnreserved[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
    return !text.empty() && text.find_first_not_of(kUnreserved) == std::string_view::npos;
}

bool IsIpv6(const CString& host)
{
    return host.str().find(':') != std::string::npos;
}

} // namespace

BracketedHost ReadBracketedHost(std::string_view text)
{
    BracketedHost host;
    const std::size_t nClose = text.find(']');
    if (nClose == std::string_view::npos)
        return host;
    host.nEnd = nClose + 1;
    const std::string_view inside = text.substr(1, nClose - 1);
    const std::size_t nPercent = inside.find('%');
    const std::string_view address = inside.substr(0, nPercent);
    if (!IsIpv6Literal(address))
        return host;
    if (nPercent == std::string_view::npos) {
        host.strAddress = CString(std::string(address));
        return host;
    }
    std::string_view zone = inside.substr(nPercent + 1);
    if (zone.size() > 2 && zone.starts_with("25"))
        zone.remove_prefix(2);
    if (IsZone(zone))
        host.strAddress = CString(std::string(address) + "%" + std::string(zone));
    return host;
}

CString WithoutZone(const CString& host)
{
    if (!IsIpv6(host))
        return host;
    return CString(host.str().substr(0, host.str().find('%')));
}

CString HostInUrl(const CString& host)
{
    if (!IsIpv6(host))
        return host;
    return "[" + WithoutZone(host) + "]";
}
