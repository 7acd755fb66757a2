// Moves the test process into a network namespace of its own, with only loopback up
// and multicast routed over it, so no test can send anything beyond this machine.
#pragma once

#include <cstdlib>

void EnterPrivateNetwork();
bool InPrivateNetwork();

// For tests that send multicast: skips outside a private namespace, but fails in CI,
// where the tests run as root and must never skip.
#define REQUIRE_PRIVATE_NETWORK()                                                          \
    do {                                                                                   \
        if (!InPrivateNetwork()) {                                                         \
            if (std::getenv("CI"))                                                         \
                FAIL() << "no private network namespace in CI";                           \
            GTEST_SKIP() << "needs root for a private network namespace";                 \
        }                                                                                  \
    } while (0)
