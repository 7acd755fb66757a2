// What the log shows of a device's text: control bytes as '?', at most 1024 bytes, and
// the host a discovery answer's URL names.
#include "protocol/device_text.h"
#include "protocol/discovery.h"
#include "protocol/mapping_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct ShownCase {
    const char* pszName;
    std::string text;
    std::string shown;
};

void PrintTo(const ShownCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pszName;
}

class ShownDeviceTextTest : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownDeviceTextTest, ShowsTheValueSafely)
{
    EXPECT_EQ(ShownDeviceText(CString(GetParam().text)).str(), GetParam().shown);
}

const std::string kLong(1500, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownDeviceTextTest,
    testing::Values(ShownCase{"PlainTextUnchanged", "FakeGateway 1.0", "FakeGateway 1.0"},
                    ShownCase{"LineBreaksCannotStartALine", "x\r\nDevice Port Mapping Complete!",
                              "x??Device Port Mapping Complete!"},
                    ShownCase{"EscapeAndDelete", "\x1b[2J\x7f\t", "?[2J??"},
                    ShownCase{"BytesAboveDeleteKept", "Ger\xc3\xa4t", "Ger\xc3\xa4t"},
                    ShownCase{"ExactlyTheLimitUncut", kLong.substr(0, 1024), kLong.substr(0, 1024)},
                    ShownCase{"OneOverTheLimitCut", kLong.substr(0, 1025), kLong.substr(0, 1024) + "..."},
                    ShownCase{"ControlBytesBehindTheCutDropped", kLong.substr(0, 1024) + "\r\n", kLong.substr(0, 1024) + "..."},
                    ShownCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<ShownCase>& param) { return param.param.pszName; });

TEST(ShownEntryTest, EveryValueIsShownSafely)
{
    PortMappingEntry entry{"a\r", "b\n", "c\x1b", "d\x7f", "e\x01", std::string(2000, 'f'), "g\t", "h\n"};
    const PortMappingEntry shown = ShownEntry(entry);
    EXPECT_EQ(shown.strClient, "a?");
    EXPECT_EQ(shown.strPort, "b?");
    EXPECT_EQ(shown.strProtocol, "c?");
    EXPECT_EQ(shown.strEnabled, "d?");
    EXPECT_EQ(shown.strLeaseDuration, "e?");
    EXPECT_EQ(shown.strDescription, CString(std::string(1024, 'f') + "..."));
    EXPECT_EQ(shown.strExternalPort, "g?");
    EXPECT_EQ(shown.strRemoteHost, "h?");
}

struct HostCase {
    const char* pszUrl;
    const char* pszHost;
};

TEST(UrlHostTest, IsTheTextBeforeTheFirstColonOrSlash)
{
    const HostCase cases[] = {
        {"192.168.0.1:5000/rootDesc.xml", "192.168.0.1"},
        {"192.168.0.1/rootDesc.xml", "192.168.0.1"},
        {"x/y", "x"},
        {"192.168.0.1", "192.168.0.1"},
        {":80/x", ""},
        {"/x:80", ""},
        {"", ""},
    };
    for (const HostCase& testCase : cases)
        EXPECT_EQ(UrlHost(testCase.pszUrl), testCase.pszHost) << testCase.pszUrl;
}
} // namespace
