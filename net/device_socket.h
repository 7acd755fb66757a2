// CDeviceSocket: the TCP connection to the gateway. It carries one HTTP request at a
// time over a fresh connection, feeds every chunk of the reply to the exchange's reader
// and hands that reader to its listener. It knows nothing of what the request was for.
#pragma once

#include "platform/socket.h"
#include "platform/string.h"
#include "protocol/device_reply.h"

// Why an exchange ended without a reply being acted upon, other than the peer closing.
enum class DeviceFailure {
    NoConnection,   // no socket, or a connection refused at once
    ExchangeFailed, // a reset, or a failed send or receive on the connection
    ConnectFailed,  // the connection attempt completed with an error
    ReplyTooLarge,  // the reply grew past the cap
};

// What the device connection tells whoever runs the exchange.
class CDeviceListener {
public:
    // The reply received on the current connection so far, read up to its latest chunk.
    virtual void OnDeviceReply(CDeviceReply& reply) = 0;
    // The device closed the connection before the reply was acted upon.
    virtual void OnDeviceClosed() = 0;
    virtual void OnDeviceFailed(DeviceFailure nFailure) = 0;

protected:
    ~CDeviceListener() = default;
};

class CDeviceSocket : public CAsyncSocket {
public:
    // A device may grow its reply without end; one exchange reads at most this many
    // bytes, counted as received, NULs included.
    static constexpr int kMaxReplyBytes = 1 << 20;

    CDeviceSocket() = default;
    ~CDeviceSocket() override;

    void Close() override;
    // localAddress: the PC's address to send from; empty lets the system choose.
    void SendRequest(const CString& host, unsigned nPort, const CString& request, const CString& localAddress = {});
    // The reply received so far on the current connection; the one before until the new
    // connection's first event, so a handler that sends the next request from inside
    // the reply it was handed still reads that reply.
    CDeviceReply& Reply() { return m_reply; }

    CDeviceListener* m_pOwner = nullptr;

protected:
    void OnReceive(int nErrorCode) override;
    void OnSend(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnClose(int nErrorCode) override;

private:
    bool SendText(const CString& text);
    void Fail(DeviceFailure nFailure);
    // The new request's reply starts empty, at its connection's first event.
    void StartReply();

    CString m_strSendBuffer;
    int m_nBytesSent = 0;
    int m_nBytesToSend = 0;
    CDeviceReply m_reply;
    bool m_bReplyOutdated = false;
    unsigned m_nHostPort = 0;
    CString m_strHostAddress;
    CString m_strRequest;
    // Changes with every Close, so a handler can tell that its listener moved on.
    unsigned long m_nExchange = 0;
};
