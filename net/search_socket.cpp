#include "net/search_socket.h"

void CSearchSocket::OnReceive(int)
{
    // One byte more than is read, so the answer always ends in a zero byte.
    char buffer[kMaxAnswerBytes + 1] = {};
    CString sender;
    UINT nSenderPort = 0;
    const int nRead = ReceiveFrom(buffer, kMaxAnswerBytes, sender, nSenderPort, 0);
    if (nRead < 1)
        return;
    m_listener.OnSearchAnswer(buffer, static_cast<std::size_t>(nRead), sender);
}
