#include "platform/clock.h"

namespace {
// One thread runs the engine, so the offset needs no lock.
std::chrono::steady_clock::duration g_offset{0};
} // namespace

std::chrono::steady_clock::time_point SteadyNow()
{
    return std::chrono::steady_clock::now() + g_offset;
}

std::chrono::system_clock::time_point WallNow()
{
    return std::chrono::system_clock::now() +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(g_offset);
}

void AdvanceClocks(std::chrono::steady_clock::duration by)
{
    if (by.count() > 0)
        g_offset += by;
}
