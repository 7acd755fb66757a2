// The engine tests' network without a namespace: the system's interfaces are never read
// (NetworkTesting::SetLoopbackOnly), and every group and port the engine sends to is one
// of this process's own fixtures on loopback, its port chosen by the system. The search's
// group is played by CSearchGroup, which hands each search it hears to every responder, as
// multicast on loopback would.
#pragma once

#include "platform/string.h"

#include <vector>

class CSsdpResponder;

// Points the engine at loopback and makes the search's group; once, before any test.
// False when a fixture's port could not be had.
bool UseLoopbackNetwork();
bool UsesLoopbackNetwork();

class CSearchGroup {
public:
    // nullptr unless UseLoopbackNetwork ran.
    static CSearchGroup* Get();

    void Join(CSsdpResponder* pResponder);
    void Leave(CSsdpResponder* pResponder);
    // Hands a datagram heard on the group's port to each responder that joined.
    void OnSearch(const CString& search, const CString& searcher, unsigned nSearcherPort);

private:
    std::vector<CSsdpResponder*> m_responders;
};

// Where a test sends what routers multicast: a NOTIFY, and a PCP or NAT-PMP announcement.
struct GroupEndpoint {
    CString strAddress;
    unsigned nPort = 0;
};
GroupEndpoint NotifyGroup();
GroupEndpoint AnnounceGroup();

// The networks the engine searches: this host's 127.0.0.1 on 127.0.0.0/8, interface 1,
// with pszGateway as its default gateway.
void SetLoopbackLan(const char* pszGateway = "127.0.0.1", bool bMulticast = false);
