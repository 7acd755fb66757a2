// The device connection over real loopback sockets: partial sends, chunked replies,
// replacement inside its own handler, pending sends cleared, and the reply size cap.
#include "control/reply_judgement.h"
#include "net/device_socket.h"
#include "protocol/mapping_entry.h"
#include "protocol/soap.h"
#include "tests/support/command_fixture.h"
#include "tests/support/fake_router.h"
#include "tests/support/router_replies.h"
#include "tests/support/send_chunking.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
const char kLookUp[] = "GetSpecificPortMappingEntry";

// Records what the platform hands over and which events reach the connection. Its
// listener does not close it: tests stop the gateway's reply where the decision falls.
class CRecordingDeviceSocket : public CDeviceSocket {
public:
    int Send(const void* pBuf, int nBufLen, int nFlags) override
    {
        const int nSent = CDeviceSocket::Send(pBuf, nBufLen, nFlags);
        if (nSent > 0)
            m_sends.emplace_back(static_cast<const char*>(pBuf), static_cast<std::size_t>(nSent));
        return nSent;
    }
    int Receive(void* pBuf, int nBufLen, int nFlags) override
    {
        const int nRead = CDeviceSocket::Receive(pBuf, nBufLen, nFlags);
        if (nRead > 0)
            m_reads.emplace_back(static_cast<const char*>(pBuf), static_cast<std::size_t>(nRead));
        return nRead;
    }

    std::vector<std::string> m_sends;
    std::vector<std::string> m_reads;
    int m_nReceiveEvents = 0;
    int m_nCloseEvents = 0;
    // Runs inside the receive handler, after the reply handling.
    std::function<void()> m_afterReceive;

protected:
    void OnReceive(int nErrorCode) override
    {
        ++m_nReceiveEvents;
        CDeviceSocket::OnReceive(nErrorCode);
        if (m_afterReceive)
            m_afterReceive();
    }
    void OnClose(int nErrorCode) override
    {
        ++m_nCloseEvents;
        CDeviceSocket::OnClose(nErrorCode);
    }
};

// Acts on a look-up reply as the control point would: reports the entry once it is
// whole, and logs why an exchange ended otherwise.
class CLookUpListener : public CDeviceListener {
public:
    void OnDeviceReply(CDeviceReply& reply) override
    {
        if (m_nEnded == 0 && JudgeReply(reply, GetSpecificRequest, false) == ReplyVerdict::EntryReported) {
            m_strLog += FormatSpecificReport(ReadPortMappingEntry(reply.Soap())) + "\r\n";
            ++m_nEnded;
            if (m_onReport)
                m_onReport();
        }
    }
    void OnDeviceClosed() override
    {
        m_strLog += "Device Closed Port.\r\n";
        ++m_nEnded;
    }
    void OnDeviceFailed(DeviceFailure nFailure) override
    {
        if (nFailure == DeviceFailure::ReplyTooLarge)
            m_strLog += "Device Reply Too Large, Connection Closed.\r\n";
        ++m_nEnded;
    }

    CString m_strLog;
    // Runs once the entry is reported, as the control point moves on from a verdict.
    std::function<void()> m_onReport;
    int m_nEnded = 0;
};

class DeviceSocketTest : public testing::Test {
protected:
    void SetUp() override { m_socket.m_pOwner = &m_listener; }
    void TearDown() override { SendChunking::Limit(0); }

    CString LookUpRequest(unsigned nPort = 8499) const
    {
        return BuildGetSpecificEntry(SoapTarget{"/ctl/IPConn", "127.0.0.1", m_router.GetPort()}, nPort, true, false);
    }
    void SendLookUp(const CString& request)
    {
        m_socket.SendRequest("127.0.0.1", m_router.GetPort(), request);
    }
    bool RunUntil(const std::function<bool()>& bDone) { return TestLoop().RunUntil(bDone, 5000); }
    bool RunToEnd()
    {
        const bool bEnded = RunUntil([&] { return m_listener.m_nEnded > 0; });
        DrainEvents();
        return bEnded;
    }
    const CString& LogText() const { return m_listener.m_strLog; }

    CFakeRouter m_router;
    CLookUpListener m_listener;
    CRecordingDeviceSocket m_socket;
};

CString LookUpReply(const EntryValues& values = {})
{
    return HttpReply("HTTP/1.1 200 OK", SoapResponseXml(kLookUp, EntryArguments(values)));
}

