// What a user types for a command, checked before anything goes to the router: a
// refused value must not start a command that deletes a working mapping and then fails.
#pragma once

#include "platform/string.h"

// Decimal digits only (at most five), the value from 1 to 65535.
bool ReadTypedPort(const CString& text, unsigned& nPort);

// A dotted IPv4 address such as 192.168.1.10.
bool IsTypedAddress(const CString& text);
