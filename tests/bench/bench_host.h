// Host services that do no work, for timing: each answers at once with a
// fixed value and writes nothing, so that a timed call costs the plug-in's own
// work and the price of reaching the host, and nothing of the host's.
#pragma once

#include "host/host_services.h"

// What the idle host answers.
const float kIdleDistance = 150.0f;
const float kIdleGround = 0.0f;

// A table with the twelve used slots filled; the others stay null.
const HostServices* idleHostServices();
