// Leases: the lease asked for, the routers that refuse one kind and take the other, and
// what the log says of the lease the router granted.
#include "platform/clock.h"
#include "protocol/soap.h"
#include "tests/support/command_fixture.h"
#include "tests/support/router_replies.h"

#include <chrono>

namespace {
CString NewLease(const CString& request)
{
    const std::string text = request.str();
    const std::size_t nEnd = text.find("</NewLeaseDuration>");
    const std::size_t nBegin = text.rfind('>', nEnd);
    return CString(text.substr(nBegin + 1, nEnd - nBegin - 1).c_str());
}

struct RetryCase {
    const char* pszName;
    const char* pszServiceType; // nullptr: the classic description
    unsigned nAsked;
    int nRefusal;
    const char* pszRetryLine; // nullptr: no retry, the map fails
    const char* pszRetryLease;
};

const RetryCase kRetryCases[] = {
    {"OnlyPermanent", nullptr, 3600, 725, "Retrying With a Permanent Lease.", "0"},
    {"InvalidFiniteLease", nullptr, 3600, 402, "Retrying With a Permanent Lease.", "0"},
    {"InvalidPermanentOnIgd2", "urn:schemas-upnp-org:service:WANIPConnection:2", 0, 402,
     "Retrying With a One-Week Lease.", "604800"},
    {"InvalidPermanentOnIgd1", nullptr, 0, 402, nullptr, nullptr},
    {"OnlyPermanentToPermanent", nullptr, 0, 725, nullptr, nullptr},
    {"OtherRefusal", nullptr, 3600, 718, nullptr, nullptr},
};

class LeaseRetry : public CCommandTest, public testing::WithParamInterface<RetryCase> {};

TEST_P(LeaseRetry, TheAddIsSentAgainOnceWithTheLeaseTheRouterTakes)
{
    const RetryCase& c = GetParam();
    if (c.pszServiceType)
        m_pRouter->SetReply("GET", Reply(HttpReply("HTTP/1.1 200 OK", DescriptionOffering(c.pszServiceType, "/ctl/IPConn"))));
    const RouterReply refusal = Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(c.nRefusal, "Refused")));
    m_pRouter->SetReply("AddPortMapping", 0, refusal);
    // A second refusal of any kind ends the map: the add is sent again once at most.
    m_pRouter->SetReply("AddPortMapping", 1, c.pszRetryLine ? Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("AddPortMapping"))) : refusal);
    m_pRouter->SetReply("AddPortMapping", 2, refusal);
    MappingRequest request{"192.168.1.20", 8499, true, "d", c.nAsked, CString(), CString()};

    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(request); }));

    const std::vector<CString> adds = m_pRouter->GetRequests("AddPortMapping");
    EXPECT_EQ(NewLease(adds.at(0)), CString(std::to_string(c.nAsked).c_str()));
    if (!c.pszRetryLine) {
        EXPECT_FALSE(m_bSucceeded);
        EXPECT_EQ(adds.size(), 1u);
        EXPECT_EQ(LogText().str().find("Retrying"), std::string::npos);
        return;
    }
    EXPECT_TRUE(m_bSucceeded);
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(NewLease(adds[1]), c.pszRetryLease);
    const std::string strLog = LogText().str();
    const std::size_t nError = strLog.find("Router Error " + std::to_string(c.nRefusal) + " (Refused)");
    ASSERT_NE(nError, std::string::npos) << strLog;
    const std::size_t nLineEnd = strLog.find("\r\n", nError);
    EXPECT_EQ(strLog.substr(nLineEnd + 2).rfind(std::string(c.pszRetryLine) + "\r\n"
                                                "Sent New Port Mapping (Waiting for Response)...\r\n"
                                                "Device Port Mapping Complete!\r\n", 0),
              0u)
        << strLog;
    EXPECT_EQ(strLog.find("Device Port Mapping Failed!"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Routers, LeaseRetry, testing::ValuesIn(kRetryCases),
                         [](const testing::TestParamInfo<RetryCase>& param) { return std::string(param.param.pszName); });

struct GrantCase {
    const char* pszName;
    unsigned nAsked;
    const char* pszGranted;
    const char* pszHint;
    const char* pszLines; // what follows the look-up's report
};

const GrantCase kGrantCases[] = {
    {"PermanentStaysSilent", 0, "0", "Run velmora-cli map --keep to renew it.", ""},
    {"AsAsked", 3600, "3600", "Run velmora-cli map --keep to renew it.",
     "The router keeps this forwarding for 1 hour.\r\nRun velmora-cli map --keep to renew it.\r\n"},
    {"Shorter", 86400, "3000", "Velmora renews it while this window stays open.",
     "The router keeps this forwarding for 50 minutes.\r\nThe router granted 3000 s of the 86400 s asked for.\r\n"
     "Velmora renews it while this window stays open.\r\n"},
    {"WeekForPermanent", 0, "604799", "",
     "The router keeps this forwarding for 6 days 23 hours.\r\n"},
};

class LeaseGranted : public CCommandTest, public testing::WithParamInterface<GrantCase> {};

TEST_P(LeaseGranted, FollowsTheLookUpsReportInWords)
{
    const GrantCase& c = GetParam();
    EntryValues granted;
    granted.pszLease = c.pszGranted;
    m_pRouter->SetReply("GetSpecificPortMappingEntry",
                        Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments(granted)))));
    MappingRequest request{"192.168.1.20", 8499, true, "Program Description Here", c.nAsked, c.pszHint, CString()};

    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(request); }));

    ASSERT_TRUE(m_bSucceeded);
    const std::string strLog = LogText().str();
    const std::size_t nReportEnd = strLog.find("Enabled: 1\r\n\r\n");
    ASSERT_NE(nReportEnd, std::string::npos) << strLog;
    EXPECT_EQ(strLog.substr(nReportEnd + 14), std::string(c.pszLines) + kDefaultExternalAddressLines);
}

