// The request the window's "Map My Port" makes of its four fields, for tests that map
// one port as the dialog would.
#pragma once

#include "control/port_mapping_session.h"

inline MappingRequest MapRequestFor(const CString& address, unsigned nPort, bool bTcp, const CString& description)
{
    MappingRequest request;
    request.strAddress = address;
    request.nPort = nPort;
    request.bTcp = bTcp;
    request.strDescription = description;
    return request;
}
