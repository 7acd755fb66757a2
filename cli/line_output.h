// Where velmora-cli's lines go: held for a moment and written together, so that a command
// whose router answers at once writes its whole log in one piece (each write to a pipe
// wakes its reader, and an unbuffered stderr took a system call per character), while a
// line logged before a wait still shows within kHoldMs.
#pragma once

#include "platform/event_loop.h"

#include <cstdio>
#include <string>

class CLineOutput : public CTimerSink {
public:
    static constexpr int kHoldMs = 50;

    CLineOutput(std::FILE* pFile, CEventLoop& loop) : m_pFile(pFile), m_loop(loop) {}
    ~CLineOutput();
    CLineOutput(const CLineOutput&) = delete;
    CLineOutput& operator=(const CLineOutput&) = delete;

    // Text as it is to appear, line ends included.
    void Write(const std::string& text);
    // Writes what is held, now: before anything else reaches the same file, and at the end.
    void Flush();

    void OnTimer() override;

private:
    std::FILE* m_pFile;
    CEventLoop& m_loop;
    std::string m_strHeld;
    CEventLoop::TimerId m_nTimer = 0;
    bool m_bTimerRunning = false;
};
