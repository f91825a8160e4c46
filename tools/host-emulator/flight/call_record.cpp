/*
 * Copies the shared record of the call under way and puts it into words. readCallUnderWay takes
 * the copy and judges its values, and addCall turns it into text with pluginCallName and addFrame.
 * The number formats build their digits on the stack and pass them to FixedText::add, which keeps
 * the buffer's bound.
 */
#include "flight/call_record.h"

#include <cmath>
#include <cstring>

const char* pluginCallName(uint32_t call)
{
    // Indexed by PluginCall's values, so the order must follow the enum: the assertion catches a
    // missing name, but not two swapped ones.
    static const char* const names[] = {
        nullptr,        "DllMain (loading the plug-in)", "DLLGetSDKVersion", "DLLInitPrivate",
        "DLLGetReferenceNumber", "DLLInit",            "CreateObject",     "GetCameraName",
        "HandleKey",    "UpdateCamera",                  "DestroyObject",    "DLLKill",
        "DllMain (unloading the plug-in)",
    };
    static_assert(sizeof names / sizeof names[0] == size_t(PluginCall::count), "a name for every call");
    return call < uint32_t(PluginCall::count) ? names[call] : nullptr;
}

CallSeen readCallUnderWay(const CallUnderWay& shared)
{
    CallSeen seen = {false, false, 0, -1, 0.0};
    // A copy counts only when `count` reads the same before and after it. After 100 failed tries
    // the last copy goes back with `known` still false.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const uint32_t before = shared.count.load(std::memory_order_acquire);
        seen.call = shared.call;
        seen.frame = shared.frame;
        seen.t = shared.t;
        if (shared.count.load(std::memory_order_acquire) != before)
            continue;
        seen.underWay = (before & 1) != 0;
        seen.known = pluginCallName(seen.call) != nullptr && seen.frame >= -1 && std::isfinite(seen.t);
        return seen;
    }
    return seen;
}

FixedText& FixedText::add(const char* words)
{
    // One byte stays free for the closing zero, so at most 767 characters fit.
    while (*words != 0 && length + 1 < sizeof text)
        text[length++] = *words++;
    text[length] = 0;
    return *this;
}

FixedText& FixedText::addCount(unsigned long long value)
{
    char digits[32];
    int n = 0;
    do {
        // Digits come out last first, with a comma in every fourth place: 3812 gives "218,3",
        // which the loop below turns round to "3,812".
        if (n % 4 == 3)
            digits[n++] = ',';
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    char out[32];
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = 0;
    return add(out);
}

FixedText& FixedText::addInteger(long long value)
{
    char out[32];
    int n = 0;
    const bool negative = value < 0;
    // Subtracting as unsigned gives the lowest long long its magnitude too, where plain negation
    // would overflow.
    unsigned long long magnitude = negative ? 0ULL - (unsigned long long)value : (unsigned long long)value;
    char digits[24];
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    int at = 0;
    if (negative)
        out[at++] = '-';
    while (n > 0)
        out[at++] = digits[--n];
    out[at] = 0;
    return add(out);
}

FixedText& FixedText::addSeconds(double value)
{
    // The limit keeps the hundredths, at most 1e17, within a long long.
    if (!std::isfinite(value) || std::fabs(value) > 1e15)
        return add("?");
    const long long hundredths = std::llround(value * 100.0);
    const unsigned long long magnitude = (unsigned long long)(hundredths < 0 ? -hundredths : hundredths);
    // The sign goes in by itself because the whole part may be 0: -0.5 becomes -50 hundredths,
    // then "-", "0" and ".50".
    if (hundredths < 0)
        add("-");
    addInteger((long long)(magnitude / 100));
    const char fraction[4] = {'.', char('0' + magnitude % 100 / 10), char('0' + magnitude % 10), 0};
    return add(fraction);
}

FixedText& FixedText::addHex(uint32_t value)
{
    char out[11] = "0x";
    for (int i = 0; i < 8; ++i)
        out[2 + i] = "0123456789ABCDEF"[(value >> (28 - 4 * i)) & 15];
    out[10] = 0;
    return add(out);
}

void addFrame(FixedText* text, int32_t frame, double t, bool withTime)
{
    if (frame < 0)
        return;
    text->add(" at frame ").addInteger(frame);
    if (withTime)
        text->add(" (t = ").addSeconds(t).add(" s)");
}

void addCall(FixedText* text, const CallSeen& seen)
{
    if (!seen.known) {
        text->add("a call whose record the plug-in wrote over");
        return;
    }
    // A `known` call has a name, so add gets no null here.
    text->add(pluginCallName(seen.call));
    addFrame(text, seen.frame, seen.t, true);
}
