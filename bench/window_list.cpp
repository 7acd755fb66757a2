// Times a long listing (10000 entries unless told) in the window against the same
// listing by velmora-cli, in one run, on a scripted router in a network namespace of
// the program's own (needs root).
// The window is the real main dialog on Qt's offscreen platform, its "Get All Port
// Mappings" button pressed; each measurement gets a fresh router process, this same
// program started with --router, so both front ends meet the same router.
// With --wine-window, the Windows build under Wine instead (bench/window-wine.sh): that
// program is the window, timed by itself, and the velmora-cli given is velmora-cli.exe;
// both run inside the namespace scripts/wine-in-namespace.sh made, with its wineserver.
// Usage: velmora_bench_window --cli PATH [--wine-window PATH] [--entries N] [--runs N]
//                             [--warmups N] [--build TEXT] [--doc FILE]
#include "app/gateway_dlg.h"
#include "app/resource.h"
#include "app/resources.h"
#include "bench/bench_support.h"
#include "platform/qt/qt_main.h"
#include "tests/app/qt_wait.h"
#include "tests/app/qt_widget_of.h"
#include "tests/support/fake_router.h"
#include "tests/support/private_network.h"
#include "tests/support/router_replies.h"
#include "tests/support/ssdp_responder.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <unistd.h>

#include <climits>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

constexpr char kEntryMark[] = "Device Response For Mapping At Index[";
constexpr char kDocBegin[] = "<!-- bench-window:begin -->";
constexpr char kDocEnd[] = "<!-- bench-window:end -->";
constexpr char kWineDocBegin[] = "<!-- bench-window-wine:begin -->";
constexpr char kWineDocEnd[] = "<!-- bench-window-wine:end -->";
// Wine's own loader, as the Windows tests run under it.
constexpr char kWine[] = "/usr/lib/wine/wine64";
// The window may take at most this many times velmora-cli's time for the same listing;
// the program exits 3 when it takes more.
constexpr double kGoalRatio = 2;

struct Options {
    std::string strCli;
    std::string strWineWindow;
    // Unless told: 10000 for the Qt window, 200 under Wine.
    int nEntries = -1;
    int nRuns = 5;
    int nWarmups = 1;
    std::string strBuild;
    std::string strDoc;

    bool UnderWine() const { return !strWineWindow.empty(); }
};

// Mappings 0..nEntries-1 on ports from 20000, then the fault that ends every listing.
void ScriptListing(CFakeRouter& router, int nEntries)
{
    router.SetReply("GET", Reply(HttpReply("HTTP/1.1 200 OK", DescriptionXml())));
    for (int i = 0; i < nEntries; ++i) {
        CString port;
        port.Format("%d", 20000 + i);
        CString description;
        description.Format("bench fill %d", i);
        EntryValues values;
        values.pszPort = port;
        values.pszDescription = description;
        router.SetReply("GetGenericPortMappingEntry", i,
                        Reply(HttpReply("HTTP/1.1 200 OK",
                                        SoapResponseXml("GetGenericPortMappingEntry", EntryArguments(values)))));
    }
    router.SetReply("GetGenericPortMappingEntry",
                    Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(713))));
}

// Standard input closing is the parent's word to stop.
class CStdinWatch : private CEventSink {
public:
    CStdinWatch() : m_watchId(CEventLoop::Current().Watch(STDIN_FILENO, this))
    {
        CEventLoop::Current().SetInterest(m_watchId, true, false);
    }
    ~CStdinWatch() { CEventLoop::Current().Unwatch(m_watchId); }

    bool m_bClosed = false;

private:
    void OnSocketEvent(SocketEvent event, int) override
    {
        if (event != SocketEvent::Readable)
            return;
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            m_bClosed = true;
    }

    CEventLoop::WatchId m_watchId;
};

int ServeRouter(int nEntries)
{
    CPollEventLoop loop;
    CEventLoop::SetCurrent(&loop);
    {
        CFakeRouter router;
        ScriptListing(router, nEntries);
        CSsdpResponder responder;
        responder.AddAnswer(SsdpAnswer(router.GetDeviceUrl()));
        CStdinWatch stdinWatch;
        std::puts("ready");
        std::fflush(stdout);
        while (!stdinWatch.m_bClosed)
            loop.RunOnce(-1);
    }
    CEventLoop::SetCurrent(nullptr);
    return 0;
}

// A router of its own for one measurement; it is gone again when this goes.
class CRouterProcess {
public:
    explicit CRouterProcess(int nEntries)
        : m_child({"/proc/self/exe", "--router", std::to_string(nEntries)})
    {
        if (m_child.ReadLine() != "ready")
            throw std::runtime_error("the scripted router did not start");
    }

private:
    CChild m_child;
};

int CountEntries(const std::string& log)
{
    int nCount = 0;
    for (std::size_t nAt = log.find(kEntryMark); nAt != std::string::npos; nAt = log.find(kEntryMark, nAt + 1))
        ++nCount;
    return nCount;
}

