// A fake host for the unit tests: it plays back the world a test sets up and
// records every service call the plug-in makes, in order, with its arguments.
// Every slot the plug-in must never call is a trap that records its number.
#pragma once

#include "host/host_services.h"

#include <string.h>

#include <string>
#include <vector>

struct ServiceCall {
    int slot;                 // HostSlot, or the number of a trapped slot
    const void* pointer[3];   // record arguments, in order
    uint32_t word[3];         // integer arguments, in order
    float angle[2];           // SetViewAngles: pitch, heading
    Position position[2];     // copies of the Position arguments at the call
    std::string text;         // ShowText: the text as it stood at the call
};

struct FakeWorld {
    Position user;            // the aircraft, as HostGetObjectPosition reports it
    SiteRecord site;          // what HostFindNearestSite writes
    float ground;             // HostGetGroundElevation
    float distance;           // HostGetDistance, unless horizontalDistance
    bool horizontalDistance;  // measure the distance between the two positions instead
    FourCharTag activeTag;    // HostGetActiveCameraTag
    bool failAllocate;        // HostAllocate answers null
    bool failNewObject;       // HostNewDllObject answers null
    void (*onRegister)(void); // called inside HostRegisterObjectType, when set
};

extern FakeWorld world;
extern std::vector<ServiceCall> calls;

// Starts the world afresh: aircraft and site at the origin, site named
// "Testfield", flat ground at 0, distance 100, the plug-in's camera active.
void resetFakeHost();

// A table whose twelve used slots are the fake services and whose other slots
// are traps.
HostServices fakeHostServices();

void setSite(const char* name, double h0, double h1, double alt);

// The slots called since the last reset, in order.
std::vector<int> calledSlots();

// The calls of one slot, in order.
std::vector<ServiceCall> callsOf(int slot);

// Blocks handed out by HostAllocate and not yet released; a release of a block
// that is not live fails the test that made it.
int liveBlockCount();

// A host-owned record with guard bytes on both sides, so that a write outside
// the record shows.
template <typename T, size_t Size = sizeof(T)>
struct Guarded {
    static constexpr uint8_t kGuard = 0xA5;
    uint8_t before[32];
    union {
        T value;
        uint8_t bytes[Size];
    };
    uint8_t after[32];

    Guarded() { fill(kGuard); }
    void fill(uint8_t pattern)
    {
        memset(before, kGuard, sizeof before);
        memset(bytes, pattern, sizeof bytes);
        memset(after, kGuard, sizeof after);
    }
    bool guardsIntact() const
    {
        for (uint8_t b : before)
            if (b != kGuard)
                return false;
        for (uint8_t b : after)
            if (b != kGuard)
                return false;
        return true;
    }
};
