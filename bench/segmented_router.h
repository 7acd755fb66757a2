// A router for the reading bench, on loopback in the bench's network namespace: it
// answers the search with its own URL and writes every reply in segments of a given
// size, each only once the client has read the one before, so that the client takes
// every segment in a read of its own, however busy the machine is.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <thread>

class CHttpRequestReader;

// The whole reply to the nth request (from 0) for the action ("GET" or the SOAP action).
using SegmentedReplies = std::function<std::string(const std::string& action, int nCall)>;

class CSegmentedRouter {
public:
    CSegmentedRouter(SegmentedReplies replies, std::size_t nSegmentBytes);
    ~CSegmentedRouter();
    CSegmentedRouter(const CSegmentedRouter&) = delete;
    CSegmentedRouter& operator=(const CSegmentedRouter&) = delete;

    // What follows "http://" in its answer to the search.
    std::string GetDeviceUrl() const;

    // Ends its thread; what follows may be read only after this.
    void Stop();
    std::size_t SegmentsWritten() const { return m_nSegments; }
    // Empty, or what went wrong on the router's side.
    const std::string& Failure() const { return m_strFailure; }

private:
    void Serve();
    void AnswerSearch();
    void Answer(int fd);
    bool ReadRequest(int fd, CHttpRequestReader& request);
    void WaitUntilRead(unsigned nClientPort);

    SegmentedReplies m_replies;
    std::size_t m_nSegmentBytes;
    int m_fdListen = -1;
    int m_fdSsdp = -1;
    int m_fdDiag = -1;
    unsigned m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::map<std::string, int> m_callCounts;
    std::size_t m_nSegments = 0;
    std::string m_strFailure;
    std::thread m_thread;
};
