// The one forwarding object every document writes (list's entries, map's and unmap's
// forwardings), and `velmora-cli map --json` and `unmap --json`: per forwarding what was
// asked, what the router granted and how it went, as one JSON document.
#pragma once

#include "cli/forwarding_facts.h"
#include "cli/forwarding_run.h"

#include <nlohmann/json.hpp>

#include <string>

nlohmann::ordered_json ForwardingObject(const ForwardingFacts& facts);
// The document's text; bytes that are not UTF-8 (a router's description in its own code
// page) are written as U+FFFD rather than ending the command.
std::string DocumentText(const nlohmann::ordered_json& document);

std::string ForwardingJson(const ForwardingReport& report, bool bMap);
