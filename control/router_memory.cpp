#include "control/router_memory.h"

#include "control/log_texts.h"
#include "control/state_text.h"
#include "platform/clock.h"
#include "platform/state_file.h"
#include "platform/state_folder.h"
#include "protocol/ipv4_text.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>

namespace {

constexpr char kFirstLine[] = "velmora-routers 1";
constexpr char kFileName[] = "routers";
// Far more than kMostNetworks lines: a larger file is none of ours.
constexpr std::size_t kLargestFile = 256 * 1024;
constexpr std::size_t kNetworkFields = 4;
constexpr std::size_t kRouterFields = 9;

void AppendNetwork(std::string& line, const char* pszKind, const NetworkKey& network)
{
    line += pszKind;
    StateText::AppendField(line, network.strInterface);
    StateText::AppendField(line, network.strGateway);
    StateText::AppendField(line, network.strLinkAddress);
}

bool ReadNetwork(const std::vector<std::string>& fields, NetworkKey& network)
{
    return StateText::ReadField(fields[1], network.strInterface) &&
           StateText::ReadField(fields[2], network.strGateway) &&
           StateText::ReadField(fields[3], network.strLinkAddress) && !network.strGateway.empty();
}

bool ReadRouter(const std::vector<std::string>& fields, RememberedRouter& router)
{
    if (fields[0] == "gateway") {
        router.bGatewayOnly = true;
        return fields.size() == kNetworkFields + 1 && ReadNetwork(fields, router.network) &&
               StateText::ReadNumber(fields[4], std::numeric_limits<std::int64_t>::max(), router.nSaved);
    }
    return fields[0] == "router" && fields.size() == kRouterFields && ReadNetwork(fields, router.network) &&
           StateText::ReadField(fields[4], router.strDescriptionUrl) && !router.strDescriptionUrl.empty() &&
           StateText::ReadField(fields[5], router.strControlUrl) &&
           StateText::ReadField(fields[6], router.strServiceType) && StateText::ReadField(fields[7], router.strUdn) &&
           !router.strUdn.empty() &&
           StateText::ReadNumber(fields[8], std::numeric_limits<std::int64_t>::max(), router.nSaved);
}

} // namespace

NetworkKey NetworkKeyOf(const DefaultRoute& route)
{
    return NetworkKey{route.strInterface.str(), NetworkIpv4Text(route.nGateway).str(), route.strLinkAddress.str()};
}

bool RememberedRouter::SameAs(const RememberedRouter& other) const
{
    return network == other.network && bGatewayOnly == other.bGatewayOnly &&
           strDescriptionUrl == other.strDescriptionUrl && strControlUrl == other.strControlUrl &&
           strServiceType == other.strServiceType && strUdn == other.strUdn;
}

std::string WriteRouterText(const std::vector<RememberedRouter>& routers)
{
    std::string text = kFirstLine;
    text += '\n';
    for (const RememberedRouter& router : routers) {
        AppendNetwork(text, router.bGatewayOnly ? "gateway" : "router", router.network);
        if (!router.bGatewayOnly) {
            StateText::AppendField(text, router.strDescriptionUrl);
            StateText::AppendField(text, router.strControlUrl);
            StateText::AppendField(text, router.strServiceType);
            StateText::AppendField(text, router.strUdn);
        }
        StateText::AppendNumber(text, router.nSaved);
        text += '\n';
    }
    return text;
}

std::optional<std::vector<RememberedRouter>> ReadRouterText(const std::string& text)
{
    const std::string firstLine = std::string(kFirstLine) + '\n';
    if (text.compare(0, firstLine.size(), firstLine) != 0)
        return std::nullopt;
    std::vector<RememberedRouter> routers;
    std::size_t nStart = firstLine.size();
    while (nStart < text.size()) {
        const std::size_t nEnd = text.find('\n', nStart);
        if (nEnd == std::string::npos)
            return std::nullopt;
        const std::vector<std::string> fields = StateText::SplitFields(text.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
        RememberedRouter router;
        if (fields.size() <= kNetworkFields || !ReadRouter(fields, router))
            return std::nullopt;
        // One record a network: a later line stands for it.
        std::erase_if(routers, [&](const RememberedRouter& known) { return known.network == router.network; });
        routers.push_back(router);
    }
    return routers;
}

std::filesystem::path RouterMemoryPath()
{
    const std::filesystem::path folder = StateFolder();
    return folder.empty() ? folder : folder / kFileName;
}

CRouterMemory::CRouterMemory(std::filesystem::path path, Clock clock)
    : m_path(std::move(path)), m_clock(std::move(clock))
{
}

std::filesystem::path CRouterMemory::Path() const
{
    return m_path.empty() ? RouterMemoryPath() : m_path;
}

std::int64_t CRouterMemory::Now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::seconds>(WallNow().time_since_epoch())
        .count();
}

