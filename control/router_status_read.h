// CRouterStatusRead: one router's own word on its internet connection, read in silence
// while the search chooses among routers that answered it: its description, then
// GetStatusInfo and GetExternalIPAddress at the control URL it names. Whatever it cannot
// read stays untold; the search's choice bounds how long it waits.
#pragma once

#include "control/command_log.h"
#include "control/command_state.h"
#include "control/device_exchange.h"
#include "control/router_standing.h"
#include "control/session_events.h"
#include "platform/string.h"

#include <functional>

class CRouterStatusRead final : private CCommandLog, private CExchangeListener {
public:
    using Done = std::function<void(const CString& url, const RouterStatus& status)>;

    // report: the session's, whose requests start the command's answer deadline; done is
    // called once, from within Start too when the connection fails at once.
    CRouterStatusRead(CSessionReport& report, Done done);

    // url as the search's answer names it; requests leave from source (empty: the
    // system's choice). False when its URL is not whole: nothing was sent, nothing follows.
    bool Start(const CString& url, const CString& source);
    // No event arrives afterwards.
    void Close() { m_exchange.Close(); }

private:
    void Log(const CString&) override {}
    void StartLog(const CString&) override {}

    bool OnDescription(const CDeviceDescription& description, bool bDeviceClosed) override;
    void OnVerdict(ReplyVerdict verdict, const CSoapReply& reply) override;
    void ResendAsMPost() override { Send(m_command.nKind, true); }
    void OnExchangeClosed() override { Finish(); }
    void OnExchangeFailed(bool) override { Finish(); }

    void Send(RequestKind nKind, bool bMPost);
    void Finish();

    Done m_done;
    CString m_strUrl;
    RouterStatus m_status;
    bool m_bFinished = false;
    CommandState m_command;
    CDeviceExchange m_exchange;
};
