// The pure text functions against simple references or properties: case-folded search,
// marker extraction, element values, status codes, decimal reading, the URL split and
// its host, the envelope's end, the reply judgement on every cut, the device text shown,
// XML escaping and the SOAP requests' lengths.
#include "control/reply_judgement.h"
#include "protocol/description.h"
#include "protocol/device_text.h"
#include "protocol/discovery.h"
#include "protocol/mapping_entry.h"
#include "protocol/soap.h"
#include "protocol/text_scan.h"
#include "scripted_network.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
std::string Fold(std::string text)
{
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch + 0x20);
    }
    return text;
}

// The text as the C functions see it: up to the first NUL.
std::string AsText(const std::string& bytes)
{
    return std::string(bytes.c_str());
}

void CheckFindNoCase(FuzzedDataProvider& input)
{
    const std::string pattern = input.ConsumeRandomLengthString(16);
    const std::string text = input.ConsumeRemainingBytesAsString();
    const auto nEnd = static_cast<std::uint32_t>(text.size());
    const std::uint32_t nStart = nEnd == 0 ? 0 : static_cast<std::uint32_t>(text.size() / 3);
    const int nFound = FindNoCase(text.data(), nStart, nEnd, pattern.data(), static_cast<std::uint32_t>(pattern.size()));
    std::size_t nExpected = pattern.empty() || nStart >= nEnd ? std::string::npos : Fold(text).find(Fold(pattern), nStart);
    FUZZ_CHECK(nFound == (nExpected == std::string::npos ? -1 : static_cast<int>(nExpected)));
}

void CheckExtraction(FuzzedDataProvider& input)
{
    const std::string begin = AsText(input.ConsumeRandomLengthString(8));
    const std::string end = AsText(input.ConsumeRandomLengthString(8));
    const std::string text = AsText(input.ConsumeRemainingBytesAsString());
    const std::string value = ExtractBetween(text.c_str(), begin.c_str(), end.c_str()).str();
    if (!value.empty()) {
        // A value lies between the markers in the text.
        FUZZ_CHECK(Fold(text).find(Fold(begin + value + end)) != std::string::npos);
    }
    const CString before = ValueBeforeTag(text.c_str(), end.c_str(), '>');
    if (!before.IsEmpty()) {
        FUZZ_CHECK(before.str().find('>') == std::string::npos);
        FUZZ_CHECK(text.find(">" + before.str() + end) != std::string::npos);
    }
}

void CheckStatusAndDecimal(FuzzedDataProvider& input)
{
    const std::string text = input.ConsumeRemainingBytesAsString();
    const std::string asText = AsText(text);
    int nExpected = 0;
    if (asText.size() >= 12 && asText.compare(0, 7, "HTTP/1.") == 0)
        nExpected = static_cast<int>(std::strtol(asText.substr(9, 3).c_str(), nullptr, 10));
    FUZZ_CHECK(HttpStatusCode(asText.c_str()) == nExpected);
    FUZZ_CHECK(ReadDecimal(asText.data(), asText.size()) == std::strtol(asText.c_str(), nullptr, 10));
}

void CheckUrl(FuzzedDataProvider& input)
{
    const std::string url = AsText(input.ConsumeRemainingBytesAsString());
    const DeviceUrl parts = SplitDeviceUrl(url.c_str());
    const std::size_t nColon = url.find(':');
    FUZZ_CHECK(parts.strHost.str() == (nColon == std::string::npos ? "" : url.substr(0, nColon)));
    const std::size_t nSlash = url.find('/');
    FUZZ_CHECK(parts.strPath.str() == (nSlash == std::string::npos ? "" : url.substr(nSlash + 1)));
    const std::string host = UrlHost(url.c_str()).str();
    FUZZ_CHECK(url.compare(0, host.size(), host) == 0 && host.find_first_of(":/") == std::string::npos);
    FUZZ_CHECK(host.size() == url.size() || url[host.size()] == ':' || url[host.size()] == '/');
    if (parts.IsValid()) {
        const std::string request = BuildDescriptionRequest(parts).str();
        FUZZ_CHECK(request.find("Host: " + parts.strHost.str() + ":" + std::to_string(parts.nPort) + "\r\n") !=
                   std::string::npos);
    }
}

