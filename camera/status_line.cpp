// The status line is built by hand rather than with snprintf: on Windows the
// DLL shares the C runtime's locale with the host, and a host running under a
// comma locale would otherwise turn "0.50" into "0,50". Older msvcrt also
// rounds ties away from zero ("0.13" for 0.125), where C's "%.2f" rounds the
// exact binary value half to even.
#include "camera/camera_state.h"

#include <math.h>
#include <string.h>

// Bounded, always-terminated appending into a fixed buffer.
struct TextBuilder {
    char* buffer;
    size_t size;
    size_t used;
};

static void append(TextBuilder* text, const char* part)
{
    while (*part != '\0' && text->used + 1 < text->size)
        text->buffer[text->used++] = *part++;
    text->buffer[text->used] = '\0';
}

// Hundredths of |value|, rounded half to even on the exact binary value.
// Exact for every |value| below 2^20 (zoom stays within [-2, 1)).
static uint32_t roundedHundredths(double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    const int exponentField = int((bits >> 52) & 0x7FF);
    if (exponentField == 0)
        return 0;  // zero or subnormal

    // |value| = mantissa * 2^-shift, with a 53-bit mantissa; 100 * mantissa < 2^60.
    const uint64_t mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    const int shift = 1075 - exponentField;
    if (shift >= 64)
        return 0;  // below 2^-11: well under half a hundredth
    const uint64_t scaled = mantissa * 100;
    uint64_t whole = scaled >> shift;
    const uint64_t rest = scaled & ((uint64_t(1) << shift) - 1);
    const uint64_t half = uint64_t(1) << (shift - 1);
    if (rest > half || (rest == half && (whole & 1) != 0))
        ++whole;
    return uint32_t(whole);
}

static void appendFixed2(TextBuilder* text, double value)
{
    const double magnitude = value < 0.0 ? -value : value;
    if (!(magnitude < 1048576.0)) {
        append(text, "?.??");  // out of reach of any key sequence
        return;
    }
    if (signbit(value))
        append(text, "-");

    const uint32_t hundredths = roundedHundredths(magnitude);
    char digits[16];
    char* end = digits + sizeof digits;
    char* p = end;
    *--p = '\0';
    *--p = char('0' + hundredths % 10);
    *--p = char('0' + hundredths / 10 % 10);
    *--p = '.';
    uint32_t units = hundredths / 100;
    do {
        *--p = char('0' + units % 10);
        units /= 10;
    } while (units != 0);
    append(text, p);
}

void formatStatusLine(char* buffer, size_t size, double zoom, int32_t heightMode)
{
    if (size == 0)
        return;
    TextBuilder text = {buffer, size, 0};
    append(&text, "zoom : ");
    appendFixed2(&text, zoom);
    append(&text, " - pos : ");
    append(&text, heightMode == kHeightElevated ? "up" : "do");
}
