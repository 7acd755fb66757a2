#include "control/gateway_port_session.h"

#include "control/mapping_ledger.h"
#include "net/destinations.h"
#include "platform/clock.h"

#include <chrono>

namespace {
std::int64_t SteadySeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(SteadyNow().time_since_epoch())
        .count();
}
} // namespace

GatewayLead GatewayLead::KnownPcpV6(const CString& gateway, const CString& client)
{
    return KnownPcpV6(gateway, client, EngineDestinations().nGatewayPort);
}

CGatewayPortSession::CGatewayPortSession(CSessionEvents& events, CMappingLedger& ledger)
    : m_report(events, this), m_ledger(ledger)
{
}

// A request still unanswered when the command is dropped leaves the file as it was.
CGatewayPortSession::~CGatewayPortSession()
{
    Perform(m_flow.Abandon());
}

void CGatewayPortSession::Map(const MappingRequest& request)
{
    Perform(m_flow.Map(request, m_reach, EngineDestinations().nGatewayPort));
}

void CGatewayPortSession::Unmap(const MappingRequest& request)
{
    Perform(m_flow.Unmap(request.nPort, request.bTcp));
}

void CGatewayPortSession::UnmapKnown(unsigned nPort, bool bTcp)
{
    Perform(m_flow.UnmapKnown(nPort, bTcp));
}

void CGatewayPortSession::List()
{
    Perform(m_flow.List());
}

void CGatewayPortSession::Renew(const MappingRequest& request, const GrantedMapping& granted)
{
    Perform(m_flow.Renew(request, granted, EngineDestinations().nGatewayPort));
}

void CGatewayPortSession::Release(const MappingRequest& request, const GrantedMapping& granted)
{
    Perform(m_flow.Release(request, granted, EngineDestinations().nGatewayPort));
}

void CGatewayPortSession::Abandon()
{
    Perform(m_flow.Abandon());
}

void CGatewayPortSession::OnDatagram(std::span<const std::uint8_t> reply, const CSocketAddress& sender)
{
    Perform(m_flow.OnDatagram(reply, sender, SteadySeconds(), m_ledger.Now()));
}

void CGatewayPortSession::Perform(const GatewayActions& actions)
{
    using Kind = GatewayAction::Kind;
    for (const GatewayAction& action : actions) {
        switch (action.nKind) {
        case Kind::Log:
            m_report.Log(action.strText);
            break;
        case Kind::StartLog:
            m_report.StartLog(action.strText);
            break;
        case Kind::RouterFound:
            m_report.OnRouterFound();
            break;
        case Kind::RequestSent:
            m_report.OnRequestSent();
            break;
        case Kind::FindRecord:
            Perform(m_flow.OnRecordFound(
                action.bByPublicPort
                    ? m_ledger.FindMappingToRemove(action.record.strGateway, action.record.nPort, action.record.bTcp)
                    : m_ledger.FindMapping(action.record.strGateway, action.record.nPort, action.record.bTcp),
                !action.bRecordsKeptAsked || m_ledger.CanKeepRecords()));
            break;
        case Kind::ReadRecords: {
            std::vector<PcpMappingRecord> records = m_ledger.Records().mappings;
            Perform(m_flow.OnRecords(std::move(records), m_ledger.Now()));
            break;
        }
        case Kind::OpenSocket: {
            const bool bOpened = m_socket.Open(action.address);
            Perform(m_flow.OnSocketOpened(bOpened, m_ledger.Now()));
            break;
        }
        case Kind::StartRepeats:
            m_datagram = action.datagram;
            m_destination = action.address;
            m_repeats.Start(action.nProtocol == MappingProtocol::Pcp ? CRetransmitSchedule::Pcp()
                                                                     : CRetransmitSchedule::NatPmp());
            break;
        case Kind::StopRepeats:
            m_repeats.Cancel();
            break;
        case Kind::CloseSocket:
            m_socket.Close();
            break;
        case Kind::PutRecord:
            m_ledger.PutMapping(action.record);
            break;
        case Kind::ForgetRecord:
            m_ledger.ForgetMapping(action.record.strGateway, action.record.nPort, action.record.bTcp);
            break;
        case Kind::Granted:
            m_report.OnMappingGranted(action.granted);
            break;
        case Kind::Ended:
            m_report.OnSessionEnded(action.bSucceeded);
            break;
        }
    }
}
