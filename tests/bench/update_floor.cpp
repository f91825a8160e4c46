#include "tests/bench/update_floor.h"

#include <math.h>
#include <string.h>

FloorState floorState;
static HostServices floorServices;
static char floorText[24] = "zoom : 0.00 - pos : do";

void keepFloorServices(const HostServices* services)
{
    memcpy(&floorServices, services, sizeof floorServices);
}

template <typename Service>
static Service service(HostSlot slot)
{
    return reinterpret_cast<Service>(floorServices.slot[slot]);
}

void floorNearUpdate(Position* positionOut, double* secondaryOut)
{
    FloorState* f = &floorState;
    service<HostGetUserObjectFn>(kSlotGetUserObject)(&f->userRef);
    service<HostGetObjectPositionFn>(kSlotGetObjectPosition)(&f->userRef, &f->userPosition);
    service<HostFindNearestSiteFn>(kSlotFindNearestSite)(&f->userPosition, &f->site, f->siteExtra);

    const double delta0 = f->userPosition.h0 - f->site.position.h0;
    const double delta1 = f->userPosition.h1 - f->site.position.h1;
    f->cameraPosition.h0 = f->site.position.h0 + f->zoom * delta0;
    f->cameraPosition.h1 = f->site.position.h1 + f->zoom * delta1;
    f->cameraPosition.alt = 25.0 * ((f->zoom - 1.0) * (f->zoom - 1.0)) + f->zoom * f->userPosition.alt;
    *positionOut = f->cameraPosition;

    f->lastHeading = atan2(delta1, delta0);
    f->distance = service<HostGetDistanceFn>(kSlotGetDistance)(&f->cameraPosition, &f->userPosition);
    const double pitch = atan((f->cameraPosition.alt - f->userPosition.alt) / double(f->distance));
    service<HostSetViewAnglesFn>(kSlotSetViewAngles)(float(pitch), float(f->lastHeading), 0);
    secondaryOut[2] = 0.0;

    const float ground = service<HostGetGroundElevationFn>(kSlotGetGroundElevation)(positionOut);
    if (double(ground) > positionOut->alt)
        positionOut->alt = double(ground) + 5.0;
}

void floorFarUpdate(Position* positionOut)
{
    FloorState* f = &floorState;
    service<HostGetUserObjectFn>(kSlotGetUserObject)(&f->userRef);
    service<HostGetObjectPositionFn>(kSlotGetObjectPosition)(&f->userRef, &f->userPosition);
    service<HostFindNearestSiteFn>(kSlotFindNearestSite)(&f->userPosition, &f->site, f->siteExtra);

    positionOut->h0 = f->site.position.h0;
    positionOut->h1 = f->site.position.h1;
    positionOut->alt = f->site.position.alt + 7500.0;
    service<HostSetViewAnglesFn>(kSlotSetViewAngles)(1.57f, float(f->lastHeading), 0);
    service<HostShowTextFn>(kSlotShowText)(f->site.name, 10);
}

int32_t floorHandledKey(void)
{
    FloorState* f = &floorState;
    if (service<HostGetActiveCameraTagFn>(kSlotGetActiveCameraTag)() != makeFourCharTag("orvn"))
        return 0;
    f->zoom += (1.0 - f->zoom) * (1.0 - f->zoom) / 10.0;
    service<HostShowTextFn>(kSlotShowText)(floorText, 1);
    return 1;
}

int32_t floorUnhandledKey(void)
{
    if (service<HostGetActiveCameraTagFn>(kSlotGetActiveCameraTag)() != makeFourCharTag("orvn"))
        return 0;
    service<HostShowTextFn>(kSlotShowText)(floorText, 1);
    return 0;
}
