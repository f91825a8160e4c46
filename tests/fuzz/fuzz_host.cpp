#include "tests/fuzz/fuzz_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

FuzzWorld world;
ServiceCall callLog[kMaxCallsPerHostCall];
int callCount;
HostMemory hostMemory;
int objectsMade;
int blocksMade;
bool blockLive[kMaxBlocks];

static HostServices table;

void fuzzFailure(const char* what)
{
    fprintf(stderr, "plug-in fuzz check failed: %s\n", what);
    abort();
}

void clearCallLog()
{
    callCount = 0;
}

static ServiceCall* record(int slot)
{
    FUZZ_CHECK(callCount < kMaxCallsPerHostCall, "too many host calls in one call");
    ServiceCall* call = &callLog[callCount++];
    memset(call, 0, sizeof *call);
    call->slot = slot;
    return call;
}

// Texts must end within the storage they live in; the plug-in's own texts all
// live in CameraState, so a copy bounded by the record size is enough to
// notice a missing terminator there.
static void copyText(char* copy, const char* text)
{
    const void* end = memchr(text, '\0', sizeof(SiteRecord));
    FUZZ_CHECK(end != nullptr, "a text handed to the host has no terminator");
    memcpy(copy, text, size_t(static_cast<const char*>(end) - text) + 1);
}

static HostObject* HOST_CALL fuzzNewDllObject(uint32_t reference)
{
    ServiceCall* call = record(kSlotNewDllObject);
    call->word[0] = reference;
    if (world.failNewObject || objectsMade == kMaxObjects)
        return nullptr;
    HostObject* made = &hostMemory.objects[objectsMade++].object;
    call->result = made;
    return made;
}

static void HOST_CALL fuzzRegisterObjectType(uint32_t handle, FourCharTag type, FourCharTag signature)
{
    ServiceCall* call = record(kSlotRegisterObjectType);
    call->word[0] = handle;
    call->word[1] = type;
    call->word[2] = signature;
}

static void HOST_CALL fuzzFindNearestSite(const Position* from, SiteRecord* siteOut, void* extraOut)
{
    ServiceCall* call = record(kSlotFindNearestSite);
    call->pointer[0] = from;
    call->pointer[1] = siteOut;
    call->pointer[2] = extraOut;
    call->position[0] = *from;
    memcpy(siteOut, world.site, sizeof world.site);
    memset(extraOut, 0xEE, 8);
}

static void HOST_CALL fuzzGetUserObject(ObjectRef* userOut)
{
    record(kSlotGetUserObject)->pointer[0] = userOut;
    memset(userOut, 0x5A, sizeof *userOut);
}

static void HOST_CALL fuzzGetObjectPosition(const ObjectRef* object, Position* positionOut)
{
    ServiceCall* call = record(kSlotGetObjectPosition);
    call->pointer[0] = object;
    call->pointer[1] = positionOut;
    for (uint8_t b : object->bytes)
        FUZZ_CHECK(b == 0x5A, "position asked for an object the host did not name");
    *positionOut = world.user;
}

static float HOST_CALL fuzzGetGroundElevation(const Position* at)
{
    ServiceCall* call = record(kSlotGetGroundElevation);
    call->pointer[0] = at;
    call->position[0] = *at;
    return world.ground;
}

static float HOST_CALL fuzzGetDistance(const Position* from, const Position* to)
{
    ServiceCall* call = record(kSlotGetDistance);
    call->pointer[0] = from;
    call->pointer[1] = to;
    call->position[0] = *from;
    call->position[1] = *to;
    return world.distance;
}

static FourCharTag HOST_CALL fuzzGetActiveCameraTag(void)
{
    record(kSlotGetActiveCameraTag);
    return world.activeTag;
}

static void HOST_CALL fuzzSetViewAngles(float pitch, float heading, int32_t zero)
{
    ServiceCall* call = record(kSlotSetViewAngles);
    call->angle[0] = pitch;
    call->angle[1] = heading;
    call->word[0] = uint32_t(zero);
}

static void HOST_CALL fuzzShowText(const char* text, int32_t number)
{
    ServiceCall* call = record(kSlotShowText);
    call->pointer[0] = text;
    call->word[0] = uint32_t(number);
    copyText(call->text, text);
}

static void* HOST_CALL fuzzAllocate(uint32_t size)
{
    ServiceCall* call = record(kSlotAllocate);
    call->word[0] = size;
    if (world.failAllocate || blocksMade == kMaxBlocks)
        return nullptr;
    blockLive[blocksMade] = true;
    void* block = &hostMemory.blocks[blocksMade++].bytes;
    call->result = block;
    return block;
}

static void HOST_CALL fuzzRelease(void* block)
{
    record(kSlotRelease)->pointer[0] = block;
    for (int i = 0; i < blocksMade; ++i) {
        if (block == &hostMemory.blocks[i].bytes) {
            FUZZ_CHECK(blockLive[i], "a block released twice");
            blockLive[i] = false;
            return;
        }
    }
    fuzzFailure("a block released that the host never allocated");
}

// One trap per slot, so that the message names the slot.
template <int Slot>
static void HOST_CALL trap(void)
{
    char message[64];
    snprintf(message, sizeof message, "the plug-in called unused host slot %d", Slot);
    fuzzFailure(message);
}

template <int... Slots>
static void fillTraps(HostServices* services, std::integer_sequence<int, Slots...>)
{
    const HostEntry traps[] = {&trap<Slots>...};
    for (int slot = 0; slot < int(sizeof traps / sizeof traps[0]); ++slot)
        services->slot[slot] = traps[slot];
}

template <typename Service>
static void install(HostSlot slot, Service service)
{
    table.slot[slot] = reinterpret_cast<HostEntry>(service);
}

const HostServices* fuzzHostServices()
{
    if (table.slot[0] == nullptr) {
        fillTraps(&table, std::make_integer_sequence<int, 537>());
        install(kSlotNewDllObject, fuzzNewDllObject);
        install(kSlotRegisterObjectType, fuzzRegisterObjectType);
        install(kSlotFindNearestSite, fuzzFindNearestSite);
        install(kSlotGetUserObject, fuzzGetUserObject);
        install(kSlotGetObjectPosition, fuzzGetObjectPosition);
        install(kSlotGetGroundElevation, fuzzGetGroundElevation);
        install(kSlotGetDistance, fuzzGetDistance);
        install(kSlotGetActiveCameraTag, fuzzGetActiveCameraTag);
        install(kSlotSetViewAngles, fuzzSetViewAngles);
        install(kSlotShowText, fuzzShowText);
        install(kSlotAllocate, fuzzAllocate);
        install(kSlotRelease, fuzzRelease);
    }
    return &table;
}

void resetFuzzHost(uint8_t fill)
{
    memset(&world, 0, sizeof world);
    world.activeTag = kCameraSignature;
    memset(&hostMemory, fill, sizeof hostMemory);
    hostMemory.instanceless.object.instance = nullptr;
    objectsMade = 0;
    blocksMade = 0;
    memset(blockLive, 0, sizeof blockLive);
    clearCallLog();
}
