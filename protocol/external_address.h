// The router's answer to GetExternalIPAddress.
#pragma once

#include "platform/string.h"

// The value of </NewExternalIPAddress>, entities decoded; false while the reply holds
// no such element.
bool ReadExternalAddress(const char* pszReply, CString& address);
