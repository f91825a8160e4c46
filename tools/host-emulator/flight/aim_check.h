// The aim check: does the view the plug-in set point from the camera it
// reported at the aircraft?
//
// The geometric direction from camera c to aircraft a, in the host's
// convention: heading = atan2(a.h1 - c.h1, a.h0 - c.h0), measured from the h0
// axis toward the h1 axis; pitch = atan((c.alt - a.alt) / horizontal
// distance), positive when the aircraft lies below.
#pragma once

#include "flight/flight.h"


// Below this horizontal distance the aircraft stands straight above or below
// the camera and the geometric heading means nothing.
const double kNoDirectionDistance = 1e-6;

// The frame's aim error: the one the flight worked out once for all its
// outputs, or worked out now for a frame made by hand.
AimError aimError(const FrameRecord& frame);

struct AimSummary {
    size_t checked = 0;
    size_t lifted = 0;       // near frames left out: the ground check raised the camera
    size_t noDirection = 0;  // near frames left out: aircraft straight above or below
    double largest = 0.0;
    bool largestIsPitch = true;
    double largestAt = 0.0;  // time of the largest error
    // Near frames whose sight line passes under the ground: a finding, not a
    // fault of the plug-in's, which does what it was built to do.
    size_t hiddenByGround = 0;
};

// Counts one more frame into the summary; far frames count for nothing.
void addToAimSummary(AimSummary* summary, const FrameRecord& frame);
