// A gateway that speaks PCP or NAT-PMP instead of UPnP: the probe beside the search, map,
// unmap and list over either, the state file that keeps PCP's nonces between runs, and
// the replies that must be ignored.
#include "control/log_texts.h"
#include "control/mapping_ledger.h"
#include "control/mapping_store.h"
#include "platform/clock.h"
#include "platform/network_interfaces.h"
#include "platform/one_shot_timer.h"
#include "protocol/ipv4_text.h"
#include "tests/support/command_fixture.h"
#include "tests/support/loopback_network.h"
#include "tests/support/scripted_gateway.h"
#include "tests/support/temp_state_folder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
// Runs map, unmap, list and check commands against a scripted gateway on the loopback address. A
// script turns a request datagram into the replies to send, and an empty list means silence; most
// tests replace the fixture's PCP script with one that changes the answer to a map and passes the
// rest on. The UPnP responder stays silent unless a test gives it an answer. Results are read from
// the log lines, the requests the gateway heard, the control point's granted mapping and the state
// file, which is loaded afresh from a temporary folder.
constexpr std::uint32_t kExternal = 0xCB007105; // 203.0.113.5
// The scripts put this same epoch in their replies, so the gateway looks as if it had been running
// without a break. The restart test announces values on either side of it.
constexpr std::uint32_t kEpoch = 1200;

// A gateway that speaks PCP alone, and maps what it is asked.
std::vector<GatewayReply> PcpOnlyGateway(const Bytes& request, std::uint16_t nExternalPort = 0)
{
    if (IsPcpAnnounce(request))
        return {{PcpReplyTo(request, 0, 0, kEpoch)}};
    if (IsPcpMap(request)) {
        const std::uint16_t nPort = nExternalPort ? nExternalPort : U16At(request, 40);
        const std::uint32_t nLifetime = U32At(request, 4) == 0 ? 0 : 7200;
        return {{PcpReplyTo(request, 0, nLifetime, kEpoch, nPort, kExternal)}};
    }
    return {};
}

// One that speaks PCP and NAT-PMP, as miniupnpd does.
std::vector<GatewayReply> PcpGateway(const Bytes& request, std::uint16_t nExternalPort = 0)
{
    if (IsNatPmpExternalAddress(request))
        return {{NatPmpExternalAddressAnswer(0, kEpoch, kExternal)}};
    if (IsNatPmpMap(request))
        return {{NatPmpMapReplyTo(request, 0, kEpoch, U16At(request, 6), U32At(request, 8) == 0 ? 0 : 3600)}};
    return PcpOnlyGateway(request, nExternalPort);
}

// A gateway of the NAT-PMP days: PCP's version 2 is refused naming version 0.
std::vector<GatewayReply> NatPmpGateway(const Bytes& request)
{
    if (IsPcpAnnounce(request) || IsPcpMap(request))
        return {{NatPmpRefusalOf(request, kEpoch)}};
    if (IsNatPmpExternalAddress(request))
        return {{NatPmpExternalAddressAnswer(0, kEpoch, kExternal)}};
    // In a NAT-PMP map the suggested external port is at offset 6 and the lifetime at offset 8.
    // The port is granted as suggested, for 3600 seconds, or 0 when the request is a removal.
    if (IsNatPmpMap(request))
        return {{NatPmpMapReplyTo(request, 0, kEpoch, U16At(request, 6), U32At(request, 8) == 0 ? 0 : 3600)}};
    return {};
}

class GatewayProtocolsTest : public CCommandTest {
protected:
    void SetUp() override
    {
        CCommandTest::SetUp();
        if (IsSkipped())
            return;
        // Only the gateway answers: the UPnP search goes unanswered.
        m_pResponder->ClearAnswers();
        SetLoopbackLan();
        m_pStateFolder = std::make_unique<CTempStateFolder>();
        m_pGateway = &m_pScriptedRouter->Pcp();
        m_pGateway->SetScript([](const Bytes& request) { return PcpGateway(request); });
    }

    void TearDown() override
    {
        // Harmless after a skipped SetUp, as resetting a null pointer does nothing. The gateway is
        // left to go with the fixture object.
        m_pStateFolder.reset();
        CCommandTest::TearDown();
    }

    // Runs a map of a TCP port to its end. The result says that the command ended, not that it
    // worked: a refused map returns true as well, and m_bSucceeded tells the two apart.
    bool MapPort(unsigned nPort = 8499)
    {
        return RunCommand([&] { m_controlPoint.MapPort(MapRequestFor("127.0.0.1", nPort, true, "d")); });
    }

    // Loads the file through a new store object, so the tests see what was written to disk and not
    // what the control point holds in memory.
    MappingState StoredState()
    {
        CMappingStore store(MappingStorePath());
        store.Load(0);
        return store.GetState();
    }

    std::unique_ptr<CTempStateFolder> m_pStateFolder;
    CScriptedGateway* m_pGateway = nullptr;
};

