/*
 * Keeps a second copy of host memory, expectedMemory, and holds the real one against it. A call's
 * checker first passes the bytes that call may write to acceptBytes or expectBytes, which change
 * the copy at the same offset; checkHostMemory then compares the two blocks whole, so a write
 * nobody announced shows as a difference. The remaining functions judge the status line's text and
 * compare or classify doubles. A failed check ends the run through fuzzFailure.
 */
#include "tests/fuzz/fuzz_checks.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

HostMemory expectedMemory;

// The offset serves both blocks because they have the same type. The whole range must lie inside
// hostMemory, or the memcpy that follows would write outside expectedMemory.
static size_t offsetInHostMemory(const void* at, size_t size)
{
    const uint8_t* base = reinterpret_cast<const uint8_t*>(&hostMemory);
    const uint8_t* byte = static_cast<const uint8_t*>(at);
    FUZZ_CHECK(byte >= base && byte + size <= base + sizeof hostMemory, "not a place in host memory");
    return size_t(byte - base);
}

// Whatever stands at the place now becomes the expectation, so a wrong value passes unless the
// caller checks it separately.
void acceptBytes(const void* at, size_t size)
{
    const size_t offset = offsetInHostMemory(at, size);
    memcpy(reinterpret_cast<uint8_t*>(&expectedMemory) + offset, at, size);
}

void expectBytes(const void* at, const void* value, size_t size)
{
    const size_t offset = offsetInHostMemory(at, size);
    memcpy(reinterpret_cast<uint8_t*>(&expectedMemory) + offset, value, size);
}

struct NamedRange {
    const char* name;
    size_t begin;
    size_t end;
};

#define RANGE(field) {#field, offsetof(HostMemory, field), offsetof(HostMemory, field) + sizeof(HostMemory::field)}

static const NamedRange kRanges[] = {
    RANGE(guard0),    RANGE(info),         RANGE(guard1),       RANGE(callbacks), RANGE(guard2),
    RANGE(objects),   RANGE(instanceless), RANGE(guard3),       RANGE(blocks),    RANGE(guard4),
    RANGE(createOut), RANGE(guard5),       RANGE(positionOut),  RANGE(guard6),    RANGE(secondaryOut),
    RANGE(guard7),    RANGE(nameBuffer),   RANGE(guard8),
};

void checkHostMemory()
{
    const uint8_t* actual = reinterpret_cast<const uint8_t*>(&hostMemory);
    const uint8_t* expected = reinterpret_cast<const uint8_t*>(&expectedMemory);
    if (memcmp(actual, expected, sizeof hostMemory) == 0)
        return;
    // The memcmp above found a difference, so this loop stops inside the block.
    size_t offset = 0;
    while (actual[offset] == expected[offset])
        ++offset;
    // The comparison covers compiler padding too; an offset that falls in no named field keeps
    // this name and is counted from the start of the block.
    const char* name = "padding";
    size_t within = offset;
    for (const NamedRange& range : kRanges) {
        if (offset >= range.begin && offset < range.end) {
            name = range.name;
            within = offset - range.begin;
        }
    }
    char message[128];
    snprintf(message, sizeof message, "write outside the named bytes: %s byte %zu is 0x%02X, the host set 0x%02X",
             name, within, actual[offset], expected[offset]);
    fuzzFailure(message);
}

static const char* skipDigits(const char* p)
{
    while (*p >= '0' && *p <= '9')
        ++p;
    return p;
}

void checkStatusLineForm(const char* text, size_t storage)
{
    const void* end = memchr(text, '\0', storage);
    FUZZ_CHECK(end != nullptr, "status line not terminated within its storage");
    const size_t length = size_t(static_cast<const char*>(end) - text);
    // The longest text for a zoom in [-2, 1) is "zoom : -2.00 - pos : up": 7 + 5 + 9 + 2 = 23
    // characters.
    FUZZ_CHECK(length <= 23, "status line longer than 23 characters");
    if (length == 0)
        return;

    static const char kHead[] = "zoom : ";
    static const char kMiddle[] = " - pos : ";
    FUZZ_CHECK(strncmp(text, kHead, sizeof kHead - 1) == 0, "status line does not start with \"zoom : \"");
    const char* p = text + sizeof kHead - 1;
    if (*p == '-')
        ++p;
    const char* digits = p;
    p = skipDigits(p);
    FUZZ_CHECK(p != digits && *p == '.', "status line zoom has no units before the point");
    const char* decimals = ++p;
    p = skipDigits(p);
    FUZZ_CHECK(p - decimals == 2, "status line zoom has not two decimals");
    FUZZ_CHECK(strncmp(p, kMiddle, sizeof kMiddle - 1) == 0, "status line lacks \" - pos : \"");
    p += sizeof kMiddle - 1;
    FUZZ_CHECK(strcmp(p, "up") == 0 || strcmp(p, "do") == 0, "status line mode is neither \"up\" nor \"do\"");
}

void checkStatusLineValue(const char* text, double zoom, int32_t heightMode)
{
    char expected[64];
    snprintf(expected, sizeof expected, "zoom : %.2f - pos : %s", zoom, heightMode == 1 ? "up" : "do");
    FUZZ_CHECK(strcmp(text, expected) == 0, "status line does not show the zoom and mode as they stand");
}

bool plausible(double value)
{
    return value >= -1e9 && value <= 1e9;  // false for NaN too
}

bool plausiblePosition(const Position* position)
{
    return plausible(position->h0) && plausible(position->h1) && plausible(position->alt);
}

bool finitePosition(const Position* position)
{
    return isfinite(position->h0) && isfinite(position->h1) && isfinite(position->alt);
}

bool sameValue(double a, double b)
{
    if (isnan(a) || isnan(b))
        return isnan(a) && isnan(b);
    // Comparing bits tells 0.0 from -0.0, which == would not.
    return memcmp(&a, &b, sizeof a) == 0;
}
