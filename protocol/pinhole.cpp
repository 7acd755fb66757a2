// The firewall actions' arguments in the order and with the types the service describes.
#include "protocol/pinhole.h"

#include "protocol/soap_envelope.h"

namespace {

// The IANA protocol numbers, not the names the port-mapping actions take.
const char* ProtocolNumber(bool bTcp)
{
    return bTcp ? "6" : "17";
}

} // namespace

CString BuildGetFirewallStatus(const SoapTarget& target, bool bMPost)
{
    return BuildSoapRequest(target, "GetFirewallStatus", {}, bMPost);
}

CString BuildAddPinhole(const SoapTarget& target, const CString& internalClient, unsigned nInternalPort, bool bTcp,
                        unsigned nLeaseSeconds, bool bMPost)
{
    // An empty remote host and port 0 stand for any.
    return BuildSoapRequest(target, "AddPinhole",
                            {
                                {"RemoteHost", "string", ""},
                                {"RemotePort", "ui2", "0"},
                                {"InternalClient", "string", internalClient},
                                {"InternalPort", "ui2", DecimalText(nInternalPort)},
                                {"Protocol", "ui2", ProtocolNumber(bTcp)},
                                {"LeaseTime", "ui4", DecimalText(nLeaseSeconds)},
                            },
                            bMPost);
}

CString BuildUpdatePinhole(const SoapTarget& target, const CString& uniqueId, unsigned nLeaseSeconds, bool bMPost)
{
    return BuildSoapRequest(target, "UpdatePinhole",
                            {
                                {"UniqueID", "ui2", uniqueId},
                                {"NewLeaseTime", "ui4", DecimalText(nLeaseSeconds)},
                            },
                            bMPost);
}

CString BuildDeletePinhole(const SoapTarget& target, const CString& uniqueId, bool bMPost)
{
    return BuildSoapRequest(target, "DeletePinhole", {{"UniqueID", "ui2", uniqueId}}, bMPost);
}
