// Makes the network look slow to the code under test: while a limit holds, every send
// through the socket layer takes at most a given number of bytes, and every other one
// would block. The fake router writes with SendTo, so its replies are never cut.
#pragma once

namespace SendChunking {
// nBytes 0: sends behave as the system's.
void Limit(int nBytes);
} // namespace SendChunking