TEST_F(DeviceSocketTest, PartialSendsAreCompletedInOrderWithoutGapsOrRepeats)
{
    SendChunking::Limit(7);
    m_router.SetReply(kLookUp, Reply(LookUpReply()));
    const CString request = LookUpRequest();

    SendLookUp(request);
    ASSERT_TRUE(RunToEnd());

    ASSERT_EQ(m_router.GetRequests().size(), 1u);
    EXPECT_EQ(m_router.GetRequests()[0].strText, request);
    std::string sent;
    for (const std::string& piece : m_socket.m_sends) {
        EXPECT_LE(piece.size(), 7u);
        sent += piece;
    }
    EXPECT_EQ(sent, request.str());
    EXPECT_EQ(LogText(), CString(kDefaultLookupReport));
}

TEST_F(DeviceSocketTest, EachChunkIsHandedOnWithTheWholeReplySoFar)
{
    const CString reply = LookUpReply();
    // Cut inside the client value and inside the description: only the whole text holds both.
    const std::vector<CString> chunks =
        CutAt(reply, {static_cast<int>(reply.str().find("168.1.20")), static_cast<int>(reply.str().find("Here<"))});
    m_router.SetReply(kLookUp, ChunkedReply(chunks));

    SendLookUp(LookUpRequest());
    ASSERT_TRUE(RunToEnd());

    ASSERT_EQ(m_socket.m_reads.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(m_socket.m_reads[i], chunks[i].str());
    EXPECT_EQ(m_socket.m_nReceiveEvents, 3);
    EXPECT_EQ(LogText(), CString(kDefaultLookupReport));
}

TEST_F(DeviceSocketTest, TextEndsAtTheFirstZeroByteHoweverTheReplyIsCut)
{
    const CString reply = LookUpReply();
    const std::size_t nDescription = reply.str().find("Program Description Here");
    const CString withZero = reply.Left(static_cast<int>(nDescription)) + CString("Game\0XYZ", 8);
    const CString rest = reply.Mid(static_cast<int>(nDescription + 24));
    RouterReply cutBehindTheZero = ChunkedReply({withZero, rest});
    cutBehindTheZero.bClose = true;
    m_router.SetReply(kLookUp, cutBehindTheZero);

    SendLookUp(LookUpRequest());
    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(LogText(), CString("Device Closed Port.\r\n"));
}

TEST_F(DeviceSocketTest, ZeroBytesCountTowardsTheCap)
{
    const std::string text = LookUpReply().str().substr(0, 200) + std::string(CDeviceSocket::kMaxReplyBytes - 1000, ' ');
    RouterReply flood = Reply(CString(text + std::string(64 * 1024, '\0')));
    m_router.SetReply(kLookUp, flood);

    SendLookUp(LookUpRequest());
    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(LogText(), CString("Device Reply Too Large, Connection Closed.\r\n"));
}

TEST_F(DeviceSocketTest, ReplacedConnectionDeliversNothingMore)
{
    EntryValues stale;
    stale.pszDescription = "Stale";
    const CString staleReply = LookUpReply(stale);
    const int nCut = static_cast<int>(staleReply.str().find("<NewInternalClient>"));
    RouterReply first = ChunkedReply(CutAt(staleReply, {nCut}));
    first.bClose = true;
    m_router.SetReply(kLookUp, 0, first);
    m_router.SetReply(kLookUp, 1, Reply(LookUpReply()));
    // Replaced from inside the receive handler, while the old reply is still coming in.
    m_socket.m_afterReceive = [&] {
        if (m_socket.m_nReceiveEvents == 1)
            SendLookUp(LookUpRequest(8500));
    };

    SendLookUp(LookUpRequest());
    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(m_router.GetRequests().size(), 2u);
    EXPECT_EQ(LogText(), CString(kDefaultLookupReport));
    EXPECT_EQ(m_socket.m_nCloseEvents, 0);
    EXPECT_EQ(m_socket.m_nReceiveEvents, 2);
}

// The session sends the next request from inside its handler while it still reads the
// reply it was handed (the description's UDN, read after the delete has gone out). A
// connection made within the call sends at once, and that must not empty the reply.
TEST_F(DeviceSocketTest, TheNextRequestSentFromTheHandlerLeavesTheReplyInHandAsItWas)
{
    EntryValues first;
    first.pszDescription = "First";
    m_router.SetReply(kLookUp, 0, Reply(LookUpReply(first)));
    m_router.SetReply(kLookUp, 1, Reply(LookUpReply()));
    CString readAfterSending;
    int nReports = 0;
    m_listener.m_onReport = [&] {
        if (++nReports != 1)
            return;
        CDeviceReply& inHand = m_socket.Reply();
        SendLookUp(LookUpRequest(8500));
        readAfterSending = ReadPortMappingEntry(inHand.Soap()).strDescription;
        // The listener reports the next reply too.
        m_listener.m_nEnded = 0;
    };

    SendLookUp(LookUpRequest());
    ASSERT_TRUE(RunUntil([&] { return nReports == 2; }));
    DrainEvents();

    EXPECT_EQ(readAfterSending, CString("First"));
    // The second reply was read from empty, whole.
    EXPECT_EQ(m_router.GetRequests(kLookUp).size(), 2u);
    const std::string log = LogText().str();
    EXPECT_NE(log.find("Description: First\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - std::string(kDefaultLookupReport).size()), kDefaultLookupReport) << log;
}

TEST_F(DeviceSocketTest, SendCutShortByAReplacementLeavesTheNextRequestWhole)
{
    SendChunking::Limit(16);
    m_router.SetReply(kLookUp, Reply(LookUpReply()));
    SendLookUp(LookUpRequest());
    ASSERT_TRUE(RunUntil([&] { return m_socket.m_sends.size() >= 2; }));

    const CString next = LookUpRequest(8500);
    SendLookUp(next);
    ASSERT_TRUE(RunToEnd());

    ASSERT_EQ(m_router.GetRequests(kLookUp).size(), 1u);
    EXPECT_EQ(m_router.GetRequests(kLookUp)[0], next);
}

TEST_F(DeviceSocketTest, SendCutShortByAResetLeavesTheNextRequestWhole)
{
    SendChunking::Limit(16);
    RouterReply reset;
    reset.bAnswerAtHeaders = true;
    reset.bReset = true;
    m_router.SetReply(kLookUp, 0, reset);
    m_router.SetReply(kLookUp, 1, Reply(LookUpReply()));
    SendLookUp(LookUpRequest());
    ASSERT_TRUE(RunToEnd());

    m_listener.m_nEnded = 0;
    const CString next = LookUpRequest(8500);
    SendLookUp(next);
    ASSERT_TRUE(RunToEnd());

    ASSERT_EQ(m_router.GetRequests(kLookUp).size(), 2u);
    EXPECT_EQ(m_router.GetRequests(kLookUp)[1], next);
    EXPECT_NE(LogText().str().find(kDefaultLookupReport), std::string::npos);
}

// A look-up reply of exactly nLength bytes: white space in front of the envelope, counted
// in its Content-Length.
CString LookUpReplyOfLength(int nLength)
{
    const CString body = SoapResponseXml(kLookUp, EntryArguments({}));
    int nPadding = nLength - HttpReply("HTTP/1.1 200 OK", body).GetLength();
    for (;;) {
        const CString reply =
            HttpReply("HTTP/1.1 200 OK", CString(std::string(static_cast<std::size_t>(nPadding), ' ')) + body);
        if (reply.GetLength() == nLength)
            return reply;
        nPadding += nLength - reply.GetLength();
    }
}

TEST_F(DeviceSocketTest, ReplyOfTheMostBytesAllowedIsHandled)
{
    m_router.SetReply(kLookUp, Reply(LookUpReplyOfLength(CDeviceSocket::kMaxReplyBytes)));

    SendLookUp(LookUpRequest());
    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(LogText(), CString(kDefaultLookupReport));
}

TEST_F(DeviceSocketTest, ReplyPastTheCapClosesTheConnectionWithOneLine)
{
    // The envelope's closing tag lies past the cap, so the entry never completes in time.
    RouterReply tooLarge = Reply(LookUpReplyOfLength(CDeviceSocket::kMaxReplyBytes + 16));
    tooLarge.bClose = true;
    m_router.SetReply(kLookUp, tooLarge);

    SendLookUp(LookUpRequest());
    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(LogText(), CString("Device Reply Too Large, Connection Closed.\r\n"));
    EXPECT_EQ(m_socket.m_nCloseEvents, 0);
}

TEST_F(DeviceSocketTest, ReplyWholeWithinTheCapIsActedUponThoughMoreFollowsInTheSameChunk)
{
    m_router.SetReply(kLookUp,
                      Reply(LookUpReplyOfLength(CDeviceSocket::kMaxReplyBytes) + CString(std::string(8192, 'x'))));
    m_listener.m_onReport = [&] { m_socket.Close(); };

    SendLookUp(LookUpRequest());
    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(LogText(), CString(kDefaultLookupReport));
}

TEST_F(DeviceSocketTest, ZeroBytesAloneCountTowardsTheCap)
{
    // The reply's text ends at its first zero byte, but every byte is received all the same.
    RouterReply zeros = Reply(CString("HTTP/1.1 200 OK\r\n\r\n") +
                              CString(std::string(CDeviceSocket::kMaxReplyBytes + 16, '\0')));
    zeros.bClose = true;
    m_router.SetReply(kLookUp, zeros);

    SendLookUp(LookUpRequest());
    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(LogText(), CString("Device Reply Too Large, Connection Closed.\r\n"));
}
} // namespace
