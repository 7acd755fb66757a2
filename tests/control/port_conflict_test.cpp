// A public port another PC holds (718 ConflictInMappingEntry): the look-up that names it,
// the hint, and --any-port on IGD v1 (the next ports upward) and v2 (AddAnyPortMapping);
// and a public port other than the local one.
#include "protocol/soap.h"
#include "tests/support/command_fixture.h"
#include "tests/support/router_replies.h"

namespace {
constexpr char kHint[] = "Use --any-port to Let the Router Choose Another Public Port.";
constexpr char kIgd2[] = "urn:schemas-upnp-org:service:WANIPConnection:2";

CString Argument(const CString& request, const char* pszName)
{
    const std::string text = request.str();
    const std::string strEnd = std::string("</") + pszName + ">";
    const std::size_t nEnd = text.find(strEnd);
    if (nEnd == std::string::npos)
        return CString("(none)");
    const std::size_t nBegin = text.rfind('>', nEnd);
    return CString(text.substr(nBegin + 1, nEnd - nBegin - 1).c_str());
}

RouterReply Conflict()
{
    return Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(718, "ConflictInMappingEntry")));
}

RouterReply EntryFor(const char* pszClient, const char* pszPort)
{
    EntryValues values;
    values.pszClient = pszClient;
    values.pszPort = pszPort;
    return Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments(values))));
}

class PortConflictTest : public CCommandTest {
protected:
    MappingRequest Request(bool bAnyPort) const
    {
        MappingRequest request;
        request.strAddress = "192.168.1.20";
        request.nPort = 8499;
        request.strDescription = "Program Description Here";
        request.bAnyPort = bAnyPort;
        request.strConflictHint = kHint;
        return request;
    }

    void OfferIgd2()
    {
        m_pRouter->SetReply("GET", Reply(HttpReply("HTTP/1.1 200 OK", DescriptionOffering(kIgd2, "/ctl/IPConn"))));
    }

    // The log from the add's refusal on.
    std::string LogFromRefusal() const
    {
        const std::string strLog = LogText().str();
        const std::size_t nAt = strLog.find("Device Port Mapping Failed!\r\n");
        return nAt == std::string::npos ? strLog : strLog.substr(nAt);
    }

    std::vector<CString> ExternalPortsOf(const char* pszAction) const
    {
        std::vector<CString> ports;
        for (const CString& request : m_pRouter->GetRequests(pszAction))
            ports.push_back(Argument(request, "NewExternalPort"));
        return ports;
    }
};

const char kHeldLines[] =
    "Device Port Mapping Failed!\r\n"
    "Router Error 718 (ConflictInMappingEntry): The port is taken by another mapping, or the router maps ports only "
    "to the computer that asks; choose another port or this computer's own address.\r\n"
    "Requested Port Mapping Info (Waiting for Response)...\r\n"
    "Port 8499 Is Forwarded to 192.168.1.23 Already.\r\n";

class PortConflictOnEachVersion : public PortConflictTest, public testing::WithParamInterface<bool> {};

// Without --any-port the same lines on both versions: who holds it, and how to get another.
TEST_P(PortConflictOnEachVersion, WithoutAnyPortTheHolderIsNamedAndTheHintFollows)
{
    if (GetParam())
        OfferIgd2();
    m_pRouter->SetReply("AddPortMapping", Conflict());
    m_pRouter->SetReply("GetSpecificPortMappingEntry", EntryFor("192.168.1.23", "8499"));

    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(Request(false)); }));

    EXPECT_FALSE(m_bSucceeded);
    EXPECT_EQ(LogFromRefusal(), std::string(kHeldLines) + kHint + "\r\n");
    EXPECT_EQ(m_pRouter->RequestCount("AddPortMapping"), 1);
    EXPECT_EQ(m_pRouter->RequestCount("AddAnyPortMapping"), 0);
    // The look before the delete, then the holder's look-up.
    EXPECT_EQ(ExternalPortsOf("GetSpecificPortMappingEntry"), (std::vector<CString>{"8499", "8499"}));
}

