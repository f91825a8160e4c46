// The plug-in's side of the boundary, as both sides see it: the record it
// describes itself in, the table of callbacks it installs, and the
// signatures of its exports and callbacks as the host calls them. A host
// needs no more of the plug-in than this and host/host_interface.h; the
// plug-in's own state and forwarders stay behind plugin/plugin_entry.h.
#pragma once

#include "host/host_interface.h"

// Host-owned; DLLInit fills the texts and the number and nothing else.
struct PluginInfo {
    char name[128];
    char shortName[128];
    char author[128];
    char version[128];
    char contact[128];
    int32_t level;  // always 100
};

static_assert(offsetof(PluginInfo, shortName) == 128 && offsetof(PluginInfo, author) == 256 &&
                  offsetof(PluginInfo, version) == 384 && offsetof(PluginInfo, contact) == 512 &&
                  offsetof(PluginInfo, level) == 640,
              "PluginInfo layout");
static_assert(sizeof(PluginInfo) == 644, "PluginInfo size");

typedef HostEntry PluginEntry;

// Host-owned table of callback addresses, slot n at byte 4*n. The host's table
// may be longer; the plug-in writes only its seven slots.
enum PluginSlot {
    kSlotClearSiteRecord = 0,
    kSlotDestroyObject = 2,
    kSlotCreateObject = 4,
    kSlotUpdateCamera = 24,
    kSlotZeroQuery = 25,
    kSlotGetCameraName = 26,
    kSlotHandleKey = 50,
    kPluginSlotCount = 51,
};

struct PluginCallbacks {
    PluginEntry slot[kPluginSlotCount];
};

static_assert(sizeof(PluginCallbacks) == 204 && sizeof(PluginEntry) == 4, "PluginCallbacks layout");

// The callbacks' own signatures, slot by slot, as the host calls them.
typedef void(HOST_CALL* ClearSiteRecordFn)(void);
typedef void(HOST_CALL* DestroyObjectFn)(HostObject* object);
typedef void(HOST_CALL* CreateObjectFn)(FourCharTag type, FourCharTag signature, HostObject** out);
typedef void(HOST_CALL* UpdateCameraFn)(HostObject* object, uint32_t second, uint32_t third,
                                        Position* positionOut, double* secondaryOut);
typedef int32_t(HOST_CALL* ZeroQueryFn)(void);
typedef char*(HOST_CALL* GetCameraNameFn)(HostObject* object, char* buffer, uint32_t length);
typedef int32_t(HOST_CALL* HandleKeyFn)(int32_t code, int32_t word);

// The exports' own signatures, as the host finds them by name.
typedef int32_t(HOST_CALL* DLLGetSDKVersionFn)(void);
typedef void(HOST_CALL* DLLInitPrivateFn)(const HostServices* services, uint32_t referenceNumber);
typedef uint32_t(HOST_CALL* DLLGetReferenceNumberFn)(void);
typedef int32_t(HOST_CALL* DLLInitFn)(PluginCallbacks* callbacks, PluginInfo* info, uint32_t registrationHandle);
typedef void(HOST_CALL* DLLKillFn)(void);
