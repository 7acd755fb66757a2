// The device URL of a discovery answer, split into its parts, and the GET of the
// device description.
#pragma once

#include "platform/string.h"

struct DeviceUrl {
    CString strHost;
    long nPort = 0;  // as read from the text: may be 0, negative or above 65535
    CString strPath; // behind the first "/", without it

    // A host, a port from 1 to 65535 and a path.
    bool IsValid() const;
};

// url is the text that followed "http://", e.g. "192.168.0.1:5000/rootDesc.xml" or
// "[fe80::1%25eth0]:5000/rootDesc.xml" (host "fe80::1%eth0").
DeviceUrl SplitDeviceUrl(const CString& url);

// The request for a valid URL (an IPv6 host in brackets without its zone), ending in three CR LF pairs after "Pragma: no-cache".
CString BuildDescriptionRequest(const DeviceUrl& url);
