// The host interface, pinned by its own numbers, which tests/contract_host.h
// writes out rather than taking them from the plug-in's headers: the plug-in,
// the tests' hosts and the emulator all share those headers, so a wrong value
// there moves every one of them together, and only a second statement of the
// interface shows it.
//
// First the headers are held to the numbers (tests/contract_headers.h). Then
// the built orvane.dll is: a host laid out by the numbers alone loads it and
// makes one whole life of calls, each export and callback through a thunk that
// checks esp and the callee-saved registers after the call (a caller-cleans
// callee leaves esp where the call left it), each service through a stub that
// checks the DLL removes the arguments after the call (tests/caller_cleanup.h).
// Before all that, both checks show that they can fail.
//
// The last line says "host contract: kept" only when every check passed.
//
// Usage: host_contract_test <path of orvane.dll>
#include "plugin/plugin_entry.h"
#include "tests/caller_cleanup.h"
#include "tests/contract_headers.h"
#include "tests/contract_host.h"
#include "tests/dll_calls.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

// --- Findings -------------------------------------------------------------------

static int failures;
static const char* currentCall = "starting";
static volatile bool callingDll;  // a fault now is the DLL's, or its host's

static void check(bool condition, const char* what)
{
    if (!condition) {
        printf("FAILED: %s: %s\n", currentCall, what);
        ++failures;
    }
}

static void complain(const char* what)
{
    check(false, what);
}

// A fault in a call into the DLL ends the run with its verdict, rather than
// leaving it to however Wine reports a crash.
static LONG CALLBACK catchFault(EXCEPTION_POINTERS* exception)
{
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    if (!callingDll || (record->ExceptionCode & 0xF0000000u) != 0xC0000000u)
        return EXCEPTION_CONTINUE_SEARCH;
    const bool pastTable = record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
                           pastContractTable(uintptr_t(record->ExceptionInformation[1]));
    printf("FAILED: %s faulted: exception 0x%08lX at 0x%08lX%s\n", currentCall, record->ExceptionCode,
           exception->ContextRecord->Eip, pastTable ? ", past the end of the host's 2148-byte table" : "");
    printf("host contract: BROKEN\n");
    fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 1);
    return EXCEPTION_CONTINUE_SEARCH;
}

// --- Calls into the DLL ----------------------------------------------------------

static int callsMade;
static int callsBroken;

static uint32_t word(const void* pointer)
{
    return uint32_t(reinterpret_cast<uintptr_t>(pointer));
}

// One call through the thunk, with the host's log emptied first; a callee
// that moves esp or a callee-saved register is a finding.
static uint32_t callDll(const char* name, const void* entry, std::initializer_list<uint32_t> args)
{
    currentCall = name;
    calls.clear();
    plantRegisters(uint32_t(callsMade++));
    callingDll = true;
    const uint32_t result = callThroughThunk(entry, args.begin(), uint32_t(args.size()));
    callingDll = false;
    const unsigned broken = registersBroken();
    if (broken != 0) {
        ++callsBroken;
        reportRegistersBroken(name, broken);
        check(false, "a caller-cleans callee must leave esp and the callee-saved registers as it found them");
    }
    return result;
}

static void expectServices(std::initializer_list<int32_t> slots)
{
    bool same = calls.size() == slots.size();
    for (size_t i = 0; same && i < slots.size(); ++i)
        same = calls[i].slot == slots.begin()[i];
    if (!same) {
        printf("FAILED: %s: the services called were slots", currentCall);
        for (const ServiceCall& call : calls)
            printf(" %d", int(call.slot));
        printf(", not");
        for (int32_t slot : slots)
            printf(" %d", int(slot));
        printf("\n");
        ++failures;
    }
}

// --- The checks can fail ---------------------------------------------------------

static void __cdecl ignoreText(const char*, int32_t)
{
}

typedef void(__cdecl* CallerRemovesFn)(const char*, int32_t);
typedef void(__stdcall* CalleeRemovesFn)(const char*, int32_t);

// Callers in the shape of the plug-in's forwarders (a frame that realigns the
// stack), one that removes the arguments itself and one that leaves them to
// the service.
__attribute__((noinline, force_align_arg_pointer)) static void callAsCallerCleans(const void* service)
{
    reinterpret_cast<CallerRemovesFn>(service)("self-check", 1);
}

__attribute__((noinline, force_align_arg_pointer)) static void callAsIfCalleeCleans(const void* service)
{
    reinterpret_cast<CalleeRemovesFn>(service)("self-check", 1);
}

