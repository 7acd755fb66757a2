#include "net/device_socket.h"

#include "control/control_point.h"

#include <cstring>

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

void CDeviceSocket::SendRequest(const CString& host, unsigned nPort, const CString& request, RequestKind nKind)
{
    Close();
    if (!Create(0, SOCK_STREAM, FD_ALL_EVENTS)) {
        m_pOwner->HandleExchangeFailed();
        return;
    }
    m_strHostAddress = host;
    m_nHostPort = nPort;
    m_strRequest = request;
    m_nRequestKind = nKind;
    // Refused at once (a host that does not resolve): no OnConnect will follow.
    if (!Connect(m_strHostAddress, m_nHostPort) && WSAGetLastError() != WSAEWOULDBLOCK)
        m_pOwner->HandleExchangeFailed();
}

bool CDeviceSocket::IsMPostInFlight() const
{
    return std::strncmp(m_strRequest, "M-POST ", 7) == 0;
}

bool CDeviceSocket::SendText(const CString& text)
{
    if (m_nBytesToSend != 0)
        return false;
    m_strReply.Empty();
    m_strSendBuffer = text;
    m_nBytesToSend = text.GetLength();
    OnSend(0);
    return true;
}

void CDeviceSocket::OnConnect(int nErrorCode)
{
    if (nErrorCode != 0)
        m_pOwner->Log("Failed Connecting to Device!", false);
    // After a failed attempt the first Send fails and closes the connection.
    SendText(m_strRequest);
}

void CDeviceSocket::OnSend(int)
{
    while (m_nBytesSent < m_nBytesToSend) {
        const int nSent = Send(m_strSendBuffer.GetString() + m_nBytesSent, m_nBytesToSend - m_nBytesSent);
        if (nSent == SOCKET_ERROR) {
            if (WSAGetLastError() != WSAEWOULDBLOCK) {
                Close();
                m_pOwner->HandleExchangeFailed();
            }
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
        Close();
        m_pOwner->HandleExchangeFailed();
        return;
    }
    // The bytes up to the first zero byte: the reply is treated as text.
    m_strReply += buffer;
    if (m_strReply.GetLength() > kMaxReplyBytes) {
        Close();
        m_pOwner->Log("Device Reply Too Large, Connection Closed.", false);
        m_pOwner->HandleExchangeFailed();
        return;
    }
    m_pOwner->HandleReply(m_strReply, m_nRequestKind);
}

void CDeviceSocket::OnClose(int)
{
    m_pOwner->HandleDeviceClose(m_nRequestKind);
}
