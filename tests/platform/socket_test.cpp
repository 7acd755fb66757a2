// The socket class over loopback: datagrams to one host over IPv4 and IPv6, and the
// system-call table as the seam through which every call can be made to fail. (The
// interface a search leaves from is multicast_test.cpp's, in the private network.)
#include "platform/socket.h"
#include "tests/support/command_fixture.h"
#include "tests/support/private_network.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr int kTimeoutMs = 5000;

class CDatagramSocket : public CAsyncSocket {
public:
    void OnReceive(int nErrorCode) override
    {
        EXPECT_EQ(nErrorCode, 0);
        char buffer[512];
        CSocketAddress sender;
        const int nRead = ReceiveFrom(buffer, sizeof buffer, sender);
        if (nRead < 0)
            return;
        m_received.emplace_back(buffer, static_cast<std::size_t>(nRead));
        m_senders.push_back(sender);
    }

    std::vector<std::string> m_received;
    std::vector<CSocketAddress> m_senders;
};

bool RunUntil(const std::function<bool()>& bDone)
{
    return TestLoop().RunUntil(bDone, kTimeoutMs);
}

class UnicastDatagramTest : public testing::TestWithParam<const char*> {};

TEST_P(UnicastDatagramTest, GoesToTheHostAndAnswerComesBack)
{
    REQUIRE_SAFE_NETWORK();
    const CSocketAddress host = *CSocketAddress::Parse(GetParam());
    CDatagramSocket receiver;
    CDatagramSocket sender;
    ASSERT_TRUE(receiver.Create(host, SOCK_DGRAM, FD_READ)) << WSAGetLastError();
    ASSERT_TRUE(sender.Create(CSocketAddress::Any(host.GetFamily()), SOCK_DGRAM, FD_READ)) << WSAGetLastError();
    CSocketAddress receiverAddress;
    ASSERT_TRUE(receiver.GetSockName(receiverAddress));
    EXPECT_EQ(receiverAddress.ToString(), host.ToString());
    ASSERT_NE(receiverAddress.GetPort(), 0u);

    ASSERT_EQ(sender.SendTo("question", 8, receiverAddress), 8) << WSAGetLastError();
    ASSERT_TRUE(RunUntil([&] { return !receiver.m_received.empty(); }));
    EXPECT_EQ(receiver.m_received.front(), "question");
    const CSocketAddress asker = receiver.m_senders.front();
    EXPECT_EQ(asker.ToString(), host.ToString());
    EXPECT_EQ(asker.GetPort(), sender.GetLocalPort());

    // The answer goes by the text overloads, as the engine's own calls do.
    ASSERT_EQ(receiver.SendTo("answer", 6, asker.GetPort(), asker.ToString()), 6) << WSAGetLastError();
    ASSERT_TRUE(RunUntil([&] { return !sender.m_received.empty(); }));
    EXPECT_EQ(sender.m_received.front(), "answer");
    EXPECT_EQ(sender.m_senders.front(), receiverAddress);
}

INSTANTIATE_TEST_SUITE_P(Loopback, UnicastDatagramTest, testing::Values("127.0.0.1", "::1"),
                         [](const auto& param) { return std::string(param.index == 0 ? "IPv4" : "IPv6"); });

// A copy of the system's table in which one call fails with a code of its own; closes are counted.
class SystemCallFaultTest : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { SocketTesting::SetSystemCalls(nullptr); }

    // The system's own calls, closes counted.
    void Reset()
    {
        m_calls = SocketTesting::SystemsOwnCalls();
        m_calls.pClose = [](int fd) {
            ++g_nCloses;
            return SocketTesting::SystemsOwnCalls().pClose(fd);
        };
        g_nCloses = 0;
        SocketTesting::SetSystemCalls(&m_calls);
    }

    static int g_nCloses;
    SocketTesting::SystemCalls m_calls{};
};

int SystemCallFaultTest::g_nCloses = 0;

