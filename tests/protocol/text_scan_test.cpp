// The text-scanning rules against tables of edge cases: ranges, folding, marker modes,
// required texts, element values, status lines and equality.
#include "protocol/text_scan.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct FindCase {
    std::string strText; // may hold NUL bytes
    std::uint32_t nStart;
    std::uint32_t nEnd;
    std::string strPattern;
    int nExpected;
};

TEST(FindNoCaseTest, FindsTheLowestFittingPositionInsideTheRange)
{
    const FindCase cases[] = {
        {"xxABCxx", 0, 7, "abc", 2},
        {"xxABCxx", 3, 7, "abc", -1},
        {"xxABCxx", 0, 4, "abc", -1}, // the match would run past the end
        {"xxABCxx", 0, 5, "abc", 2},
        {"xxABCxx", 2, 5, "ABC", 2},
        {"abcabc", 1, 6, "ABC", 3}, // counted from the text's first byte, not from start
        {"abcabc", 0, 6, "", -1},
        {"abcabc", 3, 3, "a", -1},
        {"abcabc", 5, 2, "a", -1},
        {"ab", 0, 2, "abc", -1},
        {"\xC4", 0, 1, "\xE4", -1}, // no folding outside 'A'..'Z'
        {"\xE4", 0, 1, "\xC4", -1},
        {"[", 0, 1, "{", -1},
        {"@", 0, 1, "`", -1},
        {"Z", 0, 1, "z", 0},
        {"z", 0, 1, "Z", 0},
        {std::string("a\0bc", 4), 0, 4, "BC", 2},
        {std::string("a\0bc", 4), 0, 4, std::string("A\0B", 3), 0},
    };
    for (const FindCase& test : cases) {
        SCOPED_TRACE("'" + test.strText + "' [" + std::to_string(test.nStart) + ", " + std::to_string(test.nEnd)
                     + ") for '" + test.strPattern + "'");
        EXPECT_EQ(FindNoCase(test.strText.data(), test.nStart, test.nEnd, test.strPattern.data(),
                             static_cast<std::uint32_t>(test.strPattern.size())),
                  test.nExpected);
    }
}

TEST(FindNoCaseTest, ReadsNoByteAtOrBehindTheEnd)
{
    // The byte at the end position would complete the match if it were compared.
    const char text[] = {'a', 'b', 'X'};
    EXPECT_EQ(FindNoCase(text, 0, 2, "abx", 3), -1);
    EXPECT_EQ(FindNoCase(text, 0, 2, "ab", 2), 0);
}

struct ExtractCase {
    const char* pszName;
    const char* pszText;
    const char* pszBegin;
    const char* pszEnd;
    const char* pszRequired; // nullptr: no requirement
    const char* pszExpected;
};

void PrintTo(const ExtractCase& test, std::ostream* pStream)
{
    *pStream << test.pszName;
}

class ExtractBetweenTest : public testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractBetweenTest, YieldsTheExpectedText)
{
    const ExtractCase& test = GetParam();
    EXPECT_EQ(ExtractBetween(test.pszText, test.pszBegin, test.pszEnd, test.pszRequired), test.pszExpected);
}

constexpr char kWanIp[] = "urn:schemas-upnp-org:service:WANIPConnection:1";

