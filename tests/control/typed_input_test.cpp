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

TEST(TypedInputTest, AddressIsDottedIpv4)
{
    EXPECT_TRUE(IsTypedAddress("192.168.1.10"));
    EXPECT_FALSE(IsTypedAddress("hello.world"));
    EXPECT_FALSE(IsTypedAddress(""));
    EXPECT_FALSE(IsTypedAddress("192.168.1"));
}

} // namespace
