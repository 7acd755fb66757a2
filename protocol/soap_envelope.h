// The one writer of a SOAP request's headers and envelope, fed by each action's table of
// arguments; every request builder goes through it.
#pragma once

#include "platform/string.h"
#include "protocol/soap.h"

#include <initializer_list>

struct SoapArgument {
    const char* pszElement;
    const char* pszType; // the dt:dt attribute
    CString strValue;
};

CString BuildSoapRequest(const SoapTarget& target, const char* pszAction,
                         std::initializer_list<SoapArgument> arguments, bool bMPost);

CString DecimalText(unsigned nValue);
