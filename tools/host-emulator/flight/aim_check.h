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

// Whether a checked frame's aim misses by more than `tolerance` radians on
// either angle. A NaN error misses any tolerance; a frame not checked
// misses none.
bool aimOutside(const AimError& error, double tolerance);

// What the emulator makes of one frame, once, as it arrives from the
// plug-in's process: every output takes this with the frame rather than
// judging the frame again, so that no two of them can disagree.
struct FrameJudgement {
    AimError aim;
    bool aimOutside;  // aimOutside(aim, the run's tolerance)
    bool notFinite;   // a placed frame with a NaN or infinite camera position, pitch or heading
    bool fails() const { return aimOutside || notFinite; }
};

FrameJudgement judgeFrame(const FrameRecord& frame, double aimTolerance);

struct AimSummary {
    size_t checked = 0;
    size_t lifted = 0;       // near frames left out: the ground check raised the camera
    size_t noDirection = 0;  // near frames left out: aircraft straight above or below
    double largest = 0.0;
    bool largestIsPitch = true;
    double largestAt = 0.0;  // time of the largest error
    size_t outside = 0;      // checked frames whose aim misses the tolerance
    // Near frames whose sight line passes under the ground: a finding, not a
    // fault of the plug-in's, which does what it was built to do.
    size_t hiddenByGround = 0;
};

// Counts one more frame, as judged, into the summary; far frames count for nothing.
void addToAimSummary(AimSummary* summary, const FrameRecord& frame, const FrameJudgement& judgement);
