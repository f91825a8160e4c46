#include "report/svg_picture.h"

#include "report/picture_data.h"
#include "world/world.h"

PictureOutput::PictureOutput(const Scenario& scenario, double aimTolerance, bool endKnown)
    : data_(new PictureData(scenario, aimTolerance, endKnown))
{
}

PictureOutput::~PictureOutput() = default;

namespace {

// A change of nearest site is marked where it happens; answers whether
// this frame brought one.
bool noteSwitch(PictureData& d, const FrameRecord& f)
{
    if (f.placement == Placement::none || f.site >= d.scenario.sites.size())
        return false;
    const bool switched = d.previousSite != SIZE_MAX && f.site != d.previousSite;
    if (switched) {
        if (d.switches.size() < kMostSwitches)
            d.switches.push_back({f.t, d.previousSite, f.site, f.aircraft});
        ++d.switchCount;
    }
    d.previousSite = f.site;
    return switched;
}

// The aircraft's and the camera's tracks and altitudes. The camera's lines
// begin afresh where it comes near and where the nearest site changes: it
// jumps there, it does not fly across.
void addTracks(PictureData& d, const FrameRecord& f, bool switched)
{
    const bool isNear = f.placement == Placement::near;
    const bool startsNear = isNear && (!d.previousNear || switched);
    d.aircraftTrack.add(f.aircraft.h0, f.aircraft.h1, false);
    d.whole.add(f.aircraft.h0, f.aircraft.h1);
    d.aircraftAlt.add(f.t, f.aircraft.alt, false);
    d.addAltitude(f.aircraft.alt);
    if (d.scenario.terrain != nullptr) {
        const double under = groundOf(d.scenario, d.scenario.terrain.get(), f.aircraft.h0, f.aircraft.h1, &d.hills);
        d.groundUnderAircraft.add(f.t, under, false);
        d.addAltitude(under);
    }
    if (!isNear) {
        d.cameraTrack.cut();
        d.cameraAlt.cut();
        d.ground.cut();
        return;
    }
    const Position& site = d.scenario.sites[std::min(f.site, d.scenario.sites.size() - 1)].position;
    d.cameraTrack.add(f.camera.h0, f.camera.h1, startsNear);
    d.cameraAlt.add(f.t, f.camera.alt, startsNear);
    d.ground.add(f.t, f.groundUnderCamera, startsNear);
    d.addAltitude(f.camera.alt);
    d.addAltitude(f.groundUnderCamera);
    d.whole.addNear(f.camera.h0, f.camera.h1, site);
    // The near view is where the camera worked: from its site out to where
    // it stood. The aircraft's whole way is the other view's.
    d.nearPart.addNear(f.camera.h0, f.camera.h1, site);
    d.nearPart.add(site.h0, site.h1);
    // A live flight's sights: every second one goes, and the spacing doubles,
    // when they fill their room.
    if (f.t >= d.nextSight && d.sights.size() == kMostSights && !d.endKnown) {
        for (size_t i = 0; 2 * i < kMostSights; ++i)
            d.sights[i] = d.sights[2 * i];
        d.sights.resize(kMostSights / 2);
        d.sightEvery *= 2.0;
    }
    if (f.t >= d.nextSight && d.sights.size() < kMostSights) {
        d.sights.push_back({f.camera, f.aircraft});
        d.nextSight = d.t0 + (std::floor((f.t - d.t0) / d.sightEvery) + 1.0) * d.sightEvery;
    }
}

// The aim check's errors over time.
void addAimErrors(PictureData& d, const FrameRecord& f, const AimError& e, bool switched)
{
    if (!e.checked) {
        d.pitchError.cut();
        d.headingError.cut();
        return;
    }
    const bool starts = !d.previousChecked || switched;
    // A NaN error is off the scale: drawn at the panel's edge.
    d.pitchError.add(f.t, std::isnan(e.pitch) ? INFINITY : e.pitch, starts);
    d.headingError.add(f.t, std::isnan(e.heading) ? INFINITY : e.heading, starts);
    d.pitchRange.add(e.pitch);
    d.headingRange.add(e.heading);
}

}  // namespace

void PictureOutput::frame(const FrameRecord& f, const FrameJudgement& judgement, const FlightLog&)
{
    PictureData& d = *data_;
    ++d.frames;
    d.nearFrames += f.placement == Placement::near;
    d.farFrames += f.placement == Placement::far;
    const double dt = 1.0 / d.scenario.frameRate;
    const bool switched = noteSwitch(d, f);
    if (!d.haveFirst)
        d.firstAircraft = f.aircraft;
    d.haveFirst = true;
    d.lastAircraft = f.aircraft;
    addTracks(d, f, switched);
    addAimErrors(d, f, judgement.aim, switched);
    const bool checked = judgement.aim.checked;
    // The frames that fail a check, marked in the aim panels.
    if (judgement.fails())
        d.failing.add(f.t, f.t + dt);
    if (f.placement == Placement::far)
        d.far.add(f.t, f.t + dt);
    if (f.lifted)
        d.lifted.add(f.t, f.t + dt);
    if (f.hiddenByGround)
        d.hidden.add(f.t, f.t + dt);
    if (!d.endKnown)
        d.keys.resize(std::min(std::max(d.keys.size(), f.firstKey + f.keyCount), kMostLiveKeys));
    for (size_t k = f.firstKey; k < f.firstKey + f.keyCount && k < d.keys.size(); ++k) {
        d.keys[k].known = true;
        d.keys[k].t = f.t;
        d.keys[k].aircraft = f.aircraft;
    }
    d.previousNear = f.placement == Placement::near;
    d.previousChecked = checked;
}

void PictureOutput::end(const FlightLog& log, const Verdict& verdict)
{
    PictureData& d = *data_;
    // A live flight's end is known only now: its picture spans the frames flown.
    if (!d.endKnown && d.frames > 0)
        d.t1 = d.t0 + double(d.frames) / d.scenario.frameRate;
    drawn_ = drawPicture(d, log, verdict);
}
