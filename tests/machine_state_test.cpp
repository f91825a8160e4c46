// The host's machine state across every call into the DLL. The host owns the
// registers a cdecl callee must keep (ebx, esi, edi, ebp, and esp as the
// caller left it), the x87 control word, MXCSR and the C runtime's locale; the
// DLL must leave all of them as it found them, or the host goes wrong later,
// far from the cause.
//
// This program plays the host session (tests/dll_session.h) on freshly loaded
// copies of orvane.dll, once for each host machine state below, and makes
// every call through a thunk that plants sentinel values in ebx, esi, edi and
// ebp and, after the call, checks them, esp, the x87 control word, MXCSR,
// setlocale(LC_ALL, NULL), and that the x87 register stack is empty. The sessions under different x87 settings and
// locales must give the same bits as under Windows' defaults; the one under
// SSE rounding toward zero is measured and reported against the bounds the
// README gives. First, the checks prove that they can fail: calls made through
// stubs that each break one thing must be caught by that check and no other.
//
// Usage: machine_state_test <path of orvane.dll>
#include "tests/dll_calls.h"
#include "tests/dll_session.h"

#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

// --- The host's machine state ------------------------------------------------

struct MachineState {
    uint16_t controlWord;  // x87
    uint32_t mxcsr;
    char locale[256];      // setlocale(LC_ALL, NULL)
};

static void readMachineState(MachineState* state)
{
    asm volatile("fnstcw %0" : "=m"(state->controlWord));
    asm volatile("stmxcsr %0" : "=m"(state->mxcsr));
    const char* locale = setlocale(LC_ALL, nullptr);
    snprintf(state->locale, sizeof state->locale, "%s", locale != nullptr ? locale : "(none)");
}

static void setMachineState(const MachineState* state)
{
    asm volatile("fldcw %0" : : "m"(state->controlWord));
    asm volatile("ldmxcsr %0" : : "m"(state->mxcsr));
    setlocale(LC_ALL, state->locale);
}

// --- Checked calls ---------------------------------------------------------------

// One bit a check; a call's findings are the checks it failed.
enum Check {
    kEbx = 1 << 0,
    kEsi = 1 << 1,
    kEdi = 1 << 2,
    kEbp = 1 << 3,
    kEsp = 1 << 4,
    kControlWord = 1 << 5,
    kMxcsr = 1 << 6,
    kLocale = 1 << 7,
    kX87Stack = 1 << 8,
};

// MXCSR's control bits: rounding, exception masks, flush-to-zero and
// denormals-are-zero. Bits 0 to 5 are the sticky exception flags, which any
// inexact operation sets, the host's own included; a callee may change them.
static const uint32_t kMxcsrControl = 0xFFC0;

// Registers in use on the x87 stack. Every export and callback answers in EAX
// or not at all, so the stack must be empty after each call, as before it: a
// register left behind overflows the host's x87 stack after eight calls.
static int x87StackDepth()
{
    struct {
        uint32_t control, status, tags, rest[4];
    } environment;
    asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(environment));
    int depth = 0;
    for (int r = 0; r < 8; ++r)
        depth += ((environment.tags >> (2 * r)) & 3) != 3;
    return depth;
}

static int callsChecked;
static int callsBroken;
static unsigned lastFindings;
static const void* throughStub;  // null: straight to the DLL
static bool quiet;               // the self-check expects findings and reports them itself

