// What the picture keeps of a flight, gathered frame by frame: tracks and
// lines over time thinned as they come, stretches, bounds, and the few
// events it marks. Bounded whatever the flight's length; room for all of it
// is reserved when it is made. Shared by the gathering (svg_picture.cpp) and
// the drawing (picture_drawing.cpp).
#pragma once

#include "flight/aim_check.h"
#include "flight/flight.h"
#include "report/thinning.h"
#include "report/checks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

const double kFarHalfSide = 2100;  // the plug-in places the camera far beyond this, per axis
// Near placements put the camera within zoom -2 of the site: 2 x 2100 beyond
// it at most. A camera reported further away than this is out of the near view.
const double kNearReach = 3 * kFarHalfSide;
// The near view spans at least this much, so that with the camera over its
// site the aircraft's way in still shows beside it.
const double kNearLeastSpan = 1200;
const size_t kColumns = 880;  // one a pixel of a time panel
const size_t kMostTrackPoints = 8000;
const size_t kMostTrackPieces = 1000;
const size_t kMostSwitches = 30;
const size_t kMostSights = 60;

struct Bounds {
    double low0 = INFINITY, high0 = -INFINITY, low1 = INFINITY, high1 = -INFINITY;
    bool empty() const { return !(high0 >= low0); }
    void add(double h0, double h1)
    {
        if (!std::isfinite(h0) || !std::isfinite(h1))
            return;
        low0 = std::min(low0, h0);
        high0 = std::max(high0, h0);
        low1 = std::min(low1, h1);
        high1 = std::max(high1, h1);
    }
    // Only what lies within `reach` of the site, along either axis.
    void addNear(double h0, double h1, const Position& site)
    {
        if (std::fabs(h0 - site.h0) <= kNearReach && std::fabs(h1 - site.h1) <= kNearReach)
            add(h0, h1);
    }
};

struct SwitchMark {
    double t;
    size_t from, to;  // into Scenario::sites
    Position aircraft;
};

struct KeyPlace {
    bool known = false;
    double t = 0.0;
    Position aircraft = {0, 0, 0};
};

struct Sight {
    Position camera, aircraft;
};

// Largest size of an error, with NaN and infinite ones told apart.
struct ErrorRange {
    double largest = 0.0;
    bool offScale = false;  // some error was NaN or infinite
    void add(double e)
    {
        if (std::isfinite(e))
            largest = std::max(largest, std::fabs(e));
        else
            offScale = true;
    }
};

// A live flight's key events, marked as they come, at most.
const size_t kMostLiveKeys = 4096;

// The time axis ends where the frames stop: at the scenario's end. A live
// flight's end comes when the simulator's does; until then the axis is the
// first span of its time lines, which grow (report/thinning.h): one frame
// a column.
inline double endOfFlight(const Scenario& s, bool endKnown)
{
    if (!endKnown && s.frameRate > 0.0)
        return s.start + double(kColumns) / s.frameRate;
    return s.end > s.start ? s.end : s.start + 1.0;
}

struct PictureData {
    PictureData(const Scenario& s, double tolerance, bool endKnown)
        : scenario(s), aimTolerance(tolerance), endKnown(endKnown), t0(s.start), t1(endOfFlight(s, endKnown)),
          aircraftTrack(kMostTrackPoints, kMostTrackPieces), cameraTrack(kMostTrackPoints, kMostTrackPieces),
          aircraftAlt(t0, t1, kColumns, !endKnown), cameraAlt(t0, t1, kColumns, !endKnown),
          ground(t0, t1, kColumns, !endKnown), pitchError(t0, t1, kColumns, !endKnown),
          headingError(t0, t1, kColumns, !endKnown),
          groundUnderAircraft(t0, t1, s.terrain != nullptr ? kColumns : 1, !endKnown),
          far((t1 - t0) / kColumns, kColumns), lifted((t1 - t0) / kColumns, kColumns),
          failing((t1 - t0) / kColumns, kColumns), hidden((t1 - t0) / kColumns, kColumns), keys(s.keys.size()),
          hills(s.terrain != nullptr ? s.hills : std::vector<Hill>())
    {
        switches.reserve(kMostSwitches);
        sights.reserve(kMostSights);
        if (!endKnown)
            keys.reserve(kMostLiveKeys);
        const double duration = t1 - t0;
        sightEvery = duration / double(kMostSights - 1);
        nextSight = t0;
    }

    const Scenario& scenario;
    double aimTolerance;
    bool endKnown;  // false for a live flight, which ends when the simulator outside does
    double t0, t1;  // the time axis: the flight's start and end
    size_t frames = 0, nearFrames = 0, farFrames = 0;
    PlaneTrack aircraftTrack, cameraTrack;
    TimeLine aircraftAlt, cameraAlt, ground, pitchError, headingError;
    TimeLine groundUnderAircraft;  // over terrain only: the profile the aircraft flew over
    Stretches far, lifted;
    Stretches failing;  // frames that fail a check: aim outside the tolerance, or a value not finite
    Stretches hidden;   // near frames whose sight line passes under the ground
    Bounds whole, nearPart;
    double lowAlt = INFINITY, highAlt = -INFINITY;
    ErrorRange pitchRange, headingRange;
    std::vector<SwitchMark> switches;
    size_t switchCount = 0;
    std::vector<KeyPlace> keys;  // by the scenario's key events, or a live flight's
    std::vector<Sight> sights;
    double sightEvery, nextSight;
    bool haveFirst = false;
    Position firstAircraft = {0, 0, 0}, lastAircraft = {0, 0, 0};
    size_t previousSite = SIZE_MAX;
    HillGrid hills;  // over terrain, for the ground under the aircraft
    bool previousNear = false, previousChecked = false;

    void addAltitude(double a)
    {
        if (std::isfinite(a)) {
            lowAlt = std::min(lowAlt, a);
            highAlt = std::max(highAlt, a);
        }
    }
};

// The whole SVG document of what `data` holds, with the verdict made of the
// flight; the lines over time are finished off, so it is called once, after
// the flight.
std::string drawPicture(PictureData& data, const FlightLog& log, const Verdict& verdict);
