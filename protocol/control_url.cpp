// Control URL forms: a path as it stands, an absolute http URL, and a relative
// reference merged with its base and cleared of dot segments (RFC 3986, section 5.2).
#include "protocol/control_url.h"

#include "protocol/text_scan.h"
#include "protocol/url_host.h"

#include <string>
#include <vector>

namespace {
constexpr char kScheme[] = "http://";
constexpr std::uint32_t kSchemeLength = 7;
constexpr long kHttpPort = 80;

struct HttpUrl {
    CString strHost;
    long nPort = 0; // 0 when the text gives no usable port
    std::string strPath;
};

bool IsAbsolute(const CString& url)
{
    return FindNoCase(url, 0, static_cast<std::uint32_t>(url.GetLength()), kScheme, kSchemeLength) == 0;
}

long ReadPort(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stol(text);
}

// Nothing behind the host means port 80; anything but ":" and a port, no usable port.
long PortBehindHost(const std::string& authority, std::size_t nHostEnd)
{
    if (nHostEnd >= authority.size())
        return kHttpPort;
    return authority[nHostEnd] == ':' ? ReadPort(authority.substr(nHostEnd + 1)) : 0;
}

HttpUrl SplitAbsolute(const CString& url)
{
    const std::string rest = url.str().substr(kSchemeLength);
    const std::size_t nPathAt = rest.find_first_of("/?#");
    const std::string authority = rest.substr(0, nPathAt);
    HttpUrl parts;
    parts.strPath = nPathAt == std::string::npos ? "/" : rest.substr(nPathAt);
    if (parts.strPath[0] != '/')
        parts.strPath.insert(0, 1, '/');
    std::size_t nHostEnd = authority.find(':');
    if (authority.starts_with('[')) {
        const BracketedHost host = ReadBracketedHost(authority);
        parts.strHost = host.strAddress;
        nHostEnd = host.nEnd;
    } else {
        parts.strHost = CString(authority.substr(0, nHostEnd));
    }
    parts.nPort = PortBehindHost(authority, nHostEnd);
    return parts;
}

bool SameHost(const CString& hostA, const CString& hostB)
{
    // Host names and IPv6 addresses compare without letter case. A device writes its own
    // URLs without our zone, or with its own interface's name.
    const CString a = WithoutZone(hostA);
    const CString b = WithoutZone(hostB);
    const auto nLength = static_cast<std::uint32_t>(a.GetLength());
    return a.GetLength() == b.GetLength() && (nLength == 0 || FindNoCase(a, 0, nLength, b, nLength) == 0);
}

// path begins with "/"; a query behind it is kept as it is.
std::string RemoveDotSegments(const std::string& url)
{
    const std::size_t nQueryAt = url.find('?');
    const std::string path = url.substr(0, nQueryAt);
    std::vector<std::string> segments;
    bool bEndsInFolder = false;
    for (std::size_t nFrom = 1;;) {
        const std::size_t nSlash = path.find('/', nFrom);
        const std::string segment = path.substr(nFrom, nSlash == std::string::npos ? nSlash : nSlash - nFrom);
        const bool bLast = nSlash == std::string::npos;
        if (segment == "." || segment == "..") {
            if (segment == ".." && !segments.empty())
                segments.pop_back();
            bEndsInFolder = bLast;
        } else {
            segments.push_back(segment);
        }
        if (bLast)
            break;
        nFrom = nSlash + 1;
    }
    std::string result;
    for (const std::string& segment : segments)
        result += "/" + segment;
    if (result.empty() || bEndsInFolder)
        result += "/";
    return nQueryAt == std::string::npos ? result : result + url.substr(nQueryAt);
}

std::string Merge(const std::string& basePath, const CString& relative)
{
    const std::string base = basePath.substr(0, basePath.find_first_of("?#"));
    if (relative.str().starts_with('?'))
        return base + relative.str();
    return RemoveDotSegments(base.substr(0, base.rfind('/') + 1) + relative.str());
}

ControlTarget TargetAt(const HttpUrl& url, const CString& descriptionHost)
{
    if (!SameHost(url.strHost, descriptionHost) || url.nPort < 1 || url.nPort > 65535)
        return ControlTarget{true, CString(), 0};
    return ControlTarget{false, CString(url.strPath), static_cast<unsigned>(url.nPort)};
}
} // namespace

ControlTarget ResolveControlUrl(const CString& controlUrl, const CString& urlBase, const DeviceUrl& description)
{
    if (controlUrl.str().starts_with('/'))
        return ControlTarget{false, controlUrl, static_cast<unsigned>(description.nPort)};
    if (IsAbsolute(controlUrl))
        return TargetAt(SplitAbsolute(controlUrl), description.strHost);
    HttpUrl base{description.strHost, description.nPort, "/" + description.strPath.str()};
    // A URL base must be absolute; any other text there is no base at all.
    if (IsAbsolute(urlBase))
        base = SplitAbsolute(urlBase);
    base.strPath = Merge(base.strPath, controlUrl);
    return TargetAt(base, description.strHost);
}
