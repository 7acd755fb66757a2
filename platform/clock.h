// The engine's clocks. Everything that schedules or measures reads these, never the
// system's directly, so a test loop can run them ahead while it has nothing to do and
// the engine's waits then take no real time.
#pragma once

#include <chrono>

std::chrono::steady_clock::time_point SteadyNow();
std::chrono::system_clock::time_point WallNow();
// Moves both clocks on together: a loop that skips its idle time, never a running program.
void AdvanceClocks(std::chrono::steady_clock::duration by);
