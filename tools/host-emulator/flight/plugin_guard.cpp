// The fault handler is the process's last one (SetUnhandledExceptionFilter):
// a plug-in that handles its own exceptions is left to do so. The watchdog
// looks at the call count a few dozen times a second; the flight's own cost
// is two atomic additions a call.
#include "flight/plugin_guard.h"

#include "world/stop_now.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

GuardedCall guardedCall = {"", -1, 0.0};
std::atomic<uint32_t> guardedCallCount{0};

namespace {

double callTimeoutSeconds = 5.0;
HANDLE flightThread = nullptr;
HANDLE watchdogThread = nullptr;
HANDLE watchdogStop = nullptr;  // set when the process ends

// The process ends with its one thread: Wine's server takes a thread that is
// killed in the middle of a request badly ("wine client error"). When the
// watchdog itself stops the process, it is the one thread left running.
void stopWatchdog()
{
    if (watchdogThread == nullptr || GetCurrentThreadId() == GetThreadId(watchdogThread))
        return;
    SetEvent(watchdogStop);
    WaitForSingleObject(watchdogThread, 2000);
    CloseHandle(watchdogThread);
    watchdogThread = nullptr;
}

// " at frame 812 (t = 27.07 s)", or nothing outside the frames.
void describeFrame(char* out, size_t size, bool withTime)
{
    out[0] = 0;
    if (guardedCall.frame < 0)
        return;
    if (withTime)
        std::snprintf(out, size, " at frame %lld (t = %.2f s)", guardedCall.frame, guardedCall.t);
    else
        std::snprintf(out, size, " at frame %lld", guardedCall.frame);
}

void describeException(char* out, size_t size, const EXCEPTION_RECORD* e)
{
    const DWORD code = e->ExceptionCode;
    struct Named {
        DWORD code;
        const char* text;
    };
    static const Named named[] = {
        {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "array bounds exceeded"},
        {EXCEPTION_BREAKPOINT, "breakpoint"},
        {EXCEPTION_DATATYPE_MISALIGNMENT, "misaligned data"},
        {EXCEPTION_FLT_DENORMAL_OPERAND, "floating-point denormal operand"},
        {EXCEPTION_FLT_DIVIDE_BY_ZERO, "floating-point division by zero"},
        {EXCEPTION_FLT_INEXACT_RESULT, "floating-point inexact result"},
        {EXCEPTION_FLT_INVALID_OPERATION, "floating-point invalid operation"},
        {EXCEPTION_FLT_OVERFLOW, "floating-point overflow"},
        {EXCEPTION_FLT_STACK_CHECK, "floating-point stack check"},
        {EXCEPTION_FLT_UNDERFLOW, "floating-point underflow"},
        {EXCEPTION_ILLEGAL_INSTRUCTION, "illegal instruction"},
        {EXCEPTION_INT_DIVIDE_BY_ZERO, "integer division by zero"},
        {EXCEPTION_INT_OVERFLOW, "integer overflow"},
        {EXCEPTION_PRIV_INSTRUCTION, "privileged instruction"},
        {EXCEPTION_SINGLE_STEP, "single step"},
        {EXCEPTION_STACK_OVERFLOW, "stack overflow"},
    };
    if ((code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_IN_PAGE_ERROR) && e->NumberParameters >= 2) {
        const ULONG_PTR kind = e->ExceptionInformation[0];
        std::snprintf(out, size, "%s %s 0x%08lX", code == EXCEPTION_ACCESS_VIOLATION ? "access violation" : "page error",
                      kind == 0 ? "reading" : kind == 8 ? "executing" : "writing",
                      (unsigned long)e->ExceptionInformation[1]);
        return;
    }
    for (const Named& n : named)
        if (n.code == code) {
            std::snprintf(out, size, "%s", n.text);
            return;
        }
    std::snprintf(out, size, "exception 0x%08lX", (unsigned long)code);
}

bool inPluginCall()
{
    return (guardedCallCount.load(std::memory_order_acquire) & 1) != 0;
}

LONG WINAPI onUnhandledFault(EXCEPTION_POINTERS* pointers)
{
    if (!inPluginCall())
        return EXCEPTION_CONTINUE_SEARCH;  // the emulator's own fault: the system's report
    char frame[96];
    describeFrame(frame, sizeof frame, true);
    char what[128];
    describeException(what, sizeof what, pointers->ExceptionRecord);
    char message[512];
    std::snprintf(message, sizeof message, "%s faulted%s: %s", guardedCall.name, frame, what);
    stopNow(ExitStatus::pluginFailed, message);
}

DWORD WINAPI watchdog(void*)
{
    const ULONGLONG allowed = ULONGLONG(callTimeoutSeconds * 1000.0 + 0.5);
    uint32_t watched = 0;
    ULONGLONG since = 0;
    while (WaitForSingleObject(watchdogStop, 20) == WAIT_TIMEOUT) {
        const uint32_t count = guardedCallCount.load(std::memory_order_acquire);
        const ULONGLONG now = GetTickCount64();
        if ((count & 1) == 0 || count != watched) {
            watched = count;
            since = now;
            continue;
        }
        if (now - since < allowed)
            continue;
        // Hold the flight where it is, so that nothing moves while it stops.
        SuspendThread(flightThread);
        if (guardedCallCount.load(std::memory_order_acquire) != watched) {
            ResumeThread(flightThread);  // it returned just now
            continue;
        }
        char frame[96];
        describeFrame(frame, sizeof frame, false);
        char message[512];
        std::snprintf(message, sizeof message, "%s did not return within %g s%s", guardedCall.name,
                      callTimeoutSeconds, frame);
        stopNow(ExitStatus::pluginFailed, message);
    }
    return 0;
}

}  // namespace

void startPluginGuard(double callTimeout)
{
    callTimeoutSeconds = callTimeout;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &flightThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    SetUnhandledExceptionFilter(&onUnhandledFault);
    watchdogStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    watchdogThread = CreateThread(nullptr, 64 * 1024, &watchdog, nullptr, 0, nullptr);
    std::atexit(&stopWatchdog);
    atStopNow(&stopWatchdog);
}
