// The lines velmora-cli adds after the log: the list's table with this PC's rows marked
// and a count, the tally of several forwardings, and what an unmap removed.
#include "cli/forwarding_table.h"

#include <gtest/gtest.h>

namespace {
ForwardingFacts Upnp()
{
    ForwardingFacts facts;
    facts.tcp = true;
    facts.externalPort = 8081;
    facts.strLocalAddress = "10.77.0.2";
    facts.localPort = 8000;
    facts.nLease = ForwardingFacts::Lease::Permanent;
    facts.description = "game server";
    facts.enabled = true;
    facts.via = MappingProtocol::Upnp;
    facts.bThisPc = true;
    return facts;
}

TEST(ForwardingTable, ARowIsThePublicPortTheAddressItLeadsToTheLeaseAndTheDescription)
{
    struct Case {
        const char* pszName;
        void (*change)(ForwardingFacts&);
        const char* pszRow;
    };
    const Case cases[] = {
        {"this PC's", [](ForwardingFacts&) {}, "* 8081/TCP \xE2\x86\x92 10.77.0.2:8000, permanent, game server"},
        {"another PC's", [](ForwardingFacts& f) { f.bThisPc = false; },
         "  8081/TCP \xE2\x86\x92 10.77.0.2:8000, permanent, game server"},
        {"a lease left", [](ForwardingFacts& f) { f.nLease = ForwardingFacts::Lease::Seconds, f.nLeaseSeconds = 5400; },
         "* 8081/TCP \xE2\x86\x92 10.77.0.2:8000, 1 hour 30 minutes left, game server"},
        {"a lease not read", [](ForwardingFacts& f) { f.nLease = ForwardingFacts::Lease::Unknown; },
         "* 8081/TCP \xE2\x86\x92 10.77.0.2:8000, lease unknown, game server"},
        {"for one remote host", [](ForwardingFacts& f) { f.strRemoteHost = "198.51.100.7"; },
         "* 8081/TCP from 198.51.100.7 \xE2\x86\x92 10.77.0.2:8000, permanent, game server"},
        {"disabled", [](ForwardingFacts& f) { f.enabled = false; },
         "* 8081/TCP \xE2\x86\x92 10.77.0.2:8000, permanent, disabled, game server"},
        {"no description", [](ForwardingFacts& f) { f.description = ""; },
         "* 8081/TCP \xE2\x86\x92 10.77.0.2:8000, permanent"},
        {"values the router wrote oddly",
         [](ForwardingFacts& f) { f.tcp.reset(), f.externalPort.reset(), f.localPort.reset(), f.strLocalAddress = ""; },
         "* ?/? \xE2\x86\x92 ?:?, permanent, game server"},
        {"a PCP mapping", [](ForwardingFacts& f) { f.via = MappingProtocol::Pcp, f.description.reset(), f.tcp = false; },
         "* 8081/UDP \xE2\x86\x92 10.77.0.2:8000, permanent, PCP"},
        {"a pinhole",
         [](ForwardingFacts& f) {
             f.via = MappingProtocol::Pinhole, f.description.reset(), f.strLocalAddress = "2001:db8::20";
             f.externalPort = f.localPort = 25565;
         },
         "* 25565/TCP \xE2\x86\x92 [2001:db8::20]:25565, permanent, IPv6 pinhole"},
    };
    for (const Case& c : cases) {
        ForwardingFacts facts = Upnp();
        c.change(facts);
        EXPECT_EQ(ForwardingRow(facts), c.pszRow) << c.pszName;
    }
}

TEST(ForwardingTable, EndsWithTheCountAndHowManyAreThisPcs)
{
    ForwardingFacts other = Upnp();
    other.bThisPc = false;
    EXPECT_EQ(ForwardingTableLines({Upnp(), other}),
              (std::vector<std::string>{"Forwardings (* to this PC):",
                                        "* 8081/TCP \xE2\x86\x92 10.77.0.2:8000, permanent, game server",
                                        "  8081/TCP \xE2\x86\x92 10.77.0.2:8000, permanent, game server",
                                        "2 forwardings, 1 to this PC."}));
    EXPECT_EQ(ForwardingTableLines({other}).back(), "1 forwarding, 0 to this PC.");
    EXPECT_EQ(ForwardingTableLines({}), (std::vector<std::string>{"0 forwardings."}));
}

TEST(ForwardingTable, TheTallyNamesWhatWasNotDone)
{
    ForwardingReport report;
    for (unsigned nPort = 9000; nPort < 9004; ++nPort) {
        ForwardingResult result;
        result.forwarding = {nPort, nPort % 2 == 0};
        result.nOutcome = ForwardingResult::Outcome::Done;
        report.results.push_back(result);
    }
    EXPECT_EQ(TallyLine(report, true), "4 of 4 made");
    EXPECT_EQ(TallyLine(report, false), "4 of 4 removed");
    report.results[1].nOutcome = ForwardingResult::Outcome::Failed;
    report.results[3].nOutcome = ForwardingResult::Outcome::NotTried;
    EXPECT_EQ(TallyLine(report, true), "2 of 4 made; not made: 9001/UDP, 9003/UDP");
    EXPECT_EQ(TallyLine(report, false), "2 of 4 removed; not removed: 9001/UDP, 9003/UDP");
    // What the router did not hold is not counted as removed, nor as a failure.
    report.results[0].nOutcome = ForwardingResult::Outcome::NothingHeld;
    EXPECT_EQ(TallyLine(report, false), "1 of 4 removed; not found: 9000/TCP; not removed: 9001/UDP, 9003/UDP");
}

TEST(ForwardingTable, AnUnmapSaysWhatItRemoved)
{
    EXPECT_EQ(RemovedLine(Upnp()), "Removed 8081/TCP \xE2\x86\x92 10.77.0.2:8000.");
    ForwardingFacts byPort;
    byPort.tcp = false;
    byPort.externalPort = 8081;
    EXPECT_EQ(RemovedLine(byPort), "Removed public port 8081/UDP.");
    ForwardingFacts byLocalPort;
    byLocalPort.tcp = true;
    byLocalPort.localPort = 8000;
    byLocalPort.strLocalAddress = "10.77.0.2";
    EXPECT_EQ(RemovedLine(byLocalPort), "Removed the forwarding to local port 8000/TCP.");
}
} // namespace
