// The thread's current loop, the same on every system: a loop made on first use unless
// a test or a front end set its own.
#include "platform/event_loop.h"

#include <utility>
#include <vector>

namespace {
CEventLoop* g_pCurrentLoop = nullptr;
std::vector<std::pair<CEventLoop::AfterDeliveryId, std::function<void()>>> g_afterDelivery;
CEventLoop::AfterDeliveryId g_nextAfterDeliveryId = 1;
} // namespace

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

CEventLoop::AfterDeliveryId CEventLoop::AddAfterDelivery(std::function<void()> work)
{
    const AfterDeliveryId id = g_nextAfterDeliveryId++;
    g_afterDelivery.emplace_back(id, std::move(work));
    return id;
}

void CEventLoop::RemoveAfterDelivery(AfterDeliveryId id)
{
    std::erase_if(g_afterDelivery, [id](const auto& entry) { return entry.first == id; });
}

// By identity, since a work may add or remove others (a driver made or destroyed in it).
void CEventLoop::Delivered()
{
    std::vector<AfterDeliveryId> ids;
    for (const auto& entry : g_afterDelivery)
        ids.push_back(entry.first);
    for (const AfterDeliveryId id : ids) {
        for (const auto& entry : g_afterDelivery) {
            if (entry.first != id)
                continue;
            const std::function<void()> work = entry.second;
            work();
            break;
        }
    }
}
