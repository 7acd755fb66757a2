// The UPnP error a router puts into a SOAP fault, and what it means in a user's words:
// the codes the IGD standards define for the WANIPConnection actions.
#pragma once

#include "platform/string.h"

struct UpnpError {
    int nCode = 0;           // 0: the fault carries no readable code
    CString strDescription;  // the router's errorDescription, entities decoded
};

class CSoapReply;

// The first errorCode and errorDescription elements of a fault (any prefix, any letter case).
UpnpError ReadUpnpError(const CSoapReply& reply);

// "Router Error N (Description): plain words." for a known code, "Router Error N
// (Description)." for another; the standard's name stands in for a missing description.
CString FormatRouterError(const UpnpError& error);
