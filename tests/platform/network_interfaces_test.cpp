// This PC's IPv6 addresses as the system reports them, on interfaces made for the test in
// a network namespace of its own, left again at the end: which addresses are offered and
// what is said of each.
#include "platform/network_interfaces.h"
#include "platform/network_interfaces_system.h"
#include "tests/support/private_network.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class LocalAddressesV6Test : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_NETWORK();
        m_nOuterNetwork = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(m_nOuterNetwork, 0);
        ASSERT_EQ(::unshare(CLONE_NEWNET), 0);
    }
    void TearDown() override
    {
        if (m_nOuterNetwork >= 0) {
            EXPECT_EQ(::setns(m_nOuterNetwork, CLONE_NEWNET), 0);
            ::close(m_nOuterNetwork);
        }
    }

    static void Run(const char* pszCommand) { ASSERT_EQ(std::system(pszCommand), 0) << pszCommand; }

    int m_nOuterNetwork = -1;
};

// The kernel makes up the interface part of link-local and temporary addresses.
std::string Described(const LocalAddressV6& address)
{
    std::string text = address.strAddress.str();
    for (const char* pszMadeUp : {"fe80::", "2001:db8:1:0:"}) {
        if (text.rfind(pszMadeUp, 0) == 0)
            text = std::string(pszMadeUp) + "*";
    }
    text += std::string(" ") + address.strInterfaceName.GetString();
    text += address.bTemporary ? " temporary" : " stable";
    text += address.bGlobal ? " global" : " link";
    return text;
}

TEST_F(LocalAddressesV6Test, OffersTheUsableAddressesOfInterfacesThatAreUp)
{
    Run("ip link set lo up");
    Run("ip link add vlm0 type veth peer name vlm1 && ip link add vlm2 type veth peer name vlm3");
    // vlm0 makes privacy addresses and checks for duplicates not at all; vlm1 checks for
    // long enough that its new addresses are still tentative when they are read.
    Run("sysctl -qw net.ipv6.conf.vlm0.accept_dad=0 net.ipv6.conf.vlm0.use_tempaddr=2 "
        "net.ipv6.conf.vlm1.dad_transmits=50");
    Run("ip link set vlm0 up && ip link set vlm1 up");
    Run("ip -6 address add 2001:db8:1::1/64 dev vlm0 mngtmpaddr");
    Run("ip -6 address add 2001:db8:2::9/64 dev vlm0 preferred_lft 0");
    Run("ip -6 address add fd00:1::1/64 dev vlm1 nodad");
    Run("ip -6 address add 2001:db8:3::3/64 dev vlm1");
    Run("ip -6 address add 2001:db8:4::4/64 dev vlm2 nodad");

    const std::vector<LocalAddressV6> addresses = ReadLocalAddressesV6();

    std::vector<std::string> described;
    for (const LocalAddressV6& address : addresses) {
        described.push_back(Described(address));
        EXPECT_EQ(address.nInterfaceIndex, ::if_nametoindex(address.strInterfaceName.GetString()))
            << address.strAddress.GetString();
    }
    std::sort(described.begin(), described.end());
    // Not there: ::1 (loopback), 2001:db8:2::9 (deprecated), 2001:db8:3::3 and vlm1's
    // link-local address (tentative), 2001:db8:4::4 (its interface is down).
    EXPECT_EQ(described, (std::vector<std::string>{
                             "2001:db8:1:0:* vlm0 temporary global",
                             "2001:db8:1::1 vlm0 stable global",
                             "fd00:1::1 vlm1 stable global",
                             "fe80::* vlm0 stable link",
                         }));
}

// The network's key as the kernel gives it: the first default route's interface and
// gateway, and the gateway's link-layer address once the neighbour table holds it.
TEST_F(LocalAddressesV6Test, ReadsTheDefaultRouteAndItsGatewaysLinkAddress)
{
    Run("ip link add vlm0 type veth peer name vlm1 && ip link set vlm0 up && ip link set vlm1 up");
    Run("ip address add 10.88.0.2/24 dev vlm0");
    EXPECT_FALSE(ReadDefaultRoute());

    Run("ip route add default via 10.88.0.1 dev vlm0");
    auto route = ReadDefaultRoute();
    ASSERT_TRUE(route);
    EXPECT_EQ(route->strInterface, "vlm0");
    EXPECT_EQ(route->nGateway, htonl(0x0A580001u));
    EXPECT_EQ(route->strLinkAddress, "");

    Run("ip neigh replace 10.88.0.1 lladdr 02:00:5e:0a:58:01 dev vlm0 nud reachable");
    route = ReadDefaultRoute();
    ASSERT_TRUE(route);
    EXPECT_EQ(route->strLinkAddress, "02:00:5e:0a:58:01");

    // A route to one network through a gateway is no default route; of two default
    // routes the kernel's first is the network's, and both gateways are asked.
    Run("ip link add vlm2 type veth peer name vlm3 && ip link set vlm2 up && ip link set vlm3 up");
    Run("ip address add 10.89.0.2/24 dev vlm2");
    Run("ip route add 10.90.0.0/16 via 10.89.0.3 dev vlm2");
    EXPECT_EQ(SystemNetworks::ReadGateways(), std::vector<std::uint32_t>{htonl(0x0A580001u)});
    Run("ip route add default via 10.89.0.1 dev vlm2 metric 200");
    route = ReadDefaultRoute();
    ASSERT_TRUE(route);
    EXPECT_EQ(route->strInterface, "vlm0");
    EXPECT_EQ(SystemNetworks::ReadGateways(), (std::vector<std::uint32_t>{htonl(0x0A580001u), htonl(0x0A590001u)}));
}

} // namespace
