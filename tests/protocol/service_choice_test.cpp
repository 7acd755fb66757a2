// The service a description leads to: WANIPConnection:1 at once, the IGD v2 and PPP
// services only once the description is complete, in that order of preference.
#include "protocol/device_description.h"
#include "protocol/service_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace {
CDeviceDescription Read(const std::string& text)
{
    CDeviceDescription description;
    description.Feed(text);
    return description;
}

std::string Service(const char* pszType, const char* pszControlUrl)
{
    std::string block = std::string("<service><serviceType>urn:schemas-upnp-org:service:") + pszType + "</serviceType>";
    if (pszControlUrl)
        block += std::string("<controlURL>") + pszControlUrl + "</controlURL>";
    return block + "</service>";
}

// A service block of the DSL forum's (TR-064) namespace.
std::string DslService(const char* pszType, const char* pszControlUrl)
{
    return std::string("<service><serviceType>urn:dslforum-org:service:") + pszType +
           "</serviceType><controlURL>" + pszControlUrl + "</controlURL></service>";
}

// A device holding the service blocks, as a WAN connection device does.
std::string Device(const std::string& services)
{
    return "<device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:2</deviceType><serviceList>" +
           services + "</serviceList></device>";
}

// A root device whose WAN device holds the given devices.
std::string DescribedDevices(const std::string& devices)
{
    return "<root><device><modelName>M</modelName><deviceList><device><deviceList>" + devices +
           "</deviceList></device></deviceList></device></root>";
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
const char kIp3[] = "urn:schemas-upnp-org:service:WANIPConnection:3";
const char kPpp2[] = "urn:schemas-upnp-org:service:WANPPPConnection:2";
const char kDslIp[] = "urn:dslforum-org:service:WANIPConnection:1";
const char kDslPpp[] = "urn:dslforum-org:service:WANPPPConnection:1";

std::vector<ChoiceCase> Cases()
{
    const std::string ppp = Service("WANPPPConnection:1", "/ctl/PPP");
    const std::string ip2 = Service("WANIPConnection:2", "/ctl/IP2");
    const std::string ip1 = Service("WANIPConnection:1", "/ctl/IP1");
    const std::string ip3 = Service("WANIPConnection:3", "/ctl/IP3");
    const std::string ppp2 = Service("WANPPPConnection:2", "/ctl/PPP2");
    const std::string dslIp = DslService("WANIPConnection:1", "/tr/ip");
    const std::string dslPpp = DslService("WANPPPConnection:1", "/tr/ppp");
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
        {"IpV1BlockWithAnEmptyControlUrlStaysTheFirst",
         Described(Service("WANIPConnection:1", "") + ip1), true, kIp1, "/ctl/IP1"},
        {"IpV1BlockWithAnEmptyControlUrlWaits", Service("WANIPConnection:1", "") + ip1, false, "", ""},
        {"TypeInAnyLetterCase", "<Service><ServiceType>URN:SCHEMAS-UPNP-ORG:SERVICE:WANIPCONNECTION:1</ServiceType>"
                                "<controlURL>/c</controlURL></Service>",
         false, kIp1, "/c"},
        {"ControlUrlEntitiesDecoded", Service("WANIPConnection:1", "/c?a=1&amp;b=2"), false, kIp1, "/c?a=1&b=2"},
        {"ServicesBehindTheRootAreNotRead", Described("") + ip1, true, "", ""},
        {"NoPortMappingService", Described(Service("Layer3Forwarding:1", "/ctl/L3F")), true, "", ""},
        {"EmptyDescription", "", true, "", ""},
        {"PppV2WhenAlone", Described(ppp2), true, kPpp2, "/ctl/PPP2"},
        {"PppV2WaitsForTheEnd", Described(ppp2), false, "", ""},
        {"AnyIpVersionBeforePpp", Described(ppp2 + ip3), true, kIp3, "/ctl/IP3"},
        {"HighestIpVersionOfTheDevice", DescribedDevices(Device(ip2 + ip3)), true, kIp3, "/ctl/IP3"},
        {"FirstDeviceBeforeAHigherVersionOnTheNext", DescribedDevices(Device(ip2) + Device(ip3)), true, kIp2,
         "/ctl/IP2"},
        {"IpOnTheSecondDeviceBeforePppOnTheFirst", DescribedDevices(Device(ppp) + Device(ip2)), true, kIp2, "/ctl/IP2"},
        {"DeviceWithoutAControlUrlIsPassedOver",
         DescribedDevices(Device(Service("WANIPConnection:3", nullptr)) + Device(ip2)), true, kIp2, "/ctl/IP2"},
        {"VersionZeroIsNoService", Described(Service("WANIPConnection:0", "/ctl/IP0")), true, "", ""},
        {"DslForumIpBeforeItsPpp", Described(dslPpp + dslIp), true, kDslIp, "/tr/ip"},
        {"DslForumPppWhenAlone", Described(dslPpp), true, kDslPpp, "/tr/ppp"},
        {"DslForumWaitsForTheEnd", Described(dslIp), false, "", ""},
        {"UpnpForumPppBeforeDslForumIp", Described(dslIp + ppp), true, kPpp, "/ctl/PPP"},
    };
}

class ServiceChoiceTest : public testing::TestWithParam<ChoiceCase> {
};

TEST_P(ServiceChoiceTest, ChoosesTheRowsService)
{
    const ChoiceCase& test = GetParam();
    const MappingService service = ChooseMappingService(Read(test.strDescription), test.bComplete);
    EXPECT_EQ(service.strServiceType, test.pszServiceType);
    EXPECT_EQ(service.strControlUrl, test.pszControlUrl);
    EXPECT_EQ(service.IsFound(), *test.pszServiceType != '\0');
}

INSTANTIATE_TEST_SUITE_P(Rows, ServiceChoiceTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ChoiceCase>& param) { return param.param.pszName; });

TEST(DeviceDescriptionTest, IsCompleteOnceTheRootEnds)
{
    EXPECT_TRUE(Read("<root><device/></root>\r\n").IsComplete());
    EXPECT_TRUE(Read("<ROOT></ROOT>").IsComplete());
    EXPECT_TRUE(Read("<d:root></d:root>").IsComplete());
    EXPECT_FALSE(Read("<root><device/></ro").IsComplete());
    EXPECT_FALSE(Read("").IsComplete());
}

TEST(DeviceDescriptionTest, ReadsTheModelAndTheUrlBaseOnceTheirElementsEnded)
{
    const CDeviceDescription description =
        Read("<root><URLBase>http://192.168.1.1:5000</URLBase><device><ModelName>Fast &amp; Fine</ModelName>"
             "<modelName>second</modelName><modelNumber>&lt;2&gt;");
    EXPECT_EQ(description.UrlBase(), "http://192.168.1.1:5000");
    EXPECT_EQ(description.ModelName(), "Fast & Fine");
    EXPECT_EQ(description.ModelNumber(), "");
}
} // namespace