static uint32_t callChecked(const char* name, const void* entry, const uint32_t* args, uint32_t count)
{
    MachineState before;
    readMachineState(&before);
    plantRegisters(uint32_t(callsChecked));
    faultTarget = entry;
    const uint32_t result = callThroughThunk(throughStub != nullptr ? throughStub : entry, args, count);
    const int x87Depth = x87StackDepth();
    MachineState after;
    readMachineState(&after);

    unsigned findings = registersBroken();
    if (after.controlWord != before.controlWord)
        findings |= kControlWord;
    if ((after.mxcsr & kMxcsrControl) != (before.mxcsr & kMxcsrControl))
        findings |= kMxcsr;
    if (x87Depth != 0)
        findings |= kX87Stack;
    if (strcmp(after.locale, before.locale) != 0)
        findings |= kLocale;

    ++callsChecked;
    lastFindings = findings;
    if (findings != 0) {
        ++callsBroken;
        if (!quiet) {
            reportRegistersBroken(name, findings);
            if (findings & kControlWord)
                printf("%s changed the x87 control word: 0x%04X, then 0x%04X\n", name, before.controlWord,
                       after.controlWord);
            if (findings & kMxcsr)
                printf("%s changed MXCSR: 0x%08X, then 0x%08X\n", name, unsigned(before.mxcsr),
                       unsigned(after.mxcsr));
            if (findings & kLocale)
                printf("%s changed the locale: \"%s\", then \"%s\"\n", name, before.locale, after.locale);
            if (findings & kX87Stack)
                printf("%s left %d registers on the x87 stack\n", name, x87Depth);
        }
        // Each call starts from the host's state, whatever the last one did.
        if (findings & kX87Stack)
            asm volatile("fninit");
        setMachineState(&before);
    }
    return result;
}

static int failures;

