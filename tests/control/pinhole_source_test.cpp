// A pinhole is asked for from the address it is for, on an interface that also has the
// global address the system would pick by itself. It needs both on an interface of the
// run's network: tests/control/pinhole_source.sh puts them there and names them in
// VELMORA_PINHOLE_SOURCE ("<this PC's address> <the router's address>").
#include "protocol/upnp_names.h"
#include "tests/support/command_fixture.h"
#include "tests/support/router_replies.h"
#include "tests/support/temp_state_folder.h"

#include <cstdlib>
#include <sstream>
#include <string>

namespace {
class PinholeSourceTest : public CCommandTest {
};

TEST_F(PinholeSourceTest, EveryRequestLeavesFromTheGivenAddress)
{
    const char* pszAddresses = std::getenv("VELMORA_PINHOLE_SOURCE");
    if (pszAddresses == nullptr)
        GTEST_SKIP() << "needs two addresses on an interface: tests/control/pinhole_source.sh";
    std::istringstream addresses(pszAddresses);
    std::string own;
    std::string routerAddress;
    addresses >> own >> routerAddress;
    CTempStateFolder stateFolder;
    CFakeRouter router(routerAddress.c_str());
    const char kOk[] = "HTTP/1.1 200 OK";
    router.SetReply("GET", Reply(HttpReply(kOk, DescriptionOffering(kFirewallServiceType, "/ctl/IP6FCtl"))));
    const CString status = SoapResponseXml(
        "GetFirewallStatus", "<FirewallEnabled>1</FirewallEnabled><InboundPinholeAllowed>1</InboundPinholeAllowed>");
    router.SetReply("GetFirewallStatus", Reply(HttpReply(kOk, status)));
    router.SetReply("AddPinhole", Reply(HttpReply(kOk, SoapResponseXml("AddPinhole", "<UniqueID>7</UniqueID>"))));
    CString url;
    url.Format("http://[%s]:%u/rootDesc.xml", routerAddress.c_str(), router.GetPort());
    m_controlPoint.SetReach(RouterReach{CString(), url});

    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(MapRequestFor(own.c_str(), 8499, true, "d")); }));

    EXPECT_TRUE(m_bSucceeded) << LogText().str();
    ASSERT_EQ(router.GetRequests().size(), 3u);
    for (const RecordedRequest& request : router.GetRequests())
        EXPECT_EQ(request.strPeer.str(), own) << request.strAction.str();
}
} // namespace