static void selfCheck(HMODULE dll)
{
    currentCall = "the self-check";
    callingDll = true;
    faultTarget = reinterpret_cast<const void*>(GetProcAddress(dll, "DLLGetSDKVersion"));
    plantRegisters(0);
    const uint32_t plain = callThroughThunk(reinterpret_cast<const void*>(forwardOnly), nullptr, 0);
    check(plain == kInterfaceVersion && registersBroken() == 0, "a callee that keeps esp is reported");
    const uint32_t popped = callThroughThunk(reinterpret_cast<const void*>(forwardThenPopArgument), nullptr, 0);
    check(popped == kInterfaceVersion && registersBroken() == 1u << 4,
          "a callee that removes an argument word is not caught by the esp check");

    const void* stub = cleanupStub(0, reinterpret_cast<const void*>(ignoreText), 8);
    callAsCallerCleans(stub);
    const CleanupRecord* record = cleanupRecord(0);
    check(record->served == 1 && record->removed == 1, "a caller that removes the arguments is reported");
    callAsIfCalleeCleans(stub);
    check(record->served == 2 && record->kept == 1,
          "a caller that leaves the arguments to the service is not caught by the cleanup check");
    callingDll = false;
    printf("self-check: a callee that removes an argument word and a caller that leaves the arguments to the "
           "service are caught (esp moved %d bytes after the service)\n",
           int(record->moved));
}

// --- One life of the DLL, under the host's numbers -------------------------------

const uint32_t kReference = 0x2468ACE1;
const uint32_t kHandle = 0x1234;
const uint8_t kUntouched = 0x77;

// The host's records that it hands to the DLL, each followed by bytes that
// must stay as the host set them.
static struct {
    uint8_t info[kInfoBytes + 32];
    uint32_t callbacks[64];  // longer than the plug-in's 51 slots, as a host's may be
    uint32_t createOut;
    uint8_t positionOut[kPositionBytes + 16];
    uint8_t secondaryOut[48];
    char nameBuffer[24];
} records;

static HMODULE dll;
static int exportsCalled;
static int callbacksCalled;

static bool bytesAre(const void* bytes, size_t size, uint8_t value)
{
    for (size_t i = 0; i < size; ++i)
        if (static_cast<const uint8_t*>(bytes)[i] != value)
            return false;
    return true;
}

static bool samePosition(const Position& got, double h0, double h1, double alt)
{
    return got.h0 == h0 && got.h1 == h1 && got.alt == alt;
}

static bool closeTo(float got, double want)
{
    return fabs(double(got) - want) < 1e-6;
}

static uint32_t callExport(const char* name, std::initializer_list<uint32_t> args)
{
    ++exportsCalled;
    return callDll(name, reinterpret_cast<const void*>(GetProcAddress(dll, name)), args);
}

static uint32_t callBack(int index, std::initializer_list<uint32_t> args)
{
    ++callbacksCalled;
    const CallbackTerms& terms = kCallbackTerms[index];
    return callDll(terms.name, reinterpret_cast<const void*>(uintptr_t(records.callbacks[terms.slot])), args);
}

enum CallbackIndex { kClearSiteRecord, kDestroyObject, kCreateObject, kUpdateCamera, kZeroQuery, kGetCameraName, kHandleKey };

static bool insideDll(uint32_t address)
{
    const uint8_t* base = reinterpret_cast<const uint8_t*>(dll);
    const IMAGE_NT_HEADERS* headers =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    return address >= word(base) && address - word(base) < headers->OptionalHeader.SizeOfImage;
}

// Each text is terminated within its 128 bytes, and the bytes after its
// terminator stay the host's; the integer follows at byte 640 and nothing
// after byte 644 changes.
static void checkInfo()
{
    static const char* const kTexts[5] = {"Orvane Camera DLL", "VUKO", nullptr, "1.00 28/04/02", nullptr};
    for (uint32_t t = 0; t < 5; ++t) {
        const char* field = reinterpret_cast<const char*>(records.info + t * kInfoTextBytes);
        const size_t length = strnlen(field, kInfoTextBytes);
        check(length < kInfoTextBytes, "a PluginInfo text is not terminated within its 128 bytes");
        check(kTexts[t] == nullptr || strcmp(field, kTexts[t]) == 0, "a PluginInfo text is not at its byte");
        if (length < kInfoTextBytes)
            check(bytesAre(field + length + 1, kInfoTextBytes - length - 1, kUntouched),
                  "PluginInfo bytes after a text's terminator changed");
    }
    int32_t level;
    memcpy(&level, records.info + kInfoLevelByte, sizeof level);
    check(level == 100, "PluginInfo's integer at byte 640 is not 100");
    check(bytesAre(records.info + kInfoBytes, sizeof records.info - kInfoBytes, kUntouched),
          "DLLInit wrote past the 644 bytes of PluginInfo");
}

