// Several forwardings in one command against the scripted router: one search, each
// forwarding after the first at the router found, and unmap --all removing only what
// leads to this PC.
#include "cli/forwarding_run.h"
#include "tests/support/command_fixture.h"
#include "tests/support/router_replies.h"

#include <algorithm>

namespace {
class ForwardingRunTest : public CCommandTest {
protected:
    void OnRouterFound() override { m_bRouterFound = true; }

    ForwardingReport Run(const char* pszAction, std::vector<Forwarding> forwardings, bool bAll = false)
    {
        CliCommand command;
        command.action = std::string(pszAction) == "map" ? CliAction::Map : CliAction::Unmap;
        command.address = "192.168.1.20";
        command.forwardings = std::move(forwardings);
        command.bAll = bAll;
        return RunForwardings(command, m_controlPoint, [&](const std::function<void()>& start) {
            m_bRouterFound = false;
            CommandEnd end;
            end.bEnded = RunCommand(start);
            end.bSucceeded = end.bEnded && m_bSucceeded;
            end.bRouterAnswered = m_bRouterFound;
            end.strLastLine = m_lines.empty() ? CString() : m_lines.back();
            end.outcome = end.bEnded ? m_outcome : m_controlPoint.Outcome();
            return end;
        });
    }

    int LinesOf(const char* pszLine) const
    {
        return static_cast<int>(std::count(m_lines.begin(), m_lines.end(), CString(pszLine)));
    }

    bool m_bRouterFound = false;
};

TEST_F(ForwardingRunTest, OneSearchThenEachForwardingAtTheRouterFound)
{
    const ForwardingReport report = Run("map", {{8499, true}, {8499, false}, {8500, true}});

    EXPECT_TRUE(report.AllDone());
    EXPECT_TRUE(report.bRouterFound);
    EXPECT_EQ(report.strRouter, CString("http://") + m_pRouter->GetDeviceUrl());
    ASSERT_EQ(report.results.size(), 3u);
    EXPECT_EQ(report.results[1].forwarding, (Forwarding{8499, false}));
    EXPECT_EQ(report.results[1].granted.nExternalPort, 8499u);
    EXPECT_EQ(report.results[1].granted.bTcp, false);
    EXPECT_EQ(LinesOf("Starting UPNP Device Search..."), 1);
    EXPECT_EQ(std::count_if(m_lines.begin(), m_lines.end(),
                            [](const CString& line) { return line.str().starts_with("Reading the Router Description Given"); }),
              2);
    EXPECT_EQ(m_pRouter->RequestCount("AddPortMapping"), 3);
    const std::vector<CString> adds = m_pRouter->GetRequests("AddPortMapping");
    EXPECT_NE(adds[1].str().find(">UDP</NewProtocol>"), std::string::npos);
}

// A refusal of one forwarding leaves the others to be tried; the command as a whole fails.
TEST_F(ForwardingRunTest, OneRefusalFailsTheCommandButNotTheOthers)
{
    m_pRouter->SetReply("AddPortMapping", 1,
                        Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(725, "OnlyPermanentLeasesSupported"))));

    const ForwardingReport report = Run("map", {{8499, true}, {8500, true}, {8501, true}});

    EXPECT_FALSE(report.AllDone());
    ASSERT_EQ(report.results.size(), 3u);
    EXPECT_EQ(report.results[0].nOutcome, ForwardingResult::Outcome::Done);
    EXPECT_EQ(report.results[1].nOutcome, ForwardingResult::Outcome::Failed);
    EXPECT_EQ(report.results[2].nOutcome, ForwardingResult::Outcome::Done);
    EXPECT_EQ(m_pRouter->RequestCount("AddPortMapping"), 3);
}

TEST_F(ForwardingRunTest, UnmapAllRemovesOnlyWhatLeadsToThisPc)
{
    const ForwardingReport report = Run("unmap", {}, true);

    EXPECT_TRUE(report.AllDone());
    ASSERT_EQ(report.results.size(), 1u);
    EXPECT_EQ(report.results[0].forwarding, (Forwarding{8499, true}));
    const std::vector<CString> deletes = m_pRouter->GetRequests("DeletePortMapping");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_NE(deletes[0].str().find(">8499</NewExternalPort>"), std::string::npos);
    EXPECT_NE(deletes[0].str().find(">TCP</NewProtocol>"), std::string::npos);
    // Said as the router listed it.
    EXPECT_EQ(m_lines.back(), "Removed 8499/TCP \xE2\x86\x92 192.168.1.20:8499.");
}

// The look-up before the delete names where the forwarding led.
TEST_F(ForwardingRunTest, AnUnmapSaysWhereWhatItRemovedLed)
{
    ASSERT_TRUE(Run("map", {{8499, true}}).AllDone());

    const ForwardingReport report = Run("unmap", {{8499, true}});

    EXPECT_TRUE(report.AllDone());
    EXPECT_EQ(m_lines.back(), "Removed 8499/TCP \xE2\x86\x92 192.168.1.20:8499.");
    ASSERT_TRUE(report.results[0].listed);
    EXPECT_EQ(report.results[0].listed->description, "Program Description Here");
}

TEST_F(ForwardingRunTest, AnUnmapByPortSaysThePublicPortItRemoved)
{
    const ForwardingReport report = Run("unmap", {{8081, false}});

    EXPECT_TRUE(report.AllDone());
    EXPECT_EQ(m_lines.back(), "Removed public port 8081/UDP.");
}

TEST_F(ForwardingRunTest, UnmapAllWithNothingForThisPcSaysSo)
{
    m_pRouter->SetReply("GetGenericPortMappingEntry", 0,
                        Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(713))));

    const ForwardingReport report = Run("unmap", {}, true);

    EXPECT_TRUE(report.AllDone());
    EXPECT_TRUE(report.results.empty());
    EXPECT_EQ(m_lines.back(), "No Forwarding to This PC Was Found.");
    EXPECT_EQ(m_pRouter->RequestCount("DeletePortMapping"), 0);
}
} // namespace
