/*
 * Turns the fuzz input into bytes, words and floating-point values by moving one cursor,
 * FuzzInput::at, forward. The larger reads are all built on takeByte, so its answer of 0 past the
 * end carries through to them.
 */
#include "tests/fuzz/fuzz_input.h"

#include <float.h>
#include <math.h>
#include <string.h>

static const double kDoubles[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, 5.0, 25.0, 100.0, 100.5, 7500.0,
    2099.9, -2099.9, 2099.999999999, 2100.0, -2100.0, 2100.000000001, 1e6, -1e6,
    1e9, -1e9, 1e9 + 1.0, 2147483647.0, 2147483648.0, -2147483649.0,
    4294967296.0 + 1.0, 1e18, 9.3e18, -9.3e18, 1e300, -1e300, DBL_MAX, -DBL_MAX,
    DBL_MIN, 4.9406564584124654e-324, INFINITY, -INFINITY, NAN, -NAN,
};
static const size_t kDoubleCount = sizeof kDoubles / sizeof kDoubles[0];

bool inputLeft(const FuzzInput* in)
{
    return in->at < in->size;
}

uint8_t takeByte(FuzzInput* in)
{
    return in->at < in->size ? in->data[in->at++] : 0;
}

uint32_t takeWord(FuzzInput* in)
{
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word = (word << 8) | takeByte(in);
    return word;
}

static uint64_t takeBits64(FuzzInput* in)
{
    return (uint64_t(takeWord(in)) << 32) | takeWord(in);
}

// Selector byte: below 128 a table value, below 224 a multiple of 1/8 within
// +-4096 (around the far threshold), otherwise 8 raw bytes.
double takeDouble(FuzzInput* in)
{
    const uint8_t selector = takeByte(in);
    // The table has 38 entries, so its first 14 come up for four selectors each and the rest for
    // three. Selector 0, also read past the end, gives 0.0.
    if (selector < 128)
        return kDoubles[selector % kDoubleCount];
    if (selector < 224) {
        // For example, 16800 eighths give exactly 2100.0.
        const int16_t eighths = int16_t((takeByte(in) << 8) | takeByte(in));
        return eighths / 8.0;
    }
    const uint64_t bits = takeBits64(in);
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// The host's single-precision answers: the same choices, rounded, or 4 raw bytes.
float takeFloat(FuzzInput* in)
{
    // Only peeks at the selector: below 224 it stays unread, because takeDouble reads it again to
    // make its own choice.
    if (in->at < in->size && in->data[in->at] >= 224) {
        ++in->at;
        const uint32_t bits = takeWord(in);
        float value;
        memcpy(&value, &bits, sizeof value);
        return value;
    }
    return float(takeDouble(in));
}
