#include "world/world.h"


#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

double along(const Position& p, int axis)
{
    return axis == 0 ? p.h0 : p.h1;
}

}  // namespace

SiteSearch::SiteSearch(const std::vector<Site>& sites) : sites_(sites)
{
    order_.resize(sites.size());
    for (size_t i = 0; i < sites.size(); ++i)
        order_[i] = uint32_t(i);
    build(0, order_.size(), 0);
}

void SiteSearch::build(size_t first, size_t last, int axis)
{
    if (last - first < 2)
        return;
    const size_t middle = first + (last - first) / 2;
    std::nth_element(order_.begin() + long(first), order_.begin() + long(middle), order_.begin() + long(last),
                     [&](uint32_t a, uint32_t b) {
                         return along(sites_[a].position, axis) < along(sites_[b].position, axis);
                     });
    build(first, middle, 1 - axis);
    build(middle + 1, last, 1 - axis);
}

// Each range holds its median at its middle, the lower half before it and
// the upper after. The far half is searched only when the dividing line is
// no farther than the best distance so far, with a margin for the rounding
// of hypot, so that no site at a tying distance is passed over.
void SiteSearch::search(size_t first, size_t last, int axis, const Position& from, size_t* best,
                        double* bestDistance) const
{
    if (first >= last)
        return;
    const size_t middle = first + (last - first) / 2;
    const uint32_t index = order_[middle];
    const double d = horizontalDistance(from, sites_[index].position);
    ++measured_;
    if (d < *bestDistance || (d == *bestDistance && index < *best)) {
        *bestDistance = d;
        *best = index;
    }
    const double offset = along(from, axis) - along(sites_[index].position, axis);
    const bool lowFirst = offset < 0.0;
    search(lowFirst ? first : middle + 1, lowFirst ? middle : last, 1 - axis, from, best, bestDistance);
    if (std::fabs(offset) <= *bestDistance * (1.0 + 1e-12))
        search(lowFirst ? middle + 1 : first, lowFirst ? last : middle, 1 - axis, from, best, bestDistance);
}

size_t SiteSearch::nearest(const Position& from, double* distance) const
{
    // A position that is not finite has no nearest site: the first stands in.
    if (!std::isfinite(from.h0) || !std::isfinite(from.h1)) {
        if (distance != nullptr)
            *distance = horizontalDistance(from, sites_[0].position);
        return 0;
    }
    size_t best = 0;
    double bestDistance = INFINITY;
    search(0, order_.size(), 0, from, &best, &bestDistance);
    if (distance != nullptr)
        *distance = bestDistance;
    return best;
}

ScenarioWorld::ScenarioWorld(const Scenario& scenario)
    : scenario_(scenario), sites_(scenario.sites), hills_(scenario.hills)
{
    // Opened before the plug-in's code runs, which might change the current folder.
    if (!scenario.trackFile.empty())
        track_ = std::make_unique<TrackAhead>(scenario.trackFile, scenario.file, 0);
}

bool ScenarioWorld::nextPathPoint(PathPoint* point)
{
    if (scenario_.trackFile.empty()) {
        if (nextWaypoint_ >= scenario_.path.size())
            return false;
        *point = scenario_.path[nextWaypoint_++];
        return true;
    }
    if (track_ == nullptr)
        track_ = std::make_unique<TrackAhead>(scenario_.trackFile, scenario_.file, 0);
    return track_->next(point);
}

Position ScenarioWorld::aircraftAt(double t)
{
    const bool track = !scenario_.trackFile.empty();
    const PathPoint& first = track ? scenario_.trackFirst : scenario_.path.front();
    const PathPoint& last = track ? scenario_.trackLast : scenario_.path.back();
    if (t <= first.t)
        return first.position;
    if (t >= last.t)
        return last.position;

    // The path is read again from its start only when time goes back.
    if (t < a_.t || !onPath_) {
        if (onPath_)
            track_.reset();
        onPath_ = true;
        nextWaypoint_ = 0;
        nextPathPoint(&a_);
        nextPathPoint(&b_);
    }
    while (b_.t < t) {
        a_ = b_;
        if (!nextPathPoint(&b_))
            return last.position;  // the track's file ended early: it changed under the flight
    }
    const double f = (t - a_.t) / (b_.t - a_.t);
    return {a_.position.h0 + f * (b_.position.h0 - a_.position.h0),
            a_.position.h1 + f * (b_.position.h1 - a_.position.h1),
            a_.position.alt + f * (b_.position.alt - a_.position.alt)};
}

