#include "control/router_status_read.h"

#include "protocol/device_description.h"
#include "protocol/external_address.h"
#include "protocol/service_choice.h"
#include "protocol/soap.h"
#include "protocol/soap_reply.h"

CRouterStatusRead::CRouterStatusRead(CSessionReport& report, Done done)
    : m_done(std::move(done)), m_exchange(report, *this, *this, m_command)
{
}

bool CRouterStatusRead::Start(const CString& url, const CString& source)
{
    m_strUrl = url;
    m_exchange.SetSource(source);
    return m_exchange.RequestDescription(url);
}

bool CRouterStatusRead::OnDescription(const CDeviceDescription& description, bool bDeviceClosed)
{
    switch (JudgeDescription(description, bDeviceClosed)) {
    case ReplyVerdict::ServiceFound: {
        const MappingService service = ChooseMappingService(description, bDeviceClosed || description.IsComplete());
        if (m_exchange.UseControlUrl(service.strControlUrl, description, service.strServiceType))
            Send(StatusInfoRequest, false);
        else
            Finish();
        return true;
    }
    case ReplyVerdict::NoMappingService:
        Finish();
        return true;
    default:
        return false;
    }
}

void CRouterStatusRead::OnVerdict(ReplyVerdict verdict, const CSoapReply& reply)
{
    if (m_command.nKind == StatusInfoRequest) {
        if (verdict == ReplyVerdict::StatusInfoGiven) {
            m_status.bStatusGiven = true;
            m_status.strConnectionStatus = reply.Value("NewConnectionStatus")->c_str();
        }
        Send(ExternalAddressRequest, false);
        return;
    }
    if (verdict == ReplyVerdict::ExternalAddressGiven)
        m_status.bAddressGiven = ReadExternalAddress(reply, m_status.strExternalAddress);
    Finish();
}

void CRouterStatusRead::Send(RequestKind nKind, bool bMPost)
{
    const SoapTarget target = m_exchange.Target();
    m_exchange.Send(nKind == StatusInfoRequest ? BuildGetStatusInfo(target, bMPost)
                                               : BuildGetExternalAddress(target, bMPost),
                    nKind, bMPost);
}

void CRouterStatusRead::Finish()
{
    if (m_bFinished)
        return;
    m_bFinished = true;
    m_exchange.Close();
    m_done(m_strUrl, m_status);
}
