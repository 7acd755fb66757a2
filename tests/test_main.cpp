#include "tests/support/command_fixture.h"
#include "tests/support/private_network.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    EnterPrivateNetwork();
#if defined(VELMORA_TEST_VIRTUAL_TIME) && !defined(_WIN32)
    // Every peer of these tests answers on this loop, so its idle time is skipped: the
    // engine's waits of seconds pass at once, in their order.
    TestLoop().SkipIdleTime(true);
#endif
    return RUN_ALL_TESTS();
}
