// Every call into the plug-in is made under guard, in the plug-in's own
// process. The call is marked in the record shared with the emulator's
// process (flight/call_record.h), which watches the time it takes; it goes
// through the manners thunk (flight/manners.h); and a fault that the plug-in
// does not handle itself stops the process (stopNow) with a message that
// names the call, the frame and what went wrong:
//
//   "UpdateCamera faulted at frame 812 (t = 27.07 s): access violation reading 0x00000000"
//
// A fault outside any call is the host's, in memory the plug-in may have
// damaged, or one of a thread of the plug-in's own; it is told so.
#pragma once

#include "flight/call_record.h"

#include <cstdint>
#include <initializer_list>

// The frame's calls have their every check (every byte of the guard zones,
// every x87 register) only at every this many frames; every other call has
// them always.
const long long kFramesBetweenFullChecks = 4096;

// Starts the guard over `shared`: the handler for faults nobody else
// handles, and the host's machine state. Call once, before the plug-in is loaded.
void startPluginGuard(CallUnderWay* shared);

// Marks the call under way, and its end.
void enterPluginCall(PluginCall call, long long frame = -1, double t = 0.0);
void leavePluginCall();

// What the call last made through guardedCall changed of the machine state (flight/manners.h).
uint32_t lastBreaches();

// Calls `entry` (cdecl, 32-bit arguments) under guard and answers eax.
uint32_t guardedCall(PluginCall call, long long frame, double t, const void* entry,
                     std::initializer_list<uint32_t> args);

// The same for a stdcall entry that takes its arguments off the stack.
uint32_t guardedStdcall(PluginCall call, const void* entry, std::initializer_list<uint32_t> args);

// Keeps the first fault raised while `on`, which is while the system's
// loader runs the plug-in's DllMain and catches what it raises itself; the
// text of that fault, or null when none was raised.
void watchFaultsWhileLoading(bool on);
const char* faultWhileLoading();

// A pointer as the 32-bit argument it is.
template <typename T>
uint32_t argument(T* pointer)
{
    return uint32_t(reinterpret_cast<uintptr_t>(pointer));
}
