// The records the host hands the plug-in by address (PluginInfo, the
// callback table, the service table, the name buffer, both output records
// of an update, each HostObject) each lie between two guard zones filled
// with a pattern, with a page the plug-in may not touch beyond each zone. A
// write past a record's end or before its start changes the zone, and the
// check after the call names the call, the record and how far it went:
// "DLLInit wrote 3,812 bytes past PluginInfo". A write beyond a zone faults,
// and the fault is told with the record it went past.
//
// Checking every byte of every zone after each of the frame's calls would
// cost more than the flight: after those calls only the bytes next to the
// records written every frame are checked (kNearBytes on each side), and
// every zone in full after every other call, now and then during the
// frames, and at the end.
#pragma once

#include <cstddef>
#include <cstdint>

const size_t kGuardBytesBefore = 4096;
const size_t kGuardBytesAfter = 16384;  // at least; the zone runs on to its page's end
const size_t kNearBytes = 16;

// A new record of `size` bytes, filled with `fill`, between its zones;
// `eachFrame` for the records that the frame's calls are handed. Null when
// the system has no memory for it.
uint8_t* newGuardedRecord(const char* name, size_t size, uint8_t fill, bool eachFrame);

// Gives back every record, at the end of a flight.
void releaseGuardedRecords();

// A guard zone found written.
struct Overrun {
    const char* record;  // "PluginInfo"
    bool before;         // the zone before the record, not the one after
    size_t bytes;        // how far from the record the farthest changed byte lies, from 1
};

// Looks at the zones (every byte of them, or the near bytes of the records
// written each frame); answers true and the first overrun found, after
// filling every zone with its pattern again.
bool findOverrun(bool everyByte, Overrun* found);

// The record whose zones or untouchable pages hold `address`, or null;
// for a fault, and uses neither heap nor stream.
const char* recordAround(uintptr_t address, bool* before);
