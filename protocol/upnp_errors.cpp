#include "protocol/upnp_errors.h"

#include "protocol/soap_reply.h"
#include "protocol/text_scan.h"

#include <span>

namespace {

struct KnownError {
    int nCode;
    const char* pszName;
    const char* pszPlainWords;
};

// The meaning is the same for every service.
constexpr KnownError kAnyServiceErrors[] = {
    {401, "Invalid Action", "The router does not offer this action."},
    {501, "Action Failed", "The router could not carry out the request; try again, or restart the router."},
};

constexpr KnownError kPortMappingErrors[] = {
    {402, "Invalid Args", "The router did not accept the values sent; check the port and the address."},
    {606, "Action not authorized",
     "The router does not allow this: its UPnP settings forbid it, or the mapping belongs to another computer."},
    {713, "SpecifiedArrayIndexInvalid", "The router holds no mapping at that place in its list."},
    {714, "NoSuchEntryInArray", "The router holds no such mapping."},
    {715, "WildCardNotPermittedInSrcIP", "The router needs a mapping limited to one remote host."},
    {716, "WildCardNotPermittedInExtPort", "The router needs a definite external port."},
    {718, "ConflictInMappingEntry",
     "The port is taken by another mapping, or the router maps ports only to the computer that asks; choose another "
     "port or this computer's own address."},
    {724, "SamePortValuesRequired", "The router needs the internal and the external port to be the same."},
    {725, "OnlyPermanentLeasesSupported", "The router accepts only mappings that do not expire."},
    {726, "RemoteHostOnlySupportsWildcard", "The router cannot limit a mapping to one remote host."},
    {727, "ExternalPortOnlySupportsWildcard", "The router cannot map a definite external port."},
    {728, "NoPortMapsAvailable",
     "The router's mapping table is full; remove mappings that are no longer needed and try again."},
    {729, "ConflictWithOtherMechanisms",
     "Another of the router's features (a manual forwarding or a service of its own) already uses this port; "
     "choose another port."},
    {732, "WildCardNotPermittedInIntPort", "The router needs a definite internal port."},
};

// The IPv6 firewall's codes. Routers also answer 606 for a port below 1024.
constexpr KnownError kPinholeErrors[] = {
    {402, "Invalid Args",
     "The router did not accept the values sent; a pinhole's lease must be from 1 to 86400 seconds."},
    {606, "Action not authorized",
     "The router opens pinholes only for the IPv6 address of the computer that asks, and many only for ports from "
     "1024 up; choose this computer's own address."},
    {701, "PinholeSpaceExhausted",
     "The router's pinhole table is full; close pinholes that are no longer needed and try again."},
    {702, "FirewallDisabled", "The router's IPv6 firewall is off: it opens no pinholes, and none is needed."},
    {703, "InboundPinholeNotAllowed",
     "The router's IPv6 firewall allows no pinholes; turn them on in the router's settings."},
    {704, "NoSuchEntry", "The router holds no such pinhole; its lease may have ended."},
    {705, "ProtocolNotSupported", "The router cannot open a pinhole for this protocol."},
    {706, "InternalPortWildcardingNotAllowed", "The router needs a definite port for the pinhole."},
    {707, "ProtocolWildcardingNotAllowed", "The router needs a definite protocol for the pinhole."},
    {708, "WildCardNotPermittedInSrcIP", "The router needs a pinhole limited to one remote host."},
    {709, "NoTrafficReceived", "The router has seen no traffic through this pinhole yet."},
};

const KnownError* FindIn(std::span<const KnownError> table, int nCode)
{
    for (const KnownError& known : table) {
        if (known.nCode == nCode)
            return &known;
    }
    return nullptr;
}

const KnownError* FindKnownError(int nCode, ErrorContext context)
{
    if (const KnownError* pKnown = FindIn(kAnyServiceErrors, nCode))
        return pKnown;
    return FindIn(context == ErrorContext::Pinhole ? std::span<const KnownError>(kPinholeErrors)
                                                   : std::span<const KnownError>(kPortMappingErrors),
                  nCode);
}

// Devices pad the values of a fault with line breaks and indentation.
CString Trimmed(const CString& text)
{
    const std::string& str = text.str();
    const std::size_t nFirst = str.find_first_not_of(" \t\r\n");
    if (nFirst == std::string::npos)
        return CString();
    return CString(str.substr(nFirst, str.find_last_not_of(" \t\r\n") - nFirst + 1));
}

} // namespace

UpnpError ReadUpnpError(const CSoapReply& reply)
{
    UpnpError error;
    if (reply.FaultCode() == nullptr)
        return error;
    const CString code = Trimmed(CString(*reply.FaultCode()));
    if (code.IsEmpty() || code.str().find_first_not_of("0123456789") != std::string::npos || code.GetLength() > 9)
        return error;
    error.nCode = static_cast<int>(ReadDecimal(code, static_cast<std::size_t>(code.GetLength())));
    if (const std::string* pDescription = reply.FaultDescription())
        error.strDescription = Trimmed(CString(*pDescription));
    return error;
}

CString FormatRouterError(const UpnpError& error, ErrorContext context)
{
    const KnownError* pKnown = FindKnownError(error.nCode, context);
    CString description = error.strDescription;
    if (description.IsEmpty() && pKnown)
        description = pKnown->pszName;
    CString line;
    line.Format("Router Error %d", error.nCode);
    if (!description.IsEmpty())
        line += " (" + description + ")";
    if (pKnown)
        line += CString(": ") + pKnown->pszPlainWords;
    else
        line += ".";
    return line;
}
