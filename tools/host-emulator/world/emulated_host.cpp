/*
 * Answers the calls a plug-in makes through a table of function pointers. A service first checks
 * the calling thread, then takes its answer from the World or from the global `host`, and books
 * there what was asked, for the flight to read back. Slots without a service lead to a function
 * that ends the run. resetHost must come before the first call into the plug-in, since the
 * services need its world and thread id. releaseHostMemory must come before the next reset, which
 * forgets the addresses of blocks still out.
 */
#include "world/emulated_host.h"

#include "world/guarded_records.h"
#include "exit/stop_now.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

EmulatedHost host;
// Kept apart from `host` because it is the one record a foreign thread may write. Its atomics
// cannot be assigned, while resetHost replaces `host` by assignment.
ForeignThreadCalls foreignThreadCalls;

namespace {

// Fills hostHead and hostTail of a site record, so that a plug-in reading them finds neither zeros
// nor site data.
const uint8_t kHostBytes = 0xC5;

// Every service starts here: a call from a thread of the plug-in's own is
// counted and refused, since the host's state is its own thread's.
bool fromAnotherThread(int slot)
{
    if (GetCurrentThreadId() == host.threadId)
        return false;
    // The exchange succeeds only while firstSlot is still -1, so the first slot stays: calls
    // through slot 20 and then 31 leave firstSlot at 20 and count at 2. A failed exchange
    // overwrites `none`, which is not used again.
    int none = -1;
    foreignThreadCalls.firstSlot.compare_exchange_strong(none, slot);
    foreignThreadCalls.count.fetch_add(1);
    return true;
}

const char kUserAircraft[12] = "USERAIRCRFT";

// A call through any slot the host does not serve. There is no sensible
// answer to give, so the flight stops here, before any output is written.
[[noreturn]] void trapped(int slot)
{
    char message[160];
    std::snprintf(message, sizeof message,
                  "the plug-in called host service slot %d (byte %d), which is not one of the twelve it uses; "
                  "stopping",
                  slot, slot * 4);
    stopNow(ExitStatus::foreignSlot, message);
}

// A call brings no slot number with it, so every slot needs a function of its own with the number
// compiled in: trap<7> reports slot 7, byte 28.
template <int Slot>
void HOST_CALL trap()
{
    trapped(Slot);
}

template <int... Slots>
std::array<HostEntry, sizeof...(Slots)> trapTable(std::integer_sequence<int, Slots...>)
{
    return {{&trap<Slots>...}};
}

HostObject* HOST_CALL newDllObject(uint32_t referenceNumber)
{
    if (fromAnotherThread(kSlotNewDllObject))
        return nullptr;
    if (referenceNumber != host.referenceNumber)
        ++host.wrongReferenceNumbers;
    // Null comes from the bound here, or from newGuardedRecord when its table is full or memory
    // fails; both count as refused. The record starts zeroed, and the last argument puts it among
    // those checked after every frame. The vector holds only the address; releaseGuardedRecords
    // frees the memory.
    uint8_t* record = host.objects.size() < kMostObjects
                          ? newGuardedRecord("HostObject", sizeof(HostObject), 0, true)
                          : nullptr;
    if (record == nullptr) {
        ++host.objectsRefused;
        return nullptr;
    }
    host.objects.push_back(reinterpret_cast<HostObject*>(record));
    return host.objects.back();
}

void HOST_CALL registerObjectType(uint32_t handle, FourCharTag type, FourCharTag signature)
{
    if (fromAnotherThread(kSlotRegisterObjectType))
        return;
    if (host.registrations.size() >= kMostRegistrations) {
        ++host.registrationsRefused;
        return;
    }
    host.registrations.push_back({handle, type, signature});
}

void HOST_CALL findNearestSite(const Position* from, SiteRecord* siteOut, void* extraOut)
{
    if (fromAnotherThread(kSlotFindNearestSite))
        return;
    double d = 0.0;  // the host's own 8 bytes: here, the horizontal distance to the site
    const size_t nearest = host.world->nearestSite(*from, &d);
    const Site& site = host.world->site(nearest);
    host.update.site = nearest;

    // The whole record is cleared first, so that the bytes after the name's terminator do not keep
    // what the caller's buffer held.
    std::memset(siteOut, 0, sizeof *siteOut);
    std::memset(siteOut->hostHead, kHostBytes, sizeof siteOut->hostHead);
    std::memcpy(siteOut->name, site.name.c_str(), site.name.size() + 1);
    std::memcpy(&siteOut->position, &site.position, sizeof site.position);
    std::memset(siteOut->hostTail, kHostBytes, sizeof siteOut->hostTail);
    // Copied bytewise, since a void pointer promises no alignment; the caller must have room for 8
    // bytes.
    std::memcpy(extraOut, &d, sizeof d);
}

void HOST_CALL getUserObject(ObjectRef* userOut)
{
    if (fromAnotherThread(kSlotGetUserObject))
        return;
    *userOut = userAircraftRef();
}

void HOST_CALL getObjectPosition(const ObjectRef* object, Position* positionOut)
{
    if (fromAnotherThread(kSlotGetObjectPosition))
        return;
    // An unknown object does not stop the flight: it is counted and placed at the origin.
    if (std::memcmp(object->bytes, kUserAircraft, sizeof object->bytes) != 0) {
        ++host.unknownObjectQueries;
        *positionOut = {0, 0, 0};
        return;
    }
    *positionOut = host.aircraft;
}

float HOST_CALL getGroundElevation(const Position* at)
{
    if (fromAnotherThread(kSlotGetGroundElevation))
        return 0.0f;
    // Only the last position asked about is kept, while the count covers every call of the update.
    ++host.update.groundCalls;
    host.update.groundAskedAt = *at;
    return float(host.world->groundAt(at->h0, at->h1));
}

float HOST_CALL getDistance(const Position* from, const Position* to)
{
    if (fromAnotherThread(kSlotGetDistance))
        return 0.0f;
    ++host.update.distanceCalls;
    return float(host.world->distance(*from, *to));
}

FourCharTag HOST_CALL getActiveCameraTag()
{
    if (fromAnotherThread(kSlotGetActiveCameraTag))
        return 0;
    // Depends on the flight having set host.time before it called the plug-in.
    return host.world->activeCameraAt(host.time);
}

void HOST_CALL setViewAngles(float pitch, float heading, int32_t third)
{
    if (fromAnotherThread(kSlotSetViewAngles))
        return;
    // A later call overwrites the angles of an earlier one; the count tells angles really set to
    // zero from none set.
    ++host.update.angleCalls;
    host.update.pitch = pitch;
    host.update.heading = heading;
    host.update.angleThird = third;
}

void HOST_CALL showText(const char* text, int32_t number)
{
    if (fromAnotherThread(kSlotShowText))
        return;
    if (host.texts.size() >= kMostTextsInAFrame) {
        ++host.textsDropped;
        return;
    }
    // Looking one byte past the limit tells a text that just fits from a longer one, without
    // reading further: 1024 bytes are kept whole, while 5000 give 1025 here and are stored as 1024
    // bytes and "...".
    const size_t length = strnlen(text, kLongestText + 1);
    std::string copy(text, std::min(length, kLongestText));
    if (length > kLongestText) {
        copy += "...";
        ++host.textsCut;
    }
    // Looked up after the cut, so long texts that share their first 1024 bytes share one entry.
    auto found = host.textIndex.find(copy);
    uint32_t index;
    if (found != host.textIndex.end()) {
        index = found->second;
    } else if (host.textStore.size() + 1 < kMostDistinctTexts) {
        // The index is taken before the text is added, and the map copies the text before the
        // store moves it away. New texts get places 0 to 4094.
        index = uint32_t(host.textStore.size());
        host.textIndex.emplace(copy, index);
        host.textStore.push_back(std::move(copy));
    } else {
        // The last place stands for every further text.
        index = uint32_t(kMostDistinctTexts - 1);
        // True only once, at 4095 stored texts; the note then takes place 4095. Texts sent there
        // are not entered in textIndex, so showing the same one again counts again in
        // textsNotKept.
        if (host.textStore.size() < kMostDistinctTexts)
            host.textStore.push_back("(one of the texts beyond the first " + std::to_string(kMostDistinctTexts - 1) +
                                     " distinct ones, not kept)");
        ++host.textsNotKept;
    }
    host.texts.push_back({host.frame, number, index});
}

void* HOST_CALL allocate(uint32_t size)
{
    if (fromAnotherThread(kSlotAllocate))
        return nullptr;
    // Compared by subtraction, because liveBytes + size could wrap in 32 bits; liveBytes never
    // exceeds the bound, so the difference cannot. With 200 MiB out, a request for 56 MiB passes
    // and one byte more is refused.
    if (host.liveBlocks.size() >= kMostLiveBlocks || size > kMostLiveBytes - host.liveBytes) {
        ++host.refusedAllocations;
        return nullptr;
    }
    // Never a zero-byte block, so that every block has its own address.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        return nullptr;
    host.liveBytes += size;
    host.liveBlocks.emplace(block, size);
    ++host.blocksAllocated;
    return block;
}

void HOST_CALL release(void* block)
{
    if (fromAnotherThread(kSlotRelease))
        return;
    // Only an address found in the map is freed. A null pointer, a second release of the same
    // block or a pointer from elsewhere is just counted.
    auto found = host.liveBlocks.find(block);
    if (found == host.liveBlocks.end()) {
        ++host.foreignReleases;
        return;
    }
    // The size must be read before the erase, which invalidates `found`.
    host.liveBytes -= found->second;
    host.liveBlocks.erase(found);
    std::free(block);
    ++host.blocksReleased;
}

// Brings services of different signatures to the table's one entry type; the caller must convert
// an entry back to its true signature before calling it.
template <typename Fn>
HostEntry entry(Fn fn)
{
    return reinterpret_cast<HostEntry>(fn);
}

}  // namespace

