// A whole command on the real control point and device connection over the scripted
// network: each request in turn gets an arbitrary reply, cut into arbitrary chunks and
// ended in an arbitrary way, or a well-behaved one. Beyond the harness's checks, the
// same replies delivered whole must give the same log and the same end.
#include "tests/fuzz/command_harness.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

namespace {
struct ExchangeScript {
    bool bArbitrary = false;
    ScriptedExchange::Ending ending = ScriptedExchange::Ending::Close;
    std::vector<std::size_t> cuts;
    std::string reply;
};

std::vector<std::string> CutAt(const std::string& text, std::vector<std::size_t> cuts)
{
    std::vector<std::string> chunks;
    cuts.push_back(text.size());
    std::sort(cuts.begin(), cuts.end());
    std::size_t nFrom = 0;
    for (std::size_t nCut : cuts) {
        nCut = std::min(nCut, text.size());
        if (nCut > nFrom)
            chunks.push_back(text.substr(nFrom, nCut - nFrom));
        nFrom = std::max(nFrom, nCut);
    }
    return chunks;
}

// The model line is read from what has arrived when the service block is whole, so a
// model element behind the block shows only when it came in the same chunk: that line's
// text may follow the cuts, its place in the log may not.
std::vector<std::string> WithoutModelText(std::vector<std::string> lines)
{
    for (std::string& line : lines) {
        if (line.rfind("Device Model: ", 0) == 0)
            line = "Device Model: ";
    }
    return lines;
}

FrontEndView Run(FuzzCommand command, const std::vector<ExchangeScript>& scripts, bool bWhole)
{
    CScriptedNetwork network;
    network.QueueAnswer({0xC0A80101, "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n"
                                     "LOCATION: http://192.168.1.1:5000/rootDesc.xml\r\n\r\n"});
    network.m_scriptFor = [&](std::size_t nConnection, const std::string& request) {
        if (nConnection >= scripts.size() || !scripts[nConnection].bArbitrary)
            return WellBehavedReply(nConnection, request);
        const ExchangeScript& script = scripts[nConnection];
        ScriptedExchange exchange;
        exchange.ending = script.ending;
        exchange.chunks = bWhole ? CutAt(script.reply, {}) : CutAt(script.reply, script.cuts);
        return exchange;
    };
    return RunCheckedCommand(command, network);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    FuzzedDataProvider input(pData, nSize);
    const auto command = static_cast<FuzzCommand>(input.ConsumeIntegralInRange<int>(0, 2));
    std::vector<ExchangeScript> scripts(input.ConsumeIntegralInRange<std::size_t>(1, 6));
    for (ExchangeScript& script : scripts) {
        script.bArbitrary = input.ConsumeBool();
        script.ending = static_cast<ScriptedExchange::Ending>(input.ConsumeIntegralInRange<int>(0, 2));
        script.cuts.resize(input.ConsumeIntegralInRange<std::size_t>(0, 8));
        for (std::size_t& nCut : script.cuts)
            nCut = input.ConsumeIntegralInRange<std::size_t>(0, 8192);
        script.reply = input.ConsumeRandomLengthString(8192);
    }

    const FrontEndView cut = Run(command, scripts, false);
    const FrontEndView whole = Run(command, scripts, true);
    FUZZ_CHECK(WithoutModelText(cut.lines) == WithoutModelText(whole.lines));
    FUZZ_CHECK(cut.nEnded == whole.nEnded);
    FUZZ_CHECK(cut.bSucceeded == whole.bSucceeded);
    for (const CScriptedNetwork::Connection& connection : cut.connections)
        FUZZ_CHECK(connection.nAddress == 0xC0A80101 && connection.nPort == 5000);
    return 0;
}