// The seven slots hold addresses in the DLL; every other slot is as the host set it.
static void checkCallbackTable()
{
    for (int32_t slot = 0; slot < 64; ++slot) {
        bool filled = false;
        for (const CallbackTerms& terms : kCallbackTerms)
            filled |= terms.slot == slot;
        if (filled)
            check(insideDll(records.callbacks[slot]), "a callback slot does not hold an address in the DLL");
        else
            check(records.callbacks[slot] == 0x77777777u, "DLLInit wrote a callback slot other than its seven");
    }
}

static void startAndDescribe(const void* table)
{
    check(callExport("DLLGetSDKVersion", {}) == kInterfaceVersion, "the interface version is not 200");
    expectServices({});
    check(callExport("DLLGetReferenceNumber", {}) == 0, "a reference number before DLLInitPrivate");
    callExport("DLLInitPrivate", {word(table), kReference});
    expectServices({});
    wipeContractTable();  // from here on the DLL calls through its own copy
    check(callExport("DLLGetReferenceNumber", {}) == kReference, "the reference number was not kept");

    memset(&records, kUntouched, sizeof records);
    check(callExport("DLLInit", {word(records.callbacks), word(records.info), kHandle}) == 1, "DLLInit did not answer 1");
    expectServices({5});
    check(calls.size() == 1 && calls[0].word[0] == kHandle && calls[0].word[1] == kCame && calls[0].word[2] == kOrvn,
          "the camera type is not registered as \"came\" with the signature \"orvn\" under the host's handle");
    checkInfo();
    checkCallbackTable();
}

static void create()
{
    callBack(kCreateObject, {kCame, kOrvn, word(&records.createOut)});
    expectServices({0, 249});
    if (calls.size() != 2)
        return;
    check(calls[0].word[0] == kReference, "HostNewDllObject not asked under the reference number");
    check(calls[1].word[0] == 4, "the instance block is not 4 bytes");
    check(records.createOut == word(contractObject), "the host's new record not put at out");
    uint32_t instance;
    memcpy(&instance, contractObject, sizeof instance);
    check(instance == word(contractBlock) && bytesAre(contractObject + 4, sizeof contractObject - 4, 0xCC),
          "the instance block not put in the first 4 bytes of the host's record, and there alone");
}

static void update()
{
    memset(records.positionOut, kUntouched, sizeof records.positionOut);
    memset(records.secondaryOut, kUntouched, sizeof records.secondaryOut);
    callBack(kUpdateCamera,
             {word(contractObject), 0x11111111, 0x22222222, word(records.positionOut), word(records.secondaryOut)});
    check(bytesAre(records.positionOut + kPositionBytes, sizeof records.positionOut - kPositionBytes, kUntouched),
          "UpdateCamera wrote past the 24 bytes of positionOut");
}

// The records of the aircraft and its site: 12 bytes name the aircraft, its
// position is asked of them, and the nearest site is asked from that position.
static void checkAircraftAndSite()
{
    check(calls[1].pointer[0] == calls[0].pointer[0] && calls[1].word[0] == kObjectRefBytes,
          "the position asked of another record than the 12 bytes HostGetUserObject filled");
    check(calls[2].pointer[0] == calls[1].pointer[1] && samePosition(calls[2].position[0], 1300.0, 2400.0, 500.0),
          "the nearest site asked from another record than the aircraft's position");
}

static void nearUpdates()
{
    setContractSite("Lakeside", 1000.0, 2000.0, 40.0);
    writePosition(contractWorld.aircraft, 1300.0, 2400.0, 500.0);
    contractWorld.ground = 12.25f;
    contractWorld.distance = 150.0f;
    update();
    expectServices({115, 118, 87, 214, 227, 183});
    if (calls.size() != 6)
        return;
    checkAircraftAndSite();
    // Zoom 0 in ground mode: over the site at 25, looking at the aircraft.
    check(samePosition(calls[3].position[0], 1000.0, 2000.0, 25.0) && calls[3].pointer[1] == calls[1].pointer[1],
          "the distance not asked from the camera to the aircraft");
    check(closeTo(calls[4].angle[0], atan((25.0 - 500.0) / 150.0)) && closeTo(calls[4].angle[1], atan2(400.0, 300.0)) &&
              calls[4].word[0] == 0,
          "the view not aimed at the aircraft with the host's distance");
    check(calls[5].pointer[0] == records.positionOut && samePosition(calls[5].position[0], 1000.0, 2000.0, 25.0),
          "the ground not asked under positionOut");
    check(samePosition(readPosition(records.positionOut), 1000.0, 2000.0, 25.0), "the camera not at 25 over the site");
    const double zero = 0.0;
    check(memcmp(records.secondaryOut + 16, &zero, sizeof zero) == 0 && bytesAre(records.secondaryOut, 16, kUntouched) &&
              bytesAre(records.secondaryOut + 24, sizeof records.secondaryOut - 24, kUntouched),
          "a near update must set bytes 16 to 23 of secondaryOut to 0.0, and no other");

    contractWorld.ground = 900.5f;
    update();
    check(samePosition(readPosition(records.positionOut), 1000.0, 2000.0, 905.5),
          "the camera not lifted 5 above the host's ground");
}