TEST_F(GatewayProtocolsTest, APcpMapAsksForAWeekFromThisPcAndKeepsItsNonce)
{
    ASSERT_TRUE(MapPort());

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(LogText(), "Starting UPNP Device Search...\r\n"
                         "The Gateway Responded with PCP...\r\n127.0.0.1\r\n"
                         "Sent New Port Mapping (Waiting for Response)...\r\n"
                         "Device Port Mapping Complete!\r\n"
                         "External Address: 203.0.113.5\r\n"
                         "External Port: 8499\r\n"
                         "Lease Duration: 7200\r\n"
                         "The router keeps this forwarding for 2 hours.\r\n");
    const std::vector<Bytes> maps = m_pGateway->PcpMapRequests();
    ASSERT_EQ(maps.size(), 1u);
    const Bytes& map = maps[0];
    EXPECT_EQ(U32At(map, 4), 604800u);
    EXPECT_EQ(Bytes(map.begin() + 8, map.begin() + 24),
              (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1}));
    EXPECT_EQ(map[36], 6); // TCP
    EXPECT_EQ(U16At(map, 40), 8499);
    EXPECT_EQ(U16At(map, 42), 8499);

    const GrantedMapping& granted = m_controlPoint.GetGrantedMapping();
    EXPECT_EQ(granted.nProtocol, MappingProtocol::Pcp);
    EXPECT_EQ(granted.nExternalPort, 8499u);
    EXPECT_EQ(granted.nLeaseSeconds, 7200u);
    EXPECT_EQ(granted.strRouterHost, "127.0.0.1");
    const PcpNonce sentNonce = [&] {
        PcpNonce nonce{};
        std::copy(map.begin() + 24, map.begin() + 36, nonce.begin());
        return nonce;
    }();
    ASSERT_NE(granted.Gateway(), nullptr);
    EXPECT_EQ(granted.Gateway()->nonce, sentNonce);
    const MappingState state = StoredState();
    ASSERT_EQ(state.mappings.size(), 1u);
    EXPECT_EQ(state.mappings[0].strGateway, "127.0.0.1");
    EXPECT_EQ(state.mappings[0].strInternal, "127.0.0.1");
    EXPECT_EQ(state.mappings[0].nPort, 8499);
    EXPECT_EQ(state.mappings[0].nonce, sentNonce);
    // The record lasts as long as the lease granted, not the week asked for.
    const std::int64_t nExpected = CMappingLedger::SystemClock() + 7200;
    EXPECT_LE(std::abs(state.mappings[0].nExpiry - nExpected), 10) << state.mappings[0].nExpiry - nExpected;
}

// The record is written while the gateway works on the request; an answer that says no, or
// none at all, puts back what the state file held before.
TEST_F(GatewayProtocolsTest, WhatTheGatewayRefusesLeavesTheStateFileAsItWas)
{
    ASSERT_TRUE(MapPort());
    const MappingState before = StoredState();
    ASSERT_EQ(before.mappings.size(), 1u);
    // Compares nonce, expiry and external port with the first map's record. A record written for a
    // request and not put back would show in one of them.
    const auto sameRecords = [&] {
        const MappingState after = StoredState();
        return after.mappings.size() == 1 && after.mappings[0].nonce == before.mappings[0].nonce &&
               after.mappings[0].nExpiry == before.mappings[0].nExpiry &&
               after.mappings[0].nExternalPort == before.mappings[0].nExternalPort;
    };
    // Refuses maps with result 2 but still answers the probe, so the commands get as far as
    // sending the request.
    m_pGateway->SetScript([](const Bytes& request) {
        if (IsPcpMap(request))
            return std::vector<GatewayReply>{{PcpReplyTo(request, 2, 0, kEpoch)}};
        return PcpGateway(request);
    });

    ASSERT_TRUE(MapPort());
    EXPECT_FALSE(m_bSucceeded);
    EXPECT_TRUE(sameRecords()) << "a map refused";

    // A removal is a map request with lifetime 0, so the same script refuses it too. The record
    // must stay, because its nonce is still needed to remove the mapping.
    ASSERT_TRUE(RunUnmap());
    EXPECT_FALSE(m_bSucceeded);
    EXPECT_TRUE(sameRecords()) << "an unmap refused";

    // No answer, and the command dropped before one came: a run cut short by its timeout.
    m_pGateway->SetScript([](const Bytes& request) {
        if (IsPcpMap(request))
            return std::vector<GatewayReply>{};
        return PcpGateway(request);
    });
    // Counted before the dropped runs, since the gateway still remembers the requests of the
    // earlier commands.
    const std::size_t nHeard = m_pGateway->PcpMapRequests().size();
    for (const bool bUnmap : {false, true}) {
        SCOPED_TRACE(bUnmap ? "unmap" : "map");
        {
            // The inner block ends the control point's life while its request is unanswered; the
            // file is compared after that, so putting the record back must be done by then.
            CControlPoint droppedRun;
            droppedRun.SetObserver(this);
            if (bUnmap)
                droppedRun.UnmapPort(8499, true);
            else
                droppedRun.MapPort(MapRequestFor("127.0.0.1", 8499, true, "d"));
            // The map runs first and the unmap second, so the unmap waits for one request more. If
            // 3 were heard before, the map waits for the 4th and the unmap for the 5th.
            ASSERT_TRUE(RunUntil([&] { return m_pGateway->PcpMapRequests().size() > nHeard + (bUnmap ? 1 : 0); }));
        }
        EXPECT_TRUE(sameRecords());
    }
}

TEST_F(GatewayProtocolsTest, ALaterRunRemovesThePcpMappingWithItsNonceAndForgetsIt)
{
    ASSERT_TRUE(MapPort());
    const Bytes map = m_pGateway->PcpMapRequests().at(0);

    {
        // A second control point shares no memory with the one that made the mapping, so it can
        // get the nonce from the state file alone.
        CControlPoint laterRun;
        laterRun.SetObserver(this);
        ASSERT_TRUE(RunCommand([&] { laterRun.UnmapPort(8499, true); }));
    }

    EXPECT_TRUE(m_bSucceeded);
    const std::vector<Bytes> maps = m_pGateway->PcpMapRequests();
    ASSERT_EQ(maps.size(), 2u);
    const Bytes& remove = maps[1];
    EXPECT_EQ(U32At(remove, 4), 0u);
    // Bytes 8 to 39 cover the client address, nonce and protocol. They must match the map's, as a
    // PCP gateway tells by them which mapping is meant and whether the sender made it.
    EXPECT_EQ(Bytes(remove.begin() + 8, remove.begin() + 40), Bytes(map.begin() + 8, map.begin() + 40));
    EXPECT_EQ(std::vector<CString>(m_lines.end() - 3, m_lines.end()),
              (std::vector<CString>{"The Gateway Responded with PCP...\r\n127.0.0.1",
                                    "Deleteing Any Exising Mapped Port (Waiting for Response)...",
                                    "Deleted the old port mapping."}));
    // Once the gateway has confirmed the removal the nonce is of no further use.
    EXPECT_TRUE(StoredState().mappings.empty());
}