TEST_F(SystemCallFaultTest, EveryCallReportsTheSystemsError)
{
    struct Case {
        const char* pszCall;
        std::function<void(SocketTesting::SystemCalls&)> fail;
        std::function<BOOL(CAsyncSocket&)> call;
        int nError;
    };
    const std::vector<Case> cases = {
        {"socket", [](auto& calls) { calls.pSocket = [](int, int) { return -WSAEMFILE; }; },
         [](CAsyncSocket& s) { return s.Create(0, SOCK_DGRAM, FD_READ); }, WSAEMFILE},
        {"bind", [](auto& calls) { calls.pBind = [](int, const void*, int) { return -WSAEADDRINUSE; }; },
         [](CAsyncSocket& s) { return s.Create(1900, SOCK_DGRAM, FD_READ, "127.0.0.1"); }, WSAEADDRINUSE},
        {"listen", [](auto& calls) { calls.pListen = [](int, int) { return -WSAEINVAL; }; },
         [](CAsyncSocket& s) { return s.Create(0, SOCK_STREAM) && s.Listen(); }, WSAEINVAL},
        {"accept", [](auto& calls) { calls.pAccept = [](int) { return -WSAECONNABORTED; }; },
         [](CAsyncSocket& s) {
             CAsyncSocket connection;
             return s.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "127.0.0.1") && s.Listen() && s.Accept(connection);
         },
         WSAECONNABORTED},
        {"setsockopt", [](auto& calls) { calls.pSetSockOpt = [](int, int, int, const void*, int) { return -WSAENOTSOCK; }; },
         [](CAsyncSocket& s) {
             const int nOn = 1;
             return s.Create(0, SOCK_DGRAM, FD_READ) && s.SetSockOpt(SO_REUSEADDR, &nOn, sizeof nOn);
         },
         WSAENOTSOCK},
        {"multicast interface", [](auto& calls) { calls.pSetSockOpt = [](int, int, int, const void*, int) { return -WSAEADDRNOTAVAIL; }; },
         [](CAsyncSocket& s) {
             return s.Create(0, SOCK_DGRAM, FD_READ) && s.SetMulticastInterface(*CSocketAddress::Parse("127.0.0.1"));
         },
         WSAEADDRNOTAVAIL},
    };
    for (const Case& c : cases) {
        Reset();
        c.fail(m_calls);
        {
            CAsyncSocket socket;
            WSASetLastError(0);
            EXPECT_FALSE(c.call(socket)) << c.pszCall;
            EXPECT_EQ(WSAGetLastError(), c.nError) << c.pszCall;
        }
        // Whatever the failed call left open was closed once, by the socket or its owner.
        const int nOpened = c.pszCall == std::string("socket") ? 0 : 1;
        EXPECT_EQ(g_nCloses, nOpened) << c.pszCall;
    }
}

class CConnectingSocket : public CAsyncSocket {
public:
    void OnConnect(int nErrorCode) override { m_connects.push_back(nErrorCode); }
    std::vector<int> m_connects;
};

TEST_F(SystemCallFaultTest, ConnectRefusedAtOnceIsReportedLaterAndOnce)
{
    m_calls.pConnect = [](int, const void*, int) { return -WSAENETUNREACH; };
    CConnectingSocket socket;
    ASSERT_TRUE(socket.Create(0, SOCK_STREAM));
    EXPECT_FALSE(socket.Connect("127.0.0.1", 9));
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_TRUE(socket.m_connects.empty());
    ASSERT_TRUE(RunUntil([&] { return !socket.m_connects.empty(); }));
    DrainEvents();
    EXPECT_EQ(socket.m_connects, std::vector<int>{WSAENETUNREACH});
}

TEST_F(SystemCallFaultTest, ConnectRefusedAtOnceAndClosedReportsNothing)
{
    m_calls.pConnect = [](int, const void*, int) { return -WSAENETUNREACH; };
    CConnectingSocket socket;
    ASSERT_TRUE(socket.Create(0, SOCK_STREAM));
    EXPECT_FALSE(socket.Connect("127.0.0.1", 9));
    socket.Close();
    DrainEvents();
    EXPECT_TRUE(socket.m_connects.empty());
}
} // namespace
