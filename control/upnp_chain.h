// CUpnpChain: the UPnP command's requests after the router is found, as one flow without a
// socket or a timer. Each event (the router described, a verdict on a reply with what the
// reply said, the device closing, the exchange failing, the answer deadline) goes in and
// the actions that follow come out, in the order the session performs them: send this
// step's request, log this line, note what was read, end with this outcome.
#pragma once

#include "control/command_state.h"
#include "control/port_mapping_session.h"
#include "control/reply_judgement.h"
#include "platform/string.h"
#include "protocol/mapping_entry.h"
#include "protocol/upnp_errors.h"

#include <vector>

// The request in flight. A renewal and a check have steps of their own, since the same
// request means another thing there and says no line when it goes out.
enum class ChainStep {
    Idle,             // no command, or it ended
    Describe,         // the router's description is awaited
    LookBefore,       // a map's or unmap's look at what holds the public port, before anything is deleted
    Delete,           // the mapping this map replaces, or the one an unmap or release removes
    Add,
    AddAny,           // IGD v2: the router chooses the public port
    LookUp,           // the add was accepted: the look-up reads what it granted
    LookUpAfterClose, // the device closed on the add: the look-up tells whether it was made
    HolderLookUp,     // the add drew 718: who holds the public port
    ExternalAddress,
    ListEntry,
    ListPage,         // IGD v2: one protocol's mappings from a public port on, in one reply
    ListSizeProbe,    // before the first page, on a daemon a long range overruns: is the table longer?
    RenewLookUp,      // a renewal's look-up, which finds the mapping or finds it lost
    CheckLookUp,      // a quiet check's look-up: in place, lost, or held for the former address
    RemoveReplaced,   // the check removes the former address's mapping before the add
    RenewAdd,         // a renewal asks for the lease again, or maps what was lost
    RenewLeaseLookUp, // the look-up that reads the lease the renewal granted
};

// What the request of a step is on the wire.
RequestKind RequestKindOf(ChainStep nStep);

// What the session reads of a reply for the flow: the router's error (its description made
// safe to show), the status line of a reply that is no 200 and carries no fault, and the
// values the steps report, as the device sent them.
struct ChainReply {
    UpnpError error;
    CString strStatusLine;
    PortMappingEntry entry;
    CString strReservedPort;
    CString strExternalAddress;
    // The whole-table listing's document as read: its entries, and whether it ended.
    std::vector<PortMappingEntry> listing;
    bool bListingComplete = false;
};

struct ChainAction {
    enum class Kind {
        Send,            // nStep's request, in the M-POST form when bMPost
        Log,             // strText
        Listed,          // a listing's entry, as shown
        ExternalAddress, // the router's external address, as shown (strText)
        PointToIpv6,     // this PC's public IPv6 address, when it has one, is worth a line
        RouterDescribed, // the first request is out: the router with this UDN (strText) may be remembered
        PortHolder,      // another PC (strText) holds the public port
        Removing,        // what an unmap's look-up found on the public port, which it deletes (entry, as shown)
        End,             // bSucceeded; granted holds what the map made when bGranted
    };
    Kind nKind = Kind::Log;
    ChainStep nStep = ChainStep::Idle;
    bool bMPost = false;
    CString strText;
    PortMappingEntry entry;
    bool bSucceeded = false;
    bool bGranted = false;
    GrantedMapping granted;
};

using ChainActions = std::vector<ChainAction>;

class CUpnpChain {
public:
    // The longest lease IGD v2 grants.
    static constexpr unsigned kOneWeekSeconds = 604800;
    // How many public ports above a held one an IGD v1 map tries with --any-port.
    static constexpr unsigned kMostPortTries = 16;
    // The index is a 2-byte value on the wire: a device answering every index ends here.
    static constexpr unsigned kLastListIndex = 65535;
    // How many mappings one whole-table request asks for: far more than a home router
    // holds, while a reply of that many stays well under the reply's cap.
    static constexpr unsigned kListingPageEntries = 1000;

    // The commands that find their router first: each waits for OnDescribed.
    void Map(const MappingRequest& request);
    // The request's port and protocol; its description tells this PC's own forwarding from
    // another program's, and bForce removes another PC's.
    void Unmap(const MappingRequest& request);
    void List();
    void Check();
    // The commands that go to the router that granted the mapping, at the address it is for.
    ChainActions Renew(const MappingRequest& request, const GrantedMapping& granted, const CString& chosenAddress);
    ChainActions Verify(const MappingRequest& request, const GrantedMapping& granted, const CString& chosenAddress,
                        const CString& replacedAddress);
    ChainActions Release(const MappingRequest& request, const GrantedMapping& granted, const CString& chosenAddress);
    // Nothing in flight any more, in silence.
    void Stop();