const ExtractCase kExtractCases[] = {
    {"BlockIgnoresMarkerCase", "<a>x</a>", "<A>", "</A>", nullptr, "x"},
    {"BlockKeepsTheTextsCase", "<A>MiXeD</A>", "<a>", "</a>", nullptr, "MiXeD"},
    {"BlockWithoutEndMarkerAfterBegin", "</a><a>x", "<a>", "</a>", nullptr, ""},
    {"BlockWithoutBeginMarker", "x</a>", "<a>", "</a>", nullptr, ""},
    {"FirstBlockWithoutRequirement", "<a>1</a><a>2</a>", "<a>", "</a>", nullptr, "1"},
    {"EmptyBlockWithoutRequirement", "<a></a><a>2</a>", "<a>", "</a>", nullptr, ""},
    {"RequiredInSecondBlock",
     "<service>urn:schemas-upnp-org:service:WANPPPConnection:1 <controlURL>/ppp</controlURL></service>"
     "<service>urn:schemas-upnp-org:service:WANIPConnection:1 <controlURL>/ip</controlURL></service>",
     "<service>", "</service>", kWanIp, "urn:schemas-upnp-org:service:WANIPConnection:1 <controlURL>/ip</controlURL>"},
    {"RequiredInCapitals", "<service>x</service><service>URN:SCHEMAS-UPNP-ORG:SERVICE:WANIPCONNECTION:1</service>",
     "<service>", "</service>", kWanIp, "URN:SCHEMAS-UPNP-ORG:SERVICE:WANIPCONNECTION:1"},
    {"EmptyFirstBlockStopsTheScan", "<service></service><service>urn:schemas-upnp-org:service:WANIPConnection:1</service>",
     "<service>", "</service>", kWanIp, ""},
    {"RequiredInNoBlock", "<service>a</service><service>b</service>", "<service>", "</service>", kWanIp, ""},
    {"RequiredOnlyOutsideBlocks", "urn:schemas-upnp-org:service:WANIPConnection:1<service>a</service>", "<service>",
     "</service>", kWanIp, ""},
    {"RequiredInIncompleteLastBlock", "<service>a</service><service>urn:schemas-upnp-org:service:WANIPConnection:1",
     "<service>", "</service>", kWanIp, ""},
    {"RequiredAcrossTheEndMarker", "<b>ab</b>c</b>", "<b>", "</b>", "b</b>c", ""},
    {"HostBeforeColon", "10.0.0.1:80/d.xml", "", ":", nullptr, "10.0.0.1"},
    {"PortBetweenColonAndSlash", "10.0.0.1:80/d.xml", ":", "/", nullptr, "80"},
    {"PathBehindFirstSlash", "10.0.0.1:80/a/b.xml?x=1", "/", "", nullptr, "a/b.xml?x=1"},
    {"NoColonNoHost", "10.0.0.1/d.xml", "", ":", nullptr, ""},
    {"NoColonNoPort", "10.0.0.1/d.xml", ":", "/", nullptr, ""},
    {"BeginOnlyMissing", "abc", "/", "", nullptr, ""},
    {"BeginOnlyAtTheEnd", "abc/", "/", "", nullptr, ""},
    {"EndOnlyAtTheStart", ":abc", "", ":", nullptr, ""},
    {"BeginOnlyRequirementMet", "x/abc", "/", "", "B", "abc"},
    {"BeginOnlyRequirementMissed", "x/abc", "/", "", "d", ""},
    {"EndOnlyRequirementMet", "abc:x", "", ":", "AB", "abc"},
    {"EndOnlyRequirementMissed", "abc:x", "", ":", "x", ""},
    {"SameMarkerRequiredWord", "|a| |b|", "|", "|", "b", "b"},
    {"SameMarkerRequiredBlankBetweenBlocks", "|a| |b|", "|", "|", " ", " "},
    {"EmptyText", "", "<a>", "</a>", nullptr, ""},
    {"NeitherMarker", "abc", "", "", nullptr, ""},
    {"NeitherMarkerWithRequirement", "abc", "", "", "a", ""},
    {"EmptyRequiredInBlockMode", "<a>x</a><a>y</a>", "<a>", "</a>", "", ""},
    {"EmptyRequiredInBeginMode", "x/abc", "/", "", "", ""},
    {"EmptyRequiredInEndMode", "abc:x", "", ":", "", ""},
    {"UrlLineEndingInCrLf", "HTTP/1.1 200 OK\r\nLOCATION: HTTP://10.0.0.1:80/d.xml\r\nST: x\r\n", "http://", "\r\n",
     nullptr, "10.0.0.1:80/d.xml"},
    {"UrlLineEndingInLfAlone", "HTTP/1.1 200 OK\nLOCATION: http://10.0.0.1:80/d.xml\nST: x\n", "http://", "\r\n",
     nullptr, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExtractBetweenTest, testing::ValuesIn(kExtractCases),
                         [](const testing::TestParamInfo<ExtractCase>& caseInfo) { return caseInfo.param.pszName; });

TEST(ExtractBetweenTest, StopsAtTheFirstNulOfTheText)
{
    const char text[] = "<a>x\0</a>";
    EXPECT_EQ(ExtractBetween(text, "<a>", "</a>"), "");
    EXPECT_EQ(ExtractBetween(text, "<a>", ""), "x");
}

TEST(ValueBeforeTagTest, ReadsTheSimpleElementInFrontOfAnExactClosingTag)
{
    const struct {
        const char* pszText;
        const char* pszTag;
        const char* pszExpected;
    } cases[] = {
        {"<NewEnabled>1</NewEnabled>", "</NewEnabled>", "1"},
        {"<m:NewEnabled>1</NewEnabled>", "</NewEnabled>", "1"},
        {"<NewEnabled a=\"b\">1</NewEnabled>", "</NewEnabled>", "1"},
        {"<m:NewEnabled>1</m:NewEnabled>", "</NewEnabled>", ""},
        {"<NewEnabled>1</NewEnabled>", "</newenabled>", ""},
        {"1</NewEnabled>", "</NewEnabled>", ""},
        {"<NewEnabled></NewEnabled>", "</NewEnabled>", ""},
        {"<a>x</b><c>y</b>", "</b>", "x"},
        {"<a>x y z</b>", "</b>", "x y z"},
        {"", "</b>", ""},
        {"<a>x</b>", "", ""},
        {"<a>x</a>", "</b>", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.pszText) + " / " + test.pszTag);
        EXPECT_EQ(ValueBeforeTag(test.pszText, test.pszTag, '>'), test.pszExpected);
    }
}

