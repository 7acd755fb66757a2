#include "tests/support/scripted_router.h"

#include "tests/support/router_replies.h"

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
