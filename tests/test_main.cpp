#include "tests/support/command_fixture.h"
#include "tests/support/loopback_network.h"
#include "tests/support/private_network.h"
#include "tests/support/temp_state_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
#ifdef VELMORA_TEST_LOOPBACK
    // These tests need no namespace: the engine sees loopback alone and sends only to the
    // fixtures there. Where one can be had (as root), they run inside one all the same.
    EnterPrivateNetwork();
#ifndef _WIN32
    if (!UseLoopbackNetwork()) {
        std::fprintf(stderr, "loopback network: no free port for the fixtures\n");
        return 1;
    }
#endif
#else
    EnterPrivateNetwork();
#endif
#if defined(VELMORA_TEST_VIRTUAL_TIME) && !defined(_WIN32)
    // Every peer of these tests answers on this loop, so its idle time is skipped: the
    // engine's waits of seconds pass at once, in their order.
    TestLoop().SkipIdleTime(true);
#endif
    // Nothing a test keeps between commands lands in the user's own folders.
    const auto pHome = std::make_unique<CTempHome>();
    return RUN_ALL_TESTS();
}
