// Real routers' own descriptions (tests/data/routers, each with its source in the README
// there), served by the scripted router: map, list and unmap go through the service a
// careful client picks, every request to its control URL naming its service type.
#include "protocol/soap.h"
#include "tests/support/command_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/router_replies.h"

#include <string>
#include <vector>

namespace {
struct CorpusCase {
    const char* pszName;
    const char* pszFile;
    // The service the router's search answer names; it answers only searches for it.
    const char* pszAnsweredType;
    const char* pszServiceType;
    const char* pszControlPath;
    // The port the file's URLBase names, which becomes the scripted router's; null: none.
    const char* pszUrlBasePort;
};

constexpr char kIpV1[] = "urn:schemas-upnp-org:service:WANIPConnection:1";
constexpr char kIpV2[] = "urn:schemas-upnp-org:service:WANIPConnection:2";
constexpr char kPpp[] = "urn:schemas-upnp-org:service:WANPPPConnection:1";
constexpr char kDslIp[] = "urn:dslforum-org:service:WANIPConnection:1";

const CorpusCase kCorpus[] = {
    {"CiscoCga4131", "cisco-cga4131com.xml", kIpV1, kIpV1, "/upnp/control/WANIPConnection0", nullptr},
    {"DdWrt", "dd-wrt-tl-wr841nd.xml", kIpV1, kIpV1, "/control?WANIPConnection", nullptr},
    {"DLinkDir890lWithUrlBase", "d-link-dir-890l.xml", kIpV1, kIpV1, "/soap.cgi?service=WANIPConn1", "49152"},
    {"ActiontecPppOnly", "actiontec-gt784wn.xml", kPpp, kPpp,
     "/uuid:70f196f9-33f5-f533-f996-f170f1f9f50002/WANPPPConnection:1", "5431"},
    {"AmpliFiIgdV2", "amplifi-router.xml", kIpV2, kIpV2, "/ctl/IPConn", nullptr},
    {"FritzBoxTr064", "avm-fritzbox-7590-tr64desc.xml", kDslIp, kDslIp, "/upnp/control/wanipconnection1", nullptr},
};

std::string ReadCorpusFile(const char* pszFile)
{
    return FileBytes(std::string(VELMORA_ROUTER_CORPUS) + "/" + pszFile);
}

class RouterCorpusTest : public CCommandTest, public testing::WithParamInterface<CorpusCase> {
protected:
    void SetUp() override
    {
        CCommandTest::SetUp();
        if (IsSkipped())
            return;
        const CorpusCase& test = GetParam();
        std::string description = ReadCorpusFile(test.pszFile);
        ASSERT_FALSE(description.empty()) << test.pszFile;
        if (test.pszUrlBasePort != nullptr) {
            const std::string standIn = std::string("127.0.0.1:") + test.pszUrlBasePort;
            const std::size_t nAt = description.find(standIn);
            ASSERT_NE(nAt, std::string::npos);
            description.replace(nAt, standIn.size(), "127.0.0.1:" + std::to_string(m_pRouter->GetPort()));
        }
        m_pRouter->SetReply("GET", Reply(HttpReply("HTTP/1.1 200 OK", CString(description))));
        m_pResponder->ClearAnswers();
        m_pResponder->AddAnswer(SsdpAnswer(m_pRouter->GetDeviceUrl(), test.pszAnsweredType));
        m_pResponder->AnswerOnlySearchesFor(test.pszAnsweredType + 4);
    }

    SoapTarget Target() const
    {
        return SoapTarget{GetParam().pszControlPath, "127.0.0.1", m_pRouter->GetPort(), GetParam().pszServiceType};
    }

    std::vector<CString> SoapRequests() const
    {
        std::vector<CString> soap;
        for (const RecordedRequest& request : m_pRouter->GetRequests()) {
            if (request.strAction != "GET")
                soap.push_back(request.strText);
        }
        return soap;
    }

    // The classic service goes without its line, as it always has.
    void ExpectServiceLine() const
    {
        const std::string log = LogText().str();
        if (std::string(GetParam().pszServiceType) == kIpV1)
            EXPECT_EQ(log.find("Device Service:"), std::string::npos);
        else
            EXPECT_NE(log.find(std::string("Device Service: ") + GetParam().pszServiceType + "\r\n"),
                      std::string::npos);
    }
};

TEST_P(RouterCorpusTest, MapsThroughTheServiceACarefulClientPicks)
{
    ASSERT_TRUE(RunMap());

    EXPECT_TRUE(m_bSucceeded) << LogText().str();
    ExpectServiceLine();
    const SoapTarget target = Target();
    EXPECT_EQ(SoapRequests(),
              (std::vector<CString>{
                  BuildGetSpecificEntry(target, 8499, true, false), BuildDeletePortMapping(target, 8499, true, false),
                  BuildAddPortMapping(target, 8499, true, "192.168.1.20", "Program Description Here", false),
                  BuildGetSpecificEntry(target, 8499, true, false), BuildGetExternalAddress(target, false)}));
}

// IGD v2 lists each protocol's whole table, a page and the empty one behind it; the
// others walk the indexes.
TEST_P(RouterCorpusTest, ListsThroughTheSameService)
{
    ASSERT_TRUE(RunList());

    EXPECT_TRUE(m_bSucceeded) << LogText().str();
    const SoapTarget target = Target();
    const auto Page = [&](unsigned nStart, bool bTcp) {
        return BuildGetListOfPortMappings(target, nStart, 65535, bTcp, true, 1000, false);
    };
    if (std::string(GetParam().pszServiceType) == kIpV2)
        EXPECT_EQ(SoapRequests(),
                  (std::vector<CString>{Page(0, true), Page(8500, true), Page(0, false), Page(3075, false)}));
    else
        EXPECT_EQ(SoapRequests(),
                  (std::vector<CString>{BuildGetGenericEntry(target, 0, false), BuildGetGenericEntry(target, 1, false),
                                        BuildGetGenericEntry(target, 2, false)}));
    EXPECT_EQ(m_controlPoint.GetUpnpFacts().entries.size(), 2u);
}

TEST_P(RouterCorpusTest, UnmapsThroughTheSameService)
{
    ASSERT_TRUE(RunUnmap());

    EXPECT_TRUE(m_bSucceeded) << LogText().str();
    ExpectServiceLine();
    EXPECT_EQ(SoapRequests(), (std::vector<CString>{BuildGetSpecificEntry(Target(), 8499, true, false),
                                                    BuildDeletePortMapping(Target(), 8499, true, false)}));
}

INSTANTIATE_TEST_SUITE_P(Routers, RouterCorpusTest, testing::ValuesIn(kCorpus),
                         [](const testing::TestParamInfo<CorpusCase>& param) { return param.param.pszName; });
} // namespace
