// Calls from a foreign host. A host built by another compiler calls the DLL
// with the stack aligned to 4 bytes, not 16. This program loads orvane.dll
// twice (the second time from a copy, so that each load has its own module
// state), plays the same host session on both, calling every export and
// callback normally on the first and through a thunk that leaves the stack at
// 4 mod 16 on the second, and requires the two to give the same results, byte
// for byte: the DLL's answers, everything it wrote into the host's records and
// every host service call it made.
//
// Usage: foreign_stack_test <path of orvane.dll>
#include "plugin/plugin_entry.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

// callWithStackAt4(entry, args, count): pushes count 32-bit arguments (the
// first one last, as cdecl wants), with the stack pointer at 4 mod 16 when the
// call instruction runs, calls entry, removes the arguments and answers EAX.
// stackAtCall(): answers the stack pointer at its call instruction, mod 16.
extern "C" uint32_t __cdecl callWithStackAt4(const void* entry, const uint32_t* args, uint32_t count);
extern "C" uint32_t __cdecl stackAtCall(void);

asm(R"(
    .text
    .globl _callWithStackAt4
_callWithStackAt4:
    pushl %ebp
    movl  %esp, %ebp
    pushl %esi
    pushl %edi
    movl  8(%ebp), %eax
    movl  12(%ebp), %esi
    movl  16(%ebp), %ecx
    leal  0(,%ecx,4), %edi
    movl  %esp, %edx
    subl  %edi, %edx
    andl  $-16, %edx
    subl  $12, %edx
    addl  %edi, %edx
    movl  %edx, %esp
1:  testl %ecx, %ecx
    jz    2f
    pushl -4(%esi,%ecx,4)
    decl  %ecx
    jmp   1b
2:  call  *%eax
    leal  -8(%ebp), %esp
    popl  %edi
    popl  %esi
    popl  %ebp
    ret

    .globl _stackAtCall
_stackAtCall:
    leal  4(%esp), %eax
    andl  $15, %eax
    ret
)");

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

// Everything the host owns and hands to the DLL by address.
struct HostRecords {
    PluginInfo info;
    PluginEntry callbacks[kPluginSlotCount + 13];
    HostObject objects[4];
    uint32_t blocks[4];
    HostObject* createOut;
    Position positionOut;
    double secondaryOut[6];
    char nameBuffer[40];
};

static HostRecords host;
static int objectsMade;
static int blocksMade;

// --- What one session leaves: each call's answer and the host's records after
// it, and every service call, with pointers into the DLL taken relative to it.

struct ServiceCall {
    int32_t slot;
    uint32_t word[3];
    float angle[2];
    Position position[2];
    char text[48];
};

struct Outcome {
    uint32_t result;
    HostRecords records;
};

struct Session {
    ServiceCall calls[1024];
    int callCount;
    Outcome outcomes[400];
    int outcomeCount;
};

static Session sessions[2];
static Session* session;
static HMODULE module;  // the DLL of the current session

