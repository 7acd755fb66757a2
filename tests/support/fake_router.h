// The scripted router's HTTP device (scripted_router.h) on loopback TCP: per connection
// it reads one HTTP request, records it and answers as the test wrote down, on the tests'
// event loop.
#pragma once

#include "platform/socket.h"
#include "platform/string.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What the router does with one request.
struct RouterReply {
    // Each chunk is written a short pause after the one before, once the client has had
    // its turn to read that one, so the client receives every chunk separately.
    std::vector<CString> chunks;
    bool bClose = false;           // close the connection after the last chunk (or at once)
    bool bAnswerAtHeaders = false; // answer once the header block is in, without the body
    bool bReset = false;           // abort the connection instead of answering
};

struct RecordedRequest {
    CString strAction; // "GET", or the SOAP action named by SOAPAction or 01-SOAPACTION
    CString strText;   // every byte received on the connection
    CString strPeer;   // the address the connection came from, without its port
};

class CFakeRouter {
public:
    // Listens on a loopback address of its own choosing.
    explicit CFakeRouter(const char* pszAddress = "127.0.0.1");
    ~CFakeRouter();
    CFakeRouter(const CFakeRouter&) = delete;
    CFakeRouter& operator=(const CFakeRouter&) = delete;

    unsigned GetPort() const { return m_nPort; }
    // What follows "http://" in a discovery answer: <address>:<port>/rootDesc.xml.
    CString GetDeviceUrl() const;

    // The reply to every request for the action that has no reply of its own for its call.
    void SetReply(const CString& action, const RouterReply& reply);
    // The reply to the nth request (from 0) for the action.
    void SetReply(const CString& action, int nCall, const RouterReply& reply);

    // Later connection attempts are refused: the port stays, nothing listens on it.
    void StopListening();

    const std::vector<RecordedRequest>& GetRequests() const { return m_requests; }
    std::vector<CString> GetRequests(const CString& action) const;
    // Requests for the action whose headers have arrived, kept or not.
    int RequestCount(const CString& action) const;
    // Off: requests are counted, not kept. For runs of many thousands of exchanges, whose
    // kept texts would crowd the heap (Wine's allocator slows down as its heap fills).
    void KeepRequests(bool bKeep) { m_bKeepRequests = bKeep; }

private:
    class CListener;
    class CConnection;

    void AcceptConnections();
    RouterReply ReplyFor(const CString& action);
    void DropFinishedConnections();

    std::unique_ptr<CListener> m_pListener;
    unsigned m_nPort = 0;
    CString m_strAddress;
    std::map<std::string, RouterReply> m_replies;
    std::map<std::pair<std::string, int>, RouterReply> m_callReplies;
    std::map<std::string, int> m_callCounts;
    std::vector<RecordedRequest> m_requests;
    bool m_bKeepRequests = true;
    std::vector<std::unique_ptr<CConnection>> m_connections;
};
