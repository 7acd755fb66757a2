#include "cli/command_runner.h"

#include "cli/check.h"
#include "cli/keep_lines.h"
#include "cli/list_json.h"
#include "cli/map_summary.h"
#include "control/control_point.h"
#include "control/log_texts.h"
#include "platform/event_loop.h"
#include "platform/network_interfaces.h"

#include <cmath>
#include <csignal>
#include <ctime>

namespace {
// Prints each line as the pane would show it, with the terminal's line ends; once the map
// has ended and the keep goes on, each line with the time it was logged.
class CTerminalLog : public CCommandObserver {
public:
    explicit CTerminalLog(std::FILE* pOut) : m_pOut(pOut) {}

    void OnLogLine(const CString& text, bool) override
    {
        const std::string strStamp = m_bStampLines ? KeepTimeStamp(std::time(nullptr)) : std::string();
        std::fputs(strStamp.c_str(), m_pOut);
        for (const char* p = text; *p; ++p) {
            if (p[0] == '\r' && p[1] == '\n')
                continue;
            std::fputc(*p, m_pOut);
            if (p[0] == '\n' && p[1] != '\0')
                std::fputs(strStamp.c_str(), m_pOut);
        }
        std::fputc('\n', m_pOut);
        std::fflush(m_pOut);
    }

    void OnRouterFound() override { m_bRouterAnswered = true; }

    void OnCommandEnded(bool bSucceeded) override
    {
        if (m_bEnded)
            return;
        m_bEnded = true;
        m_bSucceeded = bSucceeded;
    }

    bool m_bEnded = false;
    bool m_bSucceeded = false;
    bool m_bRouterAnswered = false;
    bool m_bStampLines = false;

private:
    std::FILE* m_pOut;
};
volatile std::sig_atomic_t g_bStopRequested = 0;

extern "C" void OnStopSignal(int)
{
    g_bStopRequested = 1;
}

MappingRequest MapRequest(const CliCommand& command)
{
    MappingRequest request;
    request.strAddress = command.address;
    request.nPort = command.nPort;
    request.bTcp = command.bTcp;
    request.strDescription = command.description;
    request.nLeaseSeconds = command.nLeaseSeconds;
    if (!command.bKeep)
        request.strRenewalHint = LogText::kRenewHintCli;
    request.strMapCommand = "velmora-cli map";
    return request;
}

// The mapping is renewed by the control point while the loop runs; a signal ends the wait,
// and the mapping goes with it.
int KeepUntilSignalled(CPollEventLoop& loop, CControlPoint& controlPoint, CTerminalLog& log, const CliCommand& command)
{
    const GrantedMapping granted = controlPoint.GetGrantedMapping();
    log.OnLogLine(kKeepStaying, false);
    log.m_bStampLines = true;
    g_bStopRequested = 0;
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    while (!g_bStopRequested)
        loop.RunUntil([] { return g_bStopRequested != 0; }, 1000);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    log.m_bEnded = false;
    controlPoint.ReleaseMapping(MapRequest(command), granted);
    const int nTimeoutMs = static_cast<int>(std::lround(command.dTimeoutSeconds * 1000));
    if (loop.RunUntil([&] { return log.m_bEnded; }, nTimeoutMs))
        return log.m_bSucceeded ? 0 : 1;
    CString line;
    line.Format("The router stopped answering within %g seconds.", command.dTimeoutSeconds);
    log.OnLogLine(line, false);
    return 1;
}

// What list --json and check print once the command is over, in time or not; for a
// check, its exit status, else -1.
int PrintOutcome(const CliCommand& command, const CControlPoint& controlPoint, const CTerminalLog& log,
                 std::FILE* pOut)
{
    if (command.action == CliAction::Check) {
        CheckFacts facts;
        facts.networks = ReadSearchNetworks();
        facts.bUpnpWorks = controlPoint.DidUpnpCheckSucceed();
        facts.upnp = controlPoint.GetUpnpFacts();
        facts.gateways = controlPoint.GetGatewayFacts();
        facts.firewall = controlPoint.GetFirewallFacts();
        if (command.bJson) {
            std::fputs(CheckJson(facts).c_str(), pOut);
        } else {
            for (const std::string& line : CheckReportLines(facts))
                std::fprintf(pOut, "%s\n", line.c_str());
        }
        return CheckFindsAWay(facts) ? 0 : 1;
    }
    if (command.action == CliAction::List && command.bJson) {
        ListOutcome outcome;
        outcome.nProtocol = controlPoint.GetLeadProtocol();
        outcome.gatewayAddress = controlPoint.GetLeadGateway();
        outcome.upnp = controlPoint.GetUpnpFacts();
        outcome.bRouterFound = log.m_bRouterAnswered;
        outcome.bSucceeded = log.m_bEnded && log.m_bSucceeded;
        outcome.listed = controlPoint.GetListedRecords();
        outcome.nNow = static_cast<std::int64_t>(std::time(nullptr));
        std::fputs(ListJson(outcome).c_str(), pOut);
    }
    return -1;
}
} // namespace

int RunCommand(const CliCommand& command, std::FILE* pOut, std::FILE* pLog)
{
    CPollEventLoop loop;
    CEventLoop::SetCurrent(&loop);
    // Scripts read the JSON on pOut alone.
    CTerminalLog log(command.bJson ? pLog : pOut);
    int nStatus = 1;
    {
        CControlPoint controlPoint;
        controlPoint.SetObserver(&log);
        controlPoint.SetUnmapCommand("velmora-cli unmap");
        controlPoint.SetReach(RouterReach{command.address, command.routerUrl});
        switch (command.action) {
        case CliAction::Map:
            controlPoint.KeepMappingsAlive(command.bKeep);
            controlPoint.MapPort(MapRequest(command));
            break;
        case CliAction::Unmap:
            controlPoint.UnmapPort(command.nPort, command.bTcp);
            break;
        case CliAction::Check:
            controlPoint.CheckNetwork();
            break;
        default:
            controlPoint.ListMappings();
            break;
        }
        const int nTimeoutMs = static_cast<int>(std::lround(command.dTimeoutSeconds * 1000));
        if (loop.RunUntil([&] { return log.m_bEnded; }, nTimeoutMs)) {
            nStatus = log.m_bSucceeded ? 0 : 1;
            if (nStatus == 0 && command.action == CliAction::Map)
                log.OnLogLine(MapSummaryLine(controlPoint.GetGrantedMapping()).c_str(), false);
            if (nStatus == 0 && command.bKeep)
                nStatus = KeepUntilSignalled(loop, controlPoint, log, command);
        } else {
            const char* pszWhat = log.m_bRouterAnswered ? "The router stopped answering" : "No router answered";
            std::fprintf(command.bJson ? pLog : pOut, "%s within %g seconds.\n", pszWhat, command.dTimeoutSeconds);
        }
        if (const int nCheckStatus = PrintOutcome(command, controlPoint, log, pOut); nCheckStatus >= 0)
            nStatus = nCheckStatus;
    }
    CEventLoop::SetCurrent(nullptr);
    return nStatus;
}
