#include "tests/bench/bench_host.h"

#include "camera/camera_state.h"

static HostObject* HOST_CALL idleNewDllObject(uint32_t) { return nullptr; }
static void HOST_CALL idleRegisterObjectType(uint32_t, FourCharTag, FourCharTag) {}
static void HOST_CALL idleFindNearestSite(const Position*, SiteRecord*, void*) {}
static void HOST_CALL idleGetUserObject(ObjectRef*) {}
static void HOST_CALL idleGetObjectPosition(const ObjectRef*, Position*) {}
static float HOST_CALL idleGetGroundElevation(const Position*) { return kIdleGround; }
static float HOST_CALL idleGetDistance(const Position*, const Position*) { return kIdleDistance; }
static FourCharTag HOST_CALL idleGetActiveCameraTag(void) { return kCameraSignature; }
static void HOST_CALL idleSetViewAngles(float, float, int32_t) {}
static void HOST_CALL idleShowText(const char*, int32_t) {}
static void* HOST_CALL idleAllocate(uint32_t) { return nullptr; }
static void HOST_CALL idleRelease(void*) {}

static HostServices table;

template <typename Service>
static void install(HostSlot slot, Service service)
{
    table.slot[slot] = reinterpret_cast<HostEntry>(service);
}

const HostServices* idleHostServices()
{
    install(kSlotNewDllObject, idleNewDllObject);
    install(kSlotRegisterObjectType, idleRegisterObjectType);
    install(kSlotFindNearestSite, idleFindNearestSite);
    install(kSlotGetUserObject, idleGetUserObject);
    install(kSlotGetObjectPosition, idleGetObjectPosition);
    install(kSlotGetGroundElevation, idleGetGroundElevation);
    install(kSlotGetDistance, idleGetDistance);
    install(kSlotGetActiveCameraTag, idleGetActiveCameraTag);
    install(kSlotSetViewAngles, idleSetViewAngles);
    install(kSlotShowText, idleShowText);
    install(kSlotAllocate, idleAllocate);
    install(kSlotRelease, idleRelease);
    return &table;
}
