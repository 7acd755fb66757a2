#include "protocol/upnp_errors.h"

#include "protocol/soap_reply.h"
#include "protocol/text_scan.h"

namespace {

struct KnownError {
    int nCode;
    const char* pszName;
    const char* pszPlainWords;
};

constexpr KnownError kKnownErrors[] = {
    {401, "Invalid Action", "The router does not offer this action."},
    {402, "Invalid Args", "The router did not accept the values sent; check the port and the address."},
    {501, "Action Failed", "The router could not carry out the request; try again, or restart the router."},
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

const KnownError* FindKnownError(int nCode)
{
    for (const KnownError& known : kKnownErrors) {
        if (known.nCode == nCode)
            return &known;
    }
    return nullptr;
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

CString FormatRouterError(const UpnpError& error)
{
    const KnownError* pKnown = FindKnownError(error.nCode);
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
