// The interface a search leaves from, over the private network's loopback: multicast,
// which the engine tests leave to this binary, which runs inside a namespace of its own.
#include "platform/socket.h"
#include "platform/socket_address.h"
#include "tests/support/command_fixture.h"
#include "tests/support/private_network.h"
#include "tests/support/ssdp_responder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace {
constexpr int kTimeoutMs = 5000;

bool RunUntil(const std::function<bool()>& bDone)
{
    return TestLoop().RunUntil(bDone, kTimeoutMs);
}

TEST(MulticastInterfaceTest, SearchLeavesFromTheChosenInterface)
{
    REQUIRE_PRIVATE_NETWORK();
    CSsdpResponder responder;
    CAsyncSocket searcher;
    ASSERT_TRUE(searcher.Create(0, SOCK_DGRAM, FD_READ));
    const CSocketAddress loopback = *CSocketAddress::Parse("127.0.0.1");
    ASSERT_TRUE(searcher.SetMulticastInterface(loopback)) << WSAGetLastError();
    in_addr chosen{};
    int nLength = sizeof chosen;
    ASSERT_TRUE(searcher.GetSockOpt(IP_MULTICAST_IF, &chosen, &nLength, IPPROTO_IP));
    EXPECT_EQ(chosen.s_addr, loopback.GetIPv4());

    const CSocketAddress group = *CSocketAddress::Parse("239.255.255.250", 1900);
    ASSERT_EQ(searcher.SendTo("M-SEARCH", 8, group), 8) << WSAGetLastError();
    ASSERT_TRUE(RunUntil([&] { return !responder.GetSearches().empty(); }));
    EXPECT_EQ(responder.GetSearches().front(), CString("M-SEARCH"));
}

TEST(MulticastInterfaceTest, IPv6TakesTheInterfaceOfTheScope)
{
    REQUIRE_PRIVATE_NETWORK();
    CAsyncSocket searcher;
    ASSERT_TRUE(searcher.Create(CSocketAddress::Any(AF_INET6), SOCK_DGRAM, FD_READ)) << WSAGetLastError();
    // Loopback is the namespace's first interface.
    ASSERT_TRUE(searcher.SetMulticastInterface(*CSocketAddress::Parse("fe80::1%1"))) << WSAGetLastError();
    std::uint32_t nIndex = 0;
    int nLength = sizeof nIndex;
    ASSERT_TRUE(searcher.GetSockOpt(IPV6_MULTICAST_IF, &nIndex, &nLength, IPPROTO_IPV6));
    EXPECT_EQ(nIndex, 1u);
}
} // namespace
