// One scripted router for the engine's tests, as a gateway is one box: on its loopback
// address it answers the search with its own device URL, serves that device over HTTP
// (scripted as RouterReply allows) and, once a test asks for it, speaks PCP and NAT-PMP
// (scripted as GatewayScript allows), each on the port the loopback network chose.
#pragma once

#include "tests/support/fake_router.h"
#include "tests/support/router_replies.h"
#include "tests/support/scripted_gateway.h"
#include "tests/support/ssdp_responder.h"

#include <memory>

class CScriptedRouter {
public:
    // Well behaved until the test scripts otherwise (InstallWellBehavedGateway).
    explicit CScriptedRouter(const char* pszAddress = "127.0.0.1");
    ~CScriptedRouter();
    CScriptedRouter(const CScriptedRouter&) = delete;
    CScriptedRouter& operator=(const CScriptedRouter&) = delete;

    CFakeRouter& Http() { return *m_pHttp; }
    CSsdpResponder& Ssdp() { return *m_pSsdp; }
    // Made at the first call: until then the port stays closed, as on a router that
    // speaks UPnP alone, and the engine's probes there are refused.
    CScriptedGateway& Pcp();

    // The device as an IGD v2 router holding the script's table: its description offers
    // WANIPConnection:2 alone, GetListOfPortMappings answers as the script says and
    // GetGenericPortMappingEntry walks the same table. server, when given, is the daemon
    // the description's SERVER field names.
    void ServeIgdV2(const PortListingScript& script, const char* pszServer = nullptr);

    // The device as after a reboot, on a port of its own and well behaved again; the
    // search's answers name it alone.
    CFakeRouter& RestartHttp();

private:
    CString m_strAddress;
    std::unique_ptr<CFakeRouter> m_pHttp;
    std::unique_ptr<CSsdpResponder> m_pSsdp;
    std::unique_ptr<CScriptedGateway> m_pPcp;
};
