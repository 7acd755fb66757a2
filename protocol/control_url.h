// Where a command's SOAP requests go: the control URL of the description resolved as
// the UPnP Device Architecture resolves it, against the URL base or the description's
// own URL.
#pragma once

#include "platform/string.h"
#include "protocol/description.h"

struct ControlTarget {
    // The URL, or the URL base it is resolved against, names a host other than the
    // description's, or a port no connection can go to: nothing may be sent.
    bool bElsewhere = false;
    CString strPath;    // for the request line
    unsigned nPort = 0; // to connect to and to name in the Host line
};

// controlUrl and urlBase as the description writes them (urlBase empty when it has
// none); description is the URL the description came from, whose host every request
// keeps.
ControlTarget ResolveControlUrl(const CString& controlUrl, const CString& urlBase, const DeviceUrl& description);
