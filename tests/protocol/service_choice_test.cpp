// The service a description leads to: WANIPConnection:1 at once, the IGD v2 and PPP
// services only once the description is complete, in that order of preference.
#include "protocol/service_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::string Service(const char* pszType, const char* pszControlUrl)
{
    std::string block = std::string("<service><serviceType>urn:schemas-upnp-org:service:") + pszType + "</serviceType>";
    if (pszControlUrl)
        block += std::string("<controlURL>") + pszControlUrl + "</controlURL>";
    return block + "</service>";
}

std::string Described(const std::string& services)
{
    return "<?xml version=\"1.0\"?><root><device><modelName>M</modelName><serviceList>" + services +
           "</serviceList></device></root>";
}

struct ChoiceCase {
    const char* pszName;
    std::string strDescription;
    bool bComplete;
    const char* pszServiceType; // "" for none
    const char* pszControlUrl;
};

void PrintTo(const ChoiceCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

const char kIp1[] = "urn:schemas-upnp-org:service:WANIPConnection:1";
const char kIp2[] = "urn:schemas-upnp-org:service:WANIPConnection:2";
const char kPpp[] = "urn:schemas-upnp-org:service:WANPPPConnection:1";

std::vector<ChoiceCase> Cases()
{
    const std::string ppp = Service("WANPPPConnection:1", "/ctl/PPP");
    const std::string ip2 = Service("WANIPConnection:2", "/ctl/IP2");
    const std::string ip1 = Service("WANIPConnection:1", "/ctl/IP1");
    return {
        {"IpV1ServiceEvenWhileIncomplete", Service("WANIPConnection:1", "/ctl/IP1"), false, kIp1, "/ctl/IP1"},
        {"IpV1ServiceBehindAPppOne", Described(ppp + ip1), true, kIp1, "/ctl/IP1"},
        {"IpV1ControlUrlCaseKept", "<service>urn:schemas-upnp-org:service:WANIPConnection:1"
                                   "<ControlUrl>/Ctl/Mixed</ControlUrl></service>",
         false, kIp1, "/Ctl/Mixed"},
        {"IpV2WaitsForTheEnd", Described(ip2), false, "", ""},
        {"IpV2OnceComplete", Described(ip2), true, kIp2, "/ctl/IP2"},
        {"IpV2BeforePppWhateverTheOrder", Described(ppp + ip2), true, kIp2, "/ctl/IP2"},
        {"PppWhenAlone", Described(ppp), true, kPpp, "/ctl/PPP"},
        {"IpV2BlockWithoutControlUrlIsPassedOver",
         Described(Service("WANIPConnection:2", nullptr) + ppp), true, kPpp, "/ctl/PPP"},
        {"SecondIpV2BlockWithAControlUrl",
         Described(Service("WANIPConnection:2", "") + Service("WANIPConnection:2", "/ctl/Second")), true, kIp2,
         "/ctl/Second"},
        {"IpV1BlockWithoutControlUrlWaitsThenFallsBack",
         Described(Service("WANIPConnection:1", nullptr) + ip2), true, kIp2, "/ctl/IP2"},
        {"NoPortMappingService", Described(Service("Layer3Forwarding:1", "/ctl/L3F")), true, "", ""},
        {"EmptyDescription", "", true, "", ""},
    };
}

class ServiceChoiceTest : public testing::TestWithParam<ChoiceCase> {
};

TEST_P(ServiceChoiceTest, ChoosesTheRowsService)
{
    const ChoiceCase& test = GetParam();
    const MappingService service = ChooseMappingService(test.strDescription.c_str(), test.bComplete);
    EXPECT_EQ(service.strServiceType, test.pszServiceType);
    EXPECT_EQ(service.strControlUrl, test.pszControlUrl);
    EXPECT_EQ(service.IsFound(), *test.pszServiceType != '\0');
}

INSTANTIATE_TEST_SUITE_P(Rows, ServiceChoiceTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ChoiceCase>& param) { return param.param.pszName; });

TEST(DescriptionCompleteTest, OnceTheRootEndTagIsThere)
{
    EXPECT_TRUE(DescriptionComplete("<root><device/></root>\r\n"));
    EXPECT_TRUE(DescriptionComplete("<ROOT></ROOT>"));
    EXPECT_FALSE(DescriptionComplete("<root><device/></ro"));
    EXPECT_FALSE(DescriptionComplete(""));
}
} // namespace
