#include "tests/support/scripted_router.h"

#include "tests/support/router_replies.h"

#include "protocol/upnp_names.h"

#include <cstdlib>
#include <string>

CScriptedRouter::CScriptedRouter(const char* pszAddress)
    : m_strAddress(pszAddress), m_pHttp(std::make_unique<CFakeRouter>(pszAddress))
{
    InstallWellBehavedGateway(*m_pHttp);
    m_pSsdp = std::make_unique<CSsdpResponder>(pszAddress);
    m_pSsdp->AddAnswer(SsdpAnswer(m_pHttp->GetDeviceUrl()));
}

CScriptedRouter::~CScriptedRouter() = default;

CScriptedGateway& CScriptedRouter::Pcp()
{
    if (!m_pPcp)
        m_pPcp = std::make_unique<CScriptedGateway>(m_strAddress.GetString());
    return *m_pPcp;
}

CFakeRouter& CScriptedRouter::RestartHttp()
{
    // The new one first, so that it cannot have the old one's port.
    auto pHttp = std::make_unique<CFakeRouter>(m_strAddress.GetString());
    m_pHttp = std::move(pHttp);
    InstallWellBehavedGateway(*m_pHttp);
    m_pSsdp->ClearAnswers();
    m_pSsdp->AddAnswer(SsdpAnswer(m_pHttp->GetDeviceUrl()));
    return *m_pHttp;
}

void CScriptedRouter::ServeIgdV2(const PortListingScript& script, const char* pszServer)
{
    std::string description = HttpReply("HTTP/1.1 200 OK", DescriptionOffering(kIpV2ServiceType, "/ctl/IPConn")).str();
    if (pszServer != nullptr) {
        const std::string field = "SERVER: Linux/6.1 UPnP/1.1 FakeGateway/1.0";
        description.replace(description.find(field), field.size(), std::string("SERVER: ") + pszServer);
    }
    m_pHttp->SetReply("GET", Reply(CString(description)));
    m_pHttp->SetResponder("GetListOfPortMappings", PortListingResponder(script));
    const std::vector<TableMapping> mappings = script.mappings;
    m_pHttp->SetResponder("GetGenericPortMappingEntry", [mappings](const std::string& request) {
        const std::size_t nAt = request.find("<NewPortMappingIndex");
        const std::size_t nIndex = nAt == std::string::npos
                                       ? mappings.size()
                                       : std::strtoul(request.c_str() + request.find('>', nAt) + 1, nullptr, 10);
        if (nIndex >= mappings.size())
            return Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(713)));
        const TableMapping& mapping = mappings[nIndex];
        const std::string port = std::to_string(mapping.nExternalPort);
        const std::string internalPort = std::to_string(mapping.nInternalPort);
        const std::string lease = std::to_string(mapping.nLease);
        EntryValues values;
        values.pszClient = mapping.pszClient;
        values.pszPort = internalPort.c_str();
        values.pszExternalPort = port.c_str();
        values.pszProtocol = mapping.pszProtocol;
        values.pszEnabled = mapping.pszEnabled;
        values.pszLease = lease.c_str();
        values.pszDescription = mapping.pszDescription;
        return Reply(
            HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetGenericPortMappingEntry", EntryArguments(values))));
    });
}