static void farUpdate()
{
    writePosition(contractWorld.aircraft, 3100.0, 2000.0, 500.0);
    update();
    expectServices({115, 118, 87, 227, 229});
    if (calls.size() != 5)
        return;
    check(samePosition(readPosition(records.positionOut), 1000.0, 2000.0, 7540.0),
          "the far camera not 7500 above the site's position at bytes 232 to 255");
    check(calls[3].angle[0] == 1.57f && closeTo(calls[3].angle[1], atan2(400.0, 300.0)),
          "the far view not straight down on the last heading");
    check(strcmp(calls[4].text, "Lakeside") == 0 && calls[4].word[0] == 10,
          "the site's name, at byte 24 of its record, not shown with 10");
}

static void keysNameAndEnd()
{
    check(callBack(kHandleKey, {0x4D, 1}) == 1, "keypad 6 not handled");
    expectServices({218, 229});
    check(calls.size() == 2 && strcmp(calls[1].text, "zoom : 0.10 - pos : do") == 0 && calls[1].word[0] == 1,
          "the status line not shown with 1");

    memset(records.nameBuffer, '#', sizeof records.nameBuffer);
    check(callBack(kGetCameraName, {word(contractObject), word(records.nameBuffer), 16}) == word(records.nameBuffer),
          "GetCameraName did not answer the buffer");
    check(memcmp(records.nameBuffer, "Orvane View\0\0\0\0\0#", 17) == 0, "the view's name not in exactly 16 bytes");
    callBack(kClearSiteRecord, {});
    expectServices({});
    check(callBack(kZeroQuery, {1, 2, 3}) == 0, "ZeroQuery did not answer 0");
    expectServices({});

    callBack(kDestroyObject, {word(contractObject)});
    expectServices({250});
    check(calls.size() == 1 && calls[0].pointer[0] == contractBlock, "DestroyObject did not give the block back");
    callExport("DLLKill", {});
    expectServices({});
}

// Every service was served, and after every call the DLL removed its arguments.
static void checkCleanup()
{
    currentCall = "the services";
    int served = 0;
    int left = 0;
    for (int i = 0; i < kServiceCount; ++i) {
        const ServiceTerms& terms = kServiceTerms[i];
        const CleanupRecord* record = cleanupRecord(i);
        if (record->served == 0)
            printf("FAILED: %s (slot %d) was never called\n", terms.name, int(terms.slot));
        if (record->kept != 0)
            printf("FAILED: %s (slot %d): after %d of its %d calls the DLL left its %u bytes of arguments to it "
                   "(esp moved %d bytes)\n",
                   terms.name, int(terms.slot), record->kept, record->served, unsigned(terms.argumentBytes),
                   int(record->moved));
        failures += record->served == 0 || record->kept != 0;
        served += record->served;
        left += record->kept;
    }
    printf("the DLL: %d calls into its 5 exports and 7 callbacks, %d of them moving esp or a callee-saved register; "
           "%d calls of the 12 services, after %d of which it left the arguments\n",
           exportsCalled + callbacksCalled, callsBroken, served, left);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        printf("usage: host_contract_test <orvane.dll>\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    AddVectoredExceptionHandler(0, catchFault);
    startCleanupChecks();
    failures += checkHeaders();

    char path[MAX_PATH];
    windowsPath(argv[1], path, sizeof path);
    dll = loadDll(path);
    if (dll == nullptr)
        return 1;
    selfCheck(dll);

    const void* table = startContractHost(complain);
    contractWorld.activeTag = kOrvn;
    startAndDescribe(table);
    create();
    nearUpdates();
    farUpdate();
    keysNameAndEnd();
    checkCleanup();
    FreeLibrary(dll);

    printf("host contract: %s\n", failures == 0 ? "kept" : "BROKEN");
    return failures == 0 ? 0 : 1;
}
