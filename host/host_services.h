// The plug-in's whole view of its host.
//
// The host hands the plug-in one table of 537 entry points (HostServices) and a
// reference number, once, before anything else happens. The plug-in keeps its
// own copy of both and reaches the host only through the twelve forwarders
// below, each named after the service it calls. The records and the table
// are the boundary's (host/host_interface.h); the copy and the forwarders are
// the plug-in's own.
#pragma once

#include "host/host_interface.h"

// The module's copy of the host's table and the reference number handed in
// with it; all zero until the host hands them in.
extern HostServices hostServices;
extern uint32_t referenceNumber;

// Takes a whole copy of the host's table and its reference number, replacing
// any earlier ones.
void keepHostServices(const HostServices* services, uint32_t reference);

// A new host record for a plug-in object, made under the stored reference
// number. The plug-in sets its first field.
HostObject* HostNewDllObject(void);

// Tells the host that objects of this type and signature are the plug-in's;
// it offers them to CreateObject from then on.
void HostRegisterObjectType(uint32_t registrationHandle, FourCharTag type, FourCharTag signature);

// Fills siteOut with the site nearest to `from`; extraOut gets 8 bytes the
// plug-in never reads.
void HostFindNearestSite(const Position* from, SiteRecord* siteOut, void* extraOut);

// Names the user's aircraft.
void HostGetUserObject(ObjectRef* userOut);

// The object's current position.
void HostGetObjectPosition(const ObjectRef* object, Position* positionOut);

// Ground elevation under a position, in single precision.
float HostGetGroundElevation(const Position* at);

// Distance between two positions in the unit of altitude, in single precision.
float HostGetDistance(const Position* from, const Position* to);

// The signature of the camera the host is showing now.
FourCharTag HostGetActiveCameraTag(void);

// Aims the view, in radians; pitch is positive when the target lies below.
void HostSetViewAngles(float pitch, float heading, int32_t zero);

// Shows a text to the user. Whether the host copies it is the host's affair,
// so callers pass texts that live in module storage.
void HostShowText(const char* text, int32_t number);

// A block of `size` bytes from the host, or null.
void* HostAllocate(uint32_t size);

// Gives a HostAllocate block back.
void HostRelease(void* block);
