// One command run on the real control point over the scripted network, and the checks
// that hold for every run whatever the device sent: shared by the fuzz targets.
#pragma once

#include "tests/fuzz/scripted_network.h"

#include "platform/string.h"

#include <string>
#include <vector>

enum class FuzzCommand { Map, Unmap, List };

// What the front end saw of a run.
struct FrontEndView {
    std::vector<std::string> lines;
    int nEnded = 0;
    bool bSucceeded = false;
    std::vector<CScriptedNetwork::Connection> connections;
};

// A well-behaved gateway's reply to the request: the description, no old mapping, the
// add taken, the entry looked up, its external address, a listing of one entry.
ScriptedExchange WellBehavedReply(std::size_t nConnection, const std::string& request);

// Runs the command until it ends, its deadline included, and checks every invariant that
// holds for any script: it ends exactly once, nothing goes out after the end, the pane
// holds what the observer was told, no socket or timer outlives it, a close never waits
// for the deadline, and every connection goes to the address of the answer that led on.
FrontEndView RunCheckedCommand(FuzzCommand command, CScriptedNetwork& network);
