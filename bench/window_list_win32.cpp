// The Windows window's half of bench/window-wine.sh: the real main dialog on Win32
// controls (under Wine), its "Get All Port Mappings" button pressed, timed until the
// pane holds the listing's last line and the messages it set off are handled. The
// router is another process of the run's namespace; velmora_bench_window starts it,
// starts this program and reads the one line it prints:
//     listed ENTRIES WALL_SECONDS PROCESSOR_SECONDS
// Usage: velmora_bench_window_win32 [--timeout SECONDS]
#include "app/gateway_dlg.h"
#include "app/resource.h"
#include "app/resources.h"
#include "platform/event_loop.h"
#include "platform/win32/win32_controls.h"
#include "platform/win32/win32_window_factory.h"
#include "tests/app/win32_probe.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
using Clock = std::chrono::steady_clock;

constexpr char kEntryMark[] = "Device Response For Mapping At Index[";
constexpr wchar_t kListEnd[] = L"End of List";
constexpr unsigned kButtonClick = 0x00F5; // BM_CLICK

Win32Probe::Window RealWindow(HWND hWnd)
{
    auto* pControl = dynamic_cast<CWin32Control*>(AfxControlFromHandle(hWnd));
    return pControl ? pControl->Window() : nullptr;
}

int CountEntries(const std::string& log)
{
    int nCount = 0;
    for (std::size_t nAt = log.find(kEntryMark); nAt != std::string::npos; nAt = log.find(kEntryMark, nAt + 1))
        ++nCount;
    return nCount;
}

int TimeListing(int nTimeoutSeconds)
{
    CPollEventLoop& loop = static_cast<CPollEventLoop&>(CEventLoop::Current());
    CGatewayDlg dlg;
    if (!dlg.Create()) {
        std::fprintf(stderr, "velmora_bench_window_win32: the main dialog did not open\n");
        return 1;
    }
    while (loop.RunOnce(0)) {
    }
    const HWND hLog = dlg.GetDlgItem(IDC_LOG);
    const Win32Probe::Window hPane = RealWindow(hLog);
    const double dCpuBefore = Win32Probe::ProcessCpuSeconds();
    const auto start = Clock::now();
    Win32Probe::Send(RealWindow(dlg.GetDlgItem(IDC_GET_ALL_MAPPINGS)), kButtonClick);
    // Until the control itself shows the last line: the pane shows what came within a
    // frame at its end.
    const bool bListed =
        loop.RunUntil([&] { return Win32Probe::LastLine(hPane) == kListEnd; }, nTimeoutSeconds * 1000);
    while (loop.RunOnce(0)) {
    }
    const double dWall = std::chrono::duration<double>(Clock::now() - start).count();
    const double dCpu = Win32Probe::ProcessCpuSeconds() - dCpuBefore;
    const std::string log = GetWindowText(hLog).str();
    if (!bListed) {
        std::fprintf(stderr, "velmora_bench_window_win32: the listing did not end; the log:\n%s\n", log.c_str());
        return 1;
    }
    std::printf("listed %d %.6f %.6f\n", CountEntries(log), dWall, dCpu);
    std::fflush(stdout);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    int nTimeoutSeconds = 600;
    if (argc == 3 && std::strcmp(argv[1], "--timeout") == 0)
        nTimeoutSeconds = std::atoi(argv[2]);
    else if (argc != 1) {
        std::fprintf(stderr, "usage: velmora_bench_window_win32 [--timeout SECONDS]\n");
        return 2;
    }
    Win32::InitializeControls();
    AfxSetResourceHandle(&AppResources());
    CPollEventLoop eventLoop;
    CWin32WindowFactory windowFactory;
    CEventLoop::SetCurrent(&eventLoop);
    CWindowFactory::SetCurrent(&windowFactory);
    const int nResult = TimeListing(nTimeoutSeconds);
    CWindowFactory::SetCurrent(nullptr);
    CEventLoop::SetCurrent(nullptr);
    return nResult;
}
