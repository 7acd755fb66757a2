// What the window accepts as a port and an address before a command may start.
#include "control/typed_input.h"

#include <gtest/gtest.h>

namespace {

TEST(TypedInputTest, PortIsANumberFrom1To65535)
{
    const struct {
        const char* pszText;
        bool bValid;
        unsigned nPort;
    } cases[] = {
        {"8499", true, 8499}, {"1", true, 1}, {"65535", true, 65535}, {"00080", true, 80},
        {"", false, 0},       {"0", false, 0}, {"65536", false, 0},   {"99999", false, 0},
        {"123456", false, 0}, {" 42", false, 0}, {"+42", false, 0},   {"42x", false, 0}, {"-1", false, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszText);
        unsigned nPort = 0;
        EXPECT_EQ(ReadTypedPort(test.pszText, nPort), test.bValid);
        if (test.bValid) {
            EXPECT_EQ(nPort, test.nPort);
        }
    }
}

TEST(TypedInputTest, AddressIsDottedIpv4OrAnIpv6AddressBeyondItsLink)
{
    const struct {
        const char* pszText;
        bool bValid;
    } cases[] = {
        {"192.168.1.10", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"hello.world", false},
        {"", false},
        {"192.168.1", false},
        {"1.2.3.4.5", false},
        {"256.1.1.1", false},
        {"2001:db8::10", true},
        {"2001:DB8::10", true},
        {"2001:0db8:0000:0000:0000:0000:0000:0010", true},
        {"2001:db8:1:2:3:4:5:6", true},
        {"fd12:3456:789a::1", true},
        {"2001:db8::1.2.3.4", true},
        // The routers' firewall opens for an address that others reach; these reach nobody.
        {"::", false},
        {"::1", false},
        {"fe80::1", false},
        {"febf:ffff::1", false},
        {"fec0::1", true},
        {"ff02::c", false},
        {"::ffff:1.2.3.4", false},
        {"::1.2.3.4", false},
        // Not the plain form, which is all the box and the router take.
        {"2001:db8::g", false},
        {"2001:db8:::1", false},
        {"2001:db8::1::2", false},
        {"2001:db8:1:2:3:4:5:6:7", false},
        {"2001:db8:1:2:3:4:5", false},
        {"2001:00db8::1", false},
        {"[2001:db8::1]", false},
        {" 2001:db8::1", false},
        {"2001:db8::1 ", false},
        {"2001:db8::1%eth0", false},
        {"2001:db8::1%2", false},
        {"2001:db8::1/64", false},
        {"fd00:ffff:ffff:ffff:ffff:ffff:255.255.255.255", true},
        {"fd00:ffff:ffff:ffff:ffff:ffff:255.255.255.2550", false},
        {"2001:0db8:0000:0000:0000:0000:0000:0000:0010", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszText);
        EXPECT_EQ(IsTypedAddress(test.pszText), test.bValid);
    }
    // Whatever follows a zero byte would otherwise go unread.
    EXPECT_FALSE(IsTypedAddress(CString(std::string("2001:db8::1\0junk", 16))));
}

} // namespace
