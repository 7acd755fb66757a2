// The UPnP session's check of a kept mapping: a look-up, and the mapping made again only
// when the router no longer holds it for this PC.
#include "control/upnp_session.h"

#include "control/log_texts.h"

namespace {
// The renewal's steps go on from the add (1); this one removes the former address's mapping.
constexpr int kRemoveReplacedStep = 3;
} // namespace

void CUpnpSession::Verify(const MappingRequest& request, const GrantedMapping& granted, const CString& replacedAddress)
{
    m_command.nMode = CommandMode::Renew;
    m_command.nRenewStep = 0;
    StartAtKnownRouter(request, granted);
    m_map.bVerifying = true;
    m_map.strReplacedAddress = replacedAddress;
    SendGetSpecificEntry(false);
}

// A mapping for another client is lost to this PC as much as one the router forgot: the
// add asks for it again, and the router's refusal says when someone else holds the port.
bool CUpnpSession::HandleVerifyStep(ReplyVerdict verdict, const CSoapReply& reply)
{
    if (m_command.nRenewStep == kRemoveReplacedStep) {
        if (verdict != ReplyVerdict::OldMappingDeleted && verdict != ReplyVerdict::NoOldMapping &&
            verdict != ReplyVerdict::DeleteRefused)
            return false;
        m_command.nRenewStep = 1;
        SendAddPortMapping(false);
        return true;
    }
    if (m_command.nRenewStep != 0 || verdict != ReplyVerdict::EntryReported)
        return false;
    const PortMappingEntry entry = ReadPortMappingEntry(reply);
    if (entry.strClient == m_strChosenAddress) {
        // In place: nothing granted anew, so the lease and its renewal stay as they were.
        m_granted = GrantedMapping{};
        EndCommand(true);
        return true;
    }
    if (!m_map.strReplacedAddress.IsEmpty() && entry.strClient == m_map.strReplacedAddress) {
        m_command.nRenewStep = kRemoveReplacedStep;
        SendDeletePortMapping(false);
        return true;
    }
    Log(LogText::kMappingLost);
    m_command.nRenewStep = 1;
    SendAddPortMapping(false);
    return true;
}
