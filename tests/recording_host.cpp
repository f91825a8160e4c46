/*
 * Plays the host's side of the service table: each service logs the call, then answers from
 * `world` or through the harness's HostPolicy. startRecordingHost has to come first, since it sets
 * the policy, the log storage and a blank world; a test then adjusts `world`, which the services
 * read anew at each call. Slots without a service hold traps that log the call and complain.
 * Blocks are tracked from allocation to release, so that double and foreign releases are reported
 * and leaks can be counted.
 */
#include "tests/recording_host.h"

#include "tests/host_table.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <utility>

// The services take the plug-in's calls on whatever stack it leaves, as a
// host built by another compiler would: each realigns its own frame.
#define HOST_SIDE __attribute__((force_align_arg_pointer)) HOST_CALL

CallLog calls;
HostWorld world;

namespace {

const HostPolicy* policy;

// Where a call past the log's capacity is written, so that its service can
// go on as usual.
ServiceCall overflow;

// Every block handed out, and whether it is still out.
const int kMaxBlocks = 64;
void* blockHandedOut[kMaxBlocks];
bool blockLive[kMaxBlocks];
// Grows with each allocation and does not shrink on release, so one run can hand out at most 64
// blocks, released or not.
int blocksHandedOut;

}  // namespace

// Hands the service a zeroed record to fill in, so fields it does not set read as zero. The
// pointer is never null: once the log is full, calls share the one spare record, each overwriting
// the last, while `dropped` counts them and just the first is reported.
ServiceCall* logServiceCall(int32_t slot)
{
    ServiceCall* call = &overflow;
    if (calls.count < calls.capacity) {
        call = &calls.entry[calls.count++];
    } else if (calls.dropped++ == 0) {
        policy->complain("the call log is full");
    }
    memset(call, 0, sizeof *call);
    call->slot = slot;
    return call;
}

namespace {

// A switch for the next call alone turns itself off as it fails that call.
bool failing(bool always, bool* next)
{
    // Read before the reset below, which happens on every call: a one-time switch is used up even
    // when `always` is what made the call fail.
    const bool fails = always || *next;
    *next = false;
    return fails;
}

HostObject* HOST_SIDE recordNewDllObject(uint32_t reference)
{
    ServiceCall* call = logServiceCall(kSlotNewDllObject);
    call->word[0] = reference;
    if (failing(world.failNewObject, &world.failNextNewObject))
        return nullptr;
    HostObject* made = policy->newObject();
    call->result = made;
    return made;
}

void HOST_SIDE recordRegisterObjectType(uint32_t handle, FourCharTag type, FourCharTag signature)
{
    ServiceCall* call = logServiceCall(kSlotRegisterObjectType);
    call->word[0] = handle;
    call->word[1] = type;
    call->word[2] = signature;
    // Runs inside the call, after it is logged, so the hook sees what the plug-in had written
    // before it registered.
    if (world.onRegister != nullptr)
        world.onRegister();
}

void HOST_SIDE recordFindNearestSite(const Position* from, SiteRecord* siteOut, void* extraOut)
{
    ServiceCall* call = logServiceCall(kSlotFindNearestSite);
    call->pointer[0] = from;
    call->pointer[1] = siteOut;
    call->pointer[2] = extraOut;
    call->position[0] = *from;
    *siteOut = world.site;
    memset(extraOut, 0xEE, 8);
}

void HOST_SIDE recordGetUserObject(ObjectRef* userOut)
{
    logServiceCall(kSlotGetUserObject)->pointer[0] = userOut;
    memset(userOut, kUserRefByte, sizeof *userOut);
}

void HOST_SIDE recordGetObjectPosition(const ObjectRef* object, Position* positionOut)
{
    ServiceCall* call = logServiceCall(kSlotGetObjectPosition);
    call->pointer[0] = object;
    call->pointer[1] = positionOut;
    // recordGetUserObject fills the whole reference with kUserRefByte, so one differing byte means
    // that the plug-in altered it or passed some other reference. One complaint is enough, and the
    // position is answered regardless.
    for (uint8_t b : object->bytes) {
        if (b != kUserRefByte) {
            policy->complain("position asked for an object the host did not name");
            break;
        }
    }
    *positionOut = world.user;
}

float HOST_SIDE recordGetGroundElevation(const Position* at)
{
    ServiceCall* call = logServiceCall(kSlotGetGroundElevation);
    call->pointer[0] = at;
    call->position[0] = *at;
    return world.ground;
}

float HOST_SIDE recordGetDistance(const Position* from, const Position* to)
{
    ServiceCall* call = logServiceCall(kSlotGetDistance);
    call->pointer[0] = from;
    call->pointer[1] = to;
    call->position[0] = *from;
    call->position[1] = *to;
    // Uses the two horizontal coordinates and leaves altitude out: from (0, 0) to (3, 4) is 5
    // whatever the heights. With the switch off, every pair of positions gets the same fixed
    // answer.
    if (world.horizontalDistance)
        return float(hypot(to->h0 - from->h0, to->h1 - from->h1));
    return world.distance;
}

FourCharTag HOST_SIDE recordGetActiveCameraTag(void)
{
    logServiceCall(kSlotGetActiveCameraTag);
    return world.activeTag;
}

void HOST_SIDE recordSetViewAngles(float pitch, float heading, int32_t zero)
{
    ServiceCall* call = logServiceCall(kSlotSetViewAngles);
    call->angle[0] = pitch;
    call->angle[1] = heading;
    call->word[0] = uint32_t(zero);
}

// Texts end within the storage they live in. The plug-in's own texts live
// in its state record, so a copy bounded by the site record's size notices
// a missing terminator without reading far past it.
void HOST_SIDE recordShowText(const char* text, int32_t number)
{
    ServiceCall* call = logServiceCall(kSlotShowText);
    call->pointer[0] = text;
    call->word[0] = uint32_t(number);
    const size_t length = strnlen(text, sizeof call->text);
    // Nothing ended the text within the buffer's size. One byte less than that is copied, and the
    // last byte stays zero from logServiceCall, so the logged text is still terminated.
    if (length == sizeof call->text) {
        policy->complain("a text handed to the host has no terminator");
        memcpy(call->text, text, sizeof call->text - 1);
        return;
    }
    memcpy(call->text, text, length + 1);
}

void* HOST_SIDE recordAllocate(uint32_t size)
{
    ServiceCall* call = logServiceCall(kSlotAllocate);
    call->word[0] = size;
    if (failing(world.failAllocate, &world.failNextAllocate) || blocksHandedOut == kMaxBlocks)
        return nullptr;
    void* block = policy->newBlock();
    if (block == nullptr)
        return nullptr;
    blockHandedOut[blocksHandedOut] = block;
    blockLive[blocksHandedOut++] = true;
    call->result = block;
    return block;
}

void HOST_SIDE recordRelease(void* block)
{
    logServiceCall(kSlotRelease)->pointer[0] = block;
    for (int i = 0; i < blocksHandedOut; ++i) {
        // The search stops at the first match, so within one run the policy must hand out a
        // different address each time; a reused one would find its released entry and be reported
        // as a double release.
        if (blockHandedOut[i] == block) {
            if (!blockLive[i])
                policy->complain("a block released twice");
            blockLive[i] = false;
            return;
        }
    }
    policy->complain("a block released that the host never allocated");
}

// One trap per slot, so that the log and the complaint name the slot.
template <int Slot>
void HOST_SIDE trap(void)
{
    logServiceCall(Slot);
    char what[64];
    snprintf(what, sizeof what, "the plug-in called unused host slot %d", Slot);
    policy->complain(what);
}

template <int... Slots>
void fillTrapSlots(HostServices* table, std::integer_sequence<int, Slots...>)
{
    const HostEntry traps[] = {&trap<Slots>...};
    for (size_t slot = 0; slot < sizeof traps / sizeof traps[0]; ++slot)
        table->slot[slot] = traps[slot];
}

HostServices table;

}  // namespace