ObjectRef userAircraftRef()
{
    ObjectRef ref;
    std::memcpy(ref.bytes, kUserAircraft, sizeof ref.bytes);
    return ref;
}

HostServices emulatedHostServices()
{
    HostServices table;
    // Traps go into slots 0 to 536 first and the services then replace theirs, so a slot left out
    // below still stops the run. The number must not exceed the length of HostServices::slot.
    const auto traps = trapTable(std::make_integer_sequence<int, 537>());
    for (size_t i = 0; i < traps.size(); ++i)
        table.slot[i] = traps[i];

    // The casts check each service against the plug-in's own view of its signature.
    table.slot[kSlotNewDllObject] = entry(HostNewDllObjectFn(&newDllObject));
    table.slot[kSlotRegisterObjectType] = entry(HostRegisterObjectTypeFn(&registerObjectType));
    table.slot[kSlotFindNearestSite] = entry(HostFindNearestSiteFn(&findNearestSite));
    table.slot[kSlotGetUserObject] = entry(HostGetUserObjectFn(&getUserObject));
    table.slot[kSlotGetObjectPosition] = entry(HostGetObjectPositionFn(&getObjectPosition));
    table.slot[kSlotGetGroundElevation] = entry(HostGetGroundElevationFn(&getGroundElevation));
    table.slot[kSlotGetDistance] = entry(HostGetDistanceFn(&getDistance));
    table.slot[kSlotGetActiveCameraTag] = entry(HostGetActiveCameraTagFn(&getActiveCameraTag));
    table.slot[kSlotSetViewAngles] = entry(HostSetViewAnglesFn(&setViewAngles));
    table.slot[kSlotShowText] = entry(HostShowTextFn(&showText));
    table.slot[kSlotAllocate] = entry(HostAllocateFn(&allocate));
    table.slot[kSlotRelease] = entry(HostReleaseFn(&release));
    return table;
}

