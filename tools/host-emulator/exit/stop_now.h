// Stopping at once. Some faults leave nothing to unwind: the plug-in calls a
// service slot the host does not serve, or faults. The plug-in's process
// then ends where it stands, from inside the plug-in's call.
//
// What must happen first (the stop told to the emulator's own process) is
// the business of whoever owns it, not of the code that stops: it hands
// over a callback once. A callback may use neither the heap nor a C library
// stream, since the stopped thread may have held either.
#pragma once

#include "exit/exit_status.h"

// Adds `callback` to those called by stopNow with the status and the whole
// line to tell, in the order added; at most four.
void atStopNow(void (*callback)(ExitStatus status, const char* line));

// Makes the line "host-emulator: MESSAGE", hands it to the callbacks (or
// writes it to standard error when there is none), and ends the process
// with `status`. Not through ExitProcess, which would call into the plug-in
// once more, to tell it of the unload.
[[noreturn]] void stopNow(ExitStatus status, const char* message);

// The same with a line as it stands ("FILE: MESSAGE").
[[noreturn]] void stopWithLine(ExitStatus status, const char* line);

// Writes `text` to standard error, with neither heap nor C library stream.
void writeError(const char* text);
