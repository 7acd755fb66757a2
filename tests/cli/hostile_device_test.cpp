// velmora-cli against hostile devices over real sockets in the test's network namespace:
// each row names what the device does, the last line and exit status that must follow,
// and the bounds on time and memory (measured by /usr/bin/time -v) the run keeps within.
// The rows print their figures as a table.
#include "tests/cli/hostile_device.h"
#include "tests/support/command_fixture.h"
#include "tests/support/private_network.h"
#include "tests/support/router_replies.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {
#if defined(__SANITIZE_ADDRESS__)
// The sanitizers' shadow memory and quarantine come on top of the program's own.
constexpr long kMemoryFactor = 8;
#else
constexpr long kMemoryFactor = 1;
#endif

struct CliRun {
    std::string strOut;
    std::string strErr;
    int nExit = -1;
    double dSeconds = 0; // wall clock, as /usr/bin/time -v reports it
    long nMaxRssKb = 0;
};

// Reads one end of a pipe on the test's loop until the other end is closed.
class CPipeReader : private CEventSink {
public:
    CPipeReader(int fd, std::string& rText) : m_fd(fd), m_rText(rText)
    {
        m_watchId = TestLoop().Watch(m_fd, this);
        TestLoop().SetInterest(m_watchId, true, false);
    }
    ~CPipeReader() { Stop(); }
    bool IsDone() const { return m_fd < 0; }

private:
    void OnSocketEvent(SocketEvent event, int) override
    {
        if (event != SocketEvent::Readable)
            return;
        char buffer[65536];
        const ssize_t nRead = ::read(m_fd, buffer, sizeof buffer);
        if (nRead <= 0) {
            Stop();
            return;
        }
        m_rText.append(buffer, static_cast<std::size_t>(nRead));
    }
    void Stop()
    {
        if (m_fd < 0)
            return;
        TestLoop().Unwatch(m_watchId);
        ::close(m_fd);
        m_fd = -1;
    }

    int m_fd;
    std::string& m_rText;
    CEventLoop::WatchId m_watchId = 0;
};

long TimeFigure(const std::string& report, const std::string& name)
{
    const std::size_t nAt = report.find(name);
    return nAt == std::string::npos ? -1 : std::strtol(report.c_str() + nAt + name.size(), nullptr, 10);
}

// "h:mm:ss" or "m:ss.ss" in seconds; -1 when the report has no such line.
double ElapsedSeconds(const std::string& report)
{
    const std::string name = "Elapsed (wall clock) time (h:mm:ss or m:ss): ";
    const std::size_t nAt = report.find(name);
    if (nAt == std::string::npos)
        return -1;
    double dSeconds = 0;
    const char* p = report.c_str() + nAt + name.size();
    for (;;) {
        char* pEnd = nullptr;
        dSeconds = dSeconds * 60 + std::strtod(p, &pEnd);
        if (*pEnd != ':')
            return dSeconds;
        p = pEnd + 1;
    }
}

// Runs velmora-cli under /usr/bin/time -v while the device plays on the test's loop.
CliRun RunCli(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"/usr/bin/time", "-v", VELMORA_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    CliRun run;
    pid_t pid = 0;
    const int nSpawn = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    {
        CPipeReader out(outPipe[0], run.strOut);
        CPipeReader err(errPipe[0], run.strErr);
        if (nSpawn != 0)
            return run;
        TestLoop().RunUntil([&] { return out.IsDone() && err.IsDone(); }, 120000);
    }
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    run.dSeconds = ElapsedSeconds(run.strErr);
    run.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    run.nMaxRssKb = TimeFigure(run.strErr, "Maximum resident set size (kbytes): ");
    return run;
}

std::string LastLine(const std::string& text)
{
    std::size_t nEnd = text.find_last_not_of('\n');
    if (nEnd == std::string::npos)
        return {};
    const std::size_t nStart = text.rfind('\n', nEnd);
    return text.substr(nStart == std::string::npos ? 0 : nStart + 1, nEnd - (nStart == std::string::npos ? 0 : nStart + 1) + 1);
}

std::size_t CountLines(const std::string& text, const std::string& line)
{
    std::size_t nCount = 0;
    for (std::size_t nAt = 0; (nAt = text.find(line + "\n", nAt)) != std::string::npos; nAt += line.size())
        nCount += nAt == 0 || text[nAt - 1] == '\n';
    return nCount;
}

using ReplyScript = std::function<std::unique_ptr<DeviceReply>(const std::string& action, int nCall)>;

std::unique_ptr<DeviceReply> Make(std::string text, DeviceReply::End end = DeviceReply::End::Close)
{
    auto pReply = std::make_unique<DeviceReply>();
    pReply->strText = std::move(text);
    pReply->end = end;
    return pReply;
}

