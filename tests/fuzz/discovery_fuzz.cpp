// Arbitrary discovery answers from several hosts, then a well-behaved router's: whatever
// they say, the description goes only to the host that answered, the log stays bounded
// and free of control bytes, and the command ends once.
#include "tests/fuzz/command_harness.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {
constexpr std::uint32_t kRouter = 0x0A000001; // 10.0.0.1

bool IgnoredAnswerLine(const std::string& line)
{
    return line == "No Router Devices found in UPNP Response." || line == "Device URL not found." ||
           line == "UPNP Response Ignored: URL host is not the responding address.";
}

// Device text may hold no control byte; CR LF pairs come only from the log's own lines.
bool FreeOfControlBytes(const std::string& line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto by = static_cast<unsigned char>(line[i]);
        if (by == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (by < 0x20 || by == 0x7F)
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    FuzzedDataProvider input(pData, nSize);
    const auto command = static_cast<FuzzCommand>(input.ConsumeIntegralInRange<int>(0, 2));
    CScriptedNetwork network;
    const std::size_t nAnswers = input.ConsumeIntegralInRange<std::size_t>(0, 40);
    for (std::size_t i = 0; i < nAnswers && input.remaining_bytes() > 0; ++i) {
        const std::uint32_t nSender = kRouter + input.ConsumeIntegralInRange<std::uint32_t>(0, 4);
        network.QueueAnswer({nSender, input.ConsumeRandomLengthString(4200)});
    }
    network.QueueAnswer({kRouter, "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n"
                                  "LOCATION: http://10.0.0.1:5000/rootDesc.xml\r\n\r\n"});
    network.m_scriptFor = WellBehavedReply;

    const FrontEndView outcome = RunCheckedCommand(command, network);

    FUZZ_CHECK(outcome.nEnded == 1);
    std::size_t nIgnored = 0;
    std::size_t nFurther = 0;
    for (const std::string& line : outcome.lines) {
        FUZZ_CHECK(FreeOfControlBytes(line));
        if (IgnoredAnswerLine(line)) {
            FUZZ_CHECK(nFurther == 0);
            ++nIgnored;
        }
        if (line == "Further Answers Ignored.")
            ++nFurther;
    }
    FUZZ_CHECK(nIgnored <= 20 && nFurther <= 1);
    FUZZ_CHECK(nFurther == 0 || nIgnored == 20);
    return 0;
}
