// The host's side of the service table: twelve real services backed by the
// World, and a trap in every other slot.
//
// The plug-in calls these as plain cdecl functions with no context, so the
// host's state is one module-wide record. The flight sets the frame and the
// time before each call into the plug-in and reads back what the services saw.
#pragma once

#include "world/world.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// One text handed to HostShowText. The host copies it at once: the plug-in
// may overwrite its buffer later.
struct ShownText {
    size_t frame;
    int32_t number;
    uint32_t text;  // index into EmulatedHost::textStore
};

// What the services saw during one call of UpdateCamera.
struct UpdateCalls {
    int distanceCalls = 0;
    int groundCalls = 0;
    int angleCalls = 0;
    float pitch = 0.0f;
    float heading = 0.0f;
    int32_t angleThird = 0;
    Position groundAskedAt = {0, 0, 0};  // copied when the plug-in asked
    size_t site = 0;
};

struct Registration {
    uint32_t handle;
    FourCharTag type;
    FourCharTag signature;
};

struct EmulatedHost {
    World* world = nullptr;
    uint32_t referenceNumber = 0;
    uint32_t threadId = 0;  // the host's thread: the only one the services answer

    // Set by the flight before each call into the plug-in.
    size_t frame = 0;
    double time = 0.0;
    Position aircraft = {0, 0, 0};

    UpdateCalls update;  // reset by the flight before each UpdateCamera

    // The host's books are bounded, whatever the plug-in asks: past a bound
    // the host keeps no more, and counts what it refused.
    std::vector<Registration> registrations;  // at most kMostRegistrations
    uint32_t registrationsRefused = 0;

    // Host-owned object records, from HostNewDllObject, each a guarded
    // record (world/guarded_records.h); at most kMostObjects.
    std::vector<HostObject*> objects;
    uint32_t objectsRefused = 0;
    int wrongReferenceNumbers = 0;

    // What the host keeps of the plug-in's texts is bounded, whatever the
    // plug-in shows: a text is kept to kLongestText bytes, a frame keeps
    // kMostTextsInAFrame texts, and the store kMostDistinctTexts, the last
    // of which stands for every further one.
    std::vector<ShownText> texts;  // shown in the current frame; the flight empties it before each
    std::vector<std::string> textStore;  // each distinct text once
    std::unordered_map<std::string, uint32_t> textIndex;
    uint32_t textsCut = 0;       // longer than kLongestText
    uint32_t textsDropped = 0;   // beyond kMostTextsInAFrame in their frame
    uint32_t textsNotKept = 0;   // distinct texts beyond the store's room

    std::unordered_map<void*, uint32_t> liveBlocks;
    uint32_t blocksAllocated = 0;
    uint32_t blocksReleased = 0;
    uint32_t foreignReleases = 0;  // releases of something that was never handed out
    uint32_t refusedAllocations = 0;  // beyond kMostLiveBlocks or kMostLiveBytes
    size_t liveBytes = 0;

    int unknownObjectQueries = 0;  // positions asked of an object the host never named
};

// Services called from a thread other than the host's are refused: how
// many, and the slot of the first. Written by that thread, read by the host's.
struct ForeignThreadCalls {
    std::atomic<uint32_t> count{0};
    std::atomic<int> firstSlot{-1};
};
extern ForeignThreadCalls foreignThreadCalls;

const size_t kLongestText = 1024;
const size_t kMostTextsInAFrame = 64;
const size_t kMostDistinctTexts = 4096;
const size_t kMostRegistrations = 64;
const size_t kMostObjects = 256;
// Beyond these HostAllocate answers null, as a host out of memory would.
const size_t kMostLiveBlocks = 1000000;
const size_t kMostLiveBytes = 256u << 20;

// The name of a service by its slot ("HostShowText"), or null.
const char* serviceName(int slot);

extern EmulatedHost host;

// The table handed to DLLInitPrivate.
HostServices emulatedHostServices();

// The ObjectRef by which the host names the user's aircraft.
ObjectRef userAircraftRef();

// Makes the host new for a flight in `world`, with the calling thread as the host's.
void resetHost(World* world, uint32_t referenceNumber);

// Gives back every block still out and every object record, at the end.
void releaseHostMemory();
