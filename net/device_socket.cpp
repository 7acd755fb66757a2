#include "net/device_socket.h"

#include <algorithm>

CDeviceSocket::~CDeviceSocket()
{
    CDeviceSocket::Close();
}

void CDeviceSocket::Close()
{
    // A send abandoned with its connection would otherwise make SendText refuse every
    // later request, and the command would stop without a word.
    m_strSendBuffer.Empty();
    m_nBytesSent = 0;
    m_nBytesToSend = 0;
    ++m_nExchange;
    if (m_hSocket == INVALID_SOCKET)
        return;
    AsyncSelect(0);
    CAsyncSocket::Close();
}

void CDeviceSocket::Fail(DeviceFailure nFailure)
{
    Close();
    m_pOwner->OnDeviceFailed(nFailure);
}

void CDeviceSocket::SendRequest(const CString& host, unsigned nPort, const CString& request,
                                const CString& localAddress)
{
    Close();
    if (!Create(0, SOCK_STREAM, FD_ALL_EVENTS, localAddress.IsEmpty() ? nullptr : localAddress.GetString())) {
        m_pOwner->OnDeviceFailed(DeviceFailure::NoConnection);
        return;
    }
    m_strHostAddress = host;
    m_nHostPort = nPort;
    m_strRequest = request;
    // Refused at once (a host that does not resolve): no OnConnect will follow.
    if (!Connect(m_strHostAddress, m_nHostPort) && WSAGetLastError() != WSAEWOULDBLOCK) {
        Fail(DeviceFailure::NoConnection);
        return;
    }
    // A router across a virtual link (or on this machine) has taken the connection within
    // the call: the request goes now rather than a turn of the loop later.
    if (ConnectedAlready())
        SendText(m_strRequest);
}

bool CDeviceSocket::SendText(const CString& text)
{
    if (m_nBytesToSend != 0)
        return false;
    m_bReplyOutdated = true;
    m_strSendBuffer = text;
    m_nBytesToSend = text.GetLength();
    OnSend(0);
    return true;
}

void CDeviceSocket::OnConnect(int nErrorCode)
{
    // Nothing can be sent on a connection that was never made.
    if (nErrorCode != 0) {
        Fail(DeviceFailure::ConnectFailed);
        return;
    }
    SendText(m_strRequest);
}

void CDeviceSocket::OnSend(int)
{
    while (m_nBytesSent < m_nBytesToSend) {
        const int nSent = Send(m_strSendBuffer.GetString() + m_nBytesSent, m_nBytesToSend - m_nBytesSent);
        if (nSent == SOCKET_ERROR) {
            if (WSAGetLastError() != WSAEWOULDBLOCK)
                Fail(DeviceFailure::ExchangeFailed);
            return;
        }
        m_nBytesSent += nSent;
    }
    if (m_nBytesToSend != 0 && m_nBytesSent == m_nBytesToSend) {
        m_nBytesSent = 0;
        m_nBytesToSend = 0;
        m_strSendBuffer.Empty();
    }
}

void CDeviceSocket::StartReply()
{
    if (!m_bReplyOutdated)
        return;
    m_reply.Reset();
    m_bReplyOutdated = false;
}

void CDeviceSocket::OnReceive(int)
{
    StartReply();
    // A whole-table listing runs to tens of kilobytes: read in few calls.
    char buffer[16384];
    const int nRead = Receive(buffer, sizeof buffer);
    if (nRead == 0 || nRead == SOCKET_ERROR) {
        Fail(DeviceFailure::ExchangeFailed);
        return;
    }
    // Every byte counts, NULs too: the reader reads the text in front of the first NUL,
    // which then stays the same however the reply was cut into chunks.
    const int nKept = std::min(nRead, kMaxReplyBytes - static_cast<int>(m_reply.Http().BytesReceived()));
    m_reply.Feed(std::string_view(buffer, static_cast<std::size_t>(nKept)));
    // The bytes within the cap are judged before the cap ends the exchange, as they
    // would have been had the chunk ended at the cap.
    const unsigned long nExchange = m_nExchange;
    if (nKept > 0)
        m_pOwner->OnDeviceReply(m_reply);
    if (nKept < nRead && nExchange == m_nExchange)
        Fail(DeviceFailure::ReplyTooLarge);
}

void CDeviceSocket::OnClose(int nErrorCode)
{
    StartReply();
    if (nErrorCode != 0) {
        Fail(DeviceFailure::ExchangeFailed);
        return;
    }
    m_pOwner->OnDeviceClosed();
}
