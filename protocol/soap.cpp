// The port-mapping SOAP requests: a table of arguments per action for the one envelope
// writer.
#include "protocol/soap.h"

#include "protocol/soap_envelope.h"

namespace {

const char* ProtocolText(bool bTcp)
{
    return bTcp ? "TCP" : "UDP";
}

} // namespace

CString BuildDeletePortMapping(const SoapTarget& target, unsigned nPort, bool bTcp, bool bMPost)
{
    return BuildSoapRequest(target, "DeletePortMapping",
                            {
                                {"NewRemoteHost", "string", ""},
                                {"NewExternalPort", "ui2", DecimalText(nPort)},
                                {"NewProtocol", "string", ProtocolText(bTcp)},
                            },
                            bMPost);
}

CString BuildAddPortMapping(const SoapTarget& target, unsigned nPort, bool bTcp, const CString& address,
                            const CString& description, bool bMPost, unsigned nLeaseSeconds, unsigned nInternalPort)
{
    return BuildSoapRequest(target, "AddPortMapping",
                            {
                                {"NewRemoteHost", "string", ""},
                                {"NewExternalPort", "ui2", DecimalText(nPort)},
                                {"NewProtocol", "string", ProtocolText(bTcp)},
                                {"NewInternalPort", "ui2", DecimalText(nInternalPort != 0 ? nInternalPort : nPort)},
                                {"NewInternalClient", "string", address},
                                {"NewEnabled", "boolean", "1"},
                                {"NewPortMappingDescription", "string", description},
                                {"NewLeaseDuration", "ui4", DecimalText(nLeaseSeconds)},
                            },
                            bMPost);
}

CString BuildAddAnyPortMapping(const SoapTarget& target, unsigned nPort, bool bTcp, unsigned nInternalPort,
                               const CString& address, const CString& description, unsigned nLeaseSeconds,
                               bool bMPost)
{
    return BuildSoapRequest(target, "AddAnyPortMapping",
                            {
                                {"NewRemoteHost", "string", ""},
                                {"NewExternalPort", "ui2", DecimalText(nPort)},
                                {"NewProtocol", "string", ProtocolText(bTcp)},
                                {"NewInternalPort", "ui2", DecimalText(nInternalPort)},
                                {"NewInternalClient", "string", address},
                                {"NewEnabled", "boolean", "1"},
                                {"NewPortMappingDescription", "string", description},
                                {"NewLeaseDuration", "ui4", DecimalText(nLeaseSeconds)},
                            },
                            bMPost);
}

CString BuildGetSpecificEntry(const SoapTarget& target, unsigned nPort, bool bTcp, bool bMPost)
{
    return BuildSoapRequest(target, "GetSpecificPortMappingEntry",
                            {
                                {"NewRemoteHost", "string", ""},
                                {"NewExternalPort", "ui2", DecimalText(nPort)},
                                {"NewProtocol", "string", ProtocolText(bTcp)},
                            },
                            bMPost);
}

CString BuildGetGenericEntry(const SoapTarget& target, unsigned nIndex, bool bMPost)
{
    return BuildSoapRequest(target, "GetGenericPortMappingEntry", {{"NewPortMappingIndex", "ui2", DecimalText(nIndex)}},
                            bMPost);
}

CString BuildGetListOfPortMappings(const SoapTarget& target, unsigned nStartPort, unsigned nEndPort, bool bTcp,
                                   bool bManage, unsigned nNumberOfPorts, bool bMPost)
{
    return BuildSoapRequest(target, "GetListOfPortMappings",
                            {
                                {"NewStartPort", "ui2", DecimalText(nStartPort)},
                                {"NewEndPort", "ui2", DecimalText(nEndPort)},
                                {"NewProtocol", "string", ProtocolText(bTcp)},
                                {"NewManage", "boolean", bManage ? "1" : "0"},
                                {"NewNumberOfPorts", "ui2", DecimalText(nNumberOfPorts)},
                            },
                            bMPost);
}

CString BuildGetExternalAddress(const SoapTarget& target, bool bMPost)
{
    return BuildSoapRequest(target, "GetExternalIPAddress", {}, bMPost);
}

CString BuildGetStatusInfo(const SoapTarget& target, bool bMPost)
{
    return BuildSoapRequest(target, "GetStatusInfo", {}, bMPost);
}

CString XmlEscape(const CString& text)
{
    CString escaped;
    for (const char ch : text.str()) {
        switch (ch) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped += ch; break;
        }
    }
    return escaped;
}
