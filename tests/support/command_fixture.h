// The fixture of the control point's tests: a control point with a log pane and a scripted
// router on loopback, run on the tests' event loop.
#pragma once

#include "control/control_point.h"
#include "platform/event_loop.h"
#include "tests/support/map_request.h"
#include "tests/support/scripted_router.h"
#include "tests/support/temp_state_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

CPollEventLoop& TestLoop();
// Delivers what is already waiting on the loop, so late events get their chance to show.
void DrainEvents();

// The three commands, for tables of cases.
enum class Command { Map, Unmap, List };

class CCommandTest : public testing::Test, protected CCommandObserver {
protected:
    static constexpr int kTimeoutMs = 5000;

    // Skips (or fails in CI) outside a private network; then the router answers every
    // search with its own URL and replies as InstallWellBehavedGateway scripts it.
    void SetUp() override;
    void TearDown() override;

    void OnLogLine(const CString& text, bool bReplace) override;
    void OnCommandEnded(const CommandOutcome& outcome) override;

    // Runs the command until it reports its end, then lets late events show.
    bool RunCommand(const std::function<void()>& command);
    bool RunMap(const char* pszDescription = "Program Description Here");
    bool RunUnmap();
    bool RunList();
    // One of the three commands with its defaults, for tables of cases.
    bool Run(Command command);
    // Runs the loop until bDone holds, at most kTimeoutMs.
    bool RunUntil(const std::function<bool()>& bDone);

    CString LogText() const { return GetWindowText(m_hLog); }
    // The lines of every command up to the description request.
    CString DiscoveryLog() const;
    // DiscoveryLog, then the lines up to and including the delete's waiting line.
    CString MapLogUpToDelete() const;

    // Each test starts with nothing remembered from another.
    std::unique_ptr<CTempStateFolder> m_pCommandStateFolder;
    std::unique_ptr<CScriptedRouter> m_pScriptedRouter;
    // Its HTTP device and its SSDP side, which most tests script.
    CFakeRouter* m_pRouter = nullptr;
    CSsdpResponder* m_pResponder = nullptr;
    CControlPoint m_controlPoint;
    HWND m_hLog = nullptr;
    std::vector<CString> m_lines;
    // Off: log lines are not kept in m_lines (for runs of many thousands of lines).
    bool m_bKeepLines = true;
    int m_nEnded = 0;
    bool m_bSucceeded = false;
    // What the last command that ended told the observer.
    CommandOutcome m_outcome;
};

// Text of the look-up report for the default entry values.
extern const char kDefaultLookupReport[];
// What a map run logs after the look-up's report when the gateway names its public address.
extern const char kDefaultExternalAddressLines[];