// An unmap names the public port over PCP as over UPnP: the record it finds by that port
// names the local one the delete must carry.
TEST_F(GatewayProtocolsTest, AnUnmapFindsThePcpMappingByItsPublicPort)
{
    m_pGateway->SetScript([](const Bytes& request) {
        return PcpGateway(request, IsPcpMap(request) ? U16At(request, 42) : std::uint16_t{0});
    });
    MappingRequest request = MapRequestFor("127.0.0.1", 8000, true, "d");
    request.nExternalPort = 8081;
    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(request); }));
    ASSERT_TRUE(m_bSucceeded);
    ASSERT_EQ(StoredState().mappings.size(), 1u);
    const std::size_t nSent = m_pGateway->PcpMapRequests().size();

    // The local port names no mapping to remove, and NAT-PMP's delete is not sent for it.
    ASSERT_TRUE(RunCommand([&] { m_controlPoint.UnmapPort(8000, true); }));
    EXPECT_FALSE(m_bSucceeded);
    EXPECT_EQ(m_lines.back(), "Port 8000 Is the Local Port of Public Port 8081; Unmap 8081 to Remove It.");
    EXPECT_EQ(m_pGateway->PcpMapRequests().size(), nSent);
    EXPECT_TRUE(m_pGateway->NatPmpMapRequests().empty());

    ASSERT_TRUE(RunCommand([&] { m_controlPoint.UnmapPort(8081, true); }));

    EXPECT_TRUE(m_bSucceeded);
    const Bytes remove = m_pGateway->PcpMapRequests().back();
    EXPECT_EQ(U32At(remove, 4), 0u);
    EXPECT_EQ(U16At(remove, 40), 8000);
    EXPECT_EQ(U16At(remove, 42), 8081);
    EXPECT_EQ(m_lines.back(), "Deleted the old port mapping.");
    EXPECT_TRUE(StoredState().mappings.empty());
}

