#include "tests/fake_host.h"

#include <math.h>

#include <utility>

#include <gtest/gtest.h>

FakeWorld world;
std::vector<ServiceCall> calls;

namespace {

struct ObjectRecord {
    HostObject object;
    uint8_t hostBytes[12];
};

const uint8_t kUserRefByte = 0x5A;
const int kPoolSize = 16;
ObjectRecord objectPool[kPoolSize];
int objectsMade;
uint32_t blockPool[kPoolSize];
bool blockLive[kPoolSize];
int blocksMade;

ServiceCall& record(int slot)
{
    calls.push_back(ServiceCall{});
    calls.back().slot = slot;
    return calls.back();
}

HostObject* HOST_CALL fakeNewDllObject(uint32_t reference)
{
    ServiceCall& call = record(kSlotNewDllObject);
    call.word[0] = reference;
    if (world.failNewObject || objectsMade == kPoolSize)
        return nullptr;
    ObjectRecord* made = &objectPool[objectsMade++];
    memset(made, 0xCC, sizeof *made);
    return &made->object;
}

void HOST_CALL fakeRegisterObjectType(uint32_t handle, FourCharTag type, FourCharTag signature)
{
    ServiceCall& call = record(kSlotRegisterObjectType);
    call.word[0] = handle;
    call.word[1] = type;
    call.word[2] = signature;
    if (world.onRegister != nullptr)
        world.onRegister();
}

void HOST_CALL fakeFindNearestSite(const Position* from, SiteRecord* siteOut, void* extraOut)
{
    ServiceCall& call = record(kSlotFindNearestSite);
    call.pointer[0] = from;
    call.pointer[1] = siteOut;
    call.pointer[2] = extraOut;
    call.position[0] = *from;
    *siteOut = world.site;
    memset(extraOut, 0xEE, 8);
}

void HOST_CALL fakeGetUserObject(ObjectRef* userOut)
{
    record(kSlotGetUserObject).pointer[0] = userOut;
    memset(userOut, kUserRefByte, sizeof *userOut);
}

void HOST_CALL fakeGetObjectPosition(const ObjectRef* object, Position* positionOut)
{
    ServiceCall& call = record(kSlotGetObjectPosition);
    call.pointer[0] = object;
    call.pointer[1] = positionOut;
    for (uint8_t b : object->bytes)
        EXPECT_EQ(b, kUserRefByte) << "position asked for an object the host did not name";
    *positionOut = world.user;
}

float HOST_CALL fakeGetGroundElevation(const Position* at)
{
    ServiceCall& call = record(kSlotGetGroundElevation);
    call.pointer[0] = at;
    call.position[0] = *at;
    return world.ground;
}

float HOST_CALL fakeGetDistance(const Position* from, const Position* to)
{
    ServiceCall& call = record(kSlotGetDistance);
    call.pointer[0] = from;
    call.pointer[1] = to;
    call.position[0] = *from;
    call.position[1] = *to;
    if (world.horizontalDistance)
        return float(hypot(to->h0 - from->h0, to->h1 - from->h1));
    return world.distance;
}

FourCharTag HOST_CALL fakeGetActiveCameraTag(void)
{
    record(kSlotGetActiveCameraTag);
    return world.activeTag;
}

void HOST_CALL fakeSetViewAngles(float pitch, float heading, int32_t zero)
{
    ServiceCall& call = record(kSlotSetViewAngles);
    call.angle[0] = pitch;
    call.angle[1] = heading;
    call.word[0] = uint32_t(zero);
}

void HOST_CALL fakeShowText(const char* text, int32_t number)
{
    ServiceCall& call = record(kSlotShowText);
    call.pointer[0] = text;
    call.word[0] = uint32_t(number);
    call.text = text;
}

void* HOST_CALL fakeAllocate(uint32_t size)
{
    record(kSlotAllocate).word[0] = size;
    if (world.failAllocate || blocksMade == kPoolSize)
        return nullptr;
    blockLive[blocksMade] = true;
    return &blockPool[blocksMade++];
}

void HOST_CALL fakeRelease(void* block)
{
    record(kSlotRelease).pointer[0] = block;
    for (int i = 0; i < blocksMade; ++i) {
        if (block == &blockPool[i]) {
            EXPECT_TRUE(blockLive[i]) << "block released twice";
            blockLive[i] = false;
            return;
        }
    }
    ADD_FAILURE() << "released a block the host never allocated";
}

// One distinct trap per slot, so the record says which slot was called.
template <int Slot>
void HOST_CALL trap(void)
{
    record(Slot);
    ADD_FAILURE() << "the plug-in called unused host slot " << Slot;
}

template <int... Slots>
void fillTraps(HostServices* table, std::integer_sequence<int, Slots...>)
{
    ((table->slot[Slots] = &trap<Slots>), ...);
}

}  // namespace

void resetFakeHost()
{
    memset(&world, 0, sizeof world);
    world.distance = 100.0f;
    world.activeTag = makeFourCharTag("orvn");
    setSite("Testfield", 0.0, 0.0, 0.0);
    calls.clear();
    objectsMade = 0;
    blocksMade = 0;
    memset(blockLive, 0, sizeof blockLive);
}

HostServices fakeHostServices()
{
    HostServices table;
    fillTraps(&table, std::make_integer_sequence<int, 537>());
    table.slot[kSlotNewDllObject] = reinterpret_cast<HostEntry>(fakeNewDllObject);
    table.slot[kSlotRegisterObjectType] = reinterpret_cast<HostEntry>(fakeRegisterObjectType);
    table.slot[kSlotFindNearestSite] = reinterpret_cast<HostEntry>(fakeFindNearestSite);
    table.slot[kSlotGetUserObject] = reinterpret_cast<HostEntry>(fakeGetUserObject);
    table.slot[kSlotGetObjectPosition] = reinterpret_cast<HostEntry>(fakeGetObjectPosition);
    table.slot[kSlotGetGroundElevation] = reinterpret_cast<HostEntry>(fakeGetGroundElevation);
    table.slot[kSlotGetDistance] = reinterpret_cast<HostEntry>(fakeGetDistance);
    table.slot[kSlotGetActiveCameraTag] = reinterpret_cast<HostEntry>(fakeGetActiveCameraTag);
    table.slot[kSlotSetViewAngles] = reinterpret_cast<HostEntry>(fakeSetViewAngles);
    table.slot[kSlotShowText] = reinterpret_cast<HostEntry>(fakeShowText);
    table.slot[kSlotAllocate] = reinterpret_cast<HostEntry>(fakeAllocate);
    table.slot[kSlotRelease] = reinterpret_cast<HostEntry>(fakeRelease);
    return table;
}

void setSite(const char* name, double h0, double h1, double alt)
{
    memset(&world.site, 0x3C, sizeof world.site);  // the host's own bytes
    strcpy(world.site.name, name);
    world.site.position = Position{h0, h1, alt};
}

std::vector<int> calledSlots()
{
    std::vector<int> slots;
    for (const ServiceCall& call : calls)
        slots.push_back(call.slot);
    return slots;
}

std::vector<ServiceCall> callsOf(int slot)
{
    std::vector<ServiceCall> found;
    for (const ServiceCall& call : calls)
        if (call.slot == slot)
            found.push_back(call);
    return found;
}

int liveBlockCount()
{
    int live = 0;
    for (int i = 0; i < blocksMade; ++i)
        live += blockLive[i] ? 1 : 0;
    return live;
}
