// What `velmora-cli map --keep` says of itself: that it stays, and when each later line
// was logged, since those lines come long after the command was typed.
#pragma once

#include <ctime>
#include <string>

// Said once, after the map's summary line.
extern const char kKeepStaying[];
// The same, for a keep of several forwardings.
extern const char kKeepStayingSeveral[];

// "[14:03:07] ": the local time of day, put in front of every line the keep logs.
std::string KeepTimeStamp(std::time_t nTime);
