// One host session against the real orvane.dll, for the Windows programs that
// test the built DLL: a host (its records, its world) and a scripted session
// that calls every export and every callback, with near and far updates in
// both height modes, every key, and names of every length. How each call into
// the DLL is made is the test's own: it hands in a caller. The host's services
// are the recording host's (tests/recording_host.h); a rule of the host that
// the DLL breaks is printed and counted in the session.
#pragma once

#include "plugin/plugin_entry.h"
#include "tests/dll_calls.h"
#include "tests/recording_host.h"

// Everything the host owns and hands to the DLL by address.
struct HostRecords {
    PluginInfo info;
    PluginEntry callbacks[kPluginSlotCount + 13];
    HostObject objects[4];
    uint32_t blocks[4];
    HostObject* createOut;
    Position positionOut;
    double secondaryOut[6];
    char nameBuffer[40];
};

// One call into the DLL: its answer (0 for a call without one) and the host's
// records after it, with the callback slots made relative to the module.
struct Outcome {
    const char* name;
    uint32_t result;
    HostRecords records;
};

const int kMaxServiceCalls = 4096;
const int kMaxOutcomes = 1024;

// The host service calls come with their pointers into the DLL made relative
// to it, as the callback slots are, so that two sessions compare byte for byte.
struct Session {
    ServiceCall calls[kMaxServiceCalls];
    int callCount;
    int complaints;  // rules of the host the DLL broke
    Outcome outcomes[kMaxOutcomes];
    int outcomeCount;
};

// Makes one call into the DLL: entry, with count 32-bit arguments (count at
// most 5), caller-cleans; answers EAX. `name` names the export or callback.
typedef uint32_t (*DllCaller)(const char* name, const void* entry, const uint32_t* args, uint32_t count);

// The plain call, as this program's compiler makes it.
uint32_t callDirectly(const char* name, const void* entry, const uint32_t* args, uint32_t count);

// Plays the session on `module`, which must be freshly loaded (its state all
// zero), making every call through `caller`, and keeps every outcome and
// every host service call in `session`.
void playSession(HMODULE module, DllCaller caller, Session* session);

// The landmarks of a session that did what it should: prints each one missed
// and answers how many.
int checkLandmarks(const Session* session);

// Compares two sessions byte for byte: answers, host records and service
// calls. Prints the first differences, saying how `actual` was played, and
// answers how many there were.
int compareSessions(const Session* expected, const Session* actual, const char* how);