INSTANTIATE_TEST_SUITE_P(Igd, PortConflictOnEachVersion, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) { return param.param ? "V2" : "V1"; });

// A 718 with no mapping on the port is the router's rule of whom it maps for: another
// port would be refused the same, so nothing more is tried or advised.
TEST_F(PortConflictTest, NoHolderFoundEndsWithoutAHint)
{
    m_pRouter->SetReply("AddPortMapping", Conflict());
    m_pRouter->SetReply("GetSpecificPortMappingEntry",
                        Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(714, "NoSuchEntryInArray"))));

    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(Request(true)); }));

    EXPECT_FALSE(m_bSucceeded);
    EXPECT_EQ(LogText().str().find("Already."), std::string::npos) << LogText().str();
    EXPECT_EQ(LogText().str().find(kHint), std::string::npos);
    EXPECT_EQ(m_pRouter->RequestCount("AddPortMapping"), 1);
}

TEST_F(PortConflictTest, AnyPortOnIgd1TriesTheNextPortsUpward)
{
    m_pRouter->SetReply("AddPortMapping", 0, Conflict());
    m_pRouter->SetReply("AddPortMapping", 1, Conflict());
    m_pRouter->SetReply("GetSpecificPortMappingEntry", 0, EntryFor("192.168.1.23", "8499"));
    m_pRouter->SetReply("GetSpecificPortMappingEntry", 1, EntryFor("192.168.1.20", "8499"));

    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(Request(true)); }));

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(ExternalPortsOf("AddPortMapping"), (std::vector<CString>{"8499", "8500", "8501"}));
    for (const CString& add : m_pRouter->GetRequests("AddPortMapping"))
        EXPECT_EQ(Argument(add, "NewInternalPort"), "8499");
    EXPECT_EQ(ExternalPortsOf("GetSpecificPortMappingEntry"), (std::vector<CString>{"8499", "8499", "8501"}));
    const std::string strLog = LogFromRefusal();
    const std::string strTries = std::string(kHeldLines) +
                                 "Trying Public Port 8500...\r\n"
                                 "Sent New Port Mapping (Waiting for Response)...\r\n"
                                 "Device Port Mapping Failed!\r\n";
    EXPECT_EQ(strLog.rfind(strTries, 0), 0u) << strLog;
    EXPECT_NE(strLog.find("Trying Public Port 8501...\r\nSent New Port Mapping (Waiting for Response)...\r\n"
                          "Device Port Mapping Complete!\r\nGot Public Port 8501.\r\n"
                          "Requested Port Mapping Info (Waiting for Response)...\r\n"),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("Enabled: 1\r\n\r\nPublic Port 8501 Is Forwarded to Port 8499.\r\n"), std::string::npos)
        << strLog;
    EXPECT_EQ(m_controlPoint.GetGrantedMapping().nExternalPort, 8501u);
    EXPECT_EQ(m_controlPoint.GetGrantedMapping().nInternalPort, 8499u);
}

TEST_F(PortConflictTest, AnyPortOnIgd1StopsAfterSixteenPorts)
{
    m_pRouter->SetReply("AddPortMapping", Conflict());
    m_pRouter->SetReply("GetSpecificPortMappingEntry", EntryFor("192.168.1.23", "8499"));

    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(Request(true)); }));

    EXPECT_FALSE(m_bSucceeded);
    EXPECT_EQ(m_pRouter->RequestCount("AddPortMapping"), 17);
    EXPECT_EQ(ExternalPortsOf("AddPortMapping").back(), "8515");
    const std::string strLog = LogText().str();
    EXPECT_EQ(strLog.substr(strLog.size() - 40), "No Free Public Port From 8500 to 8515.\r\n") << strLog;
    EXPECT_EQ(strLog.find(kHint), std::string::npos);
}

