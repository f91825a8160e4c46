// One update of the camera's placement, in the host's order of calls:
//   near: user object, its position, nearest site, distance, view angles, ground;
//   far:  user object, its position, nearest site, view angles, site name.
//
// Rounding is part of the contract: arithmetic is double, the host's distance
// and ground elevation are single and are widened exactly, and the angles are
// rounded to single only as they are handed over.
#include "camera/camera_state.h"

#include <math.h>
#include <string.h>

static const double kFarThreshold = 2100.0;
static const double kFarHeight = 7500.0;
static const float kFarPitch = 1.57f;  // the host's "straight down"; deliberately not pi/2
static const double kGroundFactor = 25.0;
static const double kClearance = 5.0;
static const int32_t kSiteNameNumber = 10;
static const double kHalfPi = 1.57079632679489661923;

// Far when the aircraft is 2100 or more from the site along this axis. A
// difference that is not finite counts as far too: there is no sensible near
// placement for it, and the test never converts an out-of-range double to an
// integer.
static bool farAlong(double delta)
{
    return !(fabs(delta) < kFarThreshold);
}

void showSiteName(CameraState* s)
{
    HostShowText(s->site.name, kSiteNameNumber);
}

static void placeFar(CameraState* s, Position* positionOut)
{
    positionOut->h0 = s->sitePosition.h0;
    positionOut->h1 = s->sitePosition.h1;
    positionOut->alt = s->sitePosition.alt + kFarHeight;
    HostSetViewAngles(kFarPitch, float(s->lastHeading), 0);
    showSiteName(s);
}

// Pitch toward the aircraft from the camera: the arctangent of the height
// difference over the host's distance, in double. It is taken as atan2(q, 1),
// which is atan(q), so that both angles come from the one arctangent routine
// linked into the plug-in: the DLL then gives the same bits on every Windows,
// whatever the system's C runtime does for atan. At a distance of 0 the quotient
// would be 0/0 (NaN) or depend on the sign of the zero, so the view then
// points straight up or down by the height difference alone, or level.
static double pitchToward(double rise, float distance)
{
    if (distance == 0.0f) {
        if (rise > 0.0)
            return kHalfPi;
        if (rise < 0.0)
            return -kHalfPi;
        return 0.0;
    }
    return atan2(rise / double(distance), 1.0);
}

static void placeNear(CameraState* s, Position* positionOut, double* secondaryOut)
{
    if (s->heightMode == kHeightElevated) {
        s->cameraPosition.alt = s->userPosition.alt + s->heightOffset + kClearance;
    } else {
        // An absolute altitude: 25 at the site whatever its elevation, the
        // aircraft's altitude as zoom nears 1. The ground check below is its
        // only correction.
        const double remaining = s->zoom - 1.0;
        s->cameraPosition.alt = kGroundFactor * (remaining * remaining) + s->zoom * s->userPosition.alt;
    }
    *positionOut = s->cameraPosition;

    s->lastHeading = atan2(s->delta1, s->delta0);
    s->distance = HostGetDistance(&s->cameraPosition, &s->userPosition);
    const double pitch = pitchToward(s->cameraPosition.alt - s->userPosition.alt, s->distance);
    HostSetViewAngles(float(pitch), float(s->lastHeading), 0);
    secondaryOut[2] = 0.0;

    // Never below the ground: lift the reported position 5 above it. The aim
    // stays as computed for the unlifted camera.
    const float ground = HostGetGroundElevation(positionOut);
    if (double(ground) > positionOut->alt)
        positionOut->alt = double(ground) + kClearance;
}

void HOST_CALL UpdateCamera(HostObject* object, uint32_t second, uint32_t third,
                            Position* positionOut, double* secondaryOut)
{
    (void)second;
    (void)third;
    if (object->instance == nullptr)
        return;

    CameraState* s = &cameraState;
    HostGetUserObject(&s->userRef);
    HostGetObjectPosition(&s->userRef, &s->userPosition);
    HostFindNearestSite(&s->userPosition, &s->site, s->siteExtra);
    memcpy(&s->sitePosition, &s->site.position, sizeof s->sitePosition);

    s->delta1 = s->userPosition.h1 - s->sitePosition.h1;
    s->delta0 = s->userPosition.h0 - s->sitePosition.h0;
    s->cameraPosition.h0 = s->sitePosition.h0 + s->zoom * s->delta0;
    s->cameraPosition.h1 = s->sitePosition.h1 + s->zoom * s->delta1;

    if (farAlong(s->delta1) || farAlong(s->delta0))
        placeFar(s, positionOut);
    else
        placeNear(s, positionOut, secondaryOut);
}