TEST(HttpStatusCodeTest, ReadsThreeBytesBehindAnExactHttp1Prefix)
{
    const struct {
        const char* pszText;
        int nExpected;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n", 200},
        {"HTTP/1.0 405 Method Not Allowed", 405},
        {"HTTP/1.1 500", 500}, // exactly 12 bytes
        {"HTTP/1.1 50", 0},    // 11 bytes: not yet all there
        {"", 0},
        {"http/1.1 200 OK", 0},
        {"HTTP/2.0 200 OK", 0},
        {"HTTP/1.1 2x0 OK", 2},
        {"HTTP/1.1 abc", 0},
        {"HTTP/1.1-200 OK", 200},
        {"HTTP/1.x 200 OK", 200},
        {"HTTP/1.1  20 OK", 20},
        {"HTTP/1.1 -20 OK", -20},
        {"HTTP/1.1 +20 OK", 20},
        {"HTTP/1.1 2001 OK", 200}, // nothing behind byte 11 counts
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszText);
        EXPECT_EQ(HttpStatusCode(test.pszText), test.nExpected);
    }
}

TEST(HttpStatusCodeTest, DoesNotCountBytesBehindANul)
{
    const char text[] = "HTTP/1.1 20\0" "0 OK";
    EXPECT_EQ(HttpStatusCode(text), 0);
}

TEST(TextEqualsTest, ComparesLengthAndEveryByte)
{
    EXPECT_TRUE(TextEquals(CString(), ""));
    EXPECT_TRUE(TextEquals(CString("0"), "0"));
    EXPECT_FALSE(TextEquals(CString("00"), "0"));
    EXPECT_FALSE(TextEquals(CString("0"), "00"));
    EXPECT_FALSE(TextEquals(CString("forever"), "Forever"));
    EXPECT_FALSE(TextEquals(CString("0\0", 2), "0"));
}

TEST(ReadDecimalTest, ReadsLikeStrtolWithoutOverflow)
{
    const struct {
        const char* pszText;
        long nExpected;
    } cases[] = {
        {"5000", 5000},
        {"05000", 5000},
        {"5000abc", 5000},
        {" \t\r\n\v\f42", 42},
        {"+7", 7},
        {"-1", -1},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"+-1", 0},
        {"- 1", 0},
        {"99999999999999999999999999", LONG_MAX},
        {"-99999999999999999999999999", LONG_MIN},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszText);
        EXPECT_EQ(ReadDecimal(test.pszText, std::char_traits<char>::length(test.pszText)), test.nExpected);
    }
}

TEST(ReadDecimalTest, SaturatesJustPastTheLimits)
{
    const std::string strMax = std::to_string(LONG_MAX);
    const std::string strMin = std::to_string(LONG_MIN);
    EXPECT_EQ(ReadDecimal(strMax.data(), strMax.size()), LONG_MAX);
    EXPECT_EQ(ReadDecimal(strMin.data(), strMin.size()), LONG_MIN);
    std::string strOneAboveMax = strMax;
    ++strOneAboveMax.back(); // LONG_MAX ends in 7
    EXPECT_EQ(ReadDecimal(strOneAboveMax.data(), strOneAboveMax.size()), LONG_MAX);
    const std::string strAboveMax = strMax + "0";
    const std::string strBelowMin = strMin + "0";
    EXPECT_EQ(ReadDecimal(strAboveMax.data(), strAboveMax.size()), LONG_MAX);
    EXPECT_EQ(ReadDecimal(strBelowMin.data(), strBelowMin.size()), LONG_MIN);
}

TEST(ReadDecimalTest, ReadsOnlyTheGivenLength)
{
    EXPECT_EQ(ReadDecimal("12345", 3), 123);
    EXPECT_EQ(ReadDecimal("  7", 2), 0);
}

} // namespace
