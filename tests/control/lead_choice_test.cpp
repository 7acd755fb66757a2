// Which protocol leads a command: a UPnP router heard leads at any time; a gateway only
// after the first second, and never over a UPnP router heard.
#include "control/lead_choice.h"

#include <gtest/gtest.h>

namespace {

struct LeadCase {
    const char* pszName;
    LeadFacts facts;
    LeadProtocol nExpected;
};

const LeadCase kCases[] = {
    {"nothing heard", {false, false, false}, LeadProtocol::None},
    {"nothing heard after the first second", {false, false, true}, LeadProtocol::None},
    {"UPnP within the first second", {true, false, false}, LeadProtocol::Upnp},
    {"UPnP after the first second", {true, false, true}, LeadProtocol::Upnp},
    {"gateway within the first second waits", {false, true, false}, LeadProtocol::None},
    {"gateway after the first second", {false, true, true}, LeadProtocol::Gateway},
    {"both within the first second", {true, true, false}, LeadProtocol::Upnp},
    {"both after the first second", {true, true, true}, LeadProtocol::Upnp},
};

TEST(LeadChoiceTest, FirstFittingRowLeads)
{
    for (const LeadCase& leadCase : kCases)
        EXPECT_EQ(ChooseLead(leadCase.facts), leadCase.nExpected) << leadCase.pszName;
}

} // namespace