const char* serviceName(int slot)
{
    // A service added to the table above needs a row here too, or its slot has no name.
    static const struct {
        int slot;
        const char* name;
    } names[] = {
        {kSlotNewDllObject, "HostNewDllObject"},       {kSlotRegisterObjectType, "HostRegisterObjectType"},
        {kSlotFindNearestSite, "HostFindNearestSite"}, {kSlotGetUserObject, "HostGetUserObject"},
        {kSlotGetObjectPosition, "HostGetObjectPosition"}, {kSlotGetGroundElevation, "HostGetGroundElevation"},
        {kSlotGetDistance, "HostGetDistance"},         {kSlotGetActiveCameraTag, "HostGetActiveCameraTag"},
        {kSlotSetViewAngles, "HostSetViewAngles"},     {kSlotShowText, "HostShowText"},
        {kSlotAllocate, "HostAllocate"},               {kSlotRelease, "HostRelease"},
    };
    for (const auto& n : names)
        if (n.slot == slot)
            return n.name;
    return nullptr;
}

void resetHost(World* world, uint32_t referenceNumber)
{
    host = EmulatedHost();
    host.world = world;
    host.referenceNumber = referenceNumber;
    // The services will answer this thread alone, so the reset must run on the thread that calls
    // the plug-in.
    host.threadId = GetCurrentThreadId();
}

void releaseHostMemory()
{
    // Freed directly rather than through release, which would erase entries during the loop and
    // count these blocks as given back by the plug-in.
    for (auto& block : host.liveBlocks)
        std::free(block.first);
    host.liveBlocks.clear();
    host.objects.clear();
    // Frees every guarded record, not just the objects, so no pointer from newGuardedRecord may be
    // used afterwards.
    releaseGuardedRecords();
}
