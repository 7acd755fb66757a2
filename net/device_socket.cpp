#include "net/device_socket.h"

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

void CDeviceSocket::SendRequest(const CString& host, unsigned nPort, const CString& request)
{
    Close();
    if (!Create(0, SOCK_STREAM, FD_ALL_EVENTS)) {
        m_pOwner->OnDeviceFailed(DeviceFailure::NoConnection);
        return;
    }
    m_strHostAddress = host;
    m_nHostPort = nPort;
    m_strRequest = request;
    // Refused at once (a host that does not resolve): no OnConnect will follow.
    if (!Connect(m_strHostAddress, m_nHostPort) && WSAGetLastError() != WSAEWOULDBLOCK)
        Fail(DeviceFailure::NoConnection);
}

bool CDeviceSocket::SendText(const CString& text)
{
    if (m_nBytesToSend != 0)
        return false;
    m_strReply.Empty();
    m_nBytesReceived = 0;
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
                Fail(DeviceFailure::NoConnection);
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

void CDeviceSocket::OnReceive(int)
{
    char buffer[4097] = {};
    const int nRead = Receive(buffer, 4096);
    if (nRead == 0 || nRead == SOCKET_ERROR) {
        Fail(DeviceFailure::NoConnection);
        return;
    }
    // The bytes up to the first zero byte: the reply is treated as text. The cap counts
    // every byte, so zero bytes cannot stretch an exchange past it.
    m_strReply += buffer;
    m_nBytesReceived += nRead;
    if (m_nBytesReceived > kMaxReplyBytes) {
        Fail(DeviceFailure::ReplyTooLarge);
        return;
    }
    m_pOwner->OnDeviceReply(m_strReply);
}

void CDeviceSocket::OnClose(int)
{
    m_pOwner->OnDeviceClosed();
}
