// The four port-mapping SOAP requests, byte for byte, in their POST and M-POST
// (HTTP Extension Framework) forms.
#pragma once

#include "platform/string.h"
#include "protocol/upnp_names.h"

// Where a request goes: the control URL from the description, the device's host and
// port, and the service the description offers.
struct SoapTarget {
    CString strControlUrl;
    CString strHost;
    unsigned nPort = 0;
    CString strServiceType = kServiceType;
};

CString BuildDeletePortMapping(const SoapTarget& target, unsigned nPort, bool bTcp, bool bMPost);
// nPort is the public port; nLeaseSeconds 0 asks for a mapping without end; nInternalPort 0
// forwards to the public port's own number.
CString BuildAddPortMapping(const SoapTarget& target, unsigned nPort, bool bTcp, const CString& address,
                            const CString& description, bool bMPost, unsigned nLeaseSeconds = 0,
                            unsigned nInternalPort = 0);
// IGD v2's AddAnyPortMapping: nPort is the public port wished for; the router may grant
// another and names it in NewReservedPort.
CString BuildAddAnyPortMapping(const SoapTarget& target, unsigned nPort, bool bTcp, unsigned nInternalPort,
                               const CString& address, const CString& description, unsigned nLeaseSeconds,
                               bool bMPost);
CString BuildGetSpecificEntry(const SoapTarget& target, unsigned nPort, bool bTcp, bool bMPost);
CString BuildGetGenericEntry(const SoapTarget& target, unsigned nIndex, bool bMPost);
// IGD v2's GetListOfPortMappings: the mappings of one protocol whose public ports lie from
// nStartPort to nEndPort, at most nNumberOfPorts of them; bManage asks for every PC's, not
// only this one's.
CString BuildGetListOfPortMappings(const SoapTarget& target, unsigned nStartPort, unsigned nEndPort, bool bTcp,
                                   bool bManage, unsigned nNumberOfPorts, bool bMPost);
// GetExternalIPAddress: the address the router itself has on the internet side.
CString BuildGetExternalAddress(const SoapTarget& target, bool bMPost);
// GetStatusInfo: whether the router's own internet connection is up (NewConnectionStatus).
CString BuildGetStatusInfo(const SoapTarget& target, bool bMPost);

// The five XML special characters as entities; other bytes unchanged.
CString XmlEscape(const CString& text);
