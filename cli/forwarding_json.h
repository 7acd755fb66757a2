// `velmora-cli map --json` and `unmap --json`: per forwarding what was asked, what the
// router granted and how it went, as one JSON document.
#pragma once

#include "cli/forwarding_run.h"

#include <string>

std::string ForwardingJson(const ForwardingReport& report, bool bMap);