// Without the nonce PCP cannot remove a mapping; a gateway that speaks NAT-PMP too is sent
// NAT-PMP's delete, which needs none.
TEST_F(GatewayProtocolsTest, APcpUnmapWithoutAKnownNonceGoesOverNatPmpWhereTheGatewaySpeaksIt)
{
    m_pGateway->SetScript([](const Bytes& request) { return PcpOnlyGateway(request); });
    ASSERT_TRUE(RunUnmap());

    EXPECT_FALSE(m_bSucceeded);
    EXPECT_TRUE(m_pGateway->PcpMapRequests().empty());
    EXPECT_TRUE(m_pGateway->NatPmpMapRequests().empty());
    EXPECT_EQ(m_lines.back(), "No PCP Mapping Made From This PC Is Known for Port 8499; It Ends by Itself When Its "
                              "Lease Ends.");

    m_pGateway->SetScript([](const Bytes& request) { return PcpGateway(request); });
    ASSERT_TRUE(RunUnmap());

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_TRUE(m_pGateway->PcpMapRequests().empty());
    ASSERT_EQ(m_pGateway->NatPmpMapRequests().size(), 1u);
    EXPECT_EQ(m_pGateway->NatPmpMapRequests()[0], (Bytes{0, 2, 0, 0, 0x21, 0x33, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<CString>(m_lines.end() - 3, m_lines.end()),
              (std::vector<CString>{"No PCP Mapping Made From This PC Is Known for Port 8499; Removing Its NAT-PMP "
                                    "Mapping...",
                                    "Deleteing Any Exising Mapped Port (Waiting for Response)...",
                                    "Deleted the old port mapping."}));
}

// The gateway lists nothing back: the listing names what the state file holds for it and succeeds.
TEST_F(GatewayProtocolsTest, ListingSaysTheProtocolCannotListAndNamesWhatThisPcMadeThere)
{
    struct Case {
        GatewayScript script;
        const char* pszLine;
    };
    // Nothing has been mapped in this test, so both protocols must end with the same line about an
    // empty record.
    const Case cases[] = {
        {[](const Bytes& request) { return PcpGateway(request); },
         "This Router Speaks PCP, Which Cannot List Its Port Mappings."},
        {NatPmpGateway, "This Router Speaks NAT-PMP, Which Cannot List Its Port Mappings."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszLine);
        m_pGateway->SetScript(c.script);

        ASSERT_TRUE(RunList());

        EXPECT_TRUE(m_bSucceeded);
        // Stops here if there are too few lines; size() - 2 would otherwise wrap and index far
        // outside the list.
        ASSERT_GE(m_lines.size(), 2u);
        EXPECT_EQ(m_lines[m_lines.size() - 2], c.pszLine);
        EXPECT_EQ(m_lines.back(), "This PC Has No Port Mapping There; Others Cannot Be Listed.");
    }
}

TEST_F(GatewayProtocolsTest, ListingAtThePcpGatewayNamesTheMappingThisPcMadeThere)
{
    ASSERT_TRUE(MapPort());
    ASSERT_TRUE(m_bSucceeded);

    ASSERT_TRUE(RunList());

    EXPECT_TRUE(m_bSucceeded);
    ASSERT_GE(m_lines.size(), 2u);
    EXPECT_EQ(m_lines[m_lines.size() - 2], "Port Mappings This PC Made There (Others Cannot Be Listed):");
    // The lease is 7200 seconds and a little of it has passed, so four digits starting with 7 are
    // expected. The pattern holds until more than 200 seconds have gone by.
    EXPECT_TRUE(std::regex_match(m_lines.back().str(),
                                 std::regex(R"(PCP: 127\.0\.0\.1:8499 TCP at 127\.0\.0\.1, 7[0-9]{3} s left)")))
        << m_lines.back();
    // The listing also hands its records over as data, not just as text.
    const MappingState& listed = m_controlPoint.GetListedRecords();
    ASSERT_EQ(listed.mappings.size(), 1u);
    EXPECT_EQ(listed.mappings[0].nPort, 8499);
    EXPECT_TRUE(listed.pinholes.empty());
}

TEST_F(GatewayProtocolsTest, AGatewayThatRefusesPcpNamingVersionZeroIsAskedInNatPmp)
{
    m_pGateway->SetScript(NatPmpGateway);

    ASSERT_TRUE(MapPort());
    ASSERT_TRUE(RunUnmap());

    EXPECT_TRUE(m_bSucceeded);
    // The refused probe was enough to settle on NAT-PMP; no map was tried in PCP first.
    EXPECT_TRUE(m_pGateway->PcpMapRequests().empty());
    const std::vector<Bytes> maps = m_pGateway->NatPmpMapRequests();
    ASSERT_EQ(maps.size(), 2u);
    // Version 0, operation 2 for TCP, then the internal and the suggested external port and the
    // lifetime: 0x2133 is 8499 and 0x00093A80 is 604800, the same week that is asked for over PCP.
    EXPECT_EQ(maps[0], (Bytes{0, 2, 0, 0, 0x21, 0x33, 0x21, 0x33, 0, 0x09, 0x3A, 0x80}));
    // A NAT-PMP removal names the internal port and sets both the external port and the lifetime
    // to 0.
    EXPECT_EQ(maps[1], (Bytes{0, 2, 0, 0, 0x21, 0x33, 0, 0, 0, 0, 0, 0}));
    // This text covers the unmap alone, as a new command starts the log afresh. The lines of the
    // map before it are still in m_lines, where the checks below look for them.
    EXPECT_EQ(LogText(), "Starting UPNP Device Search...\r\n"
                         "The Gateway Responded with NAT-PMP...\r\n127.0.0.1\r\n"
                         "Deleteing Any Exising Mapped Port (Waiting for Response)...\r\n"
                         "Deleted the old port mapping.\r\n");
    EXPECT_NE(std::find(m_lines.begin(), m_lines.end(), CString("External Address: 203.0.113.5")), m_lines.end());
    EXPECT_NE(std::find(m_lines.begin(), m_lines.end(), CString("Lease Duration: 3600")), m_lines.end());
}

TEST_F(GatewayProtocolsTest, RefusalsAreSaidInWordsAndKeepNothing)
{
    struct Case {
        GatewayScript script;
        const char* pszLine;
    };
    const Case cases[] = {
        {[](const Bytes& request) {
             if (IsPcpMap(request))
                 return std::vector<GatewayReply>{{PcpReplyTo(request, 2, 0, kEpoch)}};
             return PcpGateway(request);
         },
         "PCP Error 2 (NOT_AUTHORIZED): The gateway does not allow this: its settings forbid port forwarding for "
         "this computer."},
        {[](const Bytes& request) {
             if (IsNatPmpMap(request))
                 return std::vector<GatewayReply>{{NatPmpMapReplyTo(request, 4, kEpoch, 0, 0)}};
             return NatPmpGateway(request);
         },
         "NAT-PMP Error 4 (Out of resources): The gateway cannot make more mappings now; remove mappings that are no "
         "longer needed and try again."},
        // A success that grants no time or no port made nothing.
        {[](const Bytes& request) {
             if (IsPcpMap(request))
                 return std::vector<GatewayReply>{{PcpReplyTo(request, 0, 0, kEpoch, U16At(request, 40), kExternal)}};
             return PcpGateway(request);
         },
         "The Gateway Granted No Time, So No Mapping Was Made."},
        {[](const Bytes& request) {
             if (IsPcpMap(request))
                 return std::vector<GatewayReply>{{PcpReplyTo(request, 0, 7200, kEpoch, 0, kExternal)}};
             return PcpGateway(request);
         },
         "The Gateway Granted No External Port, So No Mapping Was Made."},
        {[](const Bytes& request) {
             if (IsNatPmpMap(request))
                 return std::vector<GatewayReply>{{NatPmpMapReplyTo(request, 0, kEpoch, U16At(request, 6), 0)}};
             return NatPmpGateway(request);
         },
         "The Gateway Granted No Time, So No Mapping Was Made."},
        {[](const Bytes& request) {
             if (IsNatPmpMap(request))
                 return std::vector<GatewayReply>{{NatPmpMapReplyTo(request, 0, kEpoch, 0, 3600)}};
             return NatPmpGateway(request);
         },
         "The Gateway Granted No External Port, So No Mapping Was Made."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszLine);
        m_pGateway->SetScript(c.script);

        ASSERT_TRUE(MapPort());

        EXPECT_FALSE(m_bSucceeded);
        ASSERT_GE(m_lines.size(), 2u);
        EXPECT_EQ(m_lines[m_lines.size() - 2], "Device Port Mapping Failed!");
        EXPECT_EQ(m_lines.back(), c.pszLine);
        EXPECT_EQ(m_controlPoint.GetGrantedMapping().nExternalPort, 0u);
    }
    EXPECT_TRUE(StoredState().mappings.empty());
}

#ifndef _WIN32
// Lines that name the path in POSIX form; the ledger's own table covers Windows.
// A state file that is not the store's is set aside with a line that says where; the map
// goes on and its record starts a new store. One that cannot be written says so too.
TEST_F(GatewayProtocolsTest, TheStateFileSaysWhatBecameOfItsRecords)
{
    const std::filesystem::path path = MappingStorePath();
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "not a store\n";

    ASSERT_TRUE(MapPort());

    EXPECT_TRUE(m_bSucceeded);
    const auto setAside = std::find_if(m_lines.begin(), m_lines.end(), [](const CString& line) {
        return line.str().rfind("The State File Was Damaged or Not Velmora's Own; It Was Kept Aside as ", 0) == 0;
    });
    ASSERT_NE(setAside, m_lines.end());
    EXPECT_NE(setAside->str().find(path.string() + ".damaged-"), std::string::npos) << setAside->str();
    EXPECT_EQ(StoredState().mappings.size(), 1u);

    // The state folder is a file: nothing can be kept. At a gateway of PCP alone the user is
    // told once what that means, though the record is written ahead and again as granted.
    std::filesystem::remove_all(path.parent_path());
    std::ofstream(path.parent_path(), std::ios::binary) << "in the way\n";
    m_pGateway->SetScript([](const Bytes& request) { return PcpOnlyGateway(request); });
    ASSERT_TRUE(MapPort(8500));
    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(std::count(m_lines.begin(), m_lines.end(),
                         CString(("Could Not Save the Mapping's Record in " + path.string() +
                                  "; a Later Unmap Will Not Find It.").c_str())),
              1);

    // One that speaks NAT-PMP too is mapped over NAT-PMP, which needs no record to remove
    // the mapping, and the command that does is named.
    m_controlPoint.SetUnmapCommand("velmora-cli unmap");
    m_pGateway->SetScript([](const Bytes& request) { return PcpGateway(request); });
    const std::size_t nPcpMaps = m_pGateway->PcpMapRequests().size();
    m_lines.clear();
    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(MapRequestFor("127.0.0.1", 8501, false, "d")); }));
    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(m_pGateway->PcpMapRequests().size(), nPcpMaps);
    ASSERT_EQ(m_pGateway->NatPmpMapRequests().size(), 1u);
    EXPECT_EQ(U16At(m_pGateway->NatPmpMapRequests()[0], 4), 8501);
    EXPECT_EQ(m_lines.at(2), "The State File Cannot Keep the Mapping's Record, So It Is Made Over NAT-PMP, Which "
                             "Needs None.");
    EXPECT_EQ(m_lines.back(), "Remove It Without a Record With: velmora-cli unmap --udp 8501");
    for (const CString& line : m_lines)
        EXPECT_EQ(line.str().find("Could Not Save"), std::string::npos) << line.str();
    EXPECT_EQ(m_controlPoint.GetGrantedMapping().nProtocol, MappingProtocol::NatPmp);
}
#endif

