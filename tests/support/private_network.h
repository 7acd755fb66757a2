// Moves the test process into a network namespace of its own, with only loopback up
// and multicast routed over it, so no test can send anything beyond this machine.
#pragma once

#include "tests/support/loopback_network.h"

#include <cstdlib>

void EnterPrivateNetwork();
bool InPrivateNetwork();

// For tests that send multicast: skips outside a private namespace, but fails in CI,
// where the tests run as root and must never skip.
// For tests that send only to fixtures on loopback: a private namespace, or the loopback
// network (loopback_network.h), which leaves the system's interfaces unread and unused.
#define REQUIRE_SAFE_NETWORK()                                                             \
    do {                                                                                   \
        if (!InPrivateNetwork() && !UsesLoopbackNetwork()) {                               \
            if (std::getenv("CI"))                                                         \
                FAIL() << "neither a private network namespace nor the loopback network";  \
            GTEST_SKIP() << "needs root for a private network namespace";                 \
        }                                                                                  \
    } while (0)

#define REQUIRE_PRIVATE_NETWORK()                                                          \
    do {                                                                                   \
        if (!InPrivateNetwork()) {                                                         \
            if (std::getenv("CI"))                                                         \
                FAIL() << "no private network namespace in CI";                           \
            GTEST_SKIP() << "needs root for a private network namespace";                 \
        }                                                                                  \
    } while (0)
