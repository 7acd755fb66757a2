// What a reply on the device connection means, judged from what its readers have found
// so far: the decision table of the reply handling, apart from any socket.
#pragma once

#include "control/command_state.h"

class CDeviceDescription;
class CDeviceReply;

enum class ReplyVerdict {
    Wait,               // what is looked for has not arrived yet
    ResendAsMPost,      // 405 to the POST form
    RefusedMPost,       // 405 to the M-POST form as well
    ServiceFound,       // the description names a port-mapping service with a control URL
    NoMappingService,   // the description is complete and names none
    NoOldMapping,       // the delete drew a SOAP fault saying there is no such mapping (714, or no code)
    DeleteRefused,      // the delete drew a SOAP fault with another code
    OldMappingDeleted,  // the delete succeeded
    MappingAdded,       // status 200 to the add
    MappingFailed,      // any other status to the add, once its reason has had the chance to arrive
    LookUpFailed,       // the look-up drew a SOAP fault
    EntryReported,      // a look-up or listing entry is complete
    ListEnded,          // the listing drew a SOAP fault
    PortListingGiven,   // the whole-table listing's reply is whole and carries its document
    PortListingRefused, // a fault, a refusal or a whole reply without the document
    ExternalAddressGiven,    // the reply names the router's external address
    ExternalAddressNotGiven, // a fault, a refusal or a whole reply without the address
    StatusInfoGiven,         // the reply names the router's connection status
    StatusInfoNotGiven,      // a fault, a refusal or a whole reply without the status
    FirewallAnswered,   // the firewall's step succeeded, with its values when it has any
    FirewallRefused,    // the firewall's step drew a fault, or a whole reply that is no answer
};

// All that a verdict on a SOAP reply depends on. Each fact, once true, stays true
// whatever more arrives, so a verdict once given cannot change.
struct ReplyFacts {
    bool bStatusLineRead = false;  // 12 bytes have arrived and begin with "HTTP" (any case)
    int nStatus = 0;               // 0 for a status line that is not "HTTP/1.x NNN"
    bool bEnvelopeClosed = false;
    bool bWhole = false;           // the envelope is closed or the body's framing says it is all there
    bool bClosedWithoutLength = false; // the device closed a reply whose header block gives no length
    bool bFault = false;           // an errorCode element has begun, and the reply is whole
    bool bNoSuchEntryFault = false; // that fault's code is 714 or none
    bool bValues = false;          // the values the step reports are there
};

// The facts the readers give for the request in flight; bReplyEnded once the device
// closed the connection, so that nothing more can follow.
ReplyFacts ReadReplyFacts(CDeviceReply& reply, RequestKind nKind, bool bReplyEnded);

// The table: the first row that fits the step, its form and the facts gives the verdict.
ReplyVerdict JudgeFacts(const ReplyFacts& facts, RequestKind nKind, bool bMPostInFlight);

// The verdict on the reply so far to the request in flight (its kind and form).
ReplyVerdict JudgeReply(CDeviceReply& reply, RequestKind nKind, bool bMPostInFlight, bool bReplyEnded = false);

// The verdict on a description; bDeviceClosed: the device has closed the connection
// after sending it, so it is complete whether or not its root element ended.
ReplyVerdict JudgeDescription(const CDeviceDescription& description, bool bDeviceClosed);