// Replies to one action (every call) as given, the rest as a well-behaved gateway does.
ReplyScript For(const std::string& action, std::function<std::unique_ptr<DeviceReply>(int nCall)> reply)
{
    return [action, reply](const std::string& requested, int nCall) {
        return requested == action ? reply(nCall) : nullptr;
    };
}

struct HostileRow {
    const char* pszName;
    const char* pszWhat; // for the table
    std::vector<std::string> args;
    std::vector<std::string> answersBefore;
    ReplyScript replies;
    const char* pszLastLine;
    int nExit;
    double dMinSeconds;
    double dMaxSeconds;
    long nMaxRssMb;
    std::function<void(const std::string& out)> check;
};

void PrintTo(const HostileRow& row, std::ostream* pStream)
{
    *pStream << row.pszName;
}

// A map that went through ends with its summary line.
const std::string kMappedLine =
    std::string(kGatewayExternalAddress) + ":8499/TCP now reaches 192.168.1.20:8499 for as long as the router keeps it.";
const char* const kMapped = kMappedLine.c_str();

const std::vector<std::string> kMap = {"map", "--address", "192.168.1.20", "--timeout", "20", "8499"};
// A device that never answers, or answers too slowly, is bounded by the command's own
// time (the engine's 30 s deadline behind it is the engine tests' to show): long enough
// for both of the silent request's repeats, at 2 s and 4 s more.
const std::vector<std::string> kMapSilent = {"map", "--address", "192.168.1.20", "--timeout", "7", "8499"};
const std::vector<std::string> kMapDrip = {"map", "--address", "192.168.1.20", "--timeout", "3", "8499"};

std::string Description()
{
    return HttpReply("HTTP/1.1 200 OK", DescriptionXml()).str();
}

