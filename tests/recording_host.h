// The one recording host of the tests. The unit tests' fake host
// (tests/fake_host.h), the sessions against the built DLL (tests/dll_session.h)
// and the fuzzer's host (tests/fuzz/fuzz_host.h) are this host with a policy
// of their own.
//
// Its twelve services play back one world record that the harness sets, and
// log every call the plug-in makes, in order, with its arguments. Every other
// slot of its table is a trap that logs its own number. Nothing here uses the
// heap: the log is storage the harness hands in, and the records the services
// hand out come from the harness too. What a harness decides is its policy:
// where those records live, and how it reports a rule of the host that the
// plug-in broke.
#pragma once

#include "host/host_services.h"

#include <stddef.h>

// One service call, with copies of what the plug-in handed over. Unused
// fields stay zero, so two logs of the same calls compare byte for byte.
struct ServiceCall {
    int32_t slot;                   // HostSlot, or the number of a trapped slot
    const void* pointer[3];         // record and text arguments, in order
    uint32_t word[3];               // integer arguments, in order
    float angle[2];                 // HostSetViewAngles: pitch, heading
    Position position[2];           // the Position arguments as they stood at the call
    char text[sizeof(SiteRecord)];  // HostShowText: the text as it stood, with its terminator
    const void* result;             // what HostNewDllObject or HostAllocate answered
};

// The calls logged since the last clear, in storage the harness owns. A call
// past its capacity is not kept but counted in `dropped`; the first of them is
// complained of.
struct CallLog {
    ServiceCall* entry;
    int capacity;
    int count;
    int dropped;

    bool empty() const { return count == 0; }
    size_t size() const { return size_t(count); }
    void clear()
    {
        count = 0;
        dropped = 0;
    }
    const ServiceCall& operator[](size_t i) const { return entry[i]; }
    const ServiceCall& back() const { return entry[count - 1]; }
    const ServiceCall* begin() const { return entry; }
    const ServiceCall* end() const { return entry + count; }
};

extern CallLog calls;

// What the host reports. A service that answers a pointer can be told to
// answer null: on every call while its switch is on, or on its next call
// alone (the switch then turns itself off).
struct HostWorld {
    Position user;             // the aircraft, as HostGetObjectPosition reports it
    SiteRecord site;           // what HostFindNearestSite writes
    float ground;              // HostGetGroundElevation
    float distance;            // HostGetDistance, unless horizontalDistance
    bool horizontalDistance;   // HostGetDistance measures between its two positions instead
    FourCharTag activeTag;     // HostGetActiveCameraTag
    bool failAllocate;         // HostAllocate answers null
    bool failNewObject;        // HostNewDllObject answers null
    bool failNextAllocate;     // the next HostAllocate answers null
    bool failNextNewObject;    // the next HostNewDllObject answers null
    void (*onRegister)(void);  // called inside HostRegisterObjectType, when set
};

extern HostWorld world;

// What HostGetUserObject writes into every byte of the ObjectRef; the host
// answers a position only for a record that still holds it.
const uint8_t kUserRefByte = 0x5A;

// A harness's own part.
struct HostPolicy {
    // Storage for a new object record and for a new instance block; null when
    // the harness has none left, which the service answers as a failure.
    HostObject* (*newObject)(void);
    void* (*newBlock)(void);
    // A rule of the host that the plug-in broke: an unused slot called, a
    // block released twice or never handed out, a position asked of an object
    // the host did not name, a text with no terminator, a full log.
    void (*complain)(const char* what);
};

// Starts the host afresh under `policy`: an empty log in `storage` (room for
// `capacity` calls), no blocks handed out, and a world of zeros but for the
// active camera, which is the plug-in's.
void startRecordingHost(const HostPolicy* policy, ServiceCall* storage, int capacity);

// Logs a call of `slot` and answers its entry, zero but for the slot, to fill:
// for a host of a test's own that keeps its calls in the same log.
ServiceCall* logServiceCall(int32_t slot);

// The table to hand the plug-in: the twelve services at their slots, every
// other slot a trap.
const HostServices* recordingHostServices();

// A table of traps alone, each logging and complaining of its own slot.
void fillTraps(HostServices* table);

// Whether the slot is one of the twelve the plug-in may call.
bool isServiceSlot(int32_t slot);

// The site HostFindNearestSite reports: the name, the reference position, and
// the host's own pattern in every other byte.
void setSite(const char* name, double h0, double h1, double alt);

// Blocks handed out by HostAllocate and not yet released.
int liveBlockCount();
