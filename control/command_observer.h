// What a front end learns of a command as it runs, with or without a log pane.
#pragma once

#include "control/command_outcome.h"
#include "platform/string.h"

class CCommandObserver {
public:
    // Each line as it is logged, without its line end.
    virtual void OnLogLine(const CString& text, bool bReplace) = 0;
    // A router answered the search and the command goes on with it.
    virtual void OnRouterFound() {}
    // The command reached one of its end points.
    virtual void OnCommandEnded(const CommandOutcome& outcome) = 0;
    // A renewal or check of a kept mapping ended: when the next one is due may have moved.
    virtual void OnKeptWorkEnded() {}

protected:
    ~CCommandObserver() = default;
};
