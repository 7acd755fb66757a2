// The SOAP reply's findings: the envelope's end (any prefix, any letter case), the fault,
// the values by name, and nothing read behind the envelope.
#include "protocol/soap_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace {
CSoapReply Read(const std::string& body)
{
    CSoapReply reply;
    reply.Feed(body);
    return reply;
}

TEST(SoapReplyTest, FindsTheEnvelopesEndWithAnyPrefixAndCase)
{
    const struct {
        const char* pszBody;
        bool bExpected;
    } cases[] = {
        {"<SOAP-ENV:Envelope></SOAP-ENV:Envelope>", true},
        {"</Envelope>", true},
        {"</s:envelope>", true},
        {"</S:ENVELOPE >", true},
        {"</s:Envelope\r\n\t>", true},
        {"</soap-env.x_1:Envelope>", true},
        {"<s:Envelope/>", true},
        {"<s:Envelope>", false},
        {"</s:Envelope", false},
        {"</s:Envelop>", false},
        {"</s:Envelopes>", false},
        {"</s:Body>", false},
        {"</ s:Envelope>", false},
        {"</a:b:Envelope>", false},
        {"</s:Envelope x>", false},
        {"<!-- </s:Envelope> -->", false},
        {"<s:Body></s:Body></s:Envelope>", true},
        {"</s:Bo</s:Envelope>", true},
        {"", false},
        {"</", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszBody);
        EXPECT_EQ(Read(test.pszBody).EnvelopeClosed(), test.bExpected);
    }
}

TEST(SoapReplyTest, ReadsTheFaultAndTheActionsValues)
{
    const CSoapReply reply =
        Read("<s:Envelope><s:Body><s:Fault><detail><UPnPError><ErrorCode> 606 </ErrorCode>"
             "<u:errorDescription>A &amp; B</u:errorDescription><errorCode>1</errorCode></UPnPError></detail>"
             "</s:Fault><u:R><NewA>x<i>ignored</i>y</NewA><NewB/><NewA>second</NewA></u:R></s:Body></s:Envelope>"
             "<NewC>behind</NewC>");
    EXPECT_TRUE(reply.EnvelopeClosed());
    EXPECT_TRUE(reply.HasFault());
    ASSERT_NE(reply.FaultCode(), nullptr);
    EXPECT_EQ(*reply.FaultCode(), " 606 ");
    ASSERT_NE(reply.FaultDescription(), nullptr);
    EXPECT_EQ(*reply.FaultDescription(), "A & B");
    ASSERT_NE(reply.Value("NewA"), nullptr);
    EXPECT_EQ(*reply.Value("NewA"), "xy"); // its own text, not its children's, and the first of its name
    ASSERT_NE(reply.Value("NewB"), nullptr);
    EXPECT_EQ(*reply.Value("NewB"), "");
    EXPECT_EQ(reply.Value("newa"), nullptr);
    EXPECT_EQ(reply.Value("NewC"), nullptr); // behind the envelope
}

TEST(SoapReplyTest, AValueCountsOnlyOnceItHasEnded)
{
    CSoapReply reply;
    reply.Feed("<NewExternalIPAddress>198.51.");
    EXPECT_EQ(reply.Value("NewExternalIPAddress"), nullptr);
    reply.Feed("100.20</NewExternalIPAddress>");
    ASSERT_NE(reply.Value("NewExternalIPAddress"), nullptr);
    EXPECT_EQ(*reply.Value("NewExternalIPAddress"), "198.51.100.20");
    EXPECT_FALSE(reply.HasFault());
}

// Many value names or a deep nesting cost no more than a bounded number of values.
TEST(SoapReplyTest, AHostileBodyKeepsFewValues)
{
    std::string body;
    for (int i = 0; i < 1000; ++i)
        body += "<V" + std::to_string(i) + ">x</V" + std::to_string(i) + ">";
    body += std::string(500, '<') + "<a>" + "<errorCode>7</errorCode>";
    const CSoapReply reply = Read("<r>" + body);
    EXPECT_NE(reply.Value("V0"), nullptr);
    EXPECT_EQ(reply.Value("V999"), nullptr);
    EXPECT_TRUE(reply.HasFault());
}
} // namespace
