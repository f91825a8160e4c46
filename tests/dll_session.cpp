#include "tests/dll_session.h"

#include <stdio.h>
#include <string.h>

// The fake host's services take the DLL's calls on whatever stack the DLL
// leaves, as a foreign host would: each realigns its own frame.
#define HOST_SIDE __attribute__((force_align_arg_pointer)) HOST_CALL

// --- The host's world and records -------------------------------------------

struct World {
    Position user;
    SiteRecord site;
    float ground;
    float distance;
    FourCharTag activeTag;
    bool failAllocate;
};

static World world;
static HostRecords host;
static int objectsMade;
static int blocksMade;

static Session* session;  // the session being played
static HMODULE module;    // and its DLL
static DllCaller caller;

static ServiceCall* logCall(int32_t slot)
{
    if (session->callCount == kMaxServiceCalls)
        return &session->calls[session->callCount - 1];
    ServiceCall* call = &session->calls[session->callCount++];
    call->slot = slot;
    return call;
}

static HostObject* HOST_SIDE hostNewDllObject(uint32_t reference)
{
    logCall(kSlotNewDllObject)->word[0] = reference;
    return objectsMade < 4 ? &host.objects[objectsMade++] : nullptr;
}

static void HOST_SIDE hostRegisterObjectType(uint32_t handle, FourCharTag type, FourCharTag signature)
{
    ServiceCall* call = logCall(kSlotRegisterObjectType);
    call->word[0] = handle;
    call->word[1] = type;
    call->word[2] = signature;
}

static void HOST_SIDE hostFindNearestSite(const Position* from, SiteRecord* siteOut, void* extraOut)
{
    logCall(kSlotFindNearestSite)->position[0] = *from;
    *siteOut = world.site;
    memset(extraOut, 0xEE, 8);
}

static void HOST_SIDE hostGetUserObject(ObjectRef* userOut)
{
    logCall(kSlotGetUserObject);
    memset(userOut, 0x5A, sizeof *userOut);
}

static void HOST_SIDE hostGetObjectPosition(const ObjectRef* object, Position* positionOut)
{
    logCall(kSlotGetObjectPosition)->word[0] = object->bytes[0];
    *positionOut = world.user;
}

static float HOST_SIDE hostGetGroundElevation(const Position* at)
{
    logCall(kSlotGetGroundElevation)->position[0] = *at;
    return world.ground;
}

static float HOST_SIDE hostGetDistance(const Position* from, const Position* to)
{
    ServiceCall* call = logCall(kSlotGetDistance);
    call->position[0] = *from;
    call->position[1] = *to;
    return world.distance;
}

static FourCharTag HOST_SIDE hostGetActiveCameraTag(void)
{
    logCall(kSlotGetActiveCameraTag);
    return world.activeTag;
}

static void HOST_SIDE hostSetViewAngles(float pitch, float heading, int32_t zero)
{
    ServiceCall* call = logCall(kSlotSetViewAngles);
    call->angle[0] = pitch;
    call->angle[1] = heading;
    call->word[0] = uint32_t(zero);
}

static void HOST_SIDE hostShowText(const char* text, int32_t number)
{
    ServiceCall* call = logCall(kSlotShowText);
    call->word[0] = uint32_t(number);
    strncpy(call->text, text, sizeof call->text - 1);
}

static void* HOST_SIDE hostAllocate(uint32_t size)
{
    logCall(kSlotAllocate)->word[0] = size;
    if (world.failAllocate || blocksMade == 4)
        return nullptr;
    return &host.blocks[blocksMade++];
}

static void HOST_SIDE hostRelease(void* block)
{
    logCall(kSlotRelease)->word[0] = uint32_t(static_cast<uint32_t*>(block) - host.blocks);
}

// Any other slot: logged by a number no real slot has.
static void HOST_SIDE hostUnused(void)
{
    logCall(-1);
}

static HostServices services;

template <typename Service>
static void install(HostSlot slot, Service service)
{
    services.slot[slot] = reinterpret_cast<HostEntry>(service);
}

