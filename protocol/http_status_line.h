// The line that says a device answered a request with an HTTP status other than 200:
// its code and the standard phrase, so that a missing page is not taken for a closed port.
#pragma once

#include "platform/string.h"

// "Device Answered HTTP 404 Not Found."; a code without a standard phrase stands alone
// ("Device Answered HTTP 599.").
CString HttpStatusLine(int nStatus);
