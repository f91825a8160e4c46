#include "world/world.h"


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
