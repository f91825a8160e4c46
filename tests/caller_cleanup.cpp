#include "tests/caller_cleanup.h"

#include <string.h>

#include <windows.h>

extern "C" {
// The service each stub runs, and the call being served: its return address,
// where its arguments begin, and which stub serves it. Services do not call
// back into the plug-in, so one call is served at a time.
const void* stubServices[kCleanupStubs];
extern const void* const stubAddresses[kCleanupStubs];  // the stubs, below
uint32_t stubReturn;
uint32_t stubArguments;
uint32_t stubIndex;
// Set by a stub as it returns: the next single step is the caller's.
volatile uint32_t followingCaller;
}

// Each stub takes its own return address off, so that the service finds the
// plug-in's arguments just above its own return address, as if called
// directly; puts it back after the service; and sets the trap flag with its
// last but one instruction, so that the first single step comes after its ret.
asm(R"(
    .text
    .irp n, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11
_cleanupStub\n:
    popl  _stubReturn
    movl  %esp, _stubArguments
    movl  $\n, _stubIndex
    call  *_stubServices+4*\n
    pushl _stubReturn
    movl  $1, _followingCaller
    pushfl
    orl   $0x100, (%esp)
    popfl
    ret
    .endr

    .data
_stubAddresses:
    .irp n, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11
    .long _cleanupStub\n
    .endr
    .text
)");

static const DWORD kTrapFlag = 0x100;
// Enough for any caller to show what it does with its arguments.
static const int kMaxSteps = 64;

static uint32_t argumentBytes[kCleanupStubs];
static CleanupRecord records[kCleanupStubs];
static int steps;

static LONG CALLBACK followCaller(EXCEPTION_POINTERS* exception)
{
    if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_SINGLE_STEP || !followingCaller)
        return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT* context = exception->ContextRecord;
    const uint32_t bytes = argumentBytes[stubIndex];
    const int32_t moved = int32_t(context->Esp - stubArguments);
    if (bytes != 0 && moved == 0 && ++steps < kMaxSteps) {
        context->EFlags |= kTrapFlag;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    CleanupRecord* record = &records[stubIndex];
    record->moved = moved;
    ++record->served;
    if (bytes == 0 || moved >= int32_t(bytes))
        ++record->removed;
    else
        ++record->kept;
    followingCaller = 0;
    steps = 0;
    context->EFlags &= ~kTrapFlag;
    return EXCEPTION_CONTINUE_EXECUTION;
}

void startCleanupChecks()
{
    AddVectoredExceptionHandler(1, followCaller);
}

const void* cleanupStub(int index, const void* service, uint32_t bytes)
{
    stubServices[index] = service;
    argumentBytes[index] = bytes;
    memset(&records[index], 0, sizeof records[index]);
    return stubAddresses[index];
}

const CleanupRecord* cleanupRecord(int index)
{
    return &records[index];
}
