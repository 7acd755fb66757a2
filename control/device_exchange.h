// CDeviceExchange: the HTTP conversation with the router a session has found: where the
// device is and which service it offers, its description, and each request in its POST or
// M-POST form with the verdict on the reply.
#pragma once

#include "control/command_log.h"
#include "control/command_state.h"
#include "control/port_mapping_session.h"
#include "control/session_events.h"
#include "control/reply_judgement.h"
#include "net/device_socket.h"
#include "platform/one_shot_timer.h"
#include "platform/string.h"
#include "protocol/soap.h"
#include "protocol/upnp_errors.h"

class CDeviceDescription;
class CSoapReply;

class CExchangeListener {
public:
    // The description read so far, or all of it once the device closed; false while the
    // session waits for more.
    virtual bool OnDescription(const CDeviceDescription& description, bool bDeviceClosed) = 0;
    // The verdict on the reply to a SOAP request: neither a wait nor the resend below.
    virtual void OnVerdict(ReplyVerdict verdict, const CSoapReply& reply) = 0;
    // The router refused the POST form: the request in flight goes out again as M-POST.
    virtual void ResendAsMPost() = 0;
    // The device closed the connection, and the reply so far, judged as ended, was not
    // acted upon.
    virtual void OnExchangeClosed() = 0;
    // The exchange ended with no reply to act upon, its line logged: the connection
    // failed (bConnectionFailed), or the reply was malformed.
    virtual void OnExchangeFailed(bool bConnectionFailed) = 0;

protected:
    ~CExchangeListener() = default;
};

// The URL ("host:port/path", without "http://") splits into a valid host, port and path,
// and its host is the one UrlHost reads, which a search answer's sender was checked against.
bool IsWholeDeviceUrl(const CString& url);

// The router's error in a fault, its description made safe to show.
UpnpError ShownRouterError(const CSoapReply& reply);

// How long a request waits for the first byte of its reply before it goes out again on
// a fresh connection: once after the first wait, once more after the second; then only the
// command's deadline is left. Every request is safe to repeat: the add names this PC, and
// a repeated delete finds nothing.
struct RepeatWaits {
    int nFirstMs = 2000;
    int nSecondMs = 4000;
};

class CDeviceExchange : private CDeviceListener {
public:
    // command: the session's, whose request kind and form each request sets.
    CDeviceExchange(CSessionReport& report, CCommandLog& log, CExchangeListener& listener, CommandState& command);

    // Tests shorten the waits; the lines still name the 2 and 4 seconds a user sees.
    void SetRepeatWaits(const RepeatWaits& waits) { m_waits = waits; }
    // Requests go out from this address of the PC; empty lets the system choose.
    void SetSource(const CString& address) { m_strSource = address; }
    // A description URL given by hand, "http://host:port/path", is read as an answer's
    // URL would be; false, its line logged, when it is not valid.
    bool ReadGivenDescription(const CString& routerUrl);
    // url as a search answer names it; host, when given, is where to connect instead of
    // the URL's host (with this PC's zone, say). False, its line logged, when the URL is not whole.
    bool RequestDescription(const CString& url, const CString& host = CString());
    // "Device Model: NAME NUMBER" logged; returns "NAME NUMBER" as shown.
    CString LogModel(const CDeviceDescription& description);
    // The description's control URL, resolved against its URL base or its own URL, and its
    // service, for every request from here on; false, its line logged and the connection
    // closed, when it points to another host than the description's.
    bool UseControlUrl(const CString& controlUrl, const CDeviceDescription& description, const CString& serviceType);
    // A renewal or a removal goes to the router that granted the mapping, without a search.
    void AtRouter(const CString& host, unsigned nPort, const CString& controlUrl, const CString& serviceType);
    // Where the device is, for a renewal or removal later on.
    void NoteRouterIn(GrantedMapping& granted) const;

    // Tells the host first, as a request that fails at once ends the command and its
    // deadline with it.
    void Send(const CString& request, RequestKind nKind, bool bMPost);
    // No event of the exchange arrives afterwards.
    void Close();

    SoapTarget Target() const { return SoapTarget{m_strControlUrl, m_strHost, m_nPort, m_strServiceType}; }
    const CString& GetHost() const { return m_strHost; }
    unsigned GetPort() const { return m_nPort; }
    const CString& GetControlUrl() const { return m_strControlUrl; }
    const CString& GetServiceType() const { return m_strServiceType; }

    // The line for a description without the service looked for: a description cut short
    // is the device's doing, a whole one without the service the router's.
    // A description refused with an HTTP status says so instead.
    CString MissingServiceLine(const CDeviceDescription& description, bool bDeviceClosed, const char* pszNoService);
    // The line for a reply that ended without an answer: its HTTP status when that was not
    // 200 and no UPnP fault came with it, else "Device Closed Port.".
    CString ClosedLine();
    // That status line alone; empty when the reply was 200 or carried a fault.
    CString StatusLine();
    // The SERVER field of the reply in hand, which names the router's daemon.
    CString ReplyServer();

private:
    void OnDeviceReply(CDeviceReply& reply) override;
    void OnDeviceClosed() override;
    void OnDeviceFailed(DeviceFailure nFailure) override;
    // Hands the reply to the listener; false while it waits.
    bool Deliver(CDeviceReply& reply, bool bReplyEnded);
    // A wait went by without a byte of reply: the request goes out again.
    void OnRepeatDue();

    CSessionReport& m_report;
    CCommandLog& m_log;
    CExchangeListener& m_listener;
    CommandState& m_command;
    CDeviceSocket m_socket;
    CString m_strSource;
    CString m_strHost;
    unsigned m_nPort = 0;
    CString m_strDescriptionUrl;
    CString m_strControlUrl;
    CString m_strServiceType = kServiceType;
    // The request in flight, as it is sent again, and how often it was.
    CString m_strRequest;
    int m_nRepeats = 0;
    RepeatWaits m_waits;
    COneShotTimer m_repeatTimer{[this] { OnRepeatDue(); }};
};
