#include "cli/command_runner.h"

#include "cli/check.h"
#include "cli/forwarding_json.h"
#include "cli/forwarding_run.h"
#include "cli/forwarding_table.h"
#include "cli/keep_lines.h"
#include "cli/line_output.h"
#include "cli/list_json.h"
#include "cli/map_summary.h"
#include "control/control_point.h"
#include "control/log_texts.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/network_interfaces.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <string_view>

namespace {
// Prints each line as the pane would show it, with the terminal's line ends; once the map
// has ended and the keep goes on, each line with the time it was logged.
class CTerminalLog : public CCommandObserver {
public:
    explicit CTerminalLog(CLineOutput& output) : m_output(output) {}

    void OnLogLine(const CString& text, bool) override
    {
        m_strLastLine = text;
        if (text == CString(LogText::kNoOldMapping))
            m_bNothingHeld = true;
        const std::string strStamp = m_bStampLines ? KeepTimeStamp(std::time(nullptr)) : std::string();
        // Line by line, each line's CR before its LF left out: a listing's reports are most
        // of what a long command prints.
        const std::string_view all(text.GetString());
        std::string line = strStamp;
        for (std::size_t nFrom = 0; nFrom < all.size();) {
            const std::size_t nEnd = all.find('\n', nFrom);
            if (nEnd == std::string_view::npos) {
                line.append(all.substr(nFrom));
                break;
            }
            const bool bCr = nEnd > nFrom && all[nEnd - 1] == '\r';
            line.append(all.substr(nFrom, nEnd - nFrom - (bCr ? 1 : 0)));
            line += '\n';
            if (nEnd + 1 < all.size())
                line += strStamp;
            nFrom = nEnd + 1;
        }
        line += '\n';
        m_output.Write(line);
    }

    void OnRouterFound() override { m_bRouterAnswered = true; }

    void OnCommandEnded(const CommandOutcome& outcome) override
    {
        if (m_bEnded)
            return;
        m_bEnded = true;
        m_bSucceeded = outcome.bSucceeded;
        m_outcome = outcome;
    }

    bool m_bEnded = false;
    bool m_bSucceeded = false;
    CommandOutcome m_outcome;
    bool m_bRouterAnswered = false;
    CString m_strLastLine;
    // The router held nothing on the port a removal named.
    bool m_bNothingHeld = false;
    bool m_bStampLines = false;

private:
    CLineOutput& m_output;
};
// The timeout is positive (the arguments see to it); rounded by hand, since std::lround alone
// would load libm, about 0.2 ms of every run.
long long TimeoutMs(const CliCommand& command)
{
    return static_cast<long long>(command.dTimeoutSeconds * 1000 + 0.5);
}

// Each forwarding a keep made goes, as it now stands: it may have moved to this PC's new
// address meanwhile. The time given is for all of them.
int ReleaseKept(CPollEventLoop& loop, CControlPoint& controlPoint, CTerminalLog& log, const CliCommand& command,
                const ForwardingReport& report)
{
    const auto deadline = SteadyNow() + std::chrono::milliseconds(TimeoutMs(command));
    int nStatus = 0;
    for (const ForwardingResult& result : report.results) {
        if (result.nOutcome != ForwardingResult::Outcome::Done)
            continue;
        const Forwarding& forwarding = result.forwarding;
        const GrantedMapping* pKept = controlPoint.KeptGrant(forwarding.nPort, forwarding.bTcp);
        const GrantedMapping granted = pKept ? *pKept : result.granted;
        log.m_bEnded = false;
        controlPoint.ReleaseMapping(ForwardingRequest(command, forwarding), granted);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyNow());
        if (!loop.RunUntil([&] { return log.m_bEnded; }, static_cast<int>(std::max<long long>(0, left.count())))) {
            CString line;
            line.Format("The router stopped answering within %g seconds.", command.dTimeoutSeconds);
            log.OnLogLine(line, false);
            return 1;
        }
        if (!log.m_bSucceeded)
            nStatus = 1;
        else
            log.OnLogLine(RemovedLine(FactsOfGrant(granted, report.strDescription, report.thisPc)).c_str(), false);
    }
    return nStatus;
}

volatile std::sig_atomic_t g_bStopRequested = 0;

extern "C" void OnStopSignal(int)
{
    g_bStopRequested = 1;
}

