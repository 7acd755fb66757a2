// The IPv6 firewall's SOAP requests, byte for byte, in their POST and M-POST forms: the
// firewall's status, and a pinhole opened, renewed and closed. The target names the
// firewall service (kFirewallServiceType).
#pragma once

#include "platform/string.h"
#include "protocol/soap.h"

CString BuildGetFirewallStatus(const SoapTarget& target, bool bMPost);
// A pinhole from any remote host and port to internalClient's nInternalPort; the lease is
// the router's to check (1 to 86400 seconds).
CString BuildAddPinhole(const SoapTarget& target, const CString& internalClient, unsigned nInternalPort, bool bTcp,
                        unsigned nLeaseSeconds, bool bMPost);
// uniqueId as the router's AddPinhole answer gave it.
CString BuildUpdatePinhole(const SoapTarget& target, const CString& uniqueId, unsigned nLeaseSeconds, bool bMPost);
CString BuildDeletePinhole(const SoapTarget& target, const CString& uniqueId, bool bMPost);
