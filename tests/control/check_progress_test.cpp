// When a check may end and whether it succeeded, from what each protocol said so far.
#include "control/check_progress.h"

#include <gtest/gtest.h>

namespace {
GatewayFacts Gateway(bool bPcpSaid, bool bNatPmpSaid)
{
    GatewayFacts facts;
    facts.bPcp = bPcpSaid;
    facts.bNatPmp = bNatPmpSaid;
    return facts;
}
} // namespace

TEST(CheckProgressTest, EndsOnceEveryProtocolHadItsSayOrTheWaitIsOver)
{
    enum Step { UpnpOk, UpnpFailed, FirewallEnded, WaitOver };
    const struct {
        const char* pszCase;
        bool bFirewallReading;
        std::vector<Step> steps;
        CCheckProgress::Now now;
        std::optional<bool> settled;
    } cases[] = {
        {"UPnP not done, wait not over", false, {}, {}, std::nullopt},
        {"UPnP worked, no gateway", false, {UpnpOk}, {}, true},
        {"UPnP failed, nothing else", false, {UpnpFailed}, {}, false},
        {"UPnP done, a gateway still to say NAT-PMP", false, {UpnpOk}, {false, {Gateway(true, false)}, true, false},
         std::nullopt},
        {"UPnP failed, the gateway said both", false, {UpnpFailed}, {false, {Gateway(true, true)}, true, false}, true},
        {"the wait ends a silent gateway's part", false, {UpnpFailed, WaitOver},
         {false, {Gateway(false, false)}, false, false}, false},
        {"a router in its exchanges outlasts the wait", false, {WaitOver}, {true, {}, false, false}, std::nullopt},
        {"no router heard when the wait ends", false, {WaitOver}, {false, {}, false, false}, false},
        {"the wait ends with a gateway that can map", false, {WaitOver}, {false, {}, true, false}, true},
        {"the firewall still read holds the end", true, {UpnpOk}, {}, std::nullopt},
        {"the firewall read", true, {UpnpFailed, FirewallEnded}, {false, {}, false, true}, true},
        {"the firewall's reading is cut by the wait", true, {UpnpFailed, WaitOver}, {false, {}, false, false}, false},
    };
    for (const auto& test : cases) {
        CCheckProgress progress;
        progress.Start(test.bFirewallReading);
        for (const Step step : test.steps) {
            switch (step) {
            case UpnpOk: progress.OnUpnpEnded(true); break;
            case UpnpFailed: progress.OnUpnpEnded(false); break;
            case FirewallEnded: progress.OnFirewallEnded(); break;
            case WaitOver: progress.OnWaitOver(); break;
            }
        }
        EXPECT_EQ(progress.Settled(test.now), test.settled) << test.pszCase;
    }
}

TEST(CheckProgressTest, AStartForgetsTheCheckBefore)
{
    CCheckProgress progress;
    progress.Start(false);
    progress.OnUpnpEnded(true);
    EXPECT_TRUE(progress.DidUpnpSucceed());
    progress.Start(true);
    EXPECT_FALSE(progress.DidUpnpSucceed());
    EXPECT_TRUE(progress.IsFirewallReading());
    EXPECT_EQ(progress.Settled({}), std::nullopt);
}