void CheckEnvelopeAndJudgement(FuzzedDataProvider& input)
{
    const auto nKind = static_cast<RequestKind>(input.ConsumeIntegralInRange<int>(0, 5));
    const bool bMPost = input.ConsumeBool();
    const std::size_t nCuts = input.ConsumeIntegralInRange<std::size_t>(0, 6);
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < nCuts; ++i)
        cuts.push_back(input.ConsumeIntegral<std::uint16_t>());
    const std::string reply = input.ConsumeRemainingBytesAsString();

    const std::string text = AsText(reply);
    const std::string envelope = UpToEnvelopeEnd(text.c_str()).str();
    FUZZ_CHECK(text.compare(0, envelope.size(), envelope) == 0);
    FUZZ_CHECK(HasEnvelopeEnd(text.c_str()) == !envelope.empty());
    if (!envelope.empty())
        FUZZ_CHECK(!HasEnvelopeEnd(envelope.substr(0, envelope.size() - 1).c_str()));

    const std::string judged = JudgedReply(text.c_str()).str();
    FUZZ_CHECK(text.compare(0, judged.size(), judged) == 0);

    // Once given, a verdict stays whatever more arrives.
    const ReplyVerdict whole = JudgeReply(reply.c_str(), nKind, bMPost);
    for (std::size_t nCut : cuts) {
        const ReplyVerdict verdict = JudgeReply(reply.substr(0, nCut % (reply.size() + 1)).c_str(), nKind, bMPost);
        FUZZ_CHECK(verdict == ReplyVerdict::Wait || verdict == whole);
    }
    // Entities decode into any byte: what is shown of an entry still holds no control byte.
    const PortMappingEntry shown = ShownEntry(ReadPortMappingEntry(text.c_str()));
    for (const CString* pValue : {&shown.strClient, &shown.strPort, &shown.strProtocol, &shown.strEnabled,
                                  &shown.strLeaseDuration, &shown.strDescription}) {
        for (const char ch : pValue->str())
            FUZZ_CHECK(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F);
    }
}

void CheckShownText(FuzzedDataProvider& input)
{
    const std::string text = input.ConsumeRemainingBytesAsString();
    const std::string shown = ShownDeviceText(CString(text)).str();
    const std::size_t nKept = std::min<std::size_t>(text.size(), kMaxShownValueBytes);
    FUZZ_CHECK(shown.size() == nKept + (text.size() > nKept ? 3 : 0));
    for (std::size_t i = 0; i < nKept; ++i) {
        const auto by = static_cast<unsigned char>(text[i]);
        FUZZ_CHECK(shown[i] == ((by < 0x20 || by == 0x7F) ? '?' : text[i]));
    }
}

void CheckSoap(FuzzedDataProvider& input)
{
    const std::string address = AsText(input.ConsumeRandomLengthString(64));
    const std::string description = AsText(input.ConsumeRemainingBytesAsString());
    std::string expected;
    for (char ch : description) {
        switch (ch) {
        case '&': expected += "&amp;"; break;
        case '<': expected += "&lt;"; break;
        case '>': expected += "&gt;"; break;
        case '"': expected += "&quot;"; break;
        case '\'': expected += "&apos;"; break;
        default: expected += ch; break;
        }
    }
    FUZZ_CHECK(XmlEscape(description.c_str()).str() == expected);
    const SoapTarget target{"/ctl/IPConn", "192.168.1.1", 5000};
    for (const bool bMPost : {false, true}) {
        const std::string request =
            BuildAddPortMapping(target, 8499, true, address.c_str(), description.c_str(), bMPost).str();
        const std::string lengthName = "\r\nContent-Length: ";
        const std::size_t nLength = request.find(lengthName);
        const std::string headerEnd = "Pragma: no-cache\r\n\r\n\r\n";
        const std::size_t nBody = request.find(headerEnd);
        FUZZ_CHECK(nLength != std::string::npos && nBody != std::string::npos);
        const long nDeclared = std::strtol(request.c_str() + nLength + lengthName.size(), nullptr, 10);
        FUZZ_CHECK(static_cast<std::size_t>(nDeclared) == request.size() - nBody - headerEnd.size());
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    FuzzedDataProvider input(pData, nSize);
    switch (input.ConsumeIntegralInRange<int>(0, 6)) {
    case 0: CheckFindNoCase(input); break;
    case 1: CheckExtraction(input); break;
    case 2: CheckStatusAndDecimal(input); break;
    case 3: CheckUrl(input); break;
    case 4: CheckEnvelopeAndJudgement(input); break;
    case 5: CheckShownText(input); break;
    default: CheckSoap(input); break;
    }
    return 0;
}
