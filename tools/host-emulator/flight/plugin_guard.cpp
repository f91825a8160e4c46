// The fault handler is the process's last one (SetUnhandledExceptionFilter):
// a plug-in that handles its own exceptions is left to do so. It runs on the
// faulting thread's stack, which after a stack overflow has little room
// left: it builds its message in static room, with no heap and no library
// formatting.
#include "flight/plugin_guard.h"

#include "flight/manners.h"
#include "world/guarded_records.h"
#include "exit/stop_now.h"

#include <windows.h>

namespace {

CallUnderWay* shared = nullptr;
CallUnderWay unshared;  // before the guard starts
DWORD hostThread = 0;
uint32_t breaches = 0;
FixedText faultText;
// The calls' time in the performance counter's ticks: the one under way's start, and all that returned.
LARGE_INTEGER ticksPerSecond, callStarted;
uint64_t ticksInCalls = 0;
bool watchingLoad = false;
// Stays set when the watch is switched off, so that faultWhileLoading can still answer after the
// load; the next watch clears it.
bool loadFaulted = false;
FixedText loadFault;

void describeException(FixedText* out, const EXCEPTION_RECORD* e)
{
    const DWORD code = e->ExceptionCode;
    static const struct {
        DWORD code;
        const char* text;
    } named[] = {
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
        {0xE06D7363, "a C++ exception that nothing caught (0xE06D7363)"},
        // How the system reports an SSE exception that MXCSR leaves unmasked.
        {0xC00002B4, "a floating-point trap (0xC00002B4, an SSE exception unmasked in MXCSR)"},
        {0xC00002B5, "a floating-point trap (0xC00002B5, an SSE exception unmasked in MXCSR)"},
    };
    if ((code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_IN_PAGE_ERROR) && e->NumberParameters >= 2) {
        const ULONG_PTR kind = e->ExceptionInformation[0];
        const uintptr_t address = e->ExceptionInformation[1];
        out->add(code == EXCEPTION_ACCESS_VIOLATION ? "access violation " : "page error ")
            .add(kind == 0 ? "reading " : kind == 8 ? "executing " : "writing ")
            .addHex(uint32_t(address));
        bool before = false;
        if (const char* record = recordAround(address, &before))
            out->add(before ? ", before the host's " : ", past the host's ").add(record);
        return;
    }
    for (const auto& n : named)
        if (n.code == code) {
            out->add(n.text);
            return;
        }
    out->add("exception ").addHex(uint32_t(code));
}

LONG WINAPI onUnhandledFault(EXCEPTION_POINTERS* pointers)
{
    // The plug-in's floating-point state would trap again in the handler's own arithmetic.
    putBackHostFloatingPoint();
    const CallSeen seen = readCallUnderWay(*shared);
    faultText.length = 0;
    if (GetCurrentThreadId() != hostThread) {
        faultText.add("a thread of the plug-in's own faulted");
    } else if (seen.underWay) {
        faultText.add(pluginCallName(seen.call));
        faultText.add(" faulted");
        addFrame(&faultText, seen.frame, seen.t, true);
    } else {
        faultText.add("the host faulted in its own code");
        if (seen.known && seen.call != uint32_t(PluginCall::none)) {
            faultText.add(" after ");
            addCall(&faultText, seen);
        }
        faultText.add(", where the plug-in may have damaged its memory");
    }
    faultText.add(": ");
    describeException(&faultText, pointers->ExceptionRecord);
    stopNow(ExitStatus::pluginFailed, faultText.text);
}

// First in line while the loader runs DllMain, which catches what DllMain
// raises: the first fault is kept, and left to the loader.
LONG WINAPI onFaultWhileLoading(EXCEPTION_POINTERS* pointers)
{
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    // Breakpoints and other exceptions outside this list are not kept. 0xE06D7363 is a C++
    // exception, which counts here because one that leaves DllMain makes the load fail.
    const bool fault = code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_STACK_OVERFLOW ||
                       code == EXCEPTION_ILLEGAL_INSTRUCTION || code == EXCEPTION_INT_DIVIDE_BY_ZERO ||
                       code == EXCEPTION_PRIV_INSTRUCTION || code == 0xE06D7363;
    // A vectored handler also sees exceptions that DllMain goes on to handle itself, so a kept
    // fault does not prove a failed load; PluginLibrary uses it only when LoadLibraryW gave no
    // module.
    if (watchingLoad && fault && !loadFaulted) {
        loadFaulted = true;
        loadFault.length = 0;
        describeException(&loadFault, pointers->ExceptionRecord);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void startPluginGuard(CallUnderWay* sharedRecord)
{
    shared = sharedRecord != nullptr ? sharedRecord : &unshared;
    hostThread = GetCurrentThreadId();
    QueryPerformanceFrequency(&ticksPerSecond);
    // No dialog box and no debugger for a fault: the handler tells it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&onUnhandledFault);
    AddVectoredExceptionHandler(1, &onFaultWhileLoading);
    takeHostMachineState();
}

void enterPluginCall(PluginCall call, long long frame, double t)
{
    shared->call = uint32_t(call);
    shared->frame = int32_t(frame);
    shared->t = t;
    QueryPerformanceCounter(&callStarted);
    shared->count.fetch_add(1, std::memory_order_release);
}

void leavePluginCall()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    ticksInCalls += uint64_t(now.QuadPart - callStarted.QuadPart);
    shared->msInCalls.store(uint32_t(ticksInCalls * 1000 / uint64_t(ticksPerSecond.QuadPart)),
                            std::memory_order_relaxed);
    shared->count.fetch_add(1, std::memory_order_release);
}

uint32_t lastBreaches()
{
    return breaches;
}

uint32_t guardedCall(PluginCall call, long long frame, double t, const void* entry,
                     std::initializer_list<uint32_t> args)
{
    enterPluginCall(call, frame, t);
    // The frame's calls have the x87 tags read now and then, every other call always.
    const bool eachFrame = call == PluginCall::updateCamera || call == PluginCall::handleKey;
    // Frames 0, 4096 and 8192 get the full check, frame 812 does not. A call outside the two frame
    // calls gets it whatever its frame number, -1 included.
    const bool everyRegister = !eachFrame || frame % kFramesBetweenFullChecks == 0;
    const uint32_t eax =
        callKeepingManners(entry, args.begin(), uint32_t(args.size()), 0, everyRegister, &breaches);
    leavePluginCall();
    return eax;
}

// The fourth value handed to the thunk is the bytes the entry itself takes off the stack: 12 for
// three arguments, where guardedCall gives 0. The breaches found here replace those of the call
// before.
uint32_t guardedStdcall(PluginCall call, const void* entry, std::initializer_list<uint32_t> args)
{
    enterPluginCall(call);
    const uint32_t eax = callKeepingManners(entry, args.begin(), uint32_t(args.size()), uint32_t(4 * args.size()),
                                            true, &breaches);
    leavePluginCall();
    return eax;
}

void watchFaultsWhileLoading(bool on)
{
    if (on)
        loadFaulted = false;
    watchingLoad = on;
}

const char* faultWhileLoading()
{
    return loadFaulted ? loadFault.text : nullptr;
}
