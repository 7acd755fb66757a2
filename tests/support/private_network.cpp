#include "tests/support/private_network.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>

namespace {
bool g_bPrivate = false;
}

void EnterPrivateNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return;
    // Answers must come from the address their URL names, so multicast leaves from 127.0.0.1.
    const bool bUp = std::system("ip link set lo up && ip link set lo multicast on && "
                                 "ip route add 239.0.0.0/8 dev lo src 127.0.0.1") == 0;
    if (!bUp)
        std::fprintf(stderr, "private network: could not set up loopback\n");
    g_bPrivate = bUp;
}

bool InPrivateNetwork()
{
    return g_bPrivate;
}
