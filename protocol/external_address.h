// The router's answer to GetExternalIPAddress.
#pragma once

#include "platform/string.h"

class CSoapReply;

// The text of the NewExternalIPAddress element; false while no such element has ended.
bool ReadExternalAddress(const CSoapReply& reply, CString& address);
// The same test without taking a copy of the value.
bool NamesExternalAddress(const CSoapReply& reply);