static void fillServices()
{
    for (HostEntry& slot : services.slot)
        slot = hostUnused;
    install(kSlotNewDllObject, hostNewDllObject);
    install(kSlotRegisterObjectType, hostRegisterObjectType);
    install(kSlotFindNearestSite, hostFindNearestSite);
    install(kSlotGetUserObject, hostGetUserObject);
    install(kSlotGetObjectPosition, hostGetObjectPosition);
    install(kSlotGetGroundElevation, hostGetGroundElevation);
    install(kSlotGetDistance, hostGetDistance);
    install(kSlotGetActiveCameraTag, hostGetActiveCameraTag);
    install(kSlotSetViewAngles, hostSetViewAngles);
    install(kSlotShowText, hostShowText);
    install(kSlotAllocate, hostAllocate);
    install(kSlotRelease, hostRelease);
}

// --- Calling the DLL ----------------------------------------------------------

// Every export and callback takes only 32-bit arguments and answers in EAX
// (or nothing), so one cdecl shape serves all of them.
uint32_t callDirectly(const char* name, const void* entry, const uint32_t* args, uint32_t count)
{
    (void)name;
    switch (count) {
    case 0: return reinterpret_cast<uint32_t(__cdecl*)()>(entry)();
    case 1: return reinterpret_cast<uint32_t(__cdecl*)(uint32_t)>(entry)(args[0]);
    case 2: return reinterpret_cast<uint32_t(__cdecl*)(uint32_t, uint32_t)>(entry)(args[0], args[1]);
    case 3:
        return reinterpret_cast<uint32_t(__cdecl*)(uint32_t, uint32_t, uint32_t)>(entry)(args[0], args[1], args[2]);
    default:
        return reinterpret_cast<uint32_t(__cdecl*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)>(entry)(
            args[0], args[1], args[2], args[3], args[4]);
    }
}

// Keeps the answer and a copy of the host's records, with the callback slots
// that point into the DLL made relative to it.
static void keep(const char* name, uint32_t result)
{
    if (session->outcomeCount == kMaxOutcomes)
        return;
    Outcome* outcome = &session->outcomes[session->outcomeCount++];
    outcome->name = name;
    outcome->result = result;
    outcome->records = host;
    const uintptr_t base = reinterpret_cast<uintptr_t>(module);
    for (PluginEntry& slot : outcome->records.callbacks) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(slot);
        if (address >= base && address - base < 0x1000000)
            slot = reinterpret_cast<PluginEntry>(address - base);
    }
}

static uint32_t word(const void* pointer)
{
    return uint32_t(reinterpret_cast<uintptr_t>(pointer));
}

// What a function without a result leaves in EAX is nobody's business.
enum Answer { kNoAnswer, kAnswers };

static void callExport(const char* name, Answer answer, const uint32_t* args, uint32_t count)
{
    const void* entry = reinterpret_cast<const void*>(GetProcAddress(module, name));
    const uint32_t result = caller(name, entry, args, count);
    keep(name, answer == kAnswers ? result : 0);
}

static const char* callbackName(PluginSlot slot)
{
    switch (slot) {
    case kSlotClearSiteRecord: return "ClearSiteRecord";
    case kSlotDestroyObject: return "DestroyObject";
    case kSlotCreateObject: return "CreateObject";
    case kSlotUpdateCamera: return "UpdateCamera";
    case kSlotZeroQuery: return "ZeroQuery";
    case kSlotGetCameraName: return "GetCameraName";
    case kSlotHandleKey: return "HandleKey";
    default: return "an unknown callback";
    }
}

static void callBack(PluginSlot slot, Answer answer, const uint32_t* args, uint32_t count)
{
    const char* name = callbackName(slot);
    const uint32_t result = caller(name, reinterpret_cast<const void*>(host.callbacks[slot]), args, count);
    keep(name, answer == kAnswers ? result : 0);
}

static void update(int object)
{
    const uint32_t args[] = {word(&host.objects[object]), 0x11111111, 0x22222222, word(&host.positionOut),
                             word(host.secondaryOut)};
    callBack(kSlotUpdateCamera, kNoAnswer, args, 5);
}

static void key(int32_t code, int32_t keyWord)
{
    const uint32_t args[] = {uint32_t(code), uint32_t(keyWord)};
    callBack(kSlotHandleKey, kAnswers, args, 2);
}

static void create(FourCharTag type, FourCharTag signature)
{
    const uint32_t args[] = {type, signature, word(&host.createOut)};
    callBack(kSlotCreateObject, kNoAnswer, args, 3);
}

