// A gateway's SSDP side for tests: it hears the M-SEARCH on 239.255.255.250:1900 inside the
// private network, or through the loopback network's search group (loopback_network.h),
// and answers the searcher by unicast from its own loopback address.
#pragma once

#include "platform/socket.h"
#include "platform/string.h"

#include <memory>
#include <vector>

class CSsdpResponder {
public:
    // A gateway whose answers come from pszAddress (a loopback address); a unicast-only
    // one hears only searches sent to that address, not the multicast group (::1 too).
    explicit CSsdpResponder(const char* pszAddress = "127.0.0.1", bool bUnicastOnly = false);
    ~CSsdpResponder();
    CSsdpResponder(const CSsdpResponder&) = delete;
    CSsdpResponder& operator=(const CSsdpResponder&) = delete;

    // Sent, in this order, to every search heard.
    void AddAnswer(const CString& datagram);
    void ClearAnswers() { m_answers.clear(); }
    // Answers only searches holding the text, as a router answers only for what it offers.
    void AnswerOnlySearchesFor(const CString& text) { m_strAnsweredSearch = text; }
    // An answer that comes late, sent to the searcher that was heard last.
    void SendToLastSearcher(const CString& datagram);

    const std::vector<CString>& GetSearches() const { return m_searches; }
    // The address each search came from, in the order heard.
    const std::vector<CString>& GetSearchers() const { return m_searchers; }
    unsigned GetLastSearcherPort() const { return m_nSearcherPort; }

    // A search heard, by its own socket or the loopback network's group.
    void OnSearch(const CString& search, const CString& searcher, unsigned nSearcherPort);

private:
    class CSocket_;

    void OnReceive();

    std::unique_ptr<CSocket_> m_pSocket;
    // Where answers leave from, when that is not the listening socket.
    std::unique_ptr<CAsyncSocket> m_pAnswerSocket;
    CString m_strAddress;
    std::vector<CString> m_answers;
    CString m_strAnsweredSearch;
    std::vector<CString> m_searches;
    std::vector<CString> m_searchers;
    unsigned m_nSearcherPort = 0;
    bool m_bInGroup = false;
};

// An answer as gateways send it, naming the service (WANIPConnection:1 unless told),
// with the location http://<url>.
CString SsdpAnswer(const CString& url, const char* pszServiceType = "urn:schemas-upnp-org:service:WANIPConnection:1");
