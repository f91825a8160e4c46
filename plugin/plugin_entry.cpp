// The host's life of the plug-in, top to bottom: load, start, describe,
// register, create, (update and keys live in camera/), name, destroy, kill.
#include "plugin/plugin_entry.h"

#include <string.h>

#if defined(_WIN32)
#include <windows.h>

// Loading and unloading run no plug-in code: everything starts with the host.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
#endif

static const int32_t kSdkVersion = 200;
static const uint32_t kInstanceBlockSize = 4;
static const char kViewName[] = "Orvane View";

extern "C" int32_t HOST_CALL DLLGetSDKVersion(void)
{
    return kSdkVersion;
}

extern "C" void HOST_CALL DLLInitPrivate(const HostServices* services, uint32_t reference)
{
    keepHostServices(services, reference);
}

extern "C" uint32_t HOST_CALL DLLGetReferenceNumber(void)
{
    return referenceNumber;
}

// The build's contact address (CMake's ORVANE_CONTACT), checked to fit.
static_assert(sizeof(ORVANE_CONTACT) <= sizeof(PluginInfo::contact), "ORVANE_CONTACT is too long for the record");

// Plain copies: the host's bytes after each terminator stay as they were.
static void describe(PluginInfo* info)
{
    strcpy(info->name, "Orvane Camera DLL");
    strcpy(info->shortName, "VUKO");
    strcpy(info->author, "The Orvane developers");
    strcpy(info->version, "1.00 28/04/02");
    strcpy(info->contact, ORVANE_CONTACT);
    info->level = 100;
}

static void install(PluginCallbacks* callbacks)
{
    callbacks->slot[kSlotClearSiteRecord] = reinterpret_cast<PluginEntry>(ClearSiteRecord);
    callbacks->slot[kSlotDestroyObject] = reinterpret_cast<PluginEntry>(DestroyObject);
    callbacks->slot[kSlotCreateObject] = reinterpret_cast<PluginEntry>(CreateObject);
    callbacks->slot[kSlotUpdateCamera] = reinterpret_cast<PluginEntry>(UpdateCamera);
    callbacks->slot[kSlotZeroQuery] = reinterpret_cast<PluginEntry>(ZeroQuery);
    callbacks->slot[kSlotGetCameraName] = reinterpret_cast<PluginEntry>(GetCameraName);
    callbacks->slot[kSlotHandleKey] = reinterpret_cast<PluginEntry>(HandleKey);
}

extern "C" int32_t HOST_CALL DLLInit(PluginCallbacks* callbacks, PluginInfo* info,
                                     uint32_t registrationHandle)
{
    describe(info);
    install(callbacks);
    HostRegisterObjectType(registrationHandle, kCameraType, kCameraSignature);
    return 1;
}

extern "C" void HOST_CALL DLLKill(void)
{
}

void HOST_CALL CreateObject(FourCharTag type, FourCharTag signature, HostObject** out)
{
    if (signature != kCameraSignature || type != kCameraType)
        return;
    // The host promises valid addresses; if it breaks that promise, ask it for
    // nothing more rather than write through null or strand a block.
    if (out == nullptr)
        return;
    HostObject* object = HostNewDllObject();
    if (object == nullptr)
        return;
    *out = object;
    void* block = HostAllocate(kInstanceBlockSize);
    object->instance = block;
    cameraState.liveInstance = block;
}

void HOST_CALL DestroyObject(HostObject* object)
{
    if (object->instance == nullptr)
        return;
    HostRelease(object->instance);
    cameraState.liveInstance = nullptr;
}

void HOST_CALL ClearSiteRecord(void)
{
    memset(&cameraState.site, 0, sizeof cameraState.site);
}

char* HOST_CALL GetCameraName(HostObject* object, char* buffer, uint32_t length)
{
    (void)object;
    strncpy(buffer, kViewName, length);
    return buffer;
}

int32_t HOST_CALL ZeroQuery(void)
{
    return 0;
}
