#include "protocol/ssdp_notice.h"

#include <cctype>
#include <string_view>

namespace {
bool SameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A boot ID is a 31-bit number; anything else in its place is left unread.
bool ReadBootId(std::string_view text, std::uint32_t& nBootId)
{
    if (text.empty() || text.size() > 10)
        return false;
    std::uint64_t nValue = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        nValue = nValue * 10 + static_cast<unsigned>(c - '0');
    }
    if (nValue > 0x7fffffffu)
        return false;
    nBootId = static_cast<std::uint32_t>(nValue);
    return true;
}
} // namespace

SsdpNotice ReadSsdpNotice(const char* pData, std::size_t nLength)
{
    std::string_view text(pData, nLength);
    const std::size_t nFirstEnd = text.find('\n');
    if (nFirstEnd == std::string_view::npos || !SameLetters(Trimmed(text.substr(0, nFirstEnd)), "NOTIFY * HTTP/1.1"))
        return {};
    SsdpNotice notice;
    text.remove_prefix(nFirstEnd + 1);
    while (!text.empty()) {
        const std::size_t nEnd = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, nEnd));
        text.remove_prefix(nEnd == std::string_view::npos ? text.size() : nEnd + 1);
        if (line.empty())
            break;
        const std::size_t nColon = line.find(':');
        if (nColon == std::string_view::npos)
            continue;
        const std::string_view name = Trimmed(line.substr(0, nColon));
        const std::string_view value = Trimmed(line.substr(nColon + 1));
        if (SameLetters(name, "NTS")) {
            if (SameLetters(value, "ssdp:alive"))
                notice.nKind = SsdpNoticeKind::Alive;
            else if (SameLetters(value, "ssdp:byebye"))
                notice.nKind = SsdpNoticeKind::ByeBye;
        } else if (SameLetters(name, "BOOTID.UPNP.ORG")) {
            notice.bHasBootId = ReadBootId(value, notice.nBootId);
        }
    }
    return notice;
}
