#include "cli/command_runner.h"

#include "control/control_point.h"
#include "platform/event_loop.h"

#include <cmath>

namespace {
// Prints each line as the pane would show it, with the terminal's line ends.
class CTerminalLog : public CCommandObserver {
public:
    explicit CTerminalLog(std::FILE* pOut) : m_pOut(pOut) {}

    void OnLogLine(const CString& text, bool) override
    {
        for (const char* p = text; *p; ++p) {
            if (p[0] == '\r' && p[1] == '\n')
                continue;
            std::fputc(*p, m_pOut);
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

private:
    std::FILE* m_pOut;
};
} // namespace

int RunCommand(const CliCommand& command, std::FILE* pOut)
{
    CPollEventLoop loop;
    CEventLoop::SetCurrent(&loop);
    CTerminalLog log(pOut);
    int nStatus = 1;
    {
        CControlPoint controlPoint;
        controlPoint.SetObserver(&log);
        controlPoint.SetReach(RouterReach{command.address, command.routerUrl});
        switch (command.action) {
        case CliAction::Map:
            controlPoint.MapPort(command.address, command.nPort, command.bTcp, command.description);
            break;
        case CliAction::Unmap:
            controlPoint.UnmapPort(command.nPort, command.bTcp);
            break;
        default:
            controlPoint.ListMappings();
            break;
        }
        const int nTimeoutMs = static_cast<int>(std::lround(command.dTimeoutSeconds * 1000));
        if (loop.RunUntil([&] { return log.m_bEnded; }, nTimeoutMs)) {
            nStatus = log.m_bSucceeded ? 0 : 1;
        } else {
            const char* pszWhat = log.m_bRouterAnswered ? "The router stopped answering" : "No router answered";
            std::fprintf(pOut, "%s within %g seconds.\n", pszWhat, command.dTimeoutSeconds);
        }
    }
    CEventLoop::SetCurrent(nullptr);
    return nStatus;
}
