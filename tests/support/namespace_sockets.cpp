#include "tests/support/namespace_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int Failed(int fd)
{
    if (fd >= 0)
        ::close(fd);
    return -1;
}
} // namespace

int ListenOnLoopback(int nTypeFlags, unsigned& nPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | nTypeFlags, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
        return Failed(fd);
    nPort = ntohs(address.sin_port);
    return fd;
}

int HearSearchesOnLoopback(int nTypeFlags)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | nTypeFlags, 0);
    if (fd < 0)
        return -1;
    const int nOn = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
    sockaddr_in ssdp{};
    ssdp.sin_family = AF_INET;
    ssdp.sin_port = htons(1900);
    ip_mreq membership{};
    ::inet_pton(AF_INET, "239.255.255.250", &membership.imr_multiaddr);
    membership.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ssdp), sizeof ssdp) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
        return Failed(fd);
    return fd;
}
