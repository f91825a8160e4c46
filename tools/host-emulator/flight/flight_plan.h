// What the plug-in's process is handed to fly: the plug-in's file and the
// scenario as the emulator read and checked it, so that the world the
// plug-in flies in is the one the report describes. A track goes by its
// full name, since the plug-in may change the current folder: the plug-in's
// process reads it row by row as it flies. A terrain grid goes by its full
// name too, and the plug-in's process reads it again (planOf leaves it unread).
#pragma once

#include "scenario/scenario.h"

#include <string>

struct FlightPlan {
    std::string dll;  // as the command line gave it; the plug-in is loaded before its code runs
    Scenario scenario;
    bool live = false;    // the frames come from the simulator outside, on standard input (world/live_world.h)
    std::string terrain;  // with `live`: the terrain grid's file, or empty
};

std::string planBytes(const FlightPlan& plan);

// Throws std::runtime_error for bytes that are no whole plan.
FlightPlan planOf(const std::string& bytes);
