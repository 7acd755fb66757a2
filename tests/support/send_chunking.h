// Makes the network look slow to the code under test: every send() of a test binary
// that links this takes at most a given number of bytes, and every other one would
// block. The fake router writes with sendto(), so its replies are never cut.
#pragma once

namespace SendChunking {
// nBytes 0: sends behave as the system's.
void Limit(int nBytes);
} // namespace SendChunking