double hillHeight(const Hill& hill, double distance)
{
    if (distance >= hill.radius)
        return 0.0;
    return hill.height * 0.5 * (1.0 + std::cos(kPi * distance / hill.radius));
}

double groundOf(const Scenario& scenario, const TerrainGrid* terrain, double h0, double h1, const HillGrid* hills)
{
    const double flat = scenario.groundElevation;
    double ground = terrain != nullptr ? terrainHeightAt(*terrain, h0, h1, flat) : flat;
    size_t added = 0;
    const auto add = [&](uint32_t i) {
        const Hill& hill = scenario.hills[i];
        ground += hillHeight(hill, std::hypot(h0 - hill.h0, h1 - hill.h1));
        ++added;
    };
    if (hills != nullptr && hills->forEachNear(h0, h1, add)) {
        // Each hill passed over would have added +0.0: nothing, but to a
        // ground of -0.0, which it makes +0.0.
        if (added < scenario.hills.size())
            ground += 0.0;
        return ground;
    }
    for (const Hill& hill : scenario.hills)
        ground += hillHeight(hill, std::hypot(h0 - hill.h0, h1 - hill.h1));
    return ground;
}

double groundDetailOf(const Scenario& scenario, const TerrainGrid* terrain)
{
    double finest = 0.0;
    for (const Hill& hill : scenario.hills)
        if (hill.height != 0 && hill.radius > 0)
            finest = finest == 0.0 ? hill.radius / 16 : std::min(finest, hill.radius / 16);
    // Between two samples a quarter of a cell apart, the bilinear ground
    // can rise above the line by no more than a sixteenth of its slope's
    // change over a cell.
    if (terrain != nullptr)
        finest = finest == 0.0 ? terrain->spacing / 4 : std::min(finest, terrain->spacing / 4);
    return finest;
}

double ScenarioWorld::groundAt(double h0, double h1) const
{
    return groundOf(scenario_, scenario_.terrain.get(), h0, h1, &hills_);
}

double ScenarioWorld::groundDetail() const
{
    return groundDetailOf(scenario_, scenario_.terrain.get());
}

bool sightLineUnderGround(const World& world, const Position& from, const Position& to)
{
    const auto under = [&](double t) {
        const double h0 = from.h0 + t * (to.h0 - from.h0), h1 = from.h1 + t * (to.h1 - from.h1);
        return from.alt + t * (to.alt - from.alt) < world.groundAt(h0, h1) - kUnderGroundMargin;
    };
    if (under(0.0) || under(1.0))
        return true;
    const double detail = world.groundDetail();
    if (!(detail > 0))
        return false;
    const double steps = std::ceil(horizontalDistance(from, to) / detail);
    const int count = int(std::min(4096.0, steps > 1 ? steps : 1.0));  // NaN ends take one step
    for (int i = 1; i < count; ++i)
        if (under(double(i) / count))
            return true;
    return false;
}

// The system's own, which the strict standard mode of the headers leaves undeclared.
extern "C" double __cdecl _hypot(double x, double y);

namespace {

bool finiteBits(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits >> 52 & 0x7FF) != 0x7FF;
}

}  // namespace

// Finite differences go to the system's _hypot itself: the library's hypot
// first sorts both values into infinities and NaNs, through the x87 unit,
// and then calls it with them unchanged, which costs a quarter again. An
// infinity or a NaN still takes the library's way and its answer.
double horizontalDistance(const Position& a, const Position& b)
{
    const double d0 = a.h0 - b.h0, d1 = a.h1 - b.h1;
    if (finiteBits(d0) && finiteBits(d1))
        return _hypot(d0, d1);
    return std::hypot(d0, d1);
}

double ScenarioWorld::distance(const Position& a, const Position& b) const
{
    if (scenario_.distance == DistanceKind::slant)
        return std::sqrt((a.h0 - b.h0) * (a.h0 - b.h0) + (a.h1 - b.h1) * (a.h1 - b.h1) +
                         (a.alt - b.alt) * (a.alt - b.alt));
    return horizontalDistance(a, b);
}

FourCharTag ScenarioWorld::activeCameraAt(double t) const
{
    for (const OtherCamera& other : scenario_.otherCameras)
        if (t >= other.from && t < other.to)
            return other.tag;
    return kCameraSignature;
}