INSTANTIATE_TEST_SUITE_P(Routers, LeaseGranted, testing::ValuesIn(kGrantCases),
                         [](const testing::TestParamInfo<GrantCase>& param) { return std::string(param.param.pszName); });
} // namespace

namespace {
class LeaseKeeping : public CCommandTest {
protected:
    RouterReply LookUpWithLease(const char* pszLease)
    {
        EntryValues values;
        values.pszLease = pszLease;
        return Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments(values))));
    }

    bool WaitForLine(const char* pszLine, int nTimeoutMs)
    {
        return TestLoop().RunUntil([&] { return LogText().str().find(pszLine) != std::string::npos; }, nTimeoutMs);
    }
};

TEST_F(LeaseKeeping, ARouterThatForgotTheMappingGetsItAgainAtHalfTheLease)
{
    m_controlPoint.KeepMappingsAlive(true);
    m_pRouter->SetReply("GetSpecificPortMappingEntry", 0, LookUpWithLease("8"));
    m_pRouter->SetReply("GetSpecificPortMappingEntry", 1,
                        Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(714))));
    m_pRouter->SetReply("GetSpecificPortMappingEntry", 2, LookUpWithLease("7"));
    MappingRequest request{"192.168.1.20", 8499, true, "d", 8, CString(), CString()};
    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(request); }));
    ASSERT_EQ(m_controlPoint.KeptMappingCount(), 1u);
    const CString mapLog = LogText();
    const auto mapped = SteadyNow();

    ASSERT_TRUE(WaitForLine("Port Mapping Renewed", 10000)) << LogText();

    // Never sooner than four seconds, whatever the lease.
    EXPECT_GE(SteadyNow() - mapped, std::chrono::milliseconds(3900));
    EXPECT_EQ(LogText(), mapLog + "The Router Lost the Port Mapping; Mapping It Again.\r\n"
                                  "Port Mapping Renewed: the router keeps it for less than a minute.\r\n");
    const std::vector<CString> adds = m_pRouter->GetRequests("AddPortMapping");
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(adds[1], adds[0]);
    EXPECT_EQ(m_controlPoint.GetGrantedMapping().nLeaseSeconds, 7u);
    EXPECT_EQ(m_nEnded, 1);
}

TEST_F(LeaseKeeping, PermanentMappingsAndUnmappedPortsAreNotKept)
{
    m_controlPoint.KeepMappingsAlive(true);
    ASSERT_TRUE(RunMap());
    EXPECT_EQ(m_controlPoint.KeptMappingCount(), 0u);

    m_pRouter->SetReply("GetSpecificPortMappingEntry", LookUpWithLease("600"));
    ASSERT_TRUE(RunMap());
    EXPECT_EQ(m_controlPoint.KeptMappingCount(), 1u);
    ASSERT_TRUE(RunUnmap());
    EXPECT_EQ(m_controlPoint.KeptMappingCount(), 0u);
}

TEST_F(LeaseKeeping, ReleaseDeletesAtTheRouterThatGrantedWithoutASearch)
{
    m_pRouter->SetReply("GetSpecificPortMappingEntry", LookUpWithLease("600"));
    ASSERT_TRUE(RunMap());
    const GrantedMapping granted = m_controlPoint.GetGrantedMapping();
    const std::size_t nSearches = m_pResponder->GetSearches().size();
    m_pRouter->SetReply("DeletePortMapping", Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("DeletePortMapping"))));

    ASSERT_TRUE(RunCommand([&] { m_controlPoint.ReleaseMapping(MappingRequest{"192.168.1.20", 8499, true, "d", 0, CString(), CString()}, granted); }));

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(m_pResponder->GetSearches().size(), nSearches);
    EXPECT_EQ(m_pRouter->GetRequests("DeletePortMapping").size(), 2u);
    EXPECT_NE(LogText().str().find("Deleteing Any Exising Mapped Port (Waiting for Response)...\r\n"
                                   "Deleted the old port mapping.\r\n"),
              std::string::npos);
}
} // namespace
