// Times the processor time velmora-cli takes to read long replies that arrive in
// 1460-byte segments, each in a read of its own: a description just under the 1 MiB
// cap, its service at the end, and a listing of 20 entries whose descriptions are 300 KB
// each. velmora-cli (the real program) runs against a router on loopback in a network
// namespace the program makes itself (needs root); a fresh router for every run.
// Usage: velmora_bench_reading --cli PATH [--runs N] [--commit TEXT] [--build TEXT] [--doc FILE]
#include "bench/bench_support.h"
#include "bench/segmented_router.h"
#include "tests/support/private_network.h"
#include "tests/support/router_replies.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

constexpr char kDocBegin[] = "<!-- bench-reading:begin -->";
constexpr char kDocEnd[] = "<!-- bench-reading:end -->";
constexpr char kEntryMark[] = "Device Response For Mapping At Index[";
// What one Ethernet frame carries of a TCP stream.
constexpr std::size_t kSegmentBytes = 1460;
// velmora-cli keeps at most this much of a reply; the long description stays below it.
constexpr std::size_t kReplyCap = 1 << 20;
constexpr std::size_t kLongDescriptionBytes = kReplyCap - 100;
constexpr int kListedEntries = 20;
constexpr std::size_t kEntryDescriptionBytes = 300 * 1024;

struct Options {
    std::string strCli;
    int nRuns = 5;
    std::string strCommit;
    std::string strBuild;
    std::string strDoc;
};

std::string EndOfTable()
{
    return HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(713)).str();
}

// The usual description with vendor text in front of its devices, so that the whole
// reply is nBytes long and the service comes only at its end.
std::string LongDescription(std::size_t nBytes)
{
    const std::string description = DescriptionXml().str();
    const std::string rootStart = "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">";
    const std::size_t nInsert = description.find(rootStart) + rootStart.size();
    const std::string open = "<X_VendorNotes>";
    const std::string close = "</X_VendorNotes>\r\n";
    const std::string line = "notes of the vendor, kept for its own tools, of no use to a control point\r\n";
    std::size_t nFiller = 0;
    // The Content-Length line grows with the body, so the filler is sized again.
    for (int nPass = 0; nPass < 3; ++nPass) {
        std::string filler;
        while (filler.size() + line.size() <= nFiller)
            filler += line;
        filler.append(nFiller - filler.size(), ' ');
        std::string body = description;
        body.insert(nInsert, open + filler + close);
        const std::string reply = HttpReply("HTTP/1.1 200 OK", CString(body)).str();
        if (reply.size() == nBytes)
            return reply;
        nFiller = nFiller + nBytes - reply.size();
    }
    throw std::runtime_error("the long description did not come out at its size");
}

std::string EntryReply(const std::string& description)
{
    EntryValues values;
    values.pszDescription = description.c_str();
    return HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetGenericPortMappingEntry", EntryArguments(values))).str();
}

int CountOf(const std::string& text, const std::string& mark)
{
    int nCount = 0;
    for (std::size_t nAt = text.find(mark); nAt != std::string::npos; nAt = text.find(mark, nAt + 1))
        ++nCount;
    return nCount;
}

// One reply to read, the command that reads it and the goal for its processor time.
struct Case {
    const char* pszWhat;
    double dGoalSeconds;
    std::vector<std::string> args;
    SegmentedReplies replies;
    // Empty when velmora-cli's output shows that it read what it was sent.
    std::function<std::string(const std::string& output)> check;
};

std::vector<Case> Cases()
{
    const std::string longDescription = LongDescription(kLongDescriptionBytes);
    const std::string description = HttpReply("HTTP/1.1 200 OK", DescriptionXml()).str();
    const std::string entry = EntryReply(std::string(kEntryDescriptionBytes, 'v'));
    // The whole command's bound only: a slow reader on a busy machine must not be cut short.
    const std::vector<std::string> list = {"list", "--timeout", "3600"};
    const auto endsWithTheList = [](const std::string& output) {
        return output.find("End of List\n") == std::string::npos ? std::string("no \"End of List\"") : std::string();
    };
    return {
        {"a description of 1 MiB less 100 bytes, then an empty table (`list`)", 0.050, list,
         [=](const std::string& action, int) { return action == "GET" ? longDescription : EndOfTable(); },
         endsWithTheList},
        {"a listing of 20 entries, each description 300 KB (`list`)", 0.200, list,
         [=](const std::string& action, int nCall) {
             if (action == "GET")
                 return description;
             return nCall < kListedEntries ? entry : EndOfTable();
         },
         [=](const std::string& output) {
             const int nListed = CountOf(output, kEntryMark);
             if (nListed != kListedEntries)
                 return "listed " + std::to_string(nListed) + " entries of " + std::to_string(kListedEntries);
             return endsWithTheList(output);
         }},
    };
}