void startRecordingHost(const HostPolicy* harnessPolicy, ServiceCall* storage, int capacity)
{
    policy = harnessPolicy;
    calls = CallLog{storage, capacity, 0, 0};
    memset(&world, 0, sizeof world);
    world.activeTag = makeFourCharTag("orvn");  // the plug-in's camera signature
    blocksHandedOut = 0;
    memset(blockLive, 0, sizeof blockLive);
}

void fillTraps(HostServices* traps)
{
    fillTrapSlots(traps, std::make_integer_sequence<int, 537>());
}

const HostServices* recordingHostServices()
{
    // Static storage starts as null, and slot 0 is filled on the first call, so the table is built
    // once and then shared. The traps go in first because they are written to slots 0 to 536
    // alike; put in last, they would overwrite the services.
    if (table.slot[0] == nullptr) {
        fillTraps(&table);
        installService(&table, kSlotNewDllObject, recordNewDllObject);
        installService(&table, kSlotRegisterObjectType, recordRegisterObjectType);
        installService(&table, kSlotFindNearestSite, recordFindNearestSite);
        installService(&table, kSlotGetUserObject, recordGetUserObject);
        installService(&table, kSlotGetObjectPosition, recordGetObjectPosition);
        installService(&table, kSlotGetGroundElevation, recordGetGroundElevation);
        installService(&table, kSlotGetDistance, recordGetDistance);
        installService(&table, kSlotGetActiveCameraTag, recordGetActiveCameraTag);
        installService(&table, kSlotSetViewAngles, recordSetViewAngles);
        installService(&table, kSlotShowText, recordShowText);
        installService(&table, kSlotAllocate, recordAllocate);
        installService(&table, kSlotRelease, recordRelease);
    }
    return &table;
}

// Must list the same slots as the installService calls above, or a served slot would be taken for
// a trap.
bool isServiceSlot(int32_t slot)
{
    switch (slot) {
    case kSlotNewDllObject:
    case kSlotRegisterObjectType:
    case kSlotFindNearestSite:
    case kSlotGetUserObject:
    case kSlotGetObjectPosition:
    case kSlotGetGroundElevation:
    case kSlotGetDistance:
    case kSlotGetActiveCameraTag:
    case kSlotSetViewAngles:
    case kSlotShowText:
    case kSlotAllocate:
    case kSlotRelease: return true;
    default: return false;
    }
}

void setSite(const char* name, double h0, double h1, double alt)
{
    // Filled before the name and position are written, so the bytes after the name's terminator
    // hold 0x3C, not zeros.
    memset(&world.site, 0x3C, sizeof world.site);  // the host's own bytes
    strcpy(world.site.name, name);
    world.site.position = Position{h0, h1, alt};
}

int liveBlockCount()
{
    int live = 0;
    for (int i = 0; i < blocksHandedOut; ++i)
        live += blockLive[i] ? 1 : 0;
    return live;
}
