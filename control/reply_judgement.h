// What a reply on the device connection means, judged from the text received so far:
// the decision table of the reply handling, apart from any socket.
#pragma once

#include "control/command_state.h"
#include "platform/string.h"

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
    ExternalAddressGiven,    // the reply names the router's external address
    ExternalAddressNotGiven, // a fault, a refusal or a whole reply without the address
};

// The verdict on the reply so far to the request in flight (its kind and form).
ReplyVerdict JudgeReply(const char* pszReply, RequestKind nKind, bool bMPostInFlight);

// The verdict on a description; bDeviceClosed: the device has closed the connection
// after sending it, so it is complete whether or not its end tag came.
ReplyVerdict JudgeDescription(const char* pszDescription, bool bDeviceClosed);
