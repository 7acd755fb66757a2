// Whether an answer's URL may lead: its host must be the sender, zones aside, and the URL
// must split with that same host before a description is asked for.
#include "control/device_exchange.h"
#include "control/router_search.h"

#include <gtest/gtest.h>

namespace {
struct AnswerUrlCase {
    const char* pszUrl;
    const char* pszSender;
    bool bNamesSender;
    bool bWhole;
};

TEST(AnswerUrlTest, TheUrlMustNameItsSenderAndSplitWhole)
{
    const AnswerUrlCase cases[] = {
        {"192.168.1.1:5000/rootDesc.xml", "192.168.1.1", true, true},
        {"192.168.1.9:5000/rootDesc.xml", "192.168.1.1", false, true},
        // The host UrlHost reads is the sender's, but the URL splits at another colon.
        {"192.168.1.1/x:80/rootDesc.xml", "192.168.1.1", true, false},
        {"192.168.1.1:0/rootDesc.xml", "192.168.1.1", true, false},
        {"192.168.1.1:5000", "192.168.1.1", true, false},
        // A link-local router names itself without this PC's zone, which the sender carries.
        {"[fe80::1]:5000/rootDesc.xml", "fe80::1%2", true, true},
        {"[fe80::1%25eth0]:5000/rootDesc.xml", "fe80::1%2", true, true},
        {"[fe80::2]:5000/rootDesc.xml", "fe80::1%2", false, true},
        {"[2001:db8::1]:5000/rootDesc.xml", "2001:db8::1", true, true},
        {"[2001:db8::1:5000/rootDesc.xml", "2001:db8::1", false, false},
        {"2001:db8::1:5000/rootDesc.xml", "2001:db8::1", false, false},
    };
    for (const AnswerUrlCase& testCase : cases) {
        SCOPED_TRACE(testCase.pszUrl);
        EXPECT_EQ(UrlNamesSender(testCase.pszUrl, testCase.pszSender), testCase.bNamesSender);
        EXPECT_EQ(IsWholeDeviceUrl(testCase.pszUrl), testCase.bWhole);
    }
}
} // namespace