static void check(bool condition, const char* what)
{
    if (!condition) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

// --- The checks can fail ----------------------------------------------------------

// The thunk must plant what it says, and each faulty stub must be caught by
// its own check alone, while the call it forwards still answers.
static void selfCheck(HMODULE dll)
{
    callChecked("recordPlanted", reinterpret_cast<const void*>(recordPlanted), nullptr, 0);
    check(memcmp(seenByCallee, thunkPlanted, sizeof thunkPlanted) == 0 && seenByCallee[4] == thunkEspAtCall,
          "the thunk does not hand the callee the planted registers");
    check(lastFindings == 0, "a callee that keeps everything was reported");

    struct Fault {
        const char* name;
        void (*stub)(void);
        unsigned caughtBy;
    };
    static const Fault kFaults[] = {
        {"a stub that only forwards", forwardOnly, 0},
        {"a stub that clobbers ebx", forwardThenClobberEbx, kEbx},
        {"a stub that clobbers esi", forwardThenClobberEsi, kEsi},
        {"a stub that clobbers edi", forwardThenClobberEdi, kEdi},
        {"a stub that clobbers ebp", forwardThenClobberEbp, kEbp},
        {"a stub that removes an argument word", forwardThenPopArgument, kEsp},
        {"a stub that changes the x87 control word", forwardThenChangeControlWord, kControlWord},
        {"a stub that changes MXCSR", forwardThenChangeMxcsr, kMxcsr},
        {"a stub that changes the locale", forwardThenChangeLocale, kLocale},
        {"a stub that leaves a register on the x87 stack", forwardThenLeaveX87Register, kX87Stack},
    };
    MachineState host;
    readMachineState(&host);
    damagedControlWord = uint16_t(host.controlWord ^ 0x0C00);  // another rounding mode
    damagedMxcsr = host.mxcsr ^ 0x6000;

    const void* version = reinterpret_cast<const void*>(GetProcAddress(dll, "DLLGetSDKVersion"));
    quiet = true;
    for (const Fault& fault : kFaults) {
        throughStub = reinterpret_cast<const void*>(fault.stub);
        const uint32_t answer = callChecked("DLLGetSDKVersion", version, nullptr, 0);
        throughStub = nullptr;
        MachineState now;
        readMachineState(&now);
        const bool caught = lastFindings == fault.caughtBy;
        printf("%s: findings 0x%03X, expected 0x%03X: %s\n", fault.name, lastFindings, fault.caughtBy,
               caught ? "as expected" : "WRONG");
        check(caught, "a faulty stub was not caught by its own check alone");
        check(answer == 200, "a stub did not forward the call");
        check(now.controlWord == host.controlWord && now.mxcsr == host.mxcsr && strcmp(now.locale, host.locale) == 0,
              "the host's state was not put back after a finding");
    }
    quiet = false;
}

// --- Host machine states ------------------------------------------------------

// Windows starts a process with the x87 at 53-bit precision, rounding to
// nearest, every exception masked, and SSE rounding to nearest with every
// exception masked; the C locale is "C".
static const uint16_t kWindowsControlWord = 0x027F;
static const uint32_t kWindowsMxcsr = 0x1F80;

struct HostState {
    const char* name;
    uint16_t controlWord;
    uint32_t mxcsr;
    const char* locale;
    bool sameBits;  // must give the bits of Windows' defaults
};

static const HostState kHostStates[] = {
    {"Windows' defaults", kWindowsControlWord, kWindowsMxcsr, "C", true},
    {"x87 at 64-bit precision (the mingw start-up state)", 0x037F, kWindowsMxcsr, "C", true},
    {"x87 at 24-bit precision, rounding toward zero", 0x0C7F, kWindowsMxcsr, "C", true},
    {"x87 rounding down", 0x067F, kWindowsMxcsr, "C", true},
    {"x87 at 64-bit precision, rounding up", 0x0B7F, kWindowsMxcsr, "C", true},
    {"a German locale", kWindowsControlWord, kWindowsMxcsr, "German_Germany.1252", true},
    {"SSE rounding toward zero", kWindowsControlWord, kWindowsMxcsr | 0x6000, "C", false},
};

const int kStateCount = int(sizeof kHostStates / sizeof kHostStates[0]);
static Session sessions[kStateCount];

// What the README says SSE rounding toward zero does to the plug-in's answers:
// coordinates move by 3 units in the last place at most, angles by one.
static const int64_t kPositionUlpBound = 3;
static const int64_t kAngleUlpBound = 1;

// Units in the last place between two values of one sign (or both zero).
static int64_t ulpsApart(double a, double b)
{
    int64_t ia;
    int64_t ib;
    memcpy(&ia, &a, sizeof a);
    memcpy(&ib, &b, sizeof b);
    if ((ia < 0) != (ib < 0))
        return a == b ? 0 : INT64_MAX;
    return ia > ib ? ia - ib : ib - ia;
}

static int64_t ulpsApart(float a, float b)
{
    int32_t ia;
    int32_t ib;
    memcpy(&ia, &a, sizeof a);
    memcpy(&ib, &b, sizeof b);
    if ((ia < 0) != (ib < 0))
        return a == b ? 0 : INT64_MAX;
    return ia > ib ? int64_t(ia) - ib : int64_t(ib) - ia;
}

// How far one session's positions and angles stray from another's.
struct Drift {
    int positionsMoved;
    double positionApart;  // largest difference of a coordinate
    int64_t positionUlps;  // largest, in units in the last place
    int anglesMoved;
    int64_t angleUlps;
    int otherwise;         // calls and host calls that differ in anything else
};

static void notePosition(Drift* drift, Position* got, const Position& want)
{
    const double* g = &got->h0;
    const double* w = &want.h0;
    bool moved = false;
    for (int c = 0; c < 3; ++c) {
        drift->positionApart = fmax(drift->positionApart, fabs(g[c] - w[c]));
        const int64_t ulps = ulpsApart(g[c], w[c]);
        drift->positionUlps = ulps > drift->positionUlps ? ulps : drift->positionUlps;
        moved |= ulps != 0;
    }
    drift->positionsMoved += moved;
    *got = want;
}

static void noteAngle(Drift* drift, float* got, float want)
{
    const int64_t ulps = ulpsApart(*got, want);
    drift->angleUlps = ulps > drift->angleUlps ? ulps : drift->angleUlps;
    drift->anglesMoved += ulps != 0;
    *got = want;
}

// Measures how far the session under `state` strays from Windows' defaults in
// positions and angles, and requires every other byte to be the same.
static void measureAgainstDefaults(const Session* reference, const Session* measured, const char* state)
{
    check(reference->outcomeCount == measured->outcomeCount && reference->callCount == measured->callCount,
          "the sessions made different numbers of calls");
    if (reference->outcomeCount != measured->outcomeCount || reference->callCount != measured->callCount)
        return;
    Drift drift = {};
    for (int i = 0; i < reference->outcomeCount; ++i) {
        const HostRecords& want = reference->outcomes[i].records;
        HostRecords got = measured->outcomes[i].records;
        notePosition(&drift, &got.positionOut, want.positionOut);
        drift.otherwise += reference->outcomes[i].result != measured->outcomes[i].result ||
                           memcmp(&want, &got, sizeof want) != 0;
    }
    for (int i = 0; i < reference->callCount; ++i) {
        const ServiceCall& want = reference->calls[i];
        ServiceCall got = measured->calls[i];
        for (int p = 0; p < 2; ++p)
            notePosition(&drift, &got.position[p], want.position[p]);
        for (int a = 0; a < 2; ++a)
            noteAngle(&drift, &got.angle[a], want.angle[a]);
        drift.otherwise += memcmp(&want, &got, sizeof want) != 0;
    }
    printf("with %s: %d positions moved, by %.3g (%lld ulp) at most; %d angles moved, by %lld float ulp at most; "
           "%d other differences\n",
           state, drift.positionsMoved, drift.positionApart, (long long)drift.positionUlps, drift.anglesMoved,
           (long long)drift.angleUlps, drift.otherwise);
    check(drift.positionUlps <= kPositionUlpBound && drift.angleUlps <= kAngleUlpBound,
          "the answers moved further than the README says");
    check(drift.otherwise == 0, "something besides positions and angles changed");
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        printf("usage: machine_state_test <orvane.dll>\n");
        return 2;
    }
    char path[MAX_PATH];
    windowsPath(argv[1], path, sizeof path);

    MachineState startUp;
    readMachineState(&startUp);
    printf("start-up state: x87 control word 0x%04X, MXCSR 0x%08X, locale \"%s\"\n", startUp.controlWord,
           unsigned(startUp.mxcsr), startUp.locale);

    HMODULE dll = loadDll(path);
    if (dll == nullptr)
        return 1;
    selfCheck(dll);
    FreeLibrary(dll);
    const int selfCheckCalls = callsChecked;
    callsBroken = 0;

    // Each session on a fresh load, so that it starts from the DLL's zero state.
    for (int s = 0; s < kStateCount; ++s) {
        const HostState& state = kHostStates[s];
        MachineState host;
        host.controlWord = state.controlWord;
        host.mxcsr = state.mxcsr;
        snprintf(host.locale, sizeof host.locale, "%s", state.locale);
        dll = loadDll(path);
        if (dll == nullptr)
            return 1;
        setMachineState(&host);
        MachineState set;
        readMachineState(&set);
        const bool stateTaken = set.controlWord == host.controlWord && set.mxcsr == host.mxcsr &&
                                strcmp(set.locale, state.locale) == 0;
        if (!stateTaken)
            printf("cannot set the host state: %s\n", state.name);
        check(stateTaken, "a host machine state could not be set");
        playSession(dll, callChecked, &sessions[s]);
        setMachineState(&startUp);
        FreeLibrary(dll);

        failures += checkLandmarks(&sessions[s]);
        if (s > 0 && state.sameBits) {
            char how[160];
            snprintf(how, sizeof how, "with %s", state.name);
            const int differences = compareSessions(&sessions[0], &sessions[s], how);
            printf("with %s: %s\n", state.name, differences == 0 ? "the same bits" : "DIFFERENT");
            failures += differences;
        } else if (s > 0) {
            measureAgainstDefaults(&sessions[0], &sessions[s], state.name);
        }
    }

    printf("%d calls into the DLL checked in %d host states (and %d in the self-check): %s\n",
           callsChecked - selfCheckCalls, kStateCount, selfCheckCalls,
           callsBroken == 0 ? "every one kept the host's registers, x87 control word, MXCSR and locale"
                            : "SOME CHANGED THE HOST'S STATE");
    check(callsBroken == 0, "a call into the DLL changed the host's machine state");
    // The verdict that CTest reads: Wine's exit status alone is not trusted.
    if (failures != 0)
        return 1;
    printf("machine_state_test: passed\n");
    return 0;
}