// RFC 6887 allows a lifetime of 2^32-1 s: its renewal is a day away, not a storm at once.
TEST_F(GatewayProtocolsTest, TheLongestGrantIsNotRenewedAtOnce)
{
    // Grants 4294967295 seconds. Counted in milliseconds that is far beyond 32 bits, so a renewal
    // time worked out too narrowly could come out near zero.
    m_pGateway->SetScript([](const Bytes& request) {
        if (IsPcpMap(request))
            return std::vector<GatewayReply>{
                {PcpReplyTo(request, 0, 4294967295u, kEpoch, U16At(request, 40), kExternal)}};
        return PcpGateway(request);
    });
    // Has to be on before the map, so that the mapping granted is one to be renewed.
    m_controlPoint.KeepMappingsAlive(true);
    MappingRequest request;
    request.strAddress = "127.0.0.1";
    request.nPort = 8499;
    request.nLeaseSeconds = 8;
    ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(request); }));
    ASSERT_TRUE(m_bSucceeded);

    bool bWaited = false;
    // A renewal that must not happen cannot be waited for, so the loop simply runs for 1.5
    // seconds.
    COneShotTimer wait([&] { bWaited = true; });
    wait.Start(1500);
    ASSERT_TRUE(RunUntil([&] { return bWaited; }));
    // The one request is the map itself; a renewal in that time would make it two.
    EXPECT_EQ(m_pGateway->PcpMapRequests().size(), 1u);
    // Shows that the mapping is still being kept, and that no renewal was sent for that reason and
    // not because it was dropped.
    EXPECT_EQ(m_controlPoint.KeptMappingCount(), 1u);
}

// Any host on the network may send datagrams to the client's port; only the gateway's
// answer to this very request counts.
TEST_F(GatewayProtocolsTest, RepliesFromOtherHostsAndToOtherRequestsAreIgnored)
{
    m_pGateway->SetScript([](const Bytes& request) {
        if (!IsPcpMap(request))
            return PcpGateway(request);
        Bytes otherNonce = request;
        // Changes the first byte of the nonce, so the reply belongs to a request that was not
        // sent.
        otherNonce[24] ^= 0xFF;
        Bytes otherPort = request;
        // Flips the lowest bit of the internal port: 8499, or 0x2133, becomes 8498.
        otherPort[41] ^= 1;
        // The right answer comes last, and each wrong one grants a port of its own from 1001 to
        // 1003. If one were accepted, the port in the failed check would tell which. The flag on
        // the first sends it from another host.
        return std::vector<GatewayReply>{
            {PcpReplyTo(request, 0, 7200, kEpoch, 1001, kExternal), true},
            {PcpReplyTo(otherNonce, 0, 7200, kEpoch, 1002, kExternal)},
            {PcpReplyTo(otherPort, 0, 7200, kEpoch, 1003, kExternal)},
            {PcpReplyTo(request, 0, 7200, kEpoch, 8499, kExternal)},
        };
    });

    ASSERT_TRUE(MapPort());

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_NE(std::find(m_lines.begin(), m_lines.end(), CString("External Port: 8499")), m_lines.end());
    EXPECT_EQ(m_controlPoint.GetGrantedMapping().nExternalPort, 8499u);
}

// A datagram is read whole up to the largest PCP message; a longer one is no reply at
// all, not one cut to that size.
TEST_F(GatewayProtocolsTest, TheLargestPcpMessageIsReadWholeAndALongerOneIsDropped)
{
    m_pGateway->SetScript([](const Bytes& request) {
        if (!IsPcpMap(request))
            return PcpGateway(request);
        Bytes tooLong = PcpReplyTo(request, 0, 7200, kEpoch, 1001, kExternal);
        // PCP messages are at most 1100 bytes long and a multiple of 4, so 1104 is the next size
        // up. The added bytes are zeros. Cut to 1100 it would look like a proper reply granting
        // port 1001, and it is sent first so that such a mistake shows.
        tooLong.resize(1104);
        Bytes largest = PcpReplyTo(request, 0, 7200, kEpoch, 8499, kExternal);
        largest.resize(1100);
        return std::vector<GatewayReply>{{tooLong}, {largest}};
    });

    ASSERT_TRUE(MapPort());

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(m_controlPoint.GetGrantedMapping().nExternalPort, 8499u);
}

