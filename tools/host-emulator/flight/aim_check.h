// The aim check: does the view the plug-in set point from the camera it
// reported at the aircraft?
//
// The geometric direction from camera c to aircraft a, in the host's
// convention: heading = atan2(a.h1 - c.h1, a.h0 - c.h0), measured from the h0
// axis toward the h1 axis; pitch = atan((c.alt - a.alt) / horizontal
// distance), positive when the aircraft lies below.
#pragma once

#include "flight/flight.h"

struct AimError {
    bool checked;  // false for far frames, lifted frames, and frames with no direction
    double pitch;    // plug-in minus geometric, radians
    double heading;  // the same, wrapped into [-pi, pi]
};

// Below this horizontal distance the aircraft stands straight above or below
// the camera and the geometric heading means nothing.
const double kNoDirectionDistance = 1e-6;

AimError aimError(const FrameRecord& frame);

struct AimSummary {
    size_t checked = 0;
    size_t lifted = 0;       // near frames left out: the ground check raised the camera
    size_t noDirection = 0;  // near frames left out: aircraft straight above or below
    double largest = 0.0;
    bool largestIsPitch = true;
    double largestAt = 0.0;  // time of the largest error
};

// Counts one more frame into the summary; far frames count for nothing.
void addToAimSummary(AimSummary* summary, const FrameRecord& frame);
