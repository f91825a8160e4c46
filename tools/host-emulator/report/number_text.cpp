// The fixed-point writer has two ways. Most values are small: then value *
// 10^d, rounded once by the multiplication, is within half its unit in the
// last place of the exact product, and its rounding to a whole number is the
// exact one unless its fraction lies that close to one half; only such
// values, and values too large for 32 bits, take the exact way. That works
// on the double's bits: the value is m * 2^e
// with a 53-bit m, so value * 10^d is m * 5^d * 2^(e + d), and for up to four
// decimals m * 5^d fits in 64 bits. Shifting right by -(e + d) with the bits
// shifted out decide the rounding gives exactly what to_chars gives, for a
// fraction of its work. Values beyond 1e15, infinities and NaN go to
// to_chars.
#include "report/number_text.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace {

const char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of `value`, at least `width` of them, ending at `end`; answers the first.
char* digitsBefore(char* end, uint32_t value, int width)
{
    char* p = end;
    while (value >= 100) {
        const uint32_t pair = value % 100;
        value /= 100;
        p -= 2;
        std::memcpy(p, kPairs + 2 * pair, 2);
        width -= 2;
    }
    if (value >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * value, 2);
        width -= 2;
    } else {
        *--p = char('0' + value);
        width -= 1;
    }
    while (width-- > 0)
        *--p = '0';
    return p;
}

char* digitsBefore64(char* end, uint64_t value, int width)
{
    while (value > 0xFFFFFFFFu) {
        const uint32_t low = uint32_t(value % 100000000u);
        value /= 100000000u;
        end = digitsBefore(end, low, 8);
        width -= 8;
    }
    return digitsBefore(end, uint32_t(value), width);
}

const double kScales[5] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
const uint32_t kPowersOf5[5] = {1, 5, 25, 125, 625};
const uint32_t kPowersOf10[5] = {1, 10, 100, 1000, 10000};
const double kLargestFast = 1e15;

int digitCount(uint32_t value)
{
    int count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

// The digits of `value` from `at`, written in place from the end; answers the end.
char* writeDigits(char* at, uint32_t value)
{
    char* const end = at + digitCount(value);
    digitsBefore(end, value, 1);
    return end;
}

char* writeFixedExactly(char* at, double value, int decimals)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int field = int((bits >> 52) & 0x7FF);
    uint64_t m = bits & ((uint64_t(1) << 52) - 1);
    int e = -1074;  // subnormal
    if (field != 0) {
        m |= uint64_t(1) << 52;
        e = field - 1075;
    }
    const uint64_t scaled = m * kPowersOf5[decimals];  // below 2^63
    const int shift = e + decimals;
    uint64_t n;  // value * 10^decimals, rounded half to even
    if (shift >= 0) {
        n = scaled << shift;  // below 1e19: the value is below 1e15
    } else if (shift <= -64) {
        n = 0;  // below half a unit: scaled < 2^63 <= 2^(-shift - 1)
    } else {
        const int s = -shift;
        n = scaled >> s;
        const uint64_t rest = scaled & ((uint64_t(1) << s) - 1);
        const uint64_t half = uint64_t(1) << (s - 1);
        if (rest > half || (rest == half && (n & 1) != 0))
            ++n;
    }

    // Written backwards from the end of the room, then moved to its start.
    char text[32];
    char* const end = text + sizeof text;
    char* p;
    if (decimals == 0) {
        p = digitsBefore64(end, n, 1);
    } else {
        const uint32_t unit = kPowersOf10[decimals];
        uint64_t whole;
        uint32_t fraction;
        if (n <= 0xFFFFFFFFu) {
            whole = uint32_t(n) / unit;
            fraction = uint32_t(n) % unit;
        } else {
            whole = n / unit;
            fraction = uint32_t(n % unit);
        }
        p = digitsBefore(end, fraction, decimals);
        *--p = '.';
        p = digitsBefore64(p, whole, 1);
    }
    if (negative)
        *--p = '-';
    return copyShort(at, p, size_t(end - p));
}



}  // namespace

void appendFixed(std::string* out, double value, int decimals)
{
    char text[400];
    out->append(text, writeFixed(text, value, decimals));
}

char* writeFixed(char* at, double value, int decimals)
{
    if (!(value > -kLargestFast && value < kLargestFast) || decimals < 0 || decimals > 4)
        return std::to_chars(at, at + 330, value, std::chars_format::fixed, decimals).ptr;
    const double size = value < 0.0 ? -value : value;
    const double scaledSize = size * kScales[decimals];
    if (scaledSize < 2147483647.0) {
        const double below = double(int32_t(scaledSize));
        const double fraction = scaledSize - below;  // exact
        // The unit in the last place of anything below 2^31 is at most 2^-22.
        if (fraction < 0.5 - 0x1p-21 || fraction > 0.5 + 0x1p-21) {
            const uint32_t n = uint32_t(below) + (fraction > 0.5 ? 1 : 0);
            char* p = at;
            if (std::signbit(value))
                *p++ = '-';
            if (decimals == 0)
                return writeDigits(p, n);
            // Constant divisors, which the compiler turns into multiplications.
            uint32_t whole, fraction;
            switch (decimals) {
            case 1:
                whole = n / 10, fraction = n % 10;
                break;
            case 2:
                whole = n / 100, fraction = n % 100;
                break;
            case 3:
                whole = n / 1000, fraction = n % 1000;
                break;
            default:
                whole = n / 10000, fraction = n % 10000;
                break;
            }
            p = writeDigits(p, whole);
            *p++ = '.';
            char* const end = p + decimals;
            digitsBefore(end, fraction, decimals);
            return end;
        }
    }
    return writeFixedExactly(at, value, decimals);
}


char* writeShortest(char* at, float value)
{
    return std::to_chars(at, at + 32, value).ptr;
}

char* writeInteger(char* at, long long value)
{
    // Most are frame numbers and key codes: 32-bit divisions, not the 64-bit
    // library calls that to_chars makes of them on this processor.
    if (value >= 0 && value <= 0xFFFFFFFFll)
        return writeDigits(at, uint32_t(value));
    return std::to_chars(at, at + 24, value).ptr;
}

void appendShortest(std::string* out, double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out->append(text, result.ptr);
}

void appendShortest(std::string* out, float value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out->append(text, result.ptr);
}

void appendInteger(std::string* out, long long value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out->append(text, result.ptr);
}
