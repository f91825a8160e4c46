/*
 * Turns a frame into a judgement, and judgements into a summary. judgeFrame takes the aim error,
 * holds it to the tolerance and tests the camera's numbers for being finite. addToAimSummary
 * counts that result without working it out again, so it must be given the judgement of the same
 * frame.
 */
#include "flight/aim_check.h"

#include "world/world.h"

#include <cmath>

namespace {

double wrapped(double angle)
{
    // Brings the difference into -pi to pi: 3.1 against -3.1 is 6.2 apart, which becomes about
    // -0.083.
    return std::remainder(angle, 2.0 * kPi);
}

// A NaN angle from the plug-in is as wrong as can be, not a miss of nothing.
double size(double error)
{
    return std::isnan(error) ? INFINITY : std::fabs(error);
}
}  // namespace

AimError aimError(const FrameRecord& frame)
{
    if (frame.aimKnown)
        return frame.aim;
    AimError e = {false, 0.0, 0.0};
    if (frame.placement != Placement::near || frame.lifted)
        return e;
    const double across = horizontalDistance(frame.aircraft, frame.camera);
    if (across < kNoDirectionDistance)
        return e;
    const double heading = std::atan2(frame.aircraft.h1 - frame.camera.h1, frame.aircraft.h0 - frame.camera.h0);
    // A camera at 25 and an aircraft at 100, 75 across, give atan(-1), about -0.785: negative for
    // an aircraft above.
    const double pitch = std::atan((frame.camera.alt - frame.aircraft.alt) / across);
    e.checked = true;
    e.pitch = double(frame.pitch) - pitch;
    e.heading = wrapped(double(frame.heading) - heading);
    return e;
}

bool aimOutside(const AimError& e, double tolerance)
{
    // Written as a negated <= because a comparison with NaN is false; `> tolerance` would let a
    // NaN error pass.
    return e.checked && !(std::fabs(e.pitch) <= tolerance && std::fabs(e.heading) <= tolerance);
}

FrameJudgement judgeFrame(const FrameRecord& f, double aimTolerance)
{
    FrameJudgement j;
    j.aim = aimError(f);
    j.aimOutside = aimOutside(j.aim, aimTolerance);
    const double values[] = {f.camera.h0, f.camera.h1, f.camera.alt, f.pitch, f.heading};
    bool finite = true;
    for (double v : values)
        finite = finite && std::isfinite(v);
    j.notFinite = f.placement != Placement::none && !finite;
    return j;
}

void addToAimSummary(AimSummary* s, const FrameRecord& f, const FrameJudgement& j)
{
    if (f.placement != Placement::near)
        return;
    // Counted before the returns below, so a lifted frame or one without direction can be counted
    // here too.
    if (f.hiddenByGround)
        ++s->hiddenByGround;
    if (f.lifted) {
        ++s->lifted;
        return;
    }
    const AimError& e = j.aim;
    if (!e.checked) {
        ++s->noDirection;
        return;
    }
    ++s->checked;
    s->outside += j.aimOutside;
    // Strictly greater, so among equal errors the earliest frame added keeps its time, and pitch
    // wins over heading within a frame.
    if (size(e.pitch) > s->largest) {
        s->largest = size(e.pitch);
        s->largestIsPitch = true;
        s->largestAt = f.t;
    }
    if (size(e.heading) > s->largest) {
        s->largest = size(e.heading);
        s->largestIsPitch = false;
        s->largestAt = f.t;
    }
}