static void setSite(const char* name, double h0, double h1, double alt)
{
    memset(&world.site, 0x33, sizeof world.site);
    strcpy(world.site.name, name);
    world.site.position = {h0, h1, alt};
}

// Near updates across the whole near square of the site, at several zooms, in
// both height modes, over low and high ground: enough arithmetic of every kind
// for a change in rounding to show. The host's own values are sums of
// quarters and eighths, exact in any rounding mode, so that only the DLL's
// arithmetic can differ between host states.
static void sweepNearUpdates(int object)
{
    struct Zoom {
        int32_t key;
        int presses;
    };
    // Each row from the last: 0, 0.1, about 0.248, 0.999, then -0.37.
    static const Zoom kZooms[][2] = {
        {{0x4A, 1}, {0, 0}}, {{0x4D, 1}, {0, 0}}, {{0x4D, 2}, {0, 0}}, {{0x4E, 1}, {0, 0}}, {{0x4A, 1}, {0x4B, 37}},
    };
    static const int32_t kModes[] = {0x50, 0x48};  // ground, elevated
    const Position site = world.site.position;
    for (const Zoom(&zoom)[2] : kZooms) {
        for (const Zoom& press : zoom)
            for (int i = 0; i < press.presses; ++i)
                key(press.key, 1);
        for (int32_t mode : kModes) {
            key(mode, 1);
            for (int k = 0; k < 12; ++k) {
                world.user = {site.h0 - 2099.5 + 381.75 * k, site.h1 + 1913.25 - 347.875 * k, 37.25 + 611.125 * k};
                world.ground = k % 3 == 0 ? 900.5f : 12.25f;
                world.distance = 150.0f + 71.25f * float(k);
                update(object);
            }
        }
    }
}

void playSession(HMODULE dll, DllCaller how, Session* into)
{
    module = dll;
    caller = how;
    session = into;
    memset(session, 0, sizeof *session);
    fillServices();
    memset(&world, 0, sizeof world);
    memset(&host, 0x77, sizeof host);
    objectsMade = 0;
    blocksMade = 0;
    world.activeTag = makeFourCharTag("orvn");
    world.distance = 150.0f;
    setSite("Lakeside", 1000.0, 2000.0, 40.0);
    world.user = {1300.0, 2400.0, 500.0};

    callExport("DLLGetSDKVersion", kAnswers, nullptr, 0);
    callExport("DLLGetReferenceNumber", kAnswers, nullptr, 0);
    const uint32_t start[] = {word(&services), 0x2468ACE1};
    callExport("DLLInitPrivate", kNoAnswer, start, 2);
    callExport("DLLGetReferenceNumber", kAnswers, nullptr, 0);
    const uint32_t init[] = {word(host.callbacks), word(&host.info), 0x1234};
    callExport("DLLInit", kAnswers, init, 3);

    create(makeFourCharTag("orvn"), makeFourCharTag("came"));
    create(makeFourCharTag("came"), makeFourCharTag("orvn"));
    update(0);
    for (int32_t code = 0x46; code <= 0x52; ++code)
        key(code, 1);
    key(0x4D, 0);
    for (int i = 0; i < 5; ++i)
        key(0x4D, 1);
    update(0);
    key(0x48, 1);
    key(0x49, 1);
    key(0x49, 1);
    update(0);
    world.ground = 900.5f;
    update(0);
    world.distance = 0.0f;
    update(0);
    world.user = {1000.0 + 2100.0, 2000.0, 500.0};
    update(0);
    world.activeTag = makeFourCharTag("othr");
    key(0x4D, 1);
    world.activeTag = makeFourCharTag("orvn");
    for (int i = 0; i < 300; ++i)
        key(0x4B, 1);
    key(0x4B, 1);

    static const uint32_t kLengths[] = {0, 5, 11, 12, 40};
    for (uint32_t length : kLengths) {
        const uint32_t args[] = {word(&host.objects[0]), word(host.nameBuffer), length};
        callBack(kSlotGetCameraName, kAnswers, args, 3);
    }
    callBack(kSlotClearSiteRecord, kNoAnswer, nullptr, 0);
    key(0x47, 1);
    const uint32_t ignored[] = {1, 2, 3};
    callBack(kSlotZeroQuery, kAnswers, ignored, 3);

    world.failAllocate = true;
    create(makeFourCharTag("came"), makeFourCharTag("orvn"));
    key(0x4D, 1);
    update(1);
    world.failAllocate = false;
    create(makeFourCharTag("came"), makeFourCharTag("orvn"));
    const uint32_t first[] = {word(&host.objects[0])};
    callBack(kSlotDestroyObject, kNoAnswer, first, 1);
    key(0x4D, 1);
    sweepNearUpdates(2);
    callExport("DLLKill", kNoAnswer, nullptr, 0);
    callExport("DLLGetSDKVersion", kAnswers, nullptr, 0);
}

