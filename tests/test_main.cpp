#include "tests/support/private_network.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    EnterPrivateNetwork();
    return RUN_ALL_TESTS();
}
