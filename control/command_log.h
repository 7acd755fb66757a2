// Where the parts of a session write their lines: the command's log, or nowhere while a
// check reads the IPv6 firewall in silence.
#pragma once

#include "platform/string.h"

class CCommandLog {
public:
    // A line appended to the command's log.
    virtual void Log(const CString& text) = 0;
    // The first line of a new log, which replaces the one before.
    virtual void StartLog(const CString& text) = 0;

protected:
    ~CCommandLog() = default;
};
