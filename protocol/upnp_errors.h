// The UPnP error a router puts into a SOAP fault, and what it means in a user's words:
// the codes the IGD standards define for the port-mapping actions and for the IPv6
// firewall's pinholes.
#pragma once

#include "platform/string.h"

struct UpnpError {
    int nCode = 0;           // 0: the fault carries no readable code
    CString strDescription;  // the router's errorDescription, entities decoded
};

class CSoapReply;

// The first errorCode and errorDescription elements of a fault (any prefix, any letter case).
UpnpError ReadUpnpError(const CSoapReply& reply);

// Which actions the fault answers: some codes mean another thing for a pinhole.
enum class ErrorContext { PortMapping, Pinhole };

// "Router Error N (Description): plain words." for a code known in the context, "Router
// Error N (Description)." for another; the standard's name stands in for a missing
// description.
CString FormatRouterError(const UpnpError& error, ErrorContext context = ErrorContext::PortMapping);