bool CRouterMemory::IsTrusted(const RememberedRouter& router, std::int64_t nNow) const
{
    return !router.bGatewayOnly || (router.nSaved <= nNow && nNow - router.nSaved < kGatewayOnlyTrustSeconds);
}

std::vector<RememberedRouter> CRouterMemory::Load(const std::filesystem::path& path, std::int64_t nNow,
                                                  std::vector<CString>& lines) const
{
    std::string text;
    const StateFileRead read = ReadStateFile(path, kLargestFile, text);
    if (read == StateFileRead::Missing)
        return {};
    if (read == StateFileRead::Read && text.size() <= kLargestFile) {
        if (std::optional<std::vector<RememberedRouter>> routers = ReadRouterText(text))
            return std::move(*routers);
    }
    // A link, a foreign or a damaged file: put aside for the user to look at, never followed.
    const std::filesystem::path setAside = StateText::SetAside(path, nNow);
    if (!setAside.empty())
        lines.push_back(LogText::kRouterMemorySetAside + StateText::PathText(setAside) +
                        LogText::kRouterMemorySetAsideEnd);
    return {};
}

std::optional<RememberedRouter> CRouterMemory::Find(const NetworkKey& network)
{
    const std::filesystem::path path = Path();
    if (path.empty())
        return std::nullopt;
    const std::int64_t nNow = Now();
    std::vector<CString> lines;
    std::optional<RememberedRouter> found;
    {
        // A reader creates no folder; the lock keeps a load from setting aside a file
        // another process is writing.
        CStateFileLock lock;
        std::error_code error;
        if (!std::filesystem::is_directory(path.parent_path(), error))
            return std::nullopt;
        lock.Lock(StateText::LockPath(path));
        for (const RememberedRouter& router : Load(path, nNow, lines)) {
            if (router.network == network && IsTrusted(router, nNow))
                found = router;
        }
    }
    Tell(lines);
    return found;
}

void CRouterMemory::Remember(RememberedRouter router)
{
    router.nSaved = Now();
    Change([&](std::vector<RememberedRouter>& routers) {
        const auto known = std::find_if(routers.begin(), routers.end(), [&](const RememberedRouter& other) {
            return other.network == router.network;
        });
        if (known != routers.end() && known->SameAs(router) && IsTrusted(*known, router.nSaved))
            return false;
        if (known != routers.end())
            routers.erase(known);
        routers.push_back(router);
        if (routers.size() > kMostNetworks)
            routers.erase(routers.begin(), routers.end() - kMostNetworks);
        return true;
    });
}

void CRouterMemory::Forget(const NetworkKey& network)
{
    Change([&](std::vector<RememberedRouter>& routers) {
        return std::erase_if(routers, [&](const RememberedRouter& router) { return router.network == network; }) > 0;
    });
}

// Nothing is said of a save that fails: the next command searches as the first one did.
void CRouterMemory::Change(const std::function<bool(std::vector<RememberedRouter>&)>& change)
{
    const std::filesystem::path path = Path();
    if (path.empty())
        return;
    const std::int64_t nNow = Now();
    std::vector<CString> lines;
    {
        CStateFileLock lock;
        if (!CreateStateFolder(path.parent_path()) || !lock.Lock(StateText::LockPath(path)))
            return;
        std::vector<RememberedRouter> routers = Load(path, nNow, lines);
        if (change(routers))
            ReplaceStateFile(path, WriteRouterText(routers));
    }
    Tell(lines);
}

void CRouterMemory::Tell(const std::vector<CString>& lines) const
{
    if (!m_notice)
        return;
    for (const CString& line : lines)
        m_notice(line);
}
