// The plug-in's way in: five exported functions and the callbacks they hand
// the host.
//
// The host's order: DLLInitPrivate (service table and reference number), then
// DLLInit (describe the plug-in, install the callbacks, register the camera
// type), then CreateObject, then any number of updates, keys and name queries,
// then DestroyObject. DLLGetSDKVersion and DLLGetReferenceNumber may come at
// any time; ClearSiteRecord and ZeroQuery at any time after DLLInit.
#pragma once

#include "camera/camera_state.h"
#include "plugin/plugin_interface.h"

#include <type_traits>

extern "C" {

// The host interface version this plug-in speaks: 200.
int32_t HOST_CALL DLLGetSDKVersion(void);

// Keeps a copy of all 537 service slots and the reference number. A later call
// replaces both.
void HOST_CALL DLLInitPrivate(const HostServices* services, uint32_t referenceNumber);

// The stored reference number; 0 before DLLInitPrivate.
uint32_t HOST_CALL DLLGetReferenceNumber(void);

// Describes the plug-in in info, installs the seven callbacks, registers the
// camera type "came" with signature "orvn" under registrationHandle, and
// answers 1. Needs DLLInitPrivate first.
int32_t HOST_CALL DLLInit(PluginCallbacks* callbacks, PluginInfo* info, uint32_t registrationHandle);

// Nothing to end: the plug-in holds no resources of its own.
void HOST_CALL DLLKill(void);
}

// For the plug-in's own type and signature: a new host record at *out with a
// 4-byte instance block, which also becomes the live camera. Anything else is
// left alone. A null out or a null record from the host leaves everything
// untouched.
void HOST_CALL CreateObject(FourCharTag type, FourCharTag signature, HostObject** out);

// Gives back the object's instance block, if it has one, and ends the live
// camera. The object's instance field stays as it was.
void HOST_CALL DestroyObject(HostObject* object);

// Forgets the cached site: all of its bytes become zero.
void HOST_CALL ClearSiteRecord(void);

// Copies the view's name into exactly `length` bytes of buffer, padding with
// NUL; 11 or fewer bytes get no terminator. Answers buffer.
char* HOST_CALL GetCameraName(HostObject* object, char* buffer, uint32_t length);

// Always 0. Reads no arguments, so whatever the host passes is harmless.
int32_t HOST_CALL ZeroQuery(void);

// Each export and callback has the type its typedef gives the host.
static_assert(std::is_same<decltype(&DLLGetSDKVersion), DLLGetSDKVersionFn>::value &&
                  std::is_same<decltype(&DLLInitPrivate), DLLInitPrivateFn>::value &&
                  std::is_same<decltype(&DLLGetReferenceNumber), DLLGetReferenceNumberFn>::value &&
                  std::is_same<decltype(&DLLInit), DLLInitFn>::value &&
                  std::is_same<decltype(&DLLKill), DLLKillFn>::value,
              "export types");
static_assert(std::is_same<decltype(&ClearSiteRecord), ClearSiteRecordFn>::value &&
                  std::is_same<decltype(&DestroyObject), DestroyObjectFn>::value &&
                  std::is_same<decltype(&CreateObject), CreateObjectFn>::value &&
                  std::is_same<decltype(&UpdateCamera), UpdateCameraFn>::value &&
                  std::is_same<decltype(&ZeroQuery), ZeroQueryFn>::value &&
                  std::is_same<decltype(&GetCameraName), GetCameraNameFn>::value &&
                  std::is_same<decltype(&HandleKey), HandleKeyFn>::value,
              "callback types");
