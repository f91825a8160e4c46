// The host interface by its own numbers, and a host built on them alone.
//
// The numbers: the service and callback slots, the records' sizes and
// offsets, the tags and the interface version, written out here rather than
// taken from the plug-in's headers. The host: a service table of 537 entry
// points (2148 bytes, slot n at byte 4n) whose twelve service slots are served
// through the cleanup stubs (tests/caller_cleanup.h) and whose every other
// slot is a trap; and records laid out byte by byte. Each service reads and
// writes the plug-in's records at their stated offsets and logs its call in
// the recording host's log (tests/recording_host.h), the Position arguments
// as read at those offsets. Windows programs only.
#pragma once

#include "tests/recording_host.h"

// One service of the interface.
struct ServiceTerms {
    const char* name;
    int32_t slot;            // in the host's table, at byte 4 * slot
    uint32_t argumentBytes;  // what the caller removes after the call
};

const int kServiceCount = 12;
extern const ServiceTerms kServiceTerms[kServiceCount];

const uint32_t kTableBytes = 2148;
const uint32_t kSiteBytes = 272;
const uint32_t kSiteNameByte = 24;
const uint32_t kSitePositionByte = 232;
const uint32_t kObjectRefBytes = 12;
const uint32_t kPositionBytes = 24;

const uint32_t kCame = 0x63616D65;  // the camera's object type, "came"
const uint32_t kOrvn = 0x6F72766E;  // its signature, "orvn"
const uint32_t kInterfaceVersion = 200;

// One callback the plug-in installs.
struct CallbackTerms {
    const char* name;
    int32_t slot;  // in the host's callback table, at byte 4 * slot
};

const int kCallbackCount = 7;
extern const CallbackTerms kCallbackTerms[kCallbackCount];

// PluginInfo: five texts of 128 bytes, then a 32-bit integer.
const uint32_t kInfoTextBytes = 128;
const uint32_t kInfoLevelByte = 640;
const uint32_t kInfoBytes = 644;

// What the host reports, as it lays it out.
struct ContractWorld {
    uint8_t site[kSiteBytes];  // HostFindNearestSite writes all of it
    uint8_t aircraft[kPositionBytes];  // HostGetObjectPosition writes all of it
    float ground;
    float distance;
    uint32_t activeTag;
};

extern ContractWorld contractWorld;

// The host's record of the plug-in's object, as HostNewDllObject hands it out:
// the instance at byte 0, the host's own bytes after it.
extern uint8_t contractObject[16];
// The block HostAllocate hands out, and a host word after it.
extern uint32_t contractBlock[2];

// A Position record, read and written at bytes 0, 8 and 16.
Position readPosition(const void* record);
void writePosition(void* record, double h0, double h1, double alt);

// The site record: the name at byte 24 on the host's own pattern, and the
// position at bytes 232 to 255.
void setContractSite(const char* name, double h0, double h1, double alt);

// Starts the host afresh, its log in the recording host's, with `complain`
// for the rules of the host the plug-in breaks, and answers its table: the
// last 2148 bytes of a page whose next page may not be touched, so that a
// plug-in that reads past the table faults.
const void* startContractHost(void (*complain)(const char* what));

// Zeroes the table, which the plug-in must have copied.
void wipeContractTable();

// Whether `address` lies in the page after the table.
bool pastContractTable(uintptr_t address);
