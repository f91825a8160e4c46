// The fuzzer's host: the recording host, whose twelve services play back a
// world that the fuzz input sets and log each call the plug-in makes during one
// host call. Every other slot stops the run. Every record the host owns lives
// in one block of memory, so that a write anywhere outside the bytes a call may
// write shows in one comparison.
//
// No test framework: a failed check, or a rule of the host that the plug-in
// breaks, prints what broke and aborts, and libFuzzer keeps the input that did it.
#pragma once

#include "plugin/plugin_entry.h"
#include "tests/recording_host.h"

[[noreturn]] void fuzzFailure(const char* what);

#define FUZZ_CHECK(condition, what) \
    do {                            \
        if (!(condition))           \
            fuzzFailure(what);      \
    } while (0)

// The host's world and call log are the recording host's
// (tests/recording_host.h); the log holds the calls of one host call.
const int kMaxCallsPerHostCall = 16;

// The host's record of a plug-in object: the plug-in owns only `instance`.
struct HostObjectRecord {
    HostObject object;
    uint8_t hostBytes[12];
};

// An instance block, with a host word after it.
struct InstanceBlock {
    uint32_t bytes;
    uint32_t hostWord;
};

const int kMaxObjects = 24;
const int kMaxBlocks = 24;
const int kCallbackSlots = 64;  // the host's table is longer than the seven slots filled
const int kNameBufferSize = 64;

// Everything the host owns and hands to the plug-in by address. The guard
// arrays sit between the records; they and every host byte must stay as the
// host set them.
struct HostMemory {
    uint8_t guard0[16];
    PluginInfo info;
    uint8_t guard1[16];
    PluginEntry callbacks[kCallbackSlots];
    uint8_t guard2[16];
    HostObjectRecord objects[kMaxObjects];
    HostObjectRecord instanceless;  // an object whose instance is null from the start
    uint8_t guard3[16];
    InstanceBlock blocks[kMaxBlocks];
    uint8_t guard4[16];
    HostObject* createOut;          // where CreateObject is asked to put the new record
    uint8_t guard5[16];
    Position positionOut;
    uint8_t guard6[16];
    double secondaryOut[6];         // at least 24 bytes; the host's is longer
    uint8_t guard7[16];
    char nameBuffer[kNameBufferSize];
    uint8_t guard8[16];
};

extern HostMemory hostMemory;

// Starts a fresh host: every host byte set to `fill`, no objects or blocks
// made, an empty log, and a world with the plug-in's camera active.
void resetFuzzHost(uint8_t fill);
