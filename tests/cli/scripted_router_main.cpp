// The scripted router of the engine's tests as a program of its own, for the Windows
// installer's test: the installed velmora-cli.exe maps against it on loopback. Prints its
// description URL, then each request's action as it arrives, and serves until it is
// stopped or the seconds given (default 120) have passed.
#include "platform/event_loop.h"
#include "tests/support/command_fixture.h"
#include "tests/support/fake_router.h"
#include "tests/support/router_replies.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const int nSeconds = argc > 1 ? std::atoi(argv[1]) : 120;
    CFakeRouter router;
    InstallWellBehavedGateway(router);
    std::printf("http://%s\n", static_cast<const char*>(router.GetDeviceUrl()));
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    std::size_t nShown = 0;
    while (std::chrono::steady_clock::now() < end) {
        TestLoop().RunUntil([&] { return router.GetRequests().size() > nShown; }, 200);
        for (; nShown < router.GetRequests().size(); ++nShown)
            std::printf("%s\n", static_cast<const char*>(router.GetRequests()[nShown].strAction));
        std::fflush(stdout);
    }
    return 0;
}
