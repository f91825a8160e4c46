/*
 * Computes camera updates and key events directly from one shared record, floorState, calling the
 * host through a private copy of its table. Keys change the zoom, height mode and offset that the
 * next update reads, and a near update leaves the heading that a later far update reuses.
 * keepFloorServices has to run before either callback, since until then the copied slots are null.
 */
#include "tests/bench/update_floor.h"

#include "tests/bench/status_floor.h"

#include <math.h>
#include <string.h>

FloorState floorState;
static HostServices floorServices;

void keepFloorServices(const HostServices* services)
{
    memcpy(&floorServices, services, sizeof floorServices);
}

// The cast is unchecked: the Service type named by the caller must match the function stored in
// that slot.
template <typename Service>
static Service service(HostSlot slot)
{
    return reinterpret_cast<Service>(floorServices.slot[slot]);
}

void HOST_CALL floorUpdateCamera(HostObject* object, uint32_t, uint32_t, Position* positionOut,
                                 double* secondaryOut)
{
    if (object->instance == nullptr)
        return;
    FloorState* f = &floorState;
    service<HostGetUserObjectFn>(kSlotGetUserObject)(&f->userRef);
    service<HostGetObjectPositionFn>(kSlotGetObjectPosition)(&f->userRef, &f->userPosition);
    service<HostFindNearestSiteFn>(kSlotFindNearestSite)(&f->userPosition, &f->site, f->siteExtra);

    const Position site = f->site.position;
    const double delta0 = f->userPosition.h0 - site.h0;
    const double delta1 = f->userPosition.h1 - site.h1;
    // Written as negated "less than" tests so that a NaN difference counts as far, as does exactly
    // 2100.
    if (!(fabs(delta1) < 2100.0) || !(fabs(delta0) < 2100.0)) {
        positionOut->h0 = site.h0;
        positionOut->h1 = site.h1;
        positionOut->alt = site.alt + 7500.0;
        service<HostSetViewAnglesFn>(kSlotSetViewAngles)(1.57f, float(f->lastHeading), 0);
        service<HostShowTextFn>(kSlotShowText)(f->site.name, 10);
        return;
    }

    f->cameraPosition.h0 = site.h0 + f->zoom * delta0;
    f->cameraPosition.h1 = site.h1 + f->zoom * delta1;
    // At zoom 0.25 with the aircraft at 500, ground mode gives 25 * 0.5625 + 125 = 139.0625;
    // elevated mode ignores the zoom.
    if (f->heightMode == 1)
        f->cameraPosition.alt = f->userPosition.alt + f->heightOffset + 5.0;
    else
        f->cameraPosition.alt = 25.0 * ((f->zoom - 1.0) * (f->zoom - 1.0)) + f->zoom * f->userPosition.alt;
    *positionOut = f->cameraPosition;

    f->lastHeading = atan2(delta1, delta0);
    f->distance = service<HostGetDistanceFn>(kSlotGetDistance)(&f->cameraPosition, &f->userPosition);
    const double rise = f->cameraPosition.alt - f->userPosition.alt;
    double pitch;
    // Dividing by zero would give NaN when the rise is zero too, and a negative zero would flip
    // the sign.
    if (f->distance != 0.0f)
        pitch = atan2(rise / double(f->distance), 1.0);
    else
        pitch = rise > 0.0 ? 1.57079632679489661923 : rise < 0.0 ? -1.57079632679489661923 : 0.0;
    service<HostSetViewAnglesFn>(kSlotSetViewAngles)(float(pitch), float(f->lastHeading), 0);
    secondaryOut[2] = 0.0;

    // The angles are already sent, so a lift changes only the reported altitude, not the aim or
    // f->cameraPosition.
    const float ground = service<HostGetGroundElevationFn>(kSlotGetGroundElevation)(positionOut);
    if (double(ground) > positionOut->alt)
        positionOut->alt = double(ground) + 5.0;
}

int32_t HOST_CALL floorHandleKey(int32_t code, int32_t word)
{
    FloorState* f = &floorState;
    if (f->liveInstance == nullptr)
        return 0;
    if (service<HostGetActiveCameraTagFn>(kSlotGetActiveCameraTag)() != makeFourCharTag("orvn"))
        return 0;

    int32_t handled = 0;
    // Any other word changes no setting and returns 0, yet the status line below is still rebuilt
    // and shown.
    if (word == 1) {
        handled = 1;
        switch (code) {
        case 0x47:
            service<HostShowTextFn>(kSlotShowText)(f->site.name, 10);
            break;
        case 0x48:
            f->heightMode = 1;
            break;
        case 0x49:
            if (f->heightMode == 1)
                f->heightOffset += 0.25;
            break;
        case 0x4A:
            f->zoom = 0.0;
            break;
        case 0x4B:
            f->zoom -= 0.01;
            if (f->zoom < -2.0)
                f->zoom = -2.0;
            break;
        case 0x4D:
            // The step shrinks with the gap to 1: from 0.25 it adds 0.5625 / 10, giving 0.30625.
            f->zoom += (1.0 - f->zoom) * (1.0 - f->zoom) / 10.0;
            break;
        case 0x4E:
            f->zoom = 0.999;
            break;
        case 0x50:
            f->heightMode = 0;
            break;
        case 0x51:
            if (f->heightMode == 1)
                f->heightOffset -= 0.25;
            break;
        default:
            handled = 0;
        }
    }
    floorStatusLine(f->statusText, f->zoom, f->heightMode);
    service<HostShowTextFn>(kSlotShowText)(f->statusText, 1);
    return handled;
}
