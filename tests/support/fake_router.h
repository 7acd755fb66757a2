// The scripted router's HTTP device (scripted_router.h) on loopback TCP: per connection
// it reads one HTTP request, records it and answers as the test wrote down, on the tests'
// event loop.
#pragma once

#include "platform/socket.h"
#include "platform/string.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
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

    // The reply to every request for the action that has no reply of its own for its call;
    // it takes the place of the action's responder.
    void SetReply(const CString& action, const RouterReply& reply);
    // The reply to the nth request (from 0) for the action.
    void SetReply(const CString& action, int nCall, const RouterReply& reply);
    // Every request for the action that has no reply of its own for its call is answered
    // once it is whole, with the reply written from its text (headers and body); it takes
    // the place of the action's replies set before it, for every call and for each.
    using Responder = std::function<RouterReply(const std::string& request)>;
    void SetResponder(const CString& action, Responder responder);

    // From now on the router keeps which public ports its adds made and its deletes removed,
    // and answers a look-up of one it does not hold with this reply, not counted as a call:
    // the replies scripted for the look-up speak of the mappings it holds.
    void AnswerUnheldLookUps(const RouterReply& reply) { m_unheldLookUp = reply; }
    // A look-up of a mapping it holds that no reply was scripted for: the reply that names
    // the client the mapping forwards to and its description.
    using HeldLookUpReply = std::function<RouterReply(const CString& client, const CString& description)>;
    void AnswerHeldLookUps(HeldLookUpReply reply) { m_heldLookUp = std::move(reply); }
    // The router holds this mapping from the start, as one another command made.
    void HoldMapping(unsigned nExternalPort, bool bTcp, const char* pszClient = "192.168.1.20",
                     const char* pszDescription = "Program Description Here")
    {
        m_held[{nExternalPort, bTcp}] = {pszClient, pszDescription};
    }
    bool HoldsMapping(unsigned nExternalPort, bool bTcp) const { return m_held.count({nExternalPort, bTcp}) != 0; }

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
    // request: every byte of the request, whole when the router keeps its mappings.
    // pResponder: set when the action's responder writes the reply, once the request is whole.
    RouterReply ReplyFor(const CString& action, const std::string& request, const Responder*& pResponder);
    // The mapping a request names, once all of it is in.
    // reply: what the router answered it, which names the port an AddAnyPortMapping reserved.
    void NoteMappingRequest(const std::string& action, const std::string& request, const RouterReply& reply,
                            const CString& peer);
    bool KeepsMappings() const { return m_unheldLookUp.has_value(); }
    void DropFinishedConnections();

    std::unique_ptr<CListener> m_pListener;
    unsigned m_nPort = 0;
    CString m_strAddress;
    std::map<std::string, RouterReply> m_replies;
    std::map<std::pair<std::string, int>, RouterReply> m_callReplies;
    std::map<std::string, Responder> m_responders;
    std::map<std::string, int> m_callCounts;
    std::optional<RouterReply> m_unheldLookUp;
    HeldLookUpReply m_heldLookUp;
    // Each mapping held, with the client it forwards to and its description.
    std::map<std::pair<unsigned, bool>, std::pair<std::string, std::string>> m_held;
    std::vector<RecordedRequest> m_requests;
    bool m_bKeepRequests = true;
    std::vector<std::unique_ptr<CConnection>> m_connections;
};
