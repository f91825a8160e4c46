/*
 * Fills one static table with stub services and hands out its address, so that camera code can be
 * timed without a real host. Stubs with output parameters leave the caller's records alone, so the
 * timed code reads whatever was set before the call. Calling idleHostServices again rewrites the
 * same entries in the same table.
 */
#include "tests/bench/bench_host.h"

#include "camera/camera_state.h"
#include "tests/host_table.h"

static HostObject* HOST_CALL idleNewDllObject(uint32_t) { return nullptr; }
static void HOST_CALL idleRegisterObjectType(uint32_t, FourCharTag, FourCharTag) {}
static void HOST_CALL idleFindNearestSite(const Position*, SiteRecord*, void*) {}
static void HOST_CALL idleGetUserObject(ObjectRef*) {}
static void HOST_CALL idleGetObjectPosition(const ObjectRef*, Position*) {}
static float HOST_CALL idleGetGroundElevation(const Position*) { return kIdleGround; }
// Must stay nonzero: a zero distance would send a near update past its atan2 pitch into the
// zero-distance guard.
static float HOST_CALL idleGetDistance(const Position*, const Position*) { return kIdleDistance; }
// Answers the plug-in's own tag, because a key event stops early when another camera is active.
static FourCharTag HOST_CALL idleGetActiveCameraTag(void) { return kCameraSignature; }
static void HOST_CALL idleSetViewAngles(float, float, int32_t) {}
static void HOST_CALL idleShowText(const char*, int32_t) {}
static void* HOST_CALL idleAllocate(uint32_t) { return nullptr; }
static void HOST_CALL idleRelease(void*) {}

static HostServices table;

const HostServices* idleHostServices()
{
    installService(&table, kSlotNewDllObject, idleNewDllObject);
    installService(&table, kSlotRegisterObjectType, idleRegisterObjectType);
    installService(&table, kSlotFindNearestSite, idleFindNearestSite);
    installService(&table, kSlotGetUserObject, idleGetUserObject);
    installService(&table, kSlotGetObjectPosition, idleGetObjectPosition);
    installService(&table, kSlotGetGroundElevation, idleGetGroundElevation);
    installService(&table, kSlotGetDistance, idleGetDistance);
    installService(&table, kSlotGetActiveCameraTag, idleGetActiveCameraTag);
    installService(&table, kSlotSetViewAngles, idleSetViewAngles);
    installService(&table, kSlotShowText, idleShowText);
    installService(&table, kSlotAllocate, idleAllocate);
    installService(&table, kSlotRelease, idleRelease);
    return &table;
}
