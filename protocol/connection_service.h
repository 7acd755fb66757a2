// The services a router maps ports through: WANIPConnection and WANPPPConnection of any
// version, named by the UPnP forum or, on TR-064 devices, by the DSL forum.
#pragma once

#include "platform/string.h"

#include <optional>
#include <string_view>

enum class ServiceForum { Upnp, Dsl };
enum class ConnectionKind { Ip, Ppp };

struct ConnectionService {
    ServiceForum nForum = ServiceForum::Upnp;
    ConnectionKind nKind = ConnectionKind::Ip;
    unsigned nVersion = 0;
    // "urn:<forum>:service:<kind>:<version>", the version's digits as the text wrote them.
    CString strServiceType;
};

// The first connection service the text names, in any letter case, with or without the
// "urn:" in front (answers leave it out), and with a version of 1 or more.
std::optional<ConnectionService> FindConnectionService(std::string_view text);

// A connection service of version 2 or later: IGD v2's, which has no mapping without end.
bool IsIgdV2Service(const CString& serviceType);
