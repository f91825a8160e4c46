// Every call into the plug-in is made under guard: a fault that the plug-in
// does not handle itself, or a call that does not return in time, stops the
// emulator (stopNow, ExitStatus::pluginFailed) with a message that names the
// call, the frame and what went wrong.
//
//   "UpdateCamera faulted at frame 812 (t = 27.07 s): access violation reading 0x00000000"
//   "UpdateCamera did not return within 5 s at frame 812"
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Starts the guard: a handler for faults nobody else handles, and a watchdog
// thread that allows each call `callTimeout` seconds. Call once, before the
// plug-in is loaded.
void startPluginGuard(double callTimeout);

// The call under way. Written by the flight's thread, read by the watchdog
// and the fault handler.
struct GuardedCall {
    const char* name;  // "UpdateCamera"
    long long frame;   // -1 outside the frames
    double t;
};
extern GuardedCall guardedCall;
// Odd while a call into the plug-in is under way; one more on each entry and exit.
extern std::atomic<uint32_t> guardedCallCount;

// Marks the call under way (cheap: once per call, every frame).
inline void enterPluginCall(const char* name, long long frame = -1, double t = 0.0)
{
    guardedCall.name = name;
    guardedCall.frame = frame;
    guardedCall.t = t;
    guardedCallCount.fetch_add(1, std::memory_order_release);
}

inline void leavePluginCall()
{
    guardedCallCount.fetch_add(1, std::memory_order_release);
}

// Makes `call` between enterPluginCall and leavePluginCall.
template <typename Call>
auto guarded(const char* name, long long frame, double t, Call call)
{
    enterPluginCall(name, frame, t);
    struct Leave {
        ~Leave() { leavePluginCall(); }
    } leave;
    return call();
}
