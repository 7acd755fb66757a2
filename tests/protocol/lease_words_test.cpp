// A lease in words and the sentences built on them.
#include "protocol/lease_words.h"

#include <gtest/gtest.h>

namespace {

TEST(LeaseWordsTest, SaysTheLargestTwoUnits)
{
    const struct {
        std::uint32_t nSeconds;
        const char* pszWords;
    } cases[] = {
        {0, "less than a minute"},
        {59, "less than a minute"},
        {60, "1 minute"},
        {119, "1 minute"},
        {120, "2 minutes"},
        {3599, "59 minutes"},
        {3600, "1 hour"},
        {3660, "1 hour 1 minute"},
        {7320, "2 hours 2 minutes"},
        {86400, "1 day"},
        {86460, "1 day"}, // the minutes are no unit next to days
        {90000, "1 day 1 hour"},
        {90061, "1 day 1 hour"},
        {172800, "2 days"},
        {604799, "6 days 23 hours"},
        {604800, "7 days"},
        {4294967295, "49710 days 6 hours"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.nSeconds);
        EXPECT_EQ(FormatLeaseWords(test.nSeconds), test.pszWords);
    }
}

TEST(LeaseWordsTest, BuildsTheSentences)
{
    const struct {
        CString line;
        const char* pszExpected;
    } cases[] = {
        {FormatLeaseKept(604799), "The router keeps this forwarding for 6 days 23 hours."},
        {FormatLeaseKept(30), "The router keeps this forwarding for less than a minute."},
        {FormatLeaseRenewed(3600), "Port Mapping Renewed: the router keeps it for 1 hour."},
        {FormatLeaseGranted(3600, 7200), "The router granted 3600 s of the 7200 s asked for."},
        {FormatLeaseGranted(0, 4294967295), "The router granted 0 s of the 4294967295 s asked for."},
    };
    for (const auto& test : cases)
        EXPECT_EQ(test.line, test.pszExpected);
}

} // namespace