struct Sample {
    double dCpu;
    double dWall;
    std::size_t nSegments;
};

Sample Measure(const Options& options, const Case& readingCase)
{
    CSegmentedRouter router(readingCase.replies, kSegmentBytes);
    std::vector<std::string> args = {options.strCli};
    args.insert(args.end(), readingCase.args.begin(), readingCase.args.end());
    const auto start = Clock::now();
    CChild cli(args);
    const std::string output = cli.ReadAll();
    const int nStatus = cli.Wait();
    const double dWall = std::chrono::duration<double>(Clock::now() - start).count();
    router.Stop();
    if (!router.Failure().empty())
        throw std::runtime_error(std::string("the router, for ") + readingCase.pszWhat + ": " + router.Failure());
    std::string problem = nStatus == 0 ? readingCase.check(output) : "exited " + std::to_string(nStatus);
    if (!problem.empty())
        throw std::runtime_error("velmora-cli, for " + std::string(readingCase.pszWhat) + ": " + problem +
                                 ", its output ending:\n" + output.substr(output.size() - std::min<std::size_t>(output.size(), 2000)));
    return Sample{cli.CpuSeconds(), dWall, router.SegmentsWritten()};
}

struct CaseResult {
    Summary cpu;
    Summary wall;
    std::size_t nSegments;
};

std::string ResultsMarkdown(const Options& options, const std::vector<Case>& cases,
                            const std::vector<CaseResult>& results)
{
    std::ostringstream out;
    out << MachineLine("bash bench/reading.sh")
        << (options.strCommit.empty() ? "" : ", commit " + options.strCommit)
        << (options.strBuild.empty() ? "" : ", build: " + options.strBuild) << ".\n\n"
        << options.nRuns << " runs of each; a fresh router for every run. Processor time is velmora-cli's user and "
        << "system time, from `wait4`.\n\n"
        << "| Reply read by velmora-cli | Segments (one read each) | Processor median ms | Min ms | Max ms "
        << "| Goal ms | Wall median ms |\n"
        << "| --- | ---: | ---: | ---: | ---: | --- | ---: |\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const CaseResult& result = results[i];
        out << "| " << cases[i].pszWhat << " | " << result.nSegments << " | " << Milliseconds(result.cpu.dMedian)
            << " | " << Milliseconds(result.cpu.dMin) << " | " << Milliseconds(result.cpu.dMax) << " | "
            << Milliseconds(cases[i].dGoalSeconds) << (result.cpu.dMedian <= cases[i].dGoalSeconds ? ", met" : ", not met")
            << " | " << Milliseconds(result.wall.dMedian) << " |\n";
    }
    return out.str();
}

void RunBench(const Options& options)
{
    const std::vector<Case> cases = Cases();
    std::vector<std::vector<double>> cpu(cases.size()), wall(cases.size());
    std::vector<std::size_t> segments(cases.size());
    for (int nRun = 0; nRun < options.nRuns; ++nRun) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Sample sample = Measure(options, cases[i]);
            std::printf("run %d, %s: processor %s ms, wall %s ms, %zu segments\n", nRun + 1, cases[i].pszWhat,
                        Milliseconds(sample.dCpu).c_str(), Milliseconds(sample.dWall).c_str(), sample.nSegments);
            std::fflush(stdout);
            cpu[i].push_back(sample.dCpu);
            wall[i].push_back(sample.dWall);
            segments[i] = sample.nSegments;
        }
    }
    std::vector<CaseResult> results;
    for (std::size_t i = 0; i < cases.size(); ++i)
        results.push_back(CaseResult{Summarise(cpu[i]), Summarise(wall[i]), segments[i]});
    const std::string markdown = ResultsMarkdown(options, cases, results);
    std::printf("\n%s", markdown.c_str());
    if (!options.strDoc.empty())
        ReplaceBetweenMarkers(options.strDoc, kDocBegin, kDocEnd, markdown);
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* pszValue = argv[i + 1];
        if (name == "--cli")
            options.strCli = pszValue;
        else if (name == "--runs")
            options.nRuns = std::atoi(pszValue);
        else if (name == "--commit")
            options.strCommit = pszValue;
        else if (name == "--build")
            options.strBuild = pszValue;
        else if (name == "--doc")
            options.strDoc = pszValue;
        else
            return false;
    }
    return argc % 2 == 1 && !options.strCli.empty() && options.nRuns > 0;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: velmora_bench_reading --cli PATH [--runs N] [--commit TEXT] [--build TEXT] "
                             "[--doc FILE]\n");
        return 2;
    }
    EnterPrivateNetwork();
    if (!InPrivateNetwork()) {
        std::fprintf(stderr, "velmora_bench_reading: needs root, for a network namespace of its own\n");
        return 1;
    }
    try {
        RunBench(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora_bench_reading: %s\n", error.what());
        return 1;
    }
    return 0;
}
