#include "cli/keep_lines.h"

const char kKeepStaying[] = "Staying to keep the forwarding; Ctrl+C or SIGTERM removes it.";
const char kKeepStayingSeveral[] = "Staying to keep the forwardings; Ctrl+C or SIGTERM removes them.";

std::string KeepTimeStamp(std::time_t nTime)
{
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &nTime);
#else
    localtime_r(&nTime, &local);
#endif
    char szStamp[16] = {};
    std::strftime(szStamp, sizeof szStamp, "[%H:%M:%S] ", &local);
    return szStamp;
}
