/*
 * Plays the host towards the plug-in: each service logs its call, and those that answer do so from
 * contractWorld or a fixed pattern or buffer. startContractHost starts the log, places the table
 * against a page that cannot be touched, fills it with traps and then puts a cleanup stub in each
 * served slot. It has to run before the table is wiped or an address is tested against it. It
 * leaves contractWorld alone, so values set for one test last into the next.
 */
#include "tests/contract_host.h"

#include "tests/caller_cleanup.h"

#include <string.h>

#include <windows.h>

ContractWorld contractWorld;
uint8_t contractObject[16];
uint32_t contractBlock[2];

// Two pages, allocated by the first startContractHost and kept from then on. The table ends the
// first; the second is inaccessible.
static uint8_t* tablePage;
static const int kLogCapacity = 64;
static ServiceCall callStorage[kLogCapacity];

// memcpy is used because the record may not be aligned for a double.
static double readDouble(const void* record, uint32_t byte)
{
    double value;
    memcpy(&value, static_cast<const uint8_t*>(record) + byte, sizeof value);
    return value;
}

// Goes by the host's byte offsets and not by Position's fields, so a wrong layout in the headers
// shows up as wrong values.
Position readPosition(const void* record)
{
    return Position{readDouble(record, 0), readDouble(record, 8), readDouble(record, 16)};
}

void writePosition(void* record, double h0, double h1, double alt)
{
    const double values[3] = {h0, h1, alt};
    memcpy(record, values, kPositionBytes);
}

void setContractSite(const char* name, double h0, double h1, double alt)
{
    // A non-zero fill makes the bytes around the name and position recognisable, and leaves no
    // stray zeros after the name's own terminator.
    memset(contractWorld.site, 0x3C, kSiteBytes);
    // To stay clear of the position at byte 232, the name may have at most 207 characters and its
    // terminator.
    strcpy(reinterpret_cast<char*>(contractWorld.site + kSiteNameByte), name);
    writePosition(contractWorld.site + kSitePositionByte, h0, h1, alt);
}

// --- The twelve services, each as its own slot gives it ----------------------

static void* __cdecl newDllObject(uint32_t reference)
{
    // The number given to logServiceCall is the service's slot and must agree with its row in
    // kServiceTerms.
    ServiceCall* call = logServiceCall(0);
    call->word[0] = reference;
    call->result = contractObject;
    return contractObject;
}

static void __cdecl registerObjectType(uint32_t handle, uint32_t type, uint32_t signature)
{
    ServiceCall* call = logServiceCall(5);
    call->word[0] = handle;
    call->word[1] = type;
    call->word[2] = signature;
}

static void __cdecl findNearestSite(const void* from, void* siteOut, void* extraOut)
{
    ServiceCall* call = logServiceCall(87);
    call->pointer[0] = from;
    call->pointer[1] = siteOut;
    call->pointer[2] = extraOut;
    // Read before the outputs are written, so the log keeps what the caller passed even if the
    // buffers overlap.
    call->position[0] = readPosition(from);
    memcpy(siteOut, contractWorld.site, kSiteBytes);
    memset(extraOut, 0xEE, 8);
}

static void __cdecl getUserObject(void* userOut)
{
    logServiceCall(115)->pointer[0] = userOut;
    memset(userOut, kUserRefByte, kObjectRefBytes);
}

// word[0]: how many of the ObjectRef's 12 bytes still name the aircraft.
static void __cdecl getObjectPosition(const void* object, void* positionOut)
{
    ServiceCall* call = logServiceCall(118);
    call->pointer[0] = object;
    call->pointer[1] = positionOut;
    // An ObjectRef passed on whole counts 12. The sum relies on word[0] being 0 in the new log
    // entry.
    for (uint32_t i = 0; i < kObjectRefBytes; ++i)
        call->word[0] += static_cast<const uint8_t*>(object)[i] == kUserRefByte;
    memcpy(positionOut, contractWorld.aircraft, kPositionBytes);
}

static float __cdecl getGroundElevation(const void* at)
{
    ServiceCall* call = logServiceCall(183);
    call->pointer[0] = at;
    call->position[0] = readPosition(at);
    return contractWorld.ground;
}

static float __cdecl getDistance(const void* from, const void* to)
{
    ServiceCall* call = logServiceCall(214);
    call->pointer[0] = from;
    call->pointer[1] = to;
    call->position[0] = readPosition(from);
    call->position[1] = readPosition(to);
    // The answer is the value the test set; it is not worked out from the two positions.
    return contractWorld.distance;
}

static uint32_t __cdecl getActiveCameraTag(void)
{
    logServiceCall(218);
    return contractWorld.activeTag;
}

