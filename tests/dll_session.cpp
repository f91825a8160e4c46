/*
 * Plays one fixed script of calls against a loaded DLL and records what comes of it, so that two
 * playings can be compared byte for byte. Each call goes through the DllCaller handed to
 * playSession, and keep then copies the answer and the host's records into the session; the host's
 * service calls go into the same session's log. The session, module and caller are file-wide
 * statics set at the start of playSession, so only one session can be played at a time.
 * checkLandmarks and compareSessions work on finished sessions only.
 */
#include "tests/dll_session.h"

#include <stdio.h>
#include <string.h>

// --- The host's records ---------------------------------------------------------

static HostRecords host;
static int objectsMade;
static int blocksMade;

static Session* session;  // the session being played
static HMODULE module;    // and its DLL
static DllCaller caller;

// Objects are handed out in order and never reused within a session, even after DestroyObject; the
// fifth request gets null. The indices the script passes to update rest on this order.
static HostObject* newObject()
{
    return objectsMade < 4 ? &host.objects[objectsMade++] : nullptr;
}

static void* newBlock()
{
    return blocksMade < 4 ? &host.blocks[blocksMade++] : nullptr;
}

// Counts into the current session, so session must be set before any service of the host can run.
static void complain(const char* what)
{
    printf("FAILED: the host: %s\n", what);
    ++session->complaints;
}

static const HostPolicy kPolicy = {newObject, newBlock, complain};

// An address inside the DLL, made relative to it: the same wherever the DLL
// was loaded. Any other address stays as it is.
static uintptr_t relativeToModule(uintptr_t address)
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(module);
    return address >= base && address - base < 0x1000000 ? address - base : address;
}

static const void* relativeToModule(const void* pointer)
{
    return reinterpret_cast<const void*>(relativeToModule(reinterpret_cast<uintptr_t>(pointer)));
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
    // Reads five words whatever count says, so a caller must pass 0 to 3 or exactly 5 arguments;
    // the script keeps to that, with 5 for UpdateCamera.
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
    for (PluginEntry& slot : outcome->records.callbacks)
        slot = reinterpret_cast<PluginEntry>(relativeToModule(reinterpret_cast<uintptr_t>(slot)));
}

// Loses nothing only where pointers are 32 bits wide, as the DLL's argument words are.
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
    // A leftover EAX could differ between two callers that both did right, so 0 is kept in its
    // place.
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

// Works only after DLLInit has filled the table; until then the slots hold the 0x77 fill from
// playSession.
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
                // Over the 12 steps h0 runs from 2099.5 below the site to 2099.75 above it, and h1
                // from +1913.25 to -1913.375. That stays just inside the 2100 at which the script
                // makes its far update, so widening a step would turn near updates into far ones.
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
    // Comparison takes whole ServiceCall records, padding included, so bytes that nobody writes
    // need a fixed value.
    memset(session, 0, sizeof *session);
    startRecordingHost(&kPolicy, session->calls, kMaxServiceCalls);
    // A fill other than zero lets a zero written by the DLL show, and gives untouched fields the
    // same bytes in each session.
    memset(&host, 0x77, sizeof host);
    objectsMade = 0;
    blocksMade = 0;
    world.distance = 150.0f;
    setSite("Lakeside", 1000.0, 2000.0, 40.0);
    world.user = {1300.0, 2400.0, 500.0};

    callExport("DLLGetSDKVersion", kAnswers, nullptr, 0);
    callExport("DLLGetReferenceNumber", kAnswers, nullptr, 0);
    const uint32_t start[] = {word(recordingHostServices()), 0x2468ACE1};
    callExport("DLLInitPrivate", kNoAnswer, start, 2);
    callExport("DLLGetReferenceNumber", kAnswers, nullptr, 0);
    const uint32_t init[] = {word(host.callbacks), word(&host.info), 0x1234};
    callExport("DLLInit", kAnswers, init, 3);

    // The tags are swapped here, and the script counts on no object coming of it: the next create
    // must get object 0. checkLandmarks also finds the first update by its place, outcome 7, so a
    // call added before it shifts that index.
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
    // At a hundredth a press, 300 presses are worth 3.00, enough to come from 0.999 down to the
    // -2.00 that checkLandmarks looks for. It wants "up" as well, which the earlier 0x48 set.
    for (int i = 0; i < 300; ++i)
        key(0x4B, 1);
    key(0x4B, 1);

    // "Orvane View" has 11 letters: 5 cuts it, 11 leaves no room for a terminator, 12 just holds
    // one, and 40 is the whole of nameBuffer, so a larger length would run past it.
    static const uint32_t kLengths[] = {0, 5, 11, 12, 40};
    for (uint32_t length : kLengths) {
        const uint32_t args[] = {word(&host.objects[0]), word(host.nameBuffer), length};
        callBack(kSlotGetCameraName, kAnswers, args, 3);
    }
    callBack(kSlotClearSiteRecord, kNoAnswer, nullptr, 0);
    key(0x47, 1);
    const uint32_t ignored[] = {1, 2, 3};
    callBack(kSlotZeroQuery, kAnswers, ignored, 3);

    // This create is the one refused its memory; its object takes index 1, used by update(1), and
    // the create after it gets index 2, used by the sweep.
    world.failNextAllocate = true;
    create(makeFourCharTag("came"), makeFourCharTag("orvn"));
    key(0x4D, 1);
    update(1);
    create(makeFourCharTag("came"), makeFourCharTag("orvn"));
    const uint32_t first[] = {word(&host.objects[0])};
    callBack(kSlotDestroyObject, kNoAnswer, first, 1);
    key(0x4D, 1);
    sweepNearUpdates(2);
    callExport("DLLKill", kNoAnswer, nullptr, 0);
    callExport("DLLGetSDKVersion", kAnswers, nullptr, 0);

    // The service log is made relative once, after the last call, since the host adds to it during
    // the whole session.
    session->callCount = calls.count;
    for (int i = 0; i < session->callCount; ++i) {
        ServiceCall* call = &session->calls[i];
        for (const void*& pointer : call->pointer)
            pointer = relativeToModule(pointer);
        call->result = relativeToModule(call->result);
    }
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
        unused |= !isServiceSlot(played->calls[i].slot);
        nearUpdates += played->calls[i].slot == kSlotGetDistance;
    }
    check(statusShown, "the keys never reached zoom -2 in elevated mode");
    // The sweep makes 5 zooms x 2 modes x 12 places = 120 updates, so at one distance query each
    // it cannot pass alone: near updates from the script before it must count too.
    check(nearUpdates > 120, "the sweep did not place the camera near");
    check(!unused, "the DLL called a host slot it does not use");
    check(played->complaints == 0, "the DLL broke a rule of the host");
    // A log that is exactly full cannot be told from one that lost entries, so reaching the limit
    // already fails. The script itself makes 526 calls into the DLL, well under kMaxOutcomes.
    check(played->callCount < kMaxServiceCalls, "the host call log overflowed");
    check(played->outcomeCount < kMaxOutcomes, "the outcome log overflowed");
    return misses;
}

// Compares the part both sessions share, after reporting unequal counts. A call whose answer and
// records both differ counts twice. Doubles are compared as bytes, so a change in the last bit
// shows.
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
        // The increment sits behind the comparison and before the limit, so each difference is
        // counted but only the first ten get a line: with 14, ten are printed and the closing line
        // says 14.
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
