// The shared text rules against tables of edge cases: ranges, folding, equality and
// decimal numbers.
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
