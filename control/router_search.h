// CRouterSearch: the SSDP search for a command's router, over IPv4 on every network or over
// IPv6 on the link of the address a pinhole is for. It repeats once, hints while nobody
// answers, and hands on the answers whose URL names their sender.
#pragma once

#include "control/command_log.h"
#include "net/search_socket.h"
#include "platform/network_interfaces.h"
#include "platform/one_shot_timer.h"
#include "platform/socket_address.h"
#include "platform/string.h"

#include <cstdint>
#include <memory>
#include <vector>

class CRouterSearchListener {
public:
    // An answer that names a service searched for, with a URL (without "http://") whose
    // host is the sender's address; bOverIpv6: it came over IPv6.
    virtual void OnRouterAnswer(const CString& url, const CString& sender, bool bOverIpv6) = 0;

protected:
    ~CRouterSearchListener() = default;
};

// The URL names the address the answer came from: any host could otherwise steer the
// command to a third host. A link-local sender carries this PC's zone, which the
// router's own URL does not, so zones are left aside.
bool UrlNamesSender(const CString& url, const CString& sender);

class CRouterSearch : private CSearchListener {
public:
    // The IPv4 search logs this many answers it did not take at most: any host may send
    // them without end.
    static constexpr int kMaxIgnoredAnswersLogged = 20;
    // An answer usually comes within a tenth of a second; by then a datagram may be lost.
    static constexpr int kRepeatMs = 1000;
    static constexpr int kHintMs = 4000;

    CRouterSearch(CCommandLog& log, CRouterSearchListener& listener) : m_log(log), m_listener(listener) {}

    // Searches where the system routes the group and on each other multicast network;
    // false, its line logged, when it could not go out. openingLine, when given, opens the
    // log in place of the search's own line, and the first search then also goes to each
    // default gateway: the command asks a router known from before, and a router that came
    // since answers a search sent to it without the wait a multicast one gets. With
    // bLineSaid the caller has opened the log with that line itself.
    bool Start(const SearchNetworks& networks, const CString& openingLine = CString(), bool bLineSaid = false);
    // Searches from localAddress (empty: the system's choice) on interface nInterface
    // (0: the system's), with the IPv4 search beside it when bWithIpv4; false, its line
    // logged, when it could not go out.
    bool StartV6(const CString& localAddress, unsigned nInterface, bool bWithIpv4);
    // The address the command is for when it is not this PC's (empty otherwise): the
    // cause a failed IPv6 search names.
    void SetForeignAddress(const CString& address) { m_strForeignAddress = address; }
    // A router leads: nothing more goes out and no hint comes, but the sockets still hear
    // answers until End.
    void StopAsking();
    void End();

private:
    void OnSearchAnswer(const char* pAnswer, std::size_t nLength, const CString& sender) override;

    // Failures to send go unlogged once the first search went out: the hint still comes.
    void SearchOnNetwork(std::uint32_t nAddress, const CString& request);
    void SendV4(const char* pszServiceType);
    void SendToGateways(const CString& request);
    bool SendV6(const char* pszServiceType);
    void SendV6ToGateways(const char* pszServiceType);
    void SendBesideV6();
    void StartTimers();
    void Repeat();
    void OnUnanswered();
    void Ignore(const char* pszReason);

    CCommandLog& m_log;
    CString m_strForeignAddress;
    CRouterSearchListener& m_listener;
    bool m_bIpv6 = false;
    // The IPv4 search's default socket, which also sends to the gateways; beside the IPv6
    // search, the one that sends the IPv4 search.
    CSearchSocket m_socketV4{*this};
    // One more socket for each other network the IPv4 search goes out on.
    std::vector<std::unique_ptr<CSearchSocket>> m_networkSockets;
    std::vector<std::uint32_t> m_gateways;
    CSearchSocket m_socketV6{*this};
    // Where the IPv6 search goes by unicast when the group is out of reach.
    std::vector<CSocketAddress> m_gatewaysV6;
    COneShotTimer m_repeatTimer{[this] { Repeat(); }};
    COneShotTimer m_hintTimer{[this] { OnUnanswered(); }};
    // The IPv4 search tells the user of each answer it did not take until a router leads;
    // the IPv6 one, a pinhole's, keeps its log to the router it finds.
    bool m_bTellIgnored = false;
    int m_nIgnoredAnswers = 0;
};
