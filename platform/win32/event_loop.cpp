// The message-queue loop of Windows. Only this file and the other Win32 bridges
// include <windows.h>; the loop's header uses plain types.
#include "platform/event_loop.h"
#include "platform/socket_calls.h"

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <stdexcept>

namespace {
constexpr unsigned kFirstSocketMessage = WM_APP;
constexpr unsigned kLastSocketMessage = 0xBFFF;
// A bound on one RunOnce, so that RunUntil looks at its condition now and then even
// when handlers keep the queue full.
constexpr int kMaxMessagesPerRound = 64;

constexpr long kReadEvents = FD_READ | FD_ACCEPT | FD_CLOSE;
constexpr long kWriteEvents = FD_WRITE | FD_CONNECT;

const wchar_t kWindowClass[] = L"VelmoraSocketWindow";

SocketEvent EventOf(long lEvent)
{
    switch (lEvent) {
    case FD_READ: return SocketEvent::Read;
    case FD_WRITE: return SocketEvent::Write;
    case FD_ACCEPT: return SocketEvent::Accept;
    case FD_CONNECT: return SocketEvent::Connect;
    // FD_CLOSE: the one event the selections ask for besides these.
    default: return SocketEvent::Close;
    }
}

void SelectEvents(int fd, void* hWnd, unsigned nMessage, long lMask)
{
    SocketTesting::CurrentSystemCalls().pSelectEvents(fd, hWnd, nMessage, lMask);
}

LRESULT CALLBACK SocketWindowProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    auto* pLoop = reinterpret_cast<CPollEventLoop*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (pLoop && nMessage >= kFirstSocketMessage && nMessage <= kLastSocketMessage) {
        pLoop->OnSocketMessage(nMessage, lParam);
        return 0;
    }
    if (pLoop && nMessage == WM_TIMER) {
        pLoop->OnTimerMessage(wParam);
        return 0;
    }
    return ::DefWindowProcW(hWnd, nMessage, wParam, lParam);
}

void RegisterWindowClass()
{
    static const bool bRegistered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = SocketWindowProc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        return ::RegisterClassW(&windowClass) != 0;
    }();
    if (!bRegistered)
        throw std::runtime_error("event loop: cannot register its window class");
}
} // namespace

CPollEventLoop::CPollEventLoop() : m_nNextMessage(kFirstSocketMessage)
{
    RegisterWindowClass();
    HWND hWnd = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
    if (!hWnd)
        throw std::runtime_error("event loop: cannot create its window");
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_hWnd = hWnd;
}

CPollEventLoop::~CPollEventLoop()
{
    while (!m_watches.empty())
        Unwatch(m_watches.begin()->first);
    while (!m_timers.empty())
        CancelTimer(m_timers.begin()->first);
    ::DestroyWindow(static_cast<HWND>(m_hWnd));
}

CEventLoop::WatchId CPollEventLoop::Watch(int fd, CEventSink* pSink)
{
    unsigned nMessage = 0;
    if (!m_freeMessages.empty()) {
        nMessage = m_freeMessages.front();
        m_freeMessages.pop_front();
    } else if (m_nNextMessage <= kLastSocketMessage) {
        nMessage = m_nNextMessage++;
    } else {
        throw std::runtime_error("event loop: too many sockets");
    }
    const WatchId id = m_nextId++;
    m_watches[id] = Watch_{fd, pSink, nMessage, 0};
    m_messageOwners[nMessage] = id;
    return id;
}

void CPollEventLoop::SetInterest(WatchId id, bool bRead, bool bWrite)
{
    auto it = m_watches.find(id);
    if (it == m_watches.end())
        return;
    const long lMask = (bRead ? kReadEvents : 0) | (bWrite ? kWriteEvents : 0);
    if (lMask == it->second.lMask)
        return;
    it->second.lMask = lMask;
    // Selecting again makes WinSock post what is already true once more (data waiting,
    // room to send); the socket layer takes a repeat of what it has handled as nothing new.
    SelectEvents(it->second.fd, m_hWnd, it->second.nMessage, lMask);
}

void CPollEventLoop::Unwatch(WatchId id)
{
    auto it = m_watches.find(id);
    if (it == m_watches.end())
        return;
    const unsigned nMessage = it->second.nMessage;
    if (it->second.lMask != 0)
        SelectEvents(it->second.fd, m_hWnd, 0, 0);
    MSG message;
    while (::PeekMessageW(&message, static_cast<HWND>(m_hWnd), nMessage, nMessage, PM_REMOVE)) {
    }
    m_messageOwners.erase(nMessage);
    m_freeMessages.push_back(nMessage);
    m_watches.erase(it);
}

CEventLoop::TimerId CPollEventLoop::StartTimer(int nMilliseconds, CTimerSink* pSink)
{
    const TimerId id = m_nextId++;
    m_timers[id] = pSink;
    ::SetTimer(static_cast<HWND>(m_hWnd), static_cast<UINT_PTR>(id), static_cast<UINT>(nMilliseconds < 0 ? 0 : nMilliseconds),
               nullptr);
    return id;
}

void CPollEventLoop::CancelTimer(TimerId id)
{
    // A WM_TIMER already taken from the system finds no timer left to fire.
    if (m_timers.erase(id))
        ::KillTimer(static_cast<HWND>(m_hWnd), static_cast<UINT_PTR>(id));
}

void CPollEventLoop::OnTimerMessage(std::uintptr_t nTimer)
{
    const auto it = m_timers.find(nTimer);
    if (it == m_timers.end())
        return;
    // SetTimer repeats; these timers fire once.
    ::KillTimer(static_cast<HWND>(m_hWnd), nTimer);
    CTimerSink* pSink = it->second;
    m_timers.erase(it);
    ++m_nDelivered;
    pSink->OnTimer();
    Delivered();
}

void CPollEventLoop::OnSocketMessage(unsigned nMessage, std::intptr_t lParam)
{
    const auto owner = m_messageOwners.find(nMessage);
    if (owner == m_messageOwners.end())
        return;
    const auto it = m_watches.find(owner->second);
    const long lEvent = WSAGETSELECTEVENT(lParam);
    // Interest withdrawn after the message was posted: the event is no longer wanted.
    if (it == m_watches.end() || !(it->second.lMask & lEvent))
        return;
    ++m_nDelivered;
    it->second.pSink->OnSocketEvent(EventOf(lEvent), WSAGETSELECTERROR(lParam));
    Delivered();
}

bool CPollEventLoop::RunOnce(int nTimeoutMs)
{
    const std::uint64_t nBefore = m_nDelivered;
    MSG message;
    if (!::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        ::MsgWaitForMultipleObjectsEx(0, nullptr, nTimeoutMs < 0 ? INFINITE : static_cast<DWORD>(nTimeoutMs),
                                      QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    for (int i = 0; i < kMaxMessagesPerRound && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return m_nDelivered != nBefore;
}

bool CPollEventLoop::RunUntil(const std::function<bool()>& bDone, int nTimeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!bDone()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return bDone();
        RunOnce(static_cast<int>(left.count()));
    }
    return true;
}
