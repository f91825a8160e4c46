// Stopping at once. Some faults leave nothing to unwind: the plug-in calls a
// service slot the host does not serve, faults, or does not return. The
// emulator then ends where it stands, from inside the plug-in's call, or
// from the guard's watchdog while that call is held.
//
// What must happen first (the outputs abandoned, the watchdog ended) is the
// business of whoever owns it, not of the code that stops: each hands over
// a callback once. A callback may use neither the heap nor a C library
// stream, since the stopped thread may have held either.
#pragma once

#include "world/exit_status.h"

// Adds `callback` to those called by stopNow, in the order added; at most four.
void atStopNow(void (*callback)());

// Writes "host-emulator: MESSAGE" and a line end to standard error, calls the
// callbacks, and ends the process with `status`. Not through ExitProcess,
// which would call into the plug-in once more, to tell it of the unload.
[[noreturn]] void stopNow(ExitStatus status, const char* message);

// Writes `text` to standard error, with neither heap nor C library stream.
void writeError(const char* text);