TEST_F(GatewayProtocolsTest, AnotherExternalPortIsSaidPlainly)
{
    // A gateway that grants port 18499 whatever is suggested.
    m_pGateway->SetScript([](const Bytes& request) { return PcpGateway(request, 18499); });

    ASSERT_TRUE(MapPort());

    EXPECT_TRUE(m_bSucceeded);
    // Takes the three lines before the last one; the closing line, which puts the lease in words,
    // is left out.
    EXPECT_EQ(std::vector<CString>(m_lines.end() - 4, m_lines.end() - 1),
              (std::vector<CString>{"External Port: 18499", "The router chose external port 18499; port 8499 was taken.",
                                    "Lease Duration: 7200"}));
    // The record keeps the port really granted, not the one asked for.
    EXPECT_EQ(StoredState().mappings.at(0).nExternalPort, 18499);
}

// CANNOT_PROVIDE_EXTERNAL to the port suggested: the hint, or with --any-port a map that
// suggests none and takes what the gateway grants.
TEST_F(GatewayProtocolsTest, AnExternalPortTheGatewayCannotGiveIsLeftToItWithAnyPort)
{
    // Refuses with result 11 as long as a port is suggested and grants 40001 once the suggestion
    // is 0. The same script serves both passes; the request's bAnyPort alone makes the difference.
    m_pGateway->SetScript([](const Bytes& request) {
        // The suggested external port follows the internal one.
        if (IsPcpMap(request) && U16At(request, 42) != 0)
            return std::vector<GatewayReply>{{PcpReplyTo(request, 11, 0, kEpoch)}};
        return PcpGateway(request, 40001);
    });
    for (const bool bAnyPort : {false, true}) {
        SCOPED_TRACE(bAnyPort ? "--any-port" : "without --any-port");
        MappingRequest request = MapRequestFor("127.0.0.1", 8499, true, "d");
        request.bAnyPort = bAnyPort;
        request.strConflictHint = "Use --any-port to Let the Router Choose Another Public Port.";
        // Clears the first pass's lines, so that what is found in the second pass was logged in
        // it.
        m_lines.clear();

        ASSERT_TRUE(RunCommand([&] { m_controlPoint.MapPort(request); }));

        const std::vector<Bytes> maps = m_pGateway->PcpMapRequests();
        if (!bAnyPort) {
            EXPECT_FALSE(m_bSucceeded);
            // Without leave to take another port the command stops at the refusal, with the
            // caller's own hint as the last line.
            EXPECT_EQ(std::vector<CString>(m_lines.end() - 3, m_lines.end()),
                      (std::vector<CString>{"Device Port Mapping Failed!",
                                            FormatPcpError(kPcpCannotProvideExternal),
                                            "Use --any-port to Let the Router Choose Another Public Port."}));
            continue;
        }
        EXPECT_TRUE(m_bSucceeded);
        // At least one request from the first pass and two from this one: the refused suggestion
        // and the repeat without it.
        ASSERT_GE(maps.size(), 3u);
        // The last request leaves the choice of port to the gateway.
        EXPECT_EQ(U16At(maps.back(), 42), 0);
        EXPECT_NE(std::find(m_lines.begin(), m_lines.end(), CString("Asking the Router to Choose Another Public Port...")),
                  m_lines.end());
        EXPECT_NE(std::find(m_lines.begin(), m_lines.end(), CString("Public Port 40001 Is Forwarded to Port 8499.")),
                  m_lines.end());
        EXPECT_EQ(m_controlPoint.GetGrantedMapping().nExternalPort, 40001u);
    }
}

TEST_F(GatewayProtocolsTest, ALostRequestIsSentAgain)
{
    int nMapsHeard = 0;
    m_pGateway->SetScript([&](const Bytes& request) {
        // The counter goes up for map requests alone, because && skips it for the probe. The first
        // map is dropped and the second is answered.
        if (IsNatPmpMap(request) && ++nMapsHeard == 1)
            return std::vector<GatewayReply>{};
        return NatPmpGateway(request);
    });

    ASSERT_TRUE(MapPort());

    EXPECT_TRUE(m_bSucceeded);
    // The same request went out twice within one command, which the user sees as a plain success.
    EXPECT_EQ(m_pGateway->NatPmpMapRequests().size(), 2u);
}

// The classic router's run stays as it was: its answer in the first second leads.
TEST_F(GatewayProtocolsTest, AUpnpRouterThatAnswersAtOnceLeadsOverPcp)
{
    m_pResponder->AddAnswer(SsdpAnswer(m_pRouter->GetDeviceUrl()));

    ASSERT_TRUE(MapPort());

    EXPECT_TRUE(m_bSucceeded);
    // Compares the log just up to the delete step, which is enough to show that the UPnP way was
    // taken.
    EXPECT_EQ(LogText().Left(MapLogUpToDelete().GetLength()), MapLogUpToDelete());
    EXPECT_TRUE(m_pGateway->PcpMapRequests().empty());
}
} // namespace