std::vector<HostileRow> Rows()
{
    const std::string unrelated = "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nLOCATION: http://127.0.0.1:1/x.xml\r\n\r\n";
    const std::string value300k(300 * 1024, 'v');
    return {
        {"ZeroFloodAfterAMegabyteOfText", "~1 MiB of text, then zero bytes without end, to the description",
         kMap, {},
         For("GET",
             [](int) {
                 auto pReply = Make("HTTP/1.1 200 OK\r\n\r\n" + std::string(1000000, 'x'), DeviceReply::End::Stay);
                 pReply->bZeroFlood = true;
                 return pReply;
             }),
         "Device Reply Too Large, Connection Closed.", 1, 0, 10, 64, nullptr},
        {"HostlessUrlFirst", "an answer with `LOCATION: http://x/y` before the router's", kMap,
         {"HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\nLOCATION: http://x/y\r\n\r\n"},
         nullptr, kMapped, 0, 0, 10, 64,
         [](const std::string& out) {
             EXPECT_EQ(CountLines(out, "UPNP Response Ignored: URL host is not the responding address."), 1u);
         }},
        {"EscapesAndLineBreakInTheModelName", "model name with escape codes and CR LF + a forged success line; add refused",
         kMap, {},
         [](const std::string& action, int) -> std::unique_ptr<DeviceReply> {
             if (action == "GET")
                 return Make(HttpReply("HTTP/1.1 200 OK",
                                       DescriptionXml("\x1b[2J\x1b]0;owned\x07\r\nDevice Port Mapping Complete!", "1"))
                                 .str());
             if (action == "AddPortMapping")
                 return Make(HttpReply("HTTP/1.1 500 Internal Server Error", "").str());
             return nullptr;
         },
         "Device Answered HTTP 500 Internal Server Error.", 1, 0, 10, 64,
         [](const std::string& out) {
             EXPECT_EQ(out.find_first_of("\x1b\x07\r"), std::string::npos);
             EXPECT_EQ(CountLines(out, "Device Port Mapping Complete!"), 0u);
         }},
        {"FourHundredUnrelatedAnswersFirst", "400 answers without the service before the router's", kMap,
         std::vector<std::string>(400, unrelated), nullptr, kMapped, 0, 0, 10, 64,
         [](const std::string& out) {
             EXPECT_EQ(CountLines(out, "No Router Devices found in UPNP Response."), 20u);
             EXPECT_EQ(CountLines(out, "Further Answers Ignored."), 1u);
         }},
        {"CloseHalfwayThroughTheDescription", "the device closes halfway through the description", kMap, {},
         For("GET", [](int) { return Make(Description().substr(0, Description().size() / 2)); }),
         "Device Closed Port.", 1, 0, 10, 64, nullptr},
        {"SilentDevice", "the device takes the description request and never answers", kMapSilent, {},
         For("GET", [](int) { return Make("", DeviceReply::End::Stay); }),
         "The router stopped answering within 7 seconds.", 1, 6.5, 12, 64,
         [](const std::string& out) {
             EXPECT_EQ(CountLines(out, "No Answer in 2 Seconds; Asking Again..."), 1u);
             EXPECT_EQ(CountLines(out, "No Answer in 4 Seconds; Asking Again..."), 1u);
         }},
        {"SilentAfterTheAdd", "the device makes the forwarding, then never answers its look-up",
         {"map", "--address", "192.168.1.20", "--timeout", "4", "8499"}, {},
         // The first look-up is the one before the delete, which the device answers as ever.
         For("GetSpecificPortMappingEntry",
             [](int nCall) { return nCall == 0 ? nullptr : Make("", DeviceReply::End::Stay); }),
         "The router's port 8499/TCP now reaches 192.168.1.20:8499 for as long as the router keeps it.", 0, 3.5, 10, 64,
         [](const std::string& out) { EXPECT_EQ(CountLines(out, "The Port Mapping Is Made; Its Lease Could Not Be Read."), 1u); }},
        {"ThreeHundredKilobyteValuesInAListing", "a listing of 20 entries, each description 300 KB", {"list", "--timeout", "60"},
         {},
         For("GetGenericPortMappingEntry",
             [value300k](int nCall) {
                 if (nCall >= 20)
                     return Make(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(713)).str());
                 EntryValues values;
                 values.pszDescription = value300k.c_str();
                 return Make(HttpReply("HTTP/1.1 200 OK",
                                       SoapResponseXml("GetGenericPortMappingEntry", EntryArguments(values)))
                                 .str());
             }),
         "20 forwardings, 0 to this PC.", 0, 0, 40, 64,
         [](const std::string& out) {
             EXPECT_EQ(CountLines(out, "Description: " + std::string(1024, 'v') + "..."), 20u);
             EXPECT_EQ(CountLines(out, "End of List"), 1u);
         }},
        {"SlowDrip", "the description dripped at one byte every 100 ms", kMapDrip, {},
         For("GET",
             [](int) {
                 auto pReply = Make(Description());
                 pReply->nDripMs = 100;
                 return pReply;
             }),
         "The router stopped answering within 3 seconds.", 1, 2.5, 8, 64,
         // A reply begun is waited for, not asked for again.
         [](const std::string& out) { EXPECT_EQ(out.find("Asking Again"), std::string::npos); }},
        {"ResetMidReply", "the look-up's reply cut short by a reset", kMap, {},
         For("GetSpecificPortMappingEntry",
             [](int nCall) -> std::unique_ptr<DeviceReply> {
                 if (nCall == 0)
                     return nullptr;
                 const std::string lookup =
                     HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments({})))
                         .str();
                 return Make(lookup.substr(0, lookup.size() / 2), DeviceReply::End::Reset);
             }),
         "The router's port 8499/TCP now reaches 192.168.1.20:8499 for as long as the router keeps it.", 0, 0, 10, 64,
         [](const std::string& out) {
             EXPECT_EQ(CountLines(out, "Device Connection Failed."), 1u);
             EXPECT_EQ(CountLines(out, "The Port Mapping Is Made; Its Lease Could Not Be Read."), 1u);
         }},
        {"TenMegabyteReply", "a 10 MiB description", kMap, {},
         For("GET", [](int) { return Make("HTTP/1.1 200 OK\r\n\r\n<root>" + std::string(10 << 20, 'x')); }),
         "Device Reply Too Large, Connection Closed.", 1, 0, 10, 64, nullptr},
        {"ContentLengthOfTwoToTheSixtyThird", "`Content-Length: 9223372036854775808` on the description", kMap, {},
         For("GET",
             [](int) {
                 const std::string body = DescriptionXml().str();
                 return Make("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 9223372036854775808\r\n\r\n" +
                             body);
             }),
         kMapped, 0, 0, 10, 64, nullptr},
    };
}

class HostileDeviceTest : public testing::TestWithParam<HostileRow> {
protected:
    void SetUp() override { REQUIRE_PRIVATE_NETWORK(); }
};

TEST_P(HostileDeviceTest, EndsWithItsReasonWithinItsBounds)
{
    const HostileRow& row = GetParam();
    CHostileDevice device;
    device.m_answersBefore = row.answersBefore;
    device.m_replyFor = row.replies;

    const CliRun run = RunCli(row.args);

    EXPECT_EQ(LastLine(run.strOut), row.pszLastLine) << run.strOut.substr(0, 4000);
    EXPECT_EQ(run.nExit, row.nExit);
    EXPECT_GE(run.dSeconds, row.dMinSeconds);
    EXPECT_LE(run.dSeconds, row.dMaxSeconds);
    ASSERT_GT(run.nMaxRssKb, 0) << run.strErr;
    EXPECT_LE(run.nMaxRssKb, row.nMaxRssMb * kMemoryFactor * 1024);
    if (row.check)
        row.check(run.strOut);
    std::printf("| %s | %s | %d | %.2f s | %.1f MiB |\n", row.pszWhat, row.pszLastLine, run.nExit, run.dSeconds,
                static_cast<double>(run.nMaxRssKb) / 1024.0);
}

INSTANTIATE_TEST_SUITE_P(Devices, HostileDeviceTest, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<HostileRow>& param) { return param.param.pszName; });
} // namespace
