// A network played from a script, for the fuzz targets: system calls that never reach the
// kernel, and an event loop that delivers one ready event at a time in a fixed order and
// fires a timer only when nothing else is ready, so every run of an input is the same.
#pragma once

#include "platform/event_loop.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// What a device does on one connection once the request has arrived.
struct ScriptedExchange {
    enum class Ending { Open, Close, Reset };
    // Each chunk becomes readable in an event of its own, after the one before was read.
    std::vector<std::string> chunks;
    Ending ending = Ending::Close;
};

struct ScriptedAnswer {
    std::uint32_t nSender; // host byte order
    std::string bytes;
};

class CScriptedNetwork : public CEventLoop {
public:
    // Installs itself as the sockets' system calls and as the current event loop.
    CScriptedNetwork();
    ~CScriptedNetwork() override;
    CScriptedNetwork(const CScriptedNetwork&) = delete;
    CScriptedNetwork& operator=(const CScriptedNetwork&) = delete;

    // Answers delivered, in order, to the socket that sent the search.
    void QueueAnswer(const ScriptedAnswer& answer) { m_answers.push_back(answer); }
    // The exchange for the nth connection (from 0), asked once its request has arrived.
    std::function<ScriptedExchange(std::size_t nConnection, const std::string& request)> m_scriptFor;
    // Called on every connect, send and sendto: the harness forbids traffic after an end.
    std::function<void()> m_onTraffic;

    // Delivers events until nothing is ready and no timer is left, or nMaxEvents were
    // delivered; false in the latter case.
    bool Run(std::size_t nMaxEvents);

    struct Connection {
        std::uint32_t nAddress; // host byte order
        unsigned nPort;
        // The sender of the last answer delivered before the connection was made.
        std::uint32_t nLastAnswerSender;
        std::string strRequest;
        ScriptedExchange exchange;
        bool bAnswering = false;
    };
    const std::vector<Connection>& GetConnections() const { return m_connections; }
    std::size_t OpenSocketCount() const { return m_sockets.size(); }
    std::size_t WatchCount() const { return m_watches.size(); }
    std::size_t TimerCount() const { return m_timers.size(); }
    // Whether a timer fired while a connection whose device had closed or reset it was
    // still open: a close must end an exchange without waiting for any deadline.
    bool TimerFiredOnAnEndedExchange() const { return m_bTimerOnEndedExchange; }

    WatchId Watch(int fd, CEventSink* pSink) override;
    void SetInterest(WatchId id, bool bRead, bool bWrite) override;
    void Unwatch(WatchId id) override;
    TimerId StartTimer(int nMilliseconds, CTimerSink* pSink) override;
    void CancelTimer(TimerId id) override;

    // The system calls, routed to the network installed.
    int Socket(int nType);
    int Connect(int fd, std::uint32_t nAddress, unsigned nPort);
    long Send(int fd, const void* pBuf, std::size_t nLength);
    long Receive(int fd, void* pBuf, std::size_t nLength, int nFlags);
    long SendTo(int fd, std::size_t nLength);
    long ReceiveFrom(int fd, void* pBuf, std::size_t nLength, std::uint32_t& rSender);
    int Close(int fd);

private:
    struct Socket_ {
        bool bStream = false;
        bool bConnecting = false;
        bool bSearchSent = false;
        int nConnection = -1;
        std::size_t nChunk = 0;
        std::size_t nOffset = 0;
    };
    struct Watch_ {
        int fd;
        CEventSink* pSink;
        bool bRead;
        bool bWrite;
    };
    struct Timer_ {
        std::uint64_t nDue;
        CTimerSink* pSink;
    };

    bool Readable(const Socket_& socket) const;
    bool DeliverOne();
    void Advance(Socket_& socket);

    std::map<int, Socket_> m_sockets;
    std::map<WatchId, Watch_> m_watches;
    std::map<TimerId, Timer_> m_timers;
    std::vector<ScriptedAnswer> m_answers;
    std::size_t m_nNextAnswer = 0;
    std::uint32_t m_nLastAnswerSender = 0;
    std::vector<Connection> m_connections;
    std::uint64_t m_nNow = 0;
    std::uint64_t m_nNextId = 1;
    int m_nNextFd = 1000;
    bool m_bTimerOnEndedExchange = false;
};

// Stops the run with a message when an invariant does not hold.
#define FUZZ_CHECK(condition)                                                                                   \
    do {                                                                                                       \
        if (!(condition))                                                                                      \
            FuzzCheckFailed(#condition, __FILE__, __LINE__);                                                   \
    } while (false)
[[noreturn]] void FuzzCheckFailed(const char* pszCondition, const char* pszFile, int nLine);