void CheckCount(const char* pszWho, int nFound, int nEntries)
{
    if (nFound != nEntries)
        throw std::runtime_error(std::string(pszWho) + " listed " + std::to_string(nFound) + " entries, the router holds " +
                                 std::to_string(nEntries));
}

double Seconds(Clock::duration elapsed)
{
    return std::chrono::duration<double>(elapsed).count();
}

// Wall time, and the processor time of the front end's process alone (the router's is
// not in it), which a busy machine blurs less.
struct Sample {
    double dWall;
    double dCpu;
};

// From process start to exit, its output read through a pipe.
Sample TimeCli(const Options& options)
{
    const CRouterProcess router(options.nEntries);
    const auto start = Clock::now();
    std::vector<std::string> args{options.strCli, "list", "--timeout", "300"};
    if (options.UnderWine())
        args.insert(args.begin(), kWine);
    CChild cli(args);
    const std::string output = cli.ReadAll();
    const int nStatus = cli.Wait();
    const double dWall = Seconds(Clock::now() - start);
    if (nStatus != 0)
        throw std::runtime_error("velmora-cli list exited " + std::to_string(nStatus) + ":\n" + output);
    CheckCount("velmora-cli", CountEntries(output), options.nEntries);
    return Sample{dWall, cli.CpuSeconds()};
}

// From the press of the button until the pane shows the listing's last line and
// Qt has handled what that line set off.
Sample TimeWindow(const Options& options)
{
    const CRouterProcess router(options.nEntries);
    CGatewayDlg dlg;
    if (!dlg.Create())
        throw std::runtime_error("the main dialog did not open");
    DrainQtEvents();
    auto* pLog = qobject_cast<QPlainTextEdit*>(WidgetOf(dlg.GetDlgItem(IDC_LOG)));
    auto* pList = qobject_cast<QAbstractButton*>(WidgetOf(dlg.GetDlgItem(IDC_GET_ALL_MAPPINGS)));
    // The log's last line ends in a line break, so it is the block before the empty last one.
    const auto listed = [pLog] {
        const QTextBlock last = pLog->document()->lastBlock();
        return last.text().isEmpty() && last.previous().text() == QStringLiteral("End of List");
    };

    const double dCpuBefore = OwnCpuSeconds();
    const auto start = Clock::now();
    pList->click();
    const bool bListed = WaitFor(listed, 600000);
    QCoreApplication::processEvents();
    const double dWall = Seconds(Clock::now() - start);
    const double dCpu = OwnCpuSeconds() - dCpuBefore;
    if (!bListed)
        throw std::runtime_error("the window's listing did not end");
    CheckCount("the window", CountEntries(GetWindowText(dlg.GetDlgItem(IDC_LOG)).str()), options.nEntries);
    return Sample{dWall, dCpu};
}

// The Windows window under Wine, from the press until its pane holds the last line, as
// that program measures it; its processor time is its own process's.
Sample TimeWineWindow(const Options& options)
{
    const CRouterProcess router(options.nEntries);
    CChild window({kWine, options.strWineWindow});
    const std::string output = window.ReadAll();
    const int nStatus = window.Wait();
    int nListed = -1;
    double dWall = 0;
    double dCpu = 0;
    if (nStatus != 0 || std::sscanf(output.c_str(), "listed %d %lf %lf", &nListed, &dWall, &dCpu) != 3)
        throw std::runtime_error("the Windows window exited " + std::to_string(nStatus) + ":\n" + output);
    CheckCount("the Windows window", nListed, options.nEntries);
    return Sample{dWall, dCpu};
}

struct Results {
    Summary window;
    Summary cli;
    Summary windowCpu;
    Summary cliCpu;

    double WallRatio() const { return window.dMedian / cli.dMedian; }
    bool MeetsGoal() const { return WallRatio() <= kGoalRatio; }
};

std::string Row(const char* pszWho, const Summary& wall, const Summary& cpu)
{
    return std::string("| ") + pszWho + " | " + Milliseconds(wall.dMedian) + " | " + Milliseconds(wall.dMin) + " | " +
           Milliseconds(wall.dMax) + " | " + Milliseconds(cpu.dMedian) + " |\n";
}

std::string ResultsMarkdown(const Options& options, const Results& results)
{
    std::ostringstream out;
    const bool bWine = options.UnderWine();
    out << MachineLine(bWine ? "bash bench/window-wine.sh" : "bash bench/window.sh")
        << (options.strBuild.empty() ? "" : ", build: " + options.strBuild) << ".\n\n"
        << options.nRuns << " timed runs of each after " << options.nWarmups
        << " warm-up, taking turns; a fresh scripted router of " << options.nEntries << " entries for every run.\n\n"
        << "| Listing " << options.nEntries << " entries | Median ms | Min ms | Max ms | Processor median ms |\n"
        << "| --- | ---: | ---: | ---: | ---: |\n"
        << Row(bWine ? "`velmora.exe` under Wine, \"Get All Port Mappings\"" : "the window, \"Get All Port Mappings\"",
               results.window, results.windowCpu)
        << Row(bWine ? "`velmora-cli.exe list` under Wine" : "`velmora-cli list`", results.cli, results.cliCpu) << "\n"
        << "Window ÷ velmora-cli (medians): **" << Ratio(results.WallRatio()) << "** in time ("
        << (results.MeetsGoal() ? "within" : "over") << " the goal of at most " << kGoalRatio << "), "
        << Ratio(results.windowCpu.dMedian / results.cliCpu.dMedian) << " in processor time.\n";
    return out.str();
}

