// The host's side of the boundary, as both sides see it: the records that
// cross it, the table of the host's services, the slots the plug-in calls
// and their signatures. A host (the emulator, the tests' hosts) needs no
// more of the plug-in than this and plugin/plugin_interface.h.
//
// Every record here crosses the boundary by address and has the host's 32-bit
// layout; the static_asserts pin each size and offset the host relies on.
// Every function that crosses the boundary, either way, is caller-cleans
// (cdecl): HOST_CALL marks them all.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define HOST_CALL __cdecl
#else
#define HOST_CALL __attribute__((cdecl))
#endif

static_assert(sizeof(void*) == 4, "the host speaks 32-bit pointers");

// Three doubles in the host's units: two horizontal coordinates, then altitude.
struct Position {
    double h0;
    double h1;
    double alt;
};

// Four 8-bit characters, the first in the most significant byte.
typedef uint32_t FourCharTag;

constexpr FourCharTag makeFourCharTag(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// The object type and the signature under which the plug-in registers its
// camera; the host creates the camera by both and names the active view by
// the signature.
constexpr FourCharTag kCameraType = makeFourCharTag("came");
constexpr FourCharTag kCameraSignature = makeFourCharTag("orvn");

// Filled by the host for the site nearest a position. Only the name and the
// reference position are the plug-in's business. The host terminates the name
// within the record.
struct SiteRecord {
    uint8_t hostHead[24];
    char name[208];
    Position position;
    uint8_t hostTail[16];
};

// The host's name for one of its objects; opaque.
struct ObjectRef {
    uint8_t bytes[12];
};

// The host's record of one plug-in object. Only the first field is ours: the
// address of the instance block, null when its allocation failed.
struct HostObject {
    void* instance;
};

typedef void(HOST_CALL* HostEntry)(void);

// Slot n of the table is the entry point at byte 4*n.
struct HostServices {
    HostEntry slot[537];
};

static_assert(sizeof(Position) == 24, "Position is three packed doubles");
static_assert(offsetof(Position, h1) == 8 && offsetof(Position, alt) == 16, "Position order");
static_assert(sizeof(FourCharTag) == 4, "tags are 32-bit");
static_assert(makeFourCharTag("came") == 0x63616D65u, "first character is the high byte");
static_assert(sizeof(SiteRecord) == 272, "SiteRecord size");
static_assert(offsetof(SiteRecord, name) == 24, "site name at byte 24");
static_assert(offsetof(SiteRecord, position) == 232, "site position at bytes 232..255");
static_assert(sizeof(ObjectRef) == 12, "ObjectRef size");
static_assert(offsetof(HostObject, instance) == 0 && sizeof(HostObject::instance) == 4,
              "instance is the first field, a 32-bit pointer");
static_assert(sizeof(HostServices) == 2148, "537 slots of 4 bytes");

// The slots the plug-in calls. Every other slot is never touched.
enum HostSlot {
    kSlotNewDllObject = 0,
    kSlotRegisterObjectType = 5,
    kSlotFindNearestSite = 87,
    kSlotGetUserObject = 115,
    kSlotGetObjectPosition = 118,
    kSlotGetGroundElevation = 183,
    kSlotGetDistance = 214,
    kSlotGetActiveCameraTag = 218,
    kSlotSetViewAngles = 227,
    kSlotShowText = 229,
    kSlotAllocate = 249,
    kSlotRelease = 250,
};

// The services' own signatures, as the host implements them.
typedef HostObject*(HOST_CALL* HostNewDllObjectFn)(uint32_t referenceNumber);
typedef void(HOST_CALL* HostRegisterObjectTypeFn)(uint32_t registrationHandle, FourCharTag type,
                                                   FourCharTag signature);
typedef void(HOST_CALL* HostFindNearestSiteFn)(const Position* from, SiteRecord* siteOut,
                                                void* extraOut);
typedef void(HOST_CALL* HostGetUserObjectFn)(ObjectRef* userOut);
typedef void(HOST_CALL* HostGetObjectPositionFn)(const ObjectRef* object, Position* positionOut);
typedef float(HOST_CALL* HostGetGroundElevationFn)(const Position* at);
typedef float(HOST_CALL* HostGetDistanceFn)(const Position* from, const Position* to);
typedef FourCharTag(HOST_CALL* HostGetActiveCameraTagFn)(void);
typedef void(HOST_CALL* HostSetViewAnglesFn)(float pitch, float heading, int32_t zero);
typedef void(HOST_CALL* HostShowTextFn)(const char* text, int32_t number);
typedef void*(HOST_CALL* HostAllocateFn)(uint32_t size);
typedef void(HOST_CALL* HostReleaseFn)(void* block);