    // The description named serviceType, and its control URL is in use; the command is for
    // chosenAddress; udn is the device's, empty when it named none; server is its reply's
    // SERVER field, which names the daemon whose listing's quirks the listing heeds.
    ChainActions OnDescribed(const CString& serviceType, const CString& chosenAddress, const CString& udn,
                             const CString& server = CString());
    ChainActions OnVerdict(ReplyVerdict verdict, const ChainReply& reply);
    ChainActions OnResendAsMPost();
    // closedLine: the reply's status line, or "Device Closed Port.".
    ChainActions OnClosed(const CString& closedLine);
    // bMalformed: the reply could not be read, and the exchange closed on it; else the
    // connection failed with the request still in flight.
    ChainActions OnFailed(bool bMalformed);
    // Once the router accepted the add, a read that follows and fails or goes unanswered
    // ends the map as a success with the line that says what was not read; nothing when no
    // such read is in flight.
    ChainActions EndIfMade();

    ChainStep Step() const { return m_nStep; }
    CommandMode Mode() const { return m_nMode; }
    const MappingRequest& Request() const { return m_request; }
    const CString& ChosenAddress() const { return m_strChosenAddress; }
    unsigned ListIndex() const { return m_nListIndex; }
    // The whole-table request in flight: its protocol and the first public port it asks for.
    bool ListingTcp() const { return m_bListingTcp; }
    unsigned ListingStartPort() const { return m_nListingStart; }

private:
    void StartAtRouter(CommandMode nMode, const MappingRequest& request, const GrantedMapping& granted,
                       const CString& chosenAddress);
    // Lines of a renewal or a check are its own: the requests going out say none.
    bool Quiet() const { return m_nMode == CommandMode::Renew; }
    void Send(ChainActions& actions, ChainStep nStep, bool bMPost = false);
    void End(ChainActions& actions, bool bSucceeded);
    void EndIfMade(ChainActions& actions, bool bElseFailed);

    void OnLookedBefore(ChainActions& actions, ReplyVerdict verdict, const ChainReply& reply);
    void OnHeldByThisPc(ChainActions& actions, const ChainReply& reply);
    void OnHeldByOtherPc(ChainActions& actions, const ChainReply& reply);
    void DeleteWithoutLook(ChainActions& actions);
    // With no address of this PC known, the one the last map was for stands in.
    bool IsThisPc(const CString& client) const
    {
        return client == (m_strChosenAddress.IsEmpty() ? m_request.strAddress : m_strChosenAddress);
    }
    void NoteHolder(ChainActions& actions, const CString& client);
    void LogPortLine(ChainActions& actions, const char* pszForwarded, const CString& holder, const char* pszTail) const;
    void NoteRemoving(ChainActions& actions, const ChainReply& reply) const;
    void OnOldMappingDeleted(ChainActions& actions);
    void OnOldMappingGone(ChainActions& actions);
    void OnAddAccepted(ChainActions& actions, const ChainReply& reply);
    void OnAddFailed(ChainActions& actions, const ChainReply& reply);
    bool RetryAddWithOtherLease(ChainActions& actions, const ChainReply& reply);
    void OnHolderLookedUp(ChainActions& actions, const ChainReply& reply);
    void TryNextPublicPort(ChainActions& actions);
    void OnLookedUp(ChainActions& actions, const ChainReply& reply);
    void OnEntryListed(ChainActions& actions, const ChainReply& reply);
    void OnListEnded(ChainActions& actions, const ChainReply& reply);
    void OnPortListing(ChainActions& actions, const ChainReply& reply);
    void OnPortListingRefused(ChainActions& actions, const ChainReply& reply);
    void ListNextProtocol(ChainActions& actions);
    void WalkInstead(ChainActions& actions);
    void ReportListing(ChainActions& actions);
    void ReportEntry(ChainActions& actions, const PortMappingEntry& entry);
    void OnExternalAddress(ChainActions& actions, const ChainReply& reply);
    void OnRenewalVerdict(ChainActions& actions, ReplyVerdict verdict, const ChainReply& reply);
    void NoteGranted(const PortMappingEntry& entry);
    void LogRouterError(ChainActions& actions, const ChainReply& reply);

    CommandMode m_nMode = CommandMode::None;
    ChainStep m_nStep = ChainStep::Idle;
    MappingRequest m_request;
    GrantedMapping m_granted;
    CString m_strChosenAddress;
    CString m_strServiceType;
    // A check's: this PC's former address, whose mapping the router may still hold.
    CString m_strReplacedAddress;
    unsigned m_nListIndex = 0;
    // What the look before the delete found at the public port: Unknown when the router
    // could not tell, and the design's sequence goes on as it always did.
    enum class Held { Unknown, Nothing, Found };
    Held m_nHeldBefore = Held::Unknown;
    // The whole-table listing: the protocol and first public port asked for, and what the
    // replies so far listed, told once every page is in.
    bool m_bListingTcp = true;
    unsigned m_nListingStart = 0;
    // The router's page holds every mapping of the range up to the number asked.
    bool m_bWholePages = false;
    std::vector<PortMappingEntry> m_listing;
    // The add went out again with the lease the router's refusal asked for; once only.
    bool m_bLeaseRetried = false;
    // Public ports tried above the held one; the first of them.
    unsigned m_nPortTries = 0;
    unsigned m_nFirstTriedPort = 0;
};
