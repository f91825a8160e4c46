/*
 * Compares what the plug-in's headers compile to with the host's separately written numbers and
 * signatures. The values sit in static tables: sizes, offsets and tags in one, slot numbers in
 * two, function types in one. checkHeaders walks them in turn, prints a line for each mismatch and
 * adds it to a single count. Mismatches are found at run time rather than stopping the build, so
 * one run lists them all.
 */
#include "tests/contract_headers.h"

#include "plugin/plugin_entry.h"
#include "tests/contract_host.h"

#include <stdio.h>

#include <type_traits>

// One number seen from two sides: header is what the plug-in's headers give, contract what the
// host expects.
struct Pin {
    const char* what;
    uint32_t header;
    uint32_t contract;
};

// The right-hand number must stay independent of the left one, or the row compares a value with
// itself. PluginInfo shows the arithmetic: five texts of 128 bytes end at 640, where level starts,
// and its 4 bytes make 644. The slot[1] rows prove that table entries are 4 bytes wide, as in a
// 32-bit build. PluginCallbacks at 204 bytes holds 51 slots, so HandleKey's slot 50 is the last.
static const Pin kHeaderNumbers[] = {
    {"sizeof(Position)", sizeof(Position), 24},
    {"offsetof(Position, h0)", offsetof(Position, h0), 0},
    {"offsetof(Position, h1)", offsetof(Position, h1), 8},
    {"offsetof(Position, alt)", offsetof(Position, alt), 16},
    {"sizeof(SiteRecord)", sizeof(SiteRecord), kSiteBytes},
    {"offsetof(SiteRecord, name)", offsetof(SiteRecord, name), kSiteNameByte},
    {"offsetof(SiteRecord, position)", offsetof(SiteRecord, position), kSitePositionByte},
    {"sizeof(ObjectRef)", sizeof(ObjectRef), kObjectRefBytes},
    {"offsetof(HostObject, instance)", offsetof(HostObject, instance), 0},
    {"sizeof(HostObject::instance)", sizeof(HostObject::instance), 4},
    {"sizeof(HostServices)", sizeof(HostServices), kTableBytes},
    {"offsetof(HostServices, slot[1])", offsetof(HostServices, slot[1]), 4},
    {"sizeof(PluginInfo)", sizeof(PluginInfo), kInfoBytes},
    {"offsetof(PluginInfo, name)", offsetof(PluginInfo, name), 0},
    {"offsetof(PluginInfo, shortName)", offsetof(PluginInfo, shortName), 128},
    {"offsetof(PluginInfo, author)", offsetof(PluginInfo, author), 256},
    {"offsetof(PluginInfo, version)", offsetof(PluginInfo, version), 384},
    {"offsetof(PluginInfo, contact)", offsetof(PluginInfo, contact), 512},
    {"offsetof(PluginInfo, level)", offsetof(PluginInfo, level), kInfoLevelByte},
    {"sizeof(PluginCallbacks)", sizeof(PluginCallbacks), 204},
    {"offsetof(PluginCallbacks, slot[1])", offsetof(PluginCallbacks, slot[1]), 4},
    {"kCameraType", kCameraType, kCame},
    {"kCameraSignature", kCameraSignature, kOrvn},
    {"makeFourCharTag(\"came\")", makeFourCharTag("came"), kCame},
};

// In the order of kServiceTerms and of kCallbackTerms.
static const int32_t kHeaderServiceSlots[kServiceCount] = {
    kSlotNewDllObject,       kSlotRegisterObjectType, kSlotFindNearestSite,    kSlotGetUserObject,
    kSlotGetObjectPosition,  kSlotGetGroundElevation, kSlotGetDistance,        kSlotGetActiveCameraTag,
    kSlotSetViewAngles,      kSlotShowText,           kSlotAllocate,           kSlotRelease,
};
// Entry i is compared with kCallbackTerms[i], so swapping two entries in one list gives two
// mismatches. The length is fixed by kCallbackCount: an entry left out would become 0 without a
// build error, and 0 is itself a real slot.
static const int32_t kHeaderCallbackSlots[kCallbackCount] = {
    kSlotClearSiteRecord, kSlotDestroyObject, kSlotCreateObject,  kSlotUpdateCamera,
    kSlotZeroQuery,       kSlotGetCameraName, kSlotHandleKey,
};

// Each signature as the interface states it: caller-cleans, these arguments.
struct Signature {
    const char* what;
    bool asStated;
};

// Types cannot be stored in an array, so the two are compared here and only the label and the
// verdict are kept.
template <typename Header, typename Stated>
constexpr Signature signature(const char* what)
{
    // is_same sees through typedef names but accepts nothing short of the identical type: a const
    // dropped from a pointer parameter, or int32_t in place of uint32_t, gives false.
    return Signature{what, std::is_same<Header, Stated>::value};
}

