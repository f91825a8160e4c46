// The call under way in the plug-in's process. The host there marks each
// call into the plug-in in a record it shares with the emulator's own
// process, which reads it to watch the time a call takes and, when the
// plug-in's process ends without its flight's end, to name the last call
// begun: "the plug-in ended the process (exit code 0) during UpdateCamera at
// frame 812 (t = 27.07 s)". The plug-in may have written over the record
// too: a value out of range reads as an unknown call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

enum class PluginCall : uint32_t {
    none,
    loading,
    getSDKVersion,
    initPrivate,
    getReferenceNumber,
    init,
    createObject,
    getCameraName,
    handleKey,
    updateCamera,
    destroyObject,
    kill,
    unloading,
    count,
};

// "UpdateCamera", "DllMain (loading the plug-in)"; null for `none` or a value out of range.
const char* pluginCallName(uint32_t call);

struct CallUnderWay {
    std::atomic<uint32_t> count;  // one more at each entry and exit: odd while a call is under way
    uint32_t call;                // a PluginCall, the one begun last
    int32_t frame;                // -1 outside the frames
    double t;
    // The time the calls that have returned took in all, in whole
    // milliseconds: what the flight's budget counts, with the call under way.
    std::atomic<uint32_t> msInCalls;
};

// A copy of the record as it stood; a torn or overwritten one reads as `known` false.
struct CallSeen {
    bool known;
    bool underWay;
    uint32_t call;
    int32_t frame;
    double t;
};
CallSeen readCallUnderWay(const CallUnderWay& shared);

// Text in fixed room, with neither heap nor locale: for the messages a fault
// handler builds, and for numbers that must read the same whatever locale
// the plug-in set. Cut at the room's end.
struct FixedText {
    char text[768];
    size_t length = 0;
    FixedText() { text[0] = 0; }
    FixedText& add(const char* words);
    FixedText& addCount(unsigned long long value);   // "3,812"
    FixedText& addInteger(long long value);          // "-812"
    FixedText& addSeconds(double value);             // "27.07", two decimals
    FixedText& addHex(uint32_t value);               // "0x0000002A"
};

// " at frame 812 (t = 27.07 s)", " at frame 812", or nothing outside the frames.
void addFrame(FixedText* text, int32_t frame, double t, bool withTime);

// "UpdateCamera at frame 812 (t = 27.07 s)", or "an unknown call" for a
// record the plug-in wrote over.
void addCall(FixedText* text, const CallSeen& seen);
