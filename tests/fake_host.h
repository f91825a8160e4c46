// The unit tests' host: the recording host (tests/recording_host.h) under
// GoogleTest. It plays back the world a test sets up and records every service
// call the plug-in makes, in order, with its arguments; every slot the plug-in
// must never call is a trap that records its number. A rule of the host that
// the plug-in breaks fails the test.
#pragma once

#include "tests/recording_host.h"

#include <string.h>

#include <vector>

// Starts the world afresh: aircraft and site at the origin, site named
// "Testfield", flat ground at 0, distance 100, the plug-in's camera active.
void resetFakeHost();

// The recording host's table: the twelve services, and traps elsewhere.
HostServices fakeHostServices();

// The slots called since the last reset, in order.
std::vector<int> calledSlots();

// The calls of one slot, in order.
std::vector<ServiceCall> callsOf(int slot);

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