static ServiceCall* logCall(int32_t slot)
{
    if (session->callCount == int(sizeof session->calls / sizeof session->calls[0]))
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

static bool throughThunk;

// Every export and callback takes only 32-bit arguments and answers in EAX
// (or nothing), so one cdecl shape serves all of them.
static uint32_t callDll(const void* entry, const uint32_t* args, uint32_t count)
{
    if (throughThunk)
        return callWithStackAt4(entry, args, count);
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
static void keep(uint32_t result)
{
    if (session->outcomeCount == int(sizeof session->outcomes / sizeof session->outcomes[0]))
        return;
    Outcome* outcome = &session->outcomes[session->outcomeCount++];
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
    const uint32_t result = callDll(reinterpret_cast<const void*>(GetProcAddress(module, name)), args, count);
    keep(answer == kAnswers ? result : 0);
}

static void callBack(PluginSlot slot, Answer answer, const uint32_t* args, uint32_t count)
{
    const uint32_t result = callDll(reinterpret_cast<const void*>(host.callbacks[slot]), args, count);
    keep(answer == kAnswers ? result : 0);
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

// One host session: every export, every callback, near and far updates in
// both height modes, every key, names of every kind of length.
static void playSession()
{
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
    callExport("DLLKill", kNoAnswer, nullptr, 0);
    callExport("DLLGetSDKVersion", kAnswers, nullptr, 0);
}

// --- The test -----------------------------------------------------------------

static int failures;

static void check(bool condition, const char* what)
{
    if (!condition) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

// The host's loader takes Windows paths; the build hands over a Unix one.
static void windowsPath(const char* given, char* path, size_t size)
{
    snprintf(path, size, "%s%s", given[0] == '/' ? "Z:" : "", given);
    for (char* p = path; *p != '\0'; ++p)
        if (*p == '/')
            *p = '\\';
}

static HMODULE load(const char* path)
{
    HMODULE loaded = LoadLibraryA(path);
    if (loaded == nullptr)
        printf("cannot load %s (error %lu)\n", path, GetLastError());
    return loaded;
}

static void compareSessions()
{
    const Session* normal = &sessions[0];
    const Session* foreign = &sessions[1];
    check(normal->outcomeCount == foreign->outcomeCount, "the two sessions made different numbers of calls");
    for (int i = 0; i < normal->outcomeCount && i < foreign->outcomeCount; ++i) {
        if (normal->outcomes[i].result != foreign->outcomes[i].result) {
            printf("call %d answered 0x%08X normally, 0x%08X from a 4-byte stack\n", i,
                   unsigned(normal->outcomes[i].result), unsigned(foreign->outcomes[i].result));
            ++failures;
        }
        if (memcmp(&normal->outcomes[i].records, &foreign->outcomes[i].records, sizeof(HostRecords)) != 0) {
            printf("call %d left the host's records different from a 4-byte stack\n", i);
            ++failures;
        }
    }
    check(normal->callCount == foreign->callCount, "the two sessions made different numbers of host calls");
    for (int i = 0; i < normal->callCount && i < foreign->callCount; ++i) {
        if (memcmp(&normal->calls[i], &foreign->calls[i], sizeof(ServiceCall)) != 0) {
            printf("host call %d (slot %d) differs from a 4-byte stack\n", i, int(normal->calls[i].slot));
            ++failures;
        }
    }
}

// Two sessions that agree are only worth something if the session did what
// it should: a few landmarks of the normal one.
static void checkLandmarks()
{
    const Session* normal = &sessions[0];
    check(normal->outcomes[0].result == 200, "DLLGetSDKVersion did not answer 200");
    check(normal->outcomes[3].result == 0x2468ACE1, "the reference number was not kept");
    check(normal->outcomes[4].result == 1, "DLLInit did not answer 1");
    check(strcmp(normal->outcomes[4].records.info.name, "Orvane Camera DLL") == 0, "PluginInfo not filled");
    const Position placed = normal->outcomes[7].records.positionOut;
    check(placed.h0 == 1000.0 && placed.h1 == 2000.0 && placed.alt == 25.0, "the first update misplaced the camera");
    bool statusShown = false;
    bool unused = false;
    for (int i = 0; i < normal->callCount; ++i) {
        statusShown |= strcmp(normal->calls[i].text, "zoom : -2.00 - pos : up") == 0;
        unused |= normal->calls[i].slot == -1;
    }
    check(statusShown, "the keys never reached zoom -2 in elevated mode");
    check(!unused, "the DLL called a host slot it does not use");
    check(normal->callCount < int(sizeof normal->calls / sizeof normal->calls[0]), "the host call log overflowed");
    check(normal->outcomeCount < int(sizeof normal->outcomes / sizeof normal->outcomes[0]), "the outcome log overflowed");
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        printf("usage: foreign_stack_test <orvane.dll>\n");
        return 2;
    }

    // The thunk must really leave the stack where a foreign host does.
    const uint32_t normalStack = stackAtCall();
    const uint32_t thunkStack = callWithStackAt4(reinterpret_cast<const void*>(stackAtCall), nullptr, 0);
    const uint32_t one[] = {7};
    const uint32_t thunkStackOneArg = callWithStackAt4(reinterpret_cast<const void*>(stackAtCall), one, 1);
    printf("stack at the call, mod 16: %u normally, %u and %u through the thunk\n", unsigned(normalStack),
           unsigned(thunkStack), unsigned(thunkStackOneArg));
    check(normalStack == 0, "this program's own calls are not 16-byte aligned");
    check(thunkStack == 4 && thunkStackOneArg == 4, "the thunk does not leave the stack at 4 mod 16");

    // A second file, so that the second load is a second module with its own state.
    char path[MAX_PATH];
    char twin[MAX_PATH + 16];
    windowsPath(argv[1], path, sizeof path);
    snprintf(twin, sizeof twin, "%s", path);
    char* slash = strrchr(twin, '\\');
    strcpy(slash != nullptr ? slash + 1 : twin, "orvane_foreign_stack.dll");
    check(CopyFileA(path, twin, FALSE) != 0, "cannot copy the DLL");

    HMODULE normalModule = load(path);
    HMODULE foreignModule = load(twin);
    if (normalModule == nullptr || foreignModule == nullptr)
        return 1;
    check(normalModule != foreignModule, "both loads gave the same module");

    fillServices();
    module = normalModule;
    session = &sessions[0];
    throughThunk = false;
    playSession();

    module = foreignModule;
    session = &sessions[1];
    throughThunk = true;
    playSession();

    checkLandmarks();
    compareSessions();
    printf("%d calls and %d host calls compared: %s\n", sessions[0].outcomeCount, sessions[0].callCount,
           failures == 0 ? "the same from a 4-byte stack" : "DIFFERENT");

    FreeLibrary(foreignModule);
    FreeLibrary(normalModule);
    DeleteFileA(twin);
    return failures == 0 ? 0 : 1;
}
