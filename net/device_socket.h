// CDeviceSocket: the TCP connection to the gateway. It carries one HTTP request at a
// time over a fresh connection and hands the whole reply so far to its owner after
// every chunk.
#pragma once

#include "platform/socket.h"
#include "platform/string.h"

class CControlPoint;

enum RequestKind {
    NoRequest = 0,
    DescriptionRequest = 1,
    DeleteRequest = 2,
    AddRequest = 3,
    GetSpecificRequest = 4,
    GetGenericRequest = 5,
};

class CDeviceSocket : public CAsyncSocket {
public:
    // A device may grow its reply without end; one exchange reads at most this much.
    static constexpr int kMaxReplyBytes = 1 << 20;

    CDeviceSocket() = default;
    ~CDeviceSocket() override;

    void Close() override;
    void SendRequest(const CString& host, unsigned nPort, const CString& request, RequestKind nKind);

    // Whether the request in flight went out in the M-POST form.
    bool IsMPostInFlight() const;

    CControlPoint* m_pOwner = nullptr;

protected:
    void OnReceive(int nErrorCode) override;
    void OnSend(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnClose(int nErrorCode) override;

private:
    bool SendText(const CString& text);

    CString m_strSendBuffer;
    int m_nBytesSent = 0;
    int m_nBytesToSend = 0;
    CString m_strReply;
    RequestKind m_nRequestKind = NoRequest;
    unsigned m_nHostPort = 0;
    CString m_strHostAddress;
    CString m_strRequest;
};