namespace {
// A router heard only once the first second is over: PCP, heard at once, has led by then.
TEST_F(GatewayProtocolsTest, AUpnpAnswerAfterTheFirstSecondDoesNotTakeOverFromPcp)
{
    // The answer is queued from the start but held back until the matching search comes.
    m_pResponder->AddAnswer(SsdpAnswer(m_pRouter->GetDeviceUrl()));
    // Only the repeat after a second asks for this service.
    m_pResponder->AnswerOnlySearchesFor("WANIPConnection:2");

    ASSERT_TRUE(MapPort());

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(m_pGateway->PcpMapRequests().size(), 1u);
    // Not even the device description was fetched, so the late answer had no effect at all.
    EXPECT_TRUE(m_pRouter->GetRequests().empty());
    EXPECT_EQ(LogText().str().find("UPNP URL"), std::string::npos) << LogText();
}

// The router, PCP and NAT-PMP all answer here. The check has to gather facts from each of them
// instead of stopping at the first, and must change nothing on the way.
TEST_F(GatewayProtocolsTest, TheCheckHearsEveryProtocolAndMapsNothing)
{
    m_pResponder->AddAnswer(SsdpAnswer(m_pRouter->GetDeviceUrl()));

    ASSERT_TRUE(RunCommand([&] { m_controlPoint.CheckNetwork(); }));

    EXPECT_TRUE(m_bSucceeded);
    EXPECT_TRUE(m_controlPoint.DidUpnpCheckSucceed());
    const UpnpRouterFacts& upnp = m_controlPoint.GetUpnpFacts();
    EXPECT_EQ(upnp.strUrl, m_pRouter->GetDeviceUrl());
    EXPECT_EQ(upnp.strModel, "FakeGateway 1.0");
    EXPECT_EQ(upnp.strExternalAddress, "198.51.100.20");
    std::vector<CString> actions;
    for (const RecordedRequest& request : m_pRouter->GetRequests())
        actions.push_back(request.strAction);
    // The full list in order: fetching the description and reading the external address. An action
    // that maps or deletes would make it longer.
    EXPECT_EQ(actions, (std::vector<CString>{"GET", "GetExternalIPAddress"}));
    ASSERT_EQ(m_controlPoint.GetGatewayFacts().size(), 1u);
    const GatewayFacts& gateway = m_controlPoint.GetGatewayFacts()[0];
    // Both are set for the same gateway, since the PCP script also answers the NAT-PMP question
    // about the external address.
    EXPECT_TRUE(gateway.bPcp);
    EXPECT_TRUE(gateway.bNatPmp);
    EXPECT_EQ(gateway.nPcpEpoch, kEpoch);
    // The constant is in host byte order and has to be turned into network order before it can be
    // compared.
    EXPECT_EQ(gateway.externalAddress, CSocketAddress::FromIPv4(NetworkOrderIpv4(kExternal)));
    EXPECT_TRUE(m_pGateway->PcpMapRequests().empty());
    EXPECT_TRUE(m_pGateway->NatPmpMapRequests().empty());
}

TEST_F(GatewayProtocolsTest, TheCheckOfASilentNetworkFailsOnceItsWaitIsOver)
{
    // An empty script leaves the gateway without an answer to give.
    m_pGateway->SetScript({});

    ASSERT_TRUE(RunCommand([&] { m_controlPoint.CheckNetwork(); }));

    EXPECT_FALSE(m_bSucceeded);
    // A gateway that stayed silent still has its entry, marked as not having answered.
    EXPECT_FALSE(m_controlPoint.GetGatewayFacts().at(0).Answered());
    EXPECT_TRUE(m_controlPoint.GetUpnpFacts().strUrl.IsEmpty());
}
} // namespace

namespace {
// What a map over PCP was granted is renewed and released at that gateway, with its nonce,
// without a search.
TEST_F(GatewayProtocolsTest, AKeptPcpMappingIsRenewedAndReleasedWithItsNonce)
{
    // Grants 8 seconds, so that the renewal falls due while the test waits. Removals go on to the
    // normal script, which answers them with lifetime 0.
    m_pGateway->SetScript([](const Bytes& request) {
        if (IsPcpMap(request) && U32At(request, 4) != 0)
            return std::vector<GatewayReply>{{PcpReplyTo(request, 0, 8, kEpoch, U16At(request, 40), kExternal)}};
        return PcpGateway(request);
    });
    m_controlPoint.KeepMappingsAlive(true);
    ASSERT_TRUE(MapPort());
    // Takes off the map request itself, which leaves the number of probe datagrams sent so far.
    const std::size_t nProbesBefore = m_pGateway->GetRequests().size() - 1;

    ASSERT_TRUE(RunUntil([&] { return m_pGateway->PcpMapRequests().size() == 2; }));
    DrainEvents();
    // A copy, so that what the release changes in the control point cannot change the argument it
    // was given.
    const GrantedMapping granted = m_controlPoint.GetGrantedMapping();
    // The request is left empty: gateway, port and nonce come from the granted mapping.
    ASSERT_TRUE(RunCommand([&] { m_controlPoint.ReleaseMapping(MappingRequest{}, granted); }));

    EXPECT_TRUE(m_bSucceeded);
    const std::vector<Bytes> maps = m_pGateway->PcpMapRequests();
    ASSERT_EQ(maps.size(), 3u);
    // From byte 8 on the renewal repeats the first request, nonce and suggested port included; the
    // gateway then extends the mapping and does not make another.
    EXPECT_EQ(Bytes(maps[1].begin() + 8, maps[1].end()), Bytes(maps[0].begin() + 8, maps[0].end()));
    EXPECT_EQ(U32At(maps[2], 4), 0u);
    EXPECT_EQ(Bytes(maps[2].begin() + 24, maps[2].begin() + 36), Bytes(maps[0].begin() + 24, maps[0].begin() + 36));
    // Map, renewal and release make three requests. If the count without them has not changed,
    // nobody probed again.
    EXPECT_EQ(m_pGateway->GetRequests().size() - 3, nProbesBefore) << "no probe for the renewal or the release";
    EXPECT_NE(std::find(m_lines.begin(), m_lines.end(), CString("Port Mapping Renewed: the router keeps it for less "
                                                                 "than a minute.")),
              m_lines.end());
    EXPECT_EQ(m_lines.back(), "Deleted the old port mapping.");
    EXPECT_TRUE(StoredState().mappings.empty());
}
} // namespace

namespace {
// Over which protocol a kept gateway announces itself, and what its restart did to its epoch.
struct AnnounceCase {
    const char* pszName;
    bool bPcp;
    // It counts on across the restart, as a gateway's whose epoch is its system's uptime, or
    // starts again.
    bool bEpochKept;
};

const AnnounceCase kAnnounceCases[] = {
    {"PcpEpochKept", true, true},
    {"PcpEpochStartedAgain", true, false},
    {"NatPmpEpochKept", false, true},
    {"NatPmpEpochStartedAgain", false, false},
};

class KeptGatewayAnnouncement : public GatewayProtocolsTest, public testing::WithParamInterface<AnnounceCase> {
protected:
    static void RunFor(int nMilliseconds) { TestLoop().RunUntil([] { return false; }, nMilliseconds); }