TEST_F(PortConflictTest, AnyPortOnIgd2LetsTheRouterChoose)
{
    OfferIgd2();
    m_pRouter->SetReply("AddPortMapping", Conflict());
    m_pRouter->SetReply("GetSpecificPortMappingEntry", 0, EntryFor("192.168.1.23", "8499"));
    m_pRouter->SetReply("GetSpecificPortMappingEntry", 1, EntryFor("192.168.1.20", "8499"));
    m_pRouter->SetReply("AddAnyPortMapping",
                        Reply(HttpReply("HTTP/1.1 200 OK",
                                        SoapResponseXml("AddAnyPortMapping", "<NewReservedPort>40000</NewReservedPort>"))));

    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(Request(true)); }));

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(m_pRouter->RequestCount("AddPortMapping"), 1);
    const std::vector<CString> anyAdds = m_pRouter->GetRequests("AddAnyPortMapping");
    ASSERT_EQ(anyAdds.size(), 1u);
    const SoapTarget target{"/ctl/IPConn", "127.0.0.1", m_pRouter->GetPort(), kIgd2};
    const CString expected = BuildAddAnyPortMapping(target, 8499, true, 8499, "192.168.1.20",
                                                    "Program Description Here", 604800, false);
    const std::string strSent = anyAdds[0].str();
    EXPECT_EQ(strSent.substr(strSent.find("\r\n\r\n")), expected.str().substr(expected.str().find("\r\n\r\n")));
    EXPECT_EQ(ExternalPortsOf("GetSpecificPortMappingEntry"), (std::vector<CString>{"8499", "8499", "40000"}));
    EXPECT_NE(LogFromRefusal().find(std::string(kHeldLines) +
                                    "Asking the Router to Choose Another Public Port...\r\n"
                                    "Sent New Port Mapping (Waiting for Response)...\r\n"
                                    "Device Port Mapping Complete!\r\nGot Public Port 40000.\r\n"),
              std::string::npos)
        << LogText().str();
    EXPECT_NE(LogText().str().find("Public Port 40000 Is Forwarded to Port 8499.\r\n"), std::string::npos);
    EXPECT_EQ(m_controlPoint.GetGrantedMapping().nExternalPort, 40000u);
}

TEST_F(PortConflictTest, AnyPortOnIgd2FailsWithTheRoutersReason)
{
    OfferIgd2();
    m_pRouter->SetReply("AddPortMapping", Conflict());
    m_pRouter->SetReply("GetSpecificPortMappingEntry", EntryFor("192.168.1.23", "8499"));
    m_pRouter->SetReply("AddAnyPortMapping",
                        Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(728, "NoPortMapsAvailable"))));

    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(Request(true)); }));

    EXPECT_FALSE(m_bSucceeded);
    const std::string strLog = LogText().str();
    EXPECT_NE(strLog.find("Sent New Port Mapping (Waiting for Response)...\r\nDevice Port Mapping Failed!\r\n"
                          "Router Error 728"),
              std::string::npos)
        << strLog;
    EXPECT_EQ(m_pRouter->RequestCount("AddAnyPortMapping"), 1);
}

// --external: each request names the public port, the add forwards it to the local one.
TEST_F(PortConflictTest, AnotherPublicPortIsNamedInEveryRequestAndTheLookUp)
{
    MappingRequest request = Request(false);
    request.nPort = 80;
    request.nExternalPort = 8080;
    m_pRouter->SetReply("GetSpecificPortMappingEntry", EntryFor("192.168.1.20", "80"));

    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(request); }));

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(ExternalPortsOf("DeletePortMapping"), std::vector<CString>{"8080"});
    EXPECT_EQ(ExternalPortsOf("AddPortMapping"), std::vector<CString>{"8080"});
    EXPECT_EQ(Argument(m_pRouter->GetRequests("AddPortMapping").at(0), "NewInternalPort"), "80");
    EXPECT_EQ(ExternalPortsOf("GetSpecificPortMappingEntry"), (std::vector<CString>{"8080", "8080"}));
    EXPECT_NE(LogText().str().find("Enabled: 1\r\n\r\nPublic Port 8080 Is Forwarded to Port 80.\r\n"), std::string::npos)
        << LogText().str();
    EXPECT_EQ(m_controlPoint.GetGrantedMapping().nExternalPort, 8080u);
    EXPECT_EQ(m_controlPoint.GetGrantedMapping().nInternalPort, 80u);
}
} // namespace