// The services come first, then the callbacks, then the DLL exports. Nothing ties the length of
// this list to kServiceCount or kCallbackCount, so a new function type goes unchecked until it
// gets a row of its own.
static const Signature kHeaderSignatures[] = {
    signature<HostNewDllObjectFn, HostObject*(__cdecl*)(uint32_t)>("HostNewDllObjectFn"),
    signature<HostRegisterObjectTypeFn, void(__cdecl*)(uint32_t, uint32_t, uint32_t)>("HostRegisterObjectTypeFn"),
    signature<HostFindNearestSiteFn, void(__cdecl*)(const Position*, SiteRecord*, void*)>("HostFindNearestSiteFn"),
    signature<HostGetUserObjectFn, void(__cdecl*)(ObjectRef*)>("HostGetUserObjectFn"),
    signature<HostGetObjectPositionFn, void(__cdecl*)(const ObjectRef*, Position*)>("HostGetObjectPositionFn"),
    signature<HostGetGroundElevationFn, float(__cdecl*)(const Position*)>("HostGetGroundElevationFn"),
    signature<HostGetDistanceFn, float(__cdecl*)(const Position*, const Position*)>("HostGetDistanceFn"),
    signature<HostGetActiveCameraTagFn, uint32_t(__cdecl*)(void)>("HostGetActiveCameraTagFn"),
    signature<HostSetViewAnglesFn, void(__cdecl*)(float, float, int32_t)>("HostSetViewAnglesFn"),
    signature<HostShowTextFn, void(__cdecl*)(const char*, int32_t)>("HostShowTextFn"),
    signature<HostAllocateFn, void*(__cdecl*)(uint32_t)>("HostAllocateFn"),
    signature<HostReleaseFn, void(__cdecl*)(void*)>("HostReleaseFn"),
    signature<ClearSiteRecordFn, void(__cdecl*)(void)>("ClearSiteRecordFn"),
    signature<DestroyObjectFn, void(__cdecl*)(HostObject*)>("DestroyObjectFn"),
    signature<CreateObjectFn, void(__cdecl*)(uint32_t, uint32_t, HostObject**)>("CreateObjectFn"),
    signature<UpdateCameraFn, void(__cdecl*)(HostObject*, uint32_t, uint32_t, Position*, double*)>("UpdateCameraFn"),
    signature<ZeroQueryFn, int32_t(__cdecl*)(void)>("ZeroQueryFn"),
    signature<GetCameraNameFn, char*(__cdecl*)(HostObject*, char*, uint32_t)>("GetCameraNameFn"),
    signature<HandleKeyFn, int32_t(__cdecl*)(int32_t, int32_t)>("HandleKeyFn"),
    signature<DLLGetSDKVersionFn, int32_t(__cdecl*)(void)>("DLLGetSDKVersionFn"),
    signature<DLLInitPrivateFn, void(__cdecl*)(const HostServices*, uint32_t)>("DLLInitPrivateFn"),
    signature<DLLGetReferenceNumberFn, uint32_t(__cdecl*)(void)>("DLLGetReferenceNumberFn"),
    signature<DLLInitFn, int32_t(__cdecl*)(PluginCallbacks*, PluginInfo*, uint32_t)>("DLLInitFn"),
    signature<DLLKillFn, void(__cdecl*)(void)>("DLLKillFn"),
};

int checkHeaders()
{
    int failures = 0;
    for (const Pin& pin : kHeaderNumbers) {
        if (pin.header != pin.contract)
            printf("FAILED: the headers give %s as %u, the host as %u\n", pin.what, unsigned(pin.header),
                   unsigned(pin.contract));
        // The comparison counts as 1 or 0, so the count rises by one for each line printed.
        failures += pin.header != pin.contract;
    }
    // Here the lists are matched by position alone, and the name printed is the one on the host's
    // side.
    for (int i = 0; i < kServiceCount; ++i) {
        if (kHeaderServiceSlots[i] != kServiceTerms[i].slot)
            printf("FAILED: the headers give %s slot %d, the host slot %d\n", kServiceTerms[i].name,
                   int(kHeaderServiceSlots[i]), int(kServiceTerms[i].slot));
        failures += kHeaderServiceSlots[i] != kServiceTerms[i].slot;
    }
    for (int i = 0; i < kCallbackCount; ++i) {
        if (kHeaderCallbackSlots[i] != kCallbackTerms[i].slot)
            printf("FAILED: the headers give %s slot %d, the host slot %d\n", kCallbackTerms[i].name,
                   int(kHeaderCallbackSlots[i]), int(kCallbackTerms[i].slot));
        failures += kHeaderCallbackSlots[i] != kCallbackTerms[i].slot;
    }
    for (const Signature& stated : kHeaderSignatures) {
        if (!stated.asStated)
            printf("FAILED: the headers' %s is not the host's caller-cleans signature\n", stated.what);
        failures += !stated.asStated;
    }
    // The three number tables together: 24 rows, 12 service slots and 7 callback slots make 43.
    // Signatures are counted apart.
    const int pins = int(sizeof kHeaderNumbers / sizeof kHeaderNumbers[0]) + kServiceCount + kCallbackCount;
    printf("the headers: %d numbers and %d signatures against the host's: %s\n", pins,
           int(sizeof kHeaderSignatures / sizeof kHeaderSignatures[0]), failures == 0 ? "the same" : "DIFFERENT");
    return failures;
}