    std::size_t Maps() const
    {
        return GetParam().bPcp ? m_pGateway->PcpMapRequests().size() : m_pGateway->NatPmpMapRequests().size();
    }
    // The gateway's epoch: the seconds since it, or its system, started.
    std::uint32_t Epoch() const
    {
        return m_nEpochAtStart +
               static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(SteadyNow() - m_start).count());
    }
    Bytes Announcement() const
    {
        if (GetParam().bPcp)
            return PcpReplyTo(BuildPcpAnnounceRequest(Ipv4MappedAddress(0)), 0, 0, Epoch());
        return NatPmpExternalAddressAnswer(0, Epoch(), kExternal);
    }
    // Maps what it is asked, with the epoch as it now stands.
    std::vector<GatewayReply> Answer(const Bytes& request) const
    {
        if (IsNatPmpExternalAddress(request))
            return {{NatPmpExternalAddressAnswer(0, Epoch(), kExternal)}};
        if (!GetParam().bPcp) {
            if (IsNatPmpMap(request))
                return {{NatPmpMapReplyTo(request, 0, Epoch(), U16At(request, 6), U32At(request, 8) == 0 ? 0 : 3600)}};
            return {{NatPmpRefusalOf(request, Epoch())}};
        }
        if (IsPcpAnnounce(request))
            return {{PcpReplyTo(request, 0, 0, Epoch())}};
        if (IsPcpMap(request))
            return {{PcpReplyTo(request, 0, U32At(request, 4) == 0 ? 0 : 7200, Epoch(), U16At(request, 40), kExternal)}};
        return {};
    }

    std::chrono::steady_clock::time_point m_start = SteadyNow();
    std::uint32_t m_nEpochAtStart = kEpoch;
};

// A kept gateway's announcements unasked (RFC 6887 section 14.1.3, RFC 6886 section
// 3.2.1), from its own address and port, bring one renewal of the mapping after the wait
// drawn, once for their burst, whatever the epoch; the renewal's answer says whether the
// mapping was lost. The same from another host, or another port of the gateway's address,
// bring nothing.
TEST_P(KeptGatewayAnnouncement, BringsOneRenewalAfterTheWaitWhateverTheEpoch)
{
    const AnnounceCase& c = GetParam();
    m_pGateway->SetScript([this](const Bytes& request) { return Answer(request); });
    m_controlPoint.SetKeptCheckMs(600000, 5000);
    // Short: the Windows loop has no virtual time.
    m_controlPoint.SetAnnounceWait([] { return std::chrono::milliseconds(500); });
    m_controlPoint.KeepMappingsAlive(true);
    ASSERT_TRUE(MapPort());
    const CString mapLog = LogText();
    const std::size_t nMaps = Maps();
    ASSERT_EQ(nMaps, 1u);

    m_pGateway->Announce(Announcement(), CScriptedGateway::From::OtherHost);
    m_pGateway->Announce(Announcement(), CScriptedGateway::From::OtherPort);
    RunFor(750);
    EXPECT_EQ(Maps(), nMaps) << "only the gateway's own address and port count";
    EXPECT_EQ(LogText(), mapLog);

    // The restart, and the gateway's burst of announcements.
    if (!c.bEpochKept) {
        m_start = SteadyNow();
        m_nEpochAtStart = 0;
    }
    const auto heard = SteadyNow();
    m_pGateway->Announce(Announcement());
    RunFor(100);
    m_pGateway->Announce(Announcement());
    RunFor(200);
    m_pGateway->Announce(Announcement());
    ASSERT_TRUE(RunUntil([&] { return Maps() == nMaps + 1; }));
    const auto waited = SteadyNow() - heard;
    const std::uint32_t nEpochRenewed = Epoch();
    EXPECT_GE(waited, std::chrono::milliseconds(500));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    RunFor(250);
    m_pGateway->Announce(Announcement());
    RunFor(750);
    EXPECT_EQ(Maps(), nMaps + 1) << "one renewal for the burst";
    DrainEvents();

    // Quiet over these protocols unless the answer's epoch says the gateway lost the mapping.
    const CString heardLine = c.bEpochKept ? LogText::kGatewayAnnounced : LogText::kRouterRestarted;
    const CString renewedLine = c.bPcp ? "Port Mapping Renewed: the router keeps it for 2 hours."
                                       : "Port Mapping Renewed: the router keeps it for 1 hour.";
    EXPECT_EQ(LogText(), mapLog + heardLine + "\r\n" +
                             (c.bEpochKept ? CString() : CString(LogText::kMappingLost) + "\r\n" + renewedLine + "\r\n"));
    if (c.bPcp) {
        const std::vector<Bytes> maps = m_pGateway->PcpMapRequests();
        EXPECT_EQ(Bytes(maps[1].begin() + 8, maps[1].end()), Bytes(maps[0].begin() + 8, maps[0].end()))
            << "the renewal is the map again, with its nonce";
    } else {
        EXPECT_EQ(m_pGateway->NatPmpMapRequests()[1], m_pGateway->NatPmpMapRequests()[0]);
    }
    const GrantedMapping* pKept = m_controlPoint.KeptGrant(8499, true);
    ASSERT_TRUE(pKept);
    ASSERT_TRUE(pKept->Gateway());
    EXPECT_LE(nEpochRenewed - pKept->Gateway()->nEpoch, 1u) << "the renewal's grant is kept";
}

INSTANTIATE_TEST_SUITE_P(Announcements, KeptGatewayAnnouncement, testing::ValuesIn(kAnnounceCases),
                         [](const testing::TestParamInfo<AnnounceCase>& param) { return std::string(param.param.pszName); });
} // namespace
