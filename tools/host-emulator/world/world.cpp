#include "world/world.h"


#include <algorithm>
#include <cmath>

ScenarioWorld::ScenarioWorld(const Scenario& scenario) : scenario_(scenario) {}

Position ScenarioWorld::aircraftAt(double t)
{
    const std::vector<PathPoint>& path = scenario_.path;
    if (t <= path.front().t)
        return path.front().position;
    if (t >= path.back().t)
        return path.back().position;

    // The cursor only moves back when time does.
    if (path[pathCursor_].t > t)
        pathCursor_ = 0;
    while (path[pathCursor_ + 1].t < t)
        ++pathCursor_;

    const PathPoint& a = path[pathCursor_];
    const PathPoint& b = path[pathCursor_ + 1];
    const double f = (t - a.t) / (b.t - a.t);
    return {a.position.h0 + f * (b.position.h0 - a.position.h0),
            a.position.h1 + f * (b.position.h1 - a.position.h1),
            a.position.alt + f * (b.position.alt - a.position.alt)};
}

size_t ScenarioWorld::nearestSite(const Position& from) const
{
    size_t best = 0;
    double bestDistance = INFINITY;
    for (size_t i = 0; i < scenario_.sites.size(); ++i) {
        const double d = horizontalDistance(from, scenario_.sites[i].position);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

double hillHeight(const Hill& hill, double distance)
{
    if (distance >= hill.radius)
        return 0.0;
    return hill.height * 0.5 * (1.0 + std::cos(kPi * distance / hill.radius));
}

double ScenarioWorld::groundAt(double h0, double h1) const
{
    double ground = scenario_.groundElevation;
    for (const Hill& hill : scenario_.hills)
        ground += hillHeight(hill, std::hypot(h0 - hill.h0, h1 - hill.h1));
    return ground;
}

double ScenarioWorld::groundDetail() const
{
    double finest = 0.0;
    for (const Hill& hill : scenario_.hills)
        if (hill.height != 0 && hill.radius > 0)
            finest = finest == 0.0 ? hill.radius : std::min(finest, hill.radius);
    return finest / 16;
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

double horizontalDistance(const Position& a, const Position& b)
{
    return std::hypot(a.h0 - b.h0, a.h1 - b.h1);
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
