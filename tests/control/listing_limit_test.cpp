// A gateway that answers every listing index would keep the listing going for ever;
// the index is a 2-byte value on the wire, so the listing ends after index 65535.
// This runs 65536 real exchanges (a few seconds), without a log pane, whose text would
// grow with every report.
#include "tests/support/command_fixture.h"
#include "tests/support/router_replies.h"

namespace {
using ListingLimitTest = CCommandTest;

TEST_F(ListingLimitTest, EndlessListingEndsAfterTheLastTwoByteIndex)
{
    RouterReply entry = Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetGenericPortMappingEntry",
                                                                          EntryArguments(EntryValues{}))));
    // The router closes first, as real ones do: left to the client, 65536 closed connections
    // would wait out TIME_WAIT on its ephemeral ports and run out of them.
    entry.bClose = true;
    m_pRouter->SetReply("GetGenericPortMappingEntry", entry);
    m_controlPoint.SetLogWindow(nullptr);
    // Half a million lines and 65536 requests kept would only fill the heap: counted is enough.
    m_bKeepLines = false;
    m_pRouter->KeepRequests(false);
    m_controlPoint.ListMappings();
    // Generous: under the sanitizers, and under Wine where every socket call goes through
    // the wineserver, the exchanges take many times longer.
    ASSERT_TRUE(TestLoop().RunUntil([&] { return m_nEnded > 0; }, 600000));
    EXPECT_TRUE(m_bSucceeded);
    EXPECT_EQ(m_controlPoint.GetCommandState().nListIndex, 65535u);
    EXPECT_EQ(m_pRouter->RequestCount("GetGenericPortMappingEntry"), 65536);
}
} // namespace