// --- Checking sessions ------------------------------------------------------

static int misses;

static void check(bool condition, const char* what)
{
    if (!condition) {
        printf("FAILED: %s\n", what);
        ++misses;
    }
}

int checkLandmarks(const Session* played)
{
    misses = 0;
    check(played->outcomes[0].result == 200, "DLLGetSDKVersion did not answer 200");
    check(played->outcomes[1].result == 0, "a reference number before DLLInitPrivate: the DLL was not fresh");
    check(played->outcomes[3].result == 0x2468ACE1, "the reference number was not kept");
    check(played->outcomes[4].result == 1, "DLLInit did not answer 1");
    check(strcmp(played->outcomes[4].records.info.name, "Orvane Camera DLL") == 0, "PluginInfo not filled");
    const Position placed = played->outcomes[7].records.positionOut;
    check(placed.h0 == 1000.0 && placed.h1 == 2000.0 && placed.alt == 25.0, "the first update misplaced the camera");
    bool statusShown = false;
    bool unused = false;
    int nearUpdates = 0;
    for (int i = 0; i < played->callCount; ++i) {
        statusShown |= strcmp(played->calls[i].text, "zoom : -2.00 - pos : up") == 0;
        unused |= played->calls[i].slot == -1;
        nearUpdates += played->calls[i].slot == kSlotGetDistance;
    }
    check(statusShown, "the keys never reached zoom -2 in elevated mode");
    check(nearUpdates > 120, "the sweep did not place the camera near");
    check(!unused, "the DLL called a host slot it does not use");
    check(played->callCount < kMaxServiceCalls, "the host call log overflowed");
    check(played->outcomeCount < kMaxOutcomes, "the outcome log overflowed");
    return misses;
}

int compareSessions(const Session* expected, const Session* actual, const char* how)
{
    const int kShown = 10;
    int differences = 0;
    if (expected->outcomeCount != actual->outcomeCount) {
        printf("%d calls into the DLL, but %d %s\n", expected->outcomeCount, actual->outcomeCount, how);
        ++differences;
    }
    for (int i = 0; i < expected->outcomeCount && i < actual->outcomeCount; ++i) {
        const Outcome* want = &expected->outcomes[i];
        const Outcome* got = &actual->outcomes[i];
        if (want->result != got->result && ++differences <= kShown)
            printf("call %d (%s) answered 0x%08X, but 0x%08X %s\n", i, want->name, unsigned(want->result),
                   unsigned(got->result), how);
        if (memcmp(&want->records, &got->records, sizeof(HostRecords)) != 0 && ++differences <= kShown)
            printf("call %d (%s) left the host's records different %s\n", i, want->name, how);
    }
    if (expected->callCount != actual->callCount) {
        printf("%d host calls, but %d %s\n", expected->callCount, actual->callCount, how);
        ++differences;
    }
    for (int i = 0; i < expected->callCount && i < actual->callCount; ++i) {
        if (memcmp(&expected->calls[i], &actual->calls[i], sizeof(ServiceCall)) != 0 && ++differences <= kShown)
            printf("host call %d (slot %d) differs %s\n", i, int(expected->calls[i].slot), how);
    }
    if (differences > kShown)
        printf("... %d differences in all %s\n", differences, how);
    return differences;
}

void windowsPath(const char* given, char* path, size_t size)
{
    snprintf(path, size, "%s%s", given[0] == '/' ? "Z:" : "", given);
    for (char* p = path; *p != '\0'; ++p)
        if (*p == '/')
            *p = '\\';
}

HMODULE loadDll(const char* path)
{
    HMODULE loaded = LoadLibraryA(path);
    if (loaded == nullptr)
        printf("cannot load %s (error %lu)\n", path, GetLastError());
    return loaded;
}
