// The raw sockets of the fixtures that serve the real program inside a network namespace
// of their own (the hostile device, the bench's segmented router): Linux's, apart from the
// engine's socket layer.
#pragma once

// A TCP socket listening on 127.0.0.1 at a port the system chooses, of the type flags
// given (SOCK_NONBLOCK, SOCK_CLOEXEC); -1 when it cannot be had.
int ListenOnLoopback(int nTypeFlags, unsigned& nPort);
// Port 1900 of every address, in the search's group 239.255.255.250 on loopback: where the
// program's searches arrive. -1 when it cannot be had.
int HearSearchesOnLoopback(int nTypeFlags);