static void __cdecl setViewAngles(float pitch, float heading, int32_t zero)
{
    ServiceCall* call = logServiceCall(227);
    call->angle[0] = pitch;
    call->angle[1] = heading;
    call->word[0] = uint32_t(zero);
}

static void __cdecl showText(const char* text, int32_t number)
{
    ServiceCall* call = logServiceCall(229);
    call->pointer[0] = text;
    call->word[0] = uint32_t(number);
    // Copies at most one character less than the buffer holds, so a long text ends properly only
    // if the entry's last byte is already 0.
    strncpy(call->text, text, sizeof call->text - 1);
}

// Hands out the same block whatever the size, and release only logs, so two allocations share
// their memory.
static void* __cdecl allocate(uint32_t size)
{
    ServiceCall* call = logServiceCall(249);
    call->word[0] = size;
    call->result = contractBlock;
    return contractBlock;
}

static void __cdecl release(void* block)
{
    logServiceCall(250)->pointer[0] = block;
}

// In the order of kServiceTerms.
static const void* const kServices[kServiceCount] = {
    reinterpret_cast<const void*>(newDllObject),      reinterpret_cast<const void*>(registerObjectType),
    reinterpret_cast<const void*>(findNearestSite),   reinterpret_cast<const void*>(getUserObject),
    reinterpret_cast<const void*>(getObjectPosition), reinterpret_cast<const void*>(getGroundElevation),
    reinterpret_cast<const void*>(getDistance),       reinterpret_cast<const void*>(getActiveCameraTag),
    reinterpret_cast<const void*>(setViewAngles),     reinterpret_cast<const void*>(showText),
    reinterpret_cast<const void*>(allocate),          reinterpret_cast<const void*>(release),
};

// Each argument takes 4 bytes on the 32-bit stack, so the three of HostFindNearestSite make 12.
// The order is shared with kServices and the headers' slot list; move a row in all of them
// together.
const ServiceTerms kServiceTerms[kServiceCount] = {
    {"HostNewDllObject", 0, 4},        {"HostRegisterObjectType", 5, 12}, {"HostFindNearestSite", 87, 12},
    {"HostGetUserObject", 115, 4},     {"HostGetObjectPosition", 118, 8}, {"HostGetGroundElevation", 183, 4},
    {"HostGetDistance", 214, 8},       {"HostGetActiveCameraTag", 218, 0}, {"HostSetViewAngles", 227, 12},
    {"HostShowText", 229, 8},          {"HostAllocate", 249, 4},          {"HostRelease", 250, 4},
};

const CallbackTerms kCallbackTerms[kCallbackCount] = {
    {"ClearSiteRecord", 0}, {"DestroyObject", 2}, {"CreateObject", 4}, {"UpdateCamera", 24},
    {"ZeroQuery", 25},      {"GetCameraName", 26}, {"HandleKey", 50},
};

// --- The table ---------------------------------------------------------------

static const uint32_t kPage = 4096;

// Starts at byte 4096 - 2148 = 1948 of the page, so slot 536 fills its last 4 bytes and a slot 537
// would lie in the next page.
static uint32_t* table()
{
    return reinterpret_cast<uint32_t*>(tablePage + kPage - kTableBytes);
}

// The policy gets functions for objects and blocks, but in this table those slots are served by
// newDllObject and allocate.
static HostObject* noObject()
{
    return nullptr;
}

static void* noBlock()
{
    return nullptr;
}

const void* startContractHost(void (*complain)(const char* what))
{
    // Static because the recording host is given its address; assigned separately so that each
    // start takes the new complain.
    static HostPolicy policy;
    policy = HostPolicy{noObject, noBlock, complain};
    startRecordingHost(&policy, callStorage, kLogCapacity);
    if (tablePage == nullptr) {
        tablePage = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD previous;
        VirtualProtect(tablePage + kPage, kPage, PAGE_NOACCESS, &previous);
    }
    static HostServices traps;
    fillTraps(&traps);
    // The smaller size is copied, so a HostServices of the wrong size cannot run into the
    // inaccessible page.
    memcpy(table(), &traps, sizeof traps < kTableBytes ? sizeof traps : kTableBytes);
    // Has to follow the copy, which would otherwise put traps back over the served slots.
    for (int i = 0; i < kServiceCount; ++i)
        table()[kServiceTerms[i].slot] =
            uint32_t(reinterpret_cast<uintptr_t>(cleanupStub(i, kServices[i], kServiceTerms[i].argumentBytes)));
    memset(contractObject, 0xCC, sizeof contractObject);
    memset(contractBlock, 0xBB, sizeof contractBlock);
    return table();
}

void wipeContractTable()
{
    memset(table(), 0, kTableBytes);
}

bool pastContractTable(uintptr_t address)
{
    const uintptr_t next = reinterpret_cast<uintptr_t>(tablePage) + kPage;
    return address >= next && address < next + kPage;
}
