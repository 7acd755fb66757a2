// The thread's current loop, the same on every system: a loop made on first use unless
// a test or a front end set its own.
#include "platform/event_loop.h"

namespace {
CEventLoop* g_pCurrentLoop = nullptr;
}

CEventLoop& CEventLoop::Current()
{
    if (!g_pCurrentLoop) {
        static CPollEventLoop defaultLoop;
        g_pCurrentLoop = &defaultLoop;
    }
    return *g_pCurrentLoop;
}

void CEventLoop::SetCurrent(CEventLoop* pLoop)
{
    g_pCurrentLoop = pLoop;
}