int RunBench(const Options& options)
{
    AfxSetResourceHandle(&AppResources());
    std::vector<double> windowWall, windowCpu, cliWall, cliCpu;
    for (int nRun = 0; nRun < options.nWarmups + options.nRuns; ++nRun) {
        // Taking turns, so that a drift of the machine falls on both.
        Sample window{};
        Sample cli{};
        const auto timeWindow = [&] { return options.UnderWine() ? TimeWineWindow(options) : TimeWindow(options); };
        if (nRun % 2 == 0) {
            window = timeWindow();
            cli = TimeCli(options);
        } else {
            cli = TimeCli(options);
            window = timeWindow();
        }
        std::printf("run %d%s: window %s ms (processor %s), velmora-cli %s ms (processor %s)\n", nRun + 1,
                    nRun < options.nWarmups ? ", warm-up" : "", Milliseconds(window.dWall).c_str(),
                    Milliseconds(window.dCpu).c_str(), Milliseconds(cli.dWall).c_str(), Milliseconds(cli.dCpu).c_str());
        std::fflush(stdout);
        if (nRun >= options.nWarmups) {
            windowWall.push_back(window.dWall);
            windowCpu.push_back(window.dCpu);
            cliWall.push_back(cli.dWall);
            cliCpu.push_back(cli.dCpu);
        }
    }
    const Results results{Summarise(windowWall), Summarise(cliWall), Summarise(windowCpu), Summarise(cliCpu)};
    const std::string markdown = ResultsMarkdown(options, results);
    std::printf("\n%s", markdown.c_str());
    if (!options.strDoc.empty()) {
        ReplaceBetweenMarkers(options.strDoc, options.UnderWine() ? kWineDocBegin : kDocBegin,
                              options.UnderWine() ? kWineDocEnd : kDocEnd, markdown);
    }
    if (results.MeetsGoal())
        return 0;
    std::fprintf(stderr, "velmora_bench_window: the window took more than %g times velmora-cli's time\n", kGoalRatio);
    return 3;
}

std::string NetworkNamespace(const char* pszProcess)
{
    char szLink[PATH_MAX] = {};
    const std::string path = std::string("/proc/") + pszProcess + "/ns/net";
    const ssize_t nLength = ::readlink(path.c_str(), szLink, sizeof szLink - 1);
    return nLength > 0 ? std::string(szLink, static_cast<std::size_t>(nLength)) : std::string();
}

// scripts/wine-in-namespace.sh names the namespace it made and checked its wineserver in.
bool InWineNamespace()
{
    const char* pszNamespace = std::getenv("VELMORA_WINE_NAMESPACE");
    const std::string own = NetworkNamespace("self");
    return pszNamespace && !own.empty() && own == pszNamespace && own != NetworkNamespace("1");
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* pszValue = argv[i + 1];
        if (name == "--cli")
            options.strCli = pszValue;
        else if (name == "--wine-window")
            options.strWineWindow = pszValue;
        else if (name == "--entries")
            options.nEntries = std::atoi(pszValue);
        else if (name == "--runs")
            options.nRuns = std::atoi(pszValue);
        else if (name == "--warmups")
            options.nWarmups = std::atoi(pszValue);
        else if (name == "--build")
            options.strBuild = pszValue;
        else if (name == "--doc")
            options.strDoc = pszValue;
        else
            return false;
    }
    if (options.nEntries < 0)
        options.nEntries = options.UnderWine() ? 200 : 10000;
    return argc % 2 == 1 && !options.strCli.empty() && options.nRuns > 0 && options.nWarmups >= 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--router") == 0)
        return ServeRouter(std::atoi(argv[2]));

    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: velmora_bench_window --cli PATH [--wine-window PATH] [--entries N] [--runs N] "
                             "[--warmups N] [--build TEXT] [--doc FILE]\n");
        return 2;
    }
    if (options.UnderWine()) {
        // Wine's sockets are its wineserver's: the namespace must be the one made for it.
        if (!InWineNamespace()) {
            std::fprintf(stderr, "velmora_bench_window: run under scripts/wine-in-namespace.sh\n");
            return 1;
        }
        try {
            return RunBench(options);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "velmora_bench_window: %s\n", error.what());
            return 1;
        }
    }
    EnterPrivateNetwork();
    if (!InPrivateNetwork()) {
        std::fprintf(stderr, "velmora_bench_window: needs root, for a network namespace of its own\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int nQtArgc = 1;
    return RunOnQt(nQtArgc, argv, [&] {
        try {
            return RunBench(options);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "velmora_bench_window: %s\n", error.what());
            return 1;
        }
    });
}
