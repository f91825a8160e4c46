// One flight whose every output is pinned to the bit. The Linux and the
// Windows builds run the same table, so both must produce these exact bits:
// any x87 excess precision, fused multiply-add or changed order of
// operations shows here.
#include "tests/plugin_fixture.h"

#include <inttypes.h>
#include <stdio.h>

namespace {

struct Step {
    // At most seven keys fit: the loop that presses them stops only at a 0.
    int32_t keys[8];  // pressed before the update, 0 ends the list
    Position user;
    float ground;
    float distance;
};

// Numbers are held as bit patterns, so the comparison tells -0.0 from 0.0 and lets a NaN equal
// itself, which == on floating point would not.
struct Outcome {
    uint64_t h0, h1, alt;   // positionOut
    uint32_t pitch, heading;
    uint64_t lastHeading;
    const char* status;     // the last status line
};

uint64_t bitsOf(double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Takes a float as it is; through the double overload it would be widened and give a 64-bit
// pattern.
uint32_t bitsOf(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The steps are one flight, not seven separate cases: the plug-in's state carries over, so moving,
// adding or dropping a row can change the outcomes after it. The 0.20 in step 3's status line, for
// one, is still there in step 5, which presses nothing.
const Step kFlight[] = {
    {{0}, {1234.5678, -987.654321, 3456.789}, 13.37f, 1618.0339f},
    {{0x4D, 0x4D, 0x4D, 0}, {1234.5678, -987.654321, 3456.789}, 13.37f, 1618.0339f},
    {{0x48, 0x49, 0x49, 0x49, 0}, {1500.25, -1200.125, 2999.5}, 13.37f, 777.77f},
    {{0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0}, {-600.1, 1999.9, 88.8}, 2000.5f, 2222.2f},
    {{0x50, 0}, {-600.1, 1999.9, 88.8}, -50.25f, 2222.2f},
    {{0}, {5200.0, 1999.9, 88.8}, 0.0f, 1.0f},
    {{0x4E, 0x48, 0x51, 0}, {-1900.0, 2000.0, 1.5e4}, 14995.0f, 0.001f},
};

const Outcome kExpected[] = {
    {0x4059080000000000, 0x4069100000000000, 0x4039000000000000, 0xbf90ab11, 0xbf4efb25, 0xbfe9df64a5a5fae5, ""},
    {0x4077d8d9af17be36, 0xc057902c135087dc, 0x408b3d73a7d0f019, 0xbf817a56, 0xbf4efb25, 0xbfe9df64a5a5fae5, "zoom : 0.25 - pos : do"},
    {0x407bf7669a514f7e, 0xc0625ec55347a5b0, 0x40a77a8000000000, 0x3bf23f45, 0xbf491b8e, 0xbfe92371b866025c, "zoom : 0.25 - pos : up"},
    {0xc0434952ba11893c, 0x4081675856d11d13, 0x409f560000000000, 0x3b299362, 0x3ff89078, 0x3fff120f03a52a22, "zoom : 0.20 - pos : up"},
    {0xc0434952ba11893c, 0x4081675856d11d13, 0x4040d5463ec86fc2, 0xbccb34a0, 0x3ff89078, 0x3fff120f03a52a22, "zoom : 0.20 - pos : do"},
    {0x4059080000000000, 0x4069100000000000, 0x40bd58c000000000, 0x3fc8f5c3, 0x3ff89078, 0x3fff120f03a52a22, "zoom : 0.20 - pos : do"},
    {0xc09da7ffdf3b645a, 0x409f38cd4fdf3b64, 0x40cd4ec000000000, 0x3fc909e5, 0x401a2c2f, 0x40034585e1ca5efe, "zoom : 1.00 - pos : up"},
};

TEST_F(PluginTest, OneFlightGivesTheSameBitsInEveryBuild)
{
    // Steps 0 and 5 expect positionOut at this very h0 and h1: 0x4059080000000000 is 100.125 and
    // 0x4069100000000000 is 200.5.
    setSite("Bits", 100.125, 200.5, 12.75);
    static_assert(sizeof kFlight / sizeof kFlight[0] == sizeof kExpected / sizeof kExpected[0], "one outcome a step");
    int index = 0;
    for (const Step& step : kFlight) {
        for (const int32_t* key = step.keys; *key != 0; ++key)
            HandleKey(*key, 1);
        world.user = step.user;
        world.ground = step.ground;
        world.distance = step.distance;
        update();

        const ServiceCall angles = callsOf(kSlotSetViewAngles).back();
        // Points into the plug-in's state, not at a copy, so it has to be compared and printed
        // before the next update.
        const char* status = cameraState.statusText;
        const Outcome actual = {bitsOf(positionOut.value.h0), bitsOf(positionOut.value.h1),
                                bitsOf(positionOut.value.alt), bitsOf(angles.angle[0]),
                                bitsOf(angles.angle[1]), bitsOf(cameraState.lastHeading), status};
        const Outcome& expected = kExpected[index];
        const bool same = actual.h0 == expected.h0 && actual.h1 == expected.h1 && actual.alt == expected.alt &&
                          actual.pitch == expected.pitch && actual.heading == expected.heading &&
                          actual.lastHeading == expected.lastHeading && strcmp(status, expected.status) == 0;
        char line[256];
        // Prints the outcome in the form of a kExpected row, hexadecimal padded to full width, so
        // that it can be set beside the table digit by digit.
        snprintf(line, sizeof line,
                 "{0x%016" PRIx64 ", 0x%016" PRIx64 ", 0x%016" PRIx64 ", 0x%08" PRIx32 ", 0x%08" PRIx32
                 ", 0x%016" PRIx64 ", \"%s\"},",
                 actual.h0, actual.h1, actual.alt, actual.pitch, actual.heading, actual.lastHeading, status);
        // An EXPECT, not an ASSERT: the flight goes on after a mismatch, and every differing step
        // prints its row.
        EXPECT_TRUE(same) << "step " << index << " gave\n" << line;
        ++index;
    }
}

}  // namespace
