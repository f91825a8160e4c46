// Forwarders to the host's service table: each casts its slot to the
// service's signature and passes its arguments on in order.
#include "host/host_services.h"

#include <string.h>

HostServices hostServices;
uint32_t referenceNumber;

void keepHostServices(const HostServices* services, uint32_t reference)
{
    // Copies all 2148 bytes, so services must point at a full 537-slot table, which need not
    // outlive the call.
    memcpy(&hostServices, services, sizeof hostServices);
    referenceNumber = reference;
}

// Service appears only in the return type, so each caller must name it. The cast checks nothing: a
// typedef paired with the wrong slot still compiles and calls the wrong entry point. Slot 214, for
// instance, is read from byte 856 of the copy and called as HostGetDistanceFn. Until
// keepHostServices has run the slot is null and must not be called.
template <typename Service>
static Service service(HostSlot slot)
{
    return reinterpret_cast<Service>(hostServices.slot[slot]);
}

HostObject* HostNewDllObject(void)
{
    // The one forwarder that supplies an argument of its own, the number stored by
    // keepHostServices.
    return service<HostNewDllObjectFn>(kSlotNewDllObject)(referenceNumber);
}

void HostRegisterObjectType(uint32_t registrationHandle, FourCharTag type, FourCharTag signature)
{
    service<HostRegisterObjectTypeFn>(kSlotRegisterObjectType)(registrationHandle, type, signature);
}

void HostFindNearestSite(const Position* from, SiteRecord* siteOut, void* extraOut)
{
    service<HostFindNearestSiteFn>(kSlotFindNearestSite)(from, siteOut, extraOut);
}

void HostGetUserObject(ObjectRef* userOut)
{
    service<HostGetUserObjectFn>(kSlotGetUserObject)(userOut);
}

void HostGetObjectPosition(const ObjectRef* object, Position* positionOut)
{
    service<HostGetObjectPositionFn>(kSlotGetObjectPosition)(object, positionOut);
}

float HostGetGroundElevation(const Position* at)
{
    return service<HostGetGroundElevationFn>(kSlotGetGroundElevation)(at);
}

float HostGetDistance(const Position* from, const Position* to)
{
    return service<HostGetDistanceFn>(kSlotGetDistance)(from, to);
}

FourCharTag HostGetActiveCameraTag(void)
{
    return service<HostGetActiveCameraTagFn>(kSlotGetActiveCameraTag)();
}

void HostSetViewAngles(float pitch, float heading, int32_t zero)
{
    service<HostSetViewAnglesFn>(kSlotSetViewAngles)(pitch, heading, zero);
}

void HostShowText(const char* text, int32_t number)
{
    service<HostShowTextFn>(kSlotShowText)(text, number);
}

void* HostAllocate(uint32_t size)
{
    return service<HostAllocateFn>(kSlotAllocate)(size);
}

void HostRelease(void* block)
{
    service<HostReleaseFn>(kSlotRelease)(block);
}