// The mappings are renewed by the control point while the loop runs; a signal ends the wait,
// and the mappings go with it, each in turn within the command's time.
int KeepUntilSignalled(CPollEventLoop& loop, CControlPoint& controlPoint, CTerminalLog& log, const CliCommand& command,
                       const ForwardingReport& report)
{
    log.OnLogLine(report.results.size() > 1 ? kKeepStayingSeveral : kKeepStaying, false);
    log.m_bStampLines = true;
    g_bStopRequested = 0;
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    while (!g_bStopRequested)
        loop.RunUntil([] { return g_bStopRequested != 0; }, 1000);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    return ReleaseKept(loop, controlPoint, log, command, report);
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
    if (command.action == CliAction::List) {
        ListOutcome outcome;
        const RouterAt led = controlPoint.Outcome().router;
        outcome.nProtocol = led.nProtocol;
        outcome.gatewayAddress = led.gateway;
        outcome.upnp = controlPoint.GetUpnpFacts();
        outcome.bRouterFound = log.m_bRouterAnswered;
        outcome.bSucceeded = log.m_bEnded && log.m_bSucceeded;
        outcome.listed = controlPoint.GetListedRecords();
        outcome.nNow = static_cast<std::int64_t>(std::time(nullptr));
        outcome.thisPc = CThisPc::Read();
        const std::vector<ForwardingFacts> forwardings = ListedForwardings(outcome);
        if (command.bJson) {
            std::fputs(ListJson(outcome).c_str(), pOut);
        } else if (outcome.bSucceeded || !forwardings.empty()) {
            // After the design's report of each entry, the whole table in a line each.
            for (const std::string& line : ForwardingTableLines(forwardings))
                std::fprintf(pOut, "%s\n", line.c_str());
        }
    }
    return -1;
}
} // namespace

int RunCommand(const CliCommand& command, std::FILE* pOut, std::FILE* pLog)
{
    CPollEventLoop loop;
    CEventLoop::SetCurrent(&loop);
    // Scripts read the JSON on pOut alone.
    CLineOutput lines(command.bJson ? pLog : pOut, loop);
    CTerminalLog log(lines);
    int nStatus = 1;
    {
        CControlPoint controlPoint;
        controlPoint.SetObserver(&log);
        controlPoint.SetUnmapCommand("velmora-cli unmap");
        controlPoint.SetReach(RouterReach{command.address, command.routerUrl});
        // The time given is for the whole command, however many forwardings it names.
        const auto deadline = SteadyNow() +
                              std::chrono::milliseconds(TimeoutMs(command));
        const RunToEnd runToEnd = [&](const std::function<void()>& start) {
            log.m_bEnded = false;
            log.m_bRouterAnswered = false;
            log.m_bNothingHeld = false;
            start();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - SteadyNow());
            CommandEnd end;
            // A forwarding the router made is a success, whatever went unanswered after it.
            end.bEnded = loop.RunUntil([&] { return log.m_bEnded; }, static_cast<int>(std::max<long long>(
                                                                        0, static_cast<long long>(left.count())))) ||
                         controlPoint.EndIfMade();
            end.bSucceeded = end.bEnded && log.m_bSucceeded;
            end.bRouterAnswered = log.m_bRouterAnswered;
            end.strLastLine = log.m_strLastLine;
            end.bNothingHeld = log.m_bNothingHeld;
            end.outcome = end.bEnded ? log.m_outcome : controlPoint.Outcome();
            if (end.bSucceeded && command.action == CliAction::Map)
                log.OnLogLine(MapSummaryLine(end.outcome.granted).c_str(), false);
            if (!end.bEnded) {
                const char* pszWhat = log.m_bRouterAnswered ? "The router stopped answering" : "No router answered";
                CString line;
                line.Format("%s within %g seconds.\n", pszWhat, command.dTimeoutSeconds);
                lines.Write(static_cast<const char*>(line));
            }
            lines.Flush();
            return end;
        };
        if (command.action == CliAction::Map || command.action == CliAction::Unmap) {
            controlPoint.KeepMappingsAlive(command.bKeep);
            const ForwardingReport report = RunForwardings(command, controlPoint, runToEnd);
            nStatus = report.AllDone() ? 0 : 1;
            if (report.results.size() > 1 || (command.bAll && !report.results.empty()))
                lines.Write(TallyLine(report, command.action == CliAction::Map) + "\n");
            if (nStatus == 0 && command.bKeep)
                nStatus = KeepUntilSignalled(loop, controlPoint, log, command, report);
            // Kept together or not at all: what was made goes, and a unit that starts the
            // keep again asks for every one.
            else if (command.bKeep)
                ReleaseKept(loop, controlPoint, log, command, report);
            lines.Flush();
            if (command.bJson)
                std::fputs(ForwardingJson(report, command.action == CliAction::Map).c_str(), pOut);
        } else {
            const CommandEnd end = runToEnd([&] {
                if (command.action == CliAction::Check)
                    controlPoint.CheckNetwork();
                else
                    controlPoint.ListMappings();
            });
            nStatus = end.bSucceeded ? 0 : 1;
            if (const int nCheckStatus = PrintOutcome(command, controlPoint, log, pOut); nCheckStatus >= 0)
                nStatus = nCheckStatus;
        }
    }
    CEventLoop::SetCurrent(nullptr);
    return nStatus;
}
