// The emulated host's world: where the aircraft is at a time, which site is
// nearest, how high the ground is, how far apart two positions are, and which
// camera the host is showing.
//
// World is what the host's services and the flight ask; ScenarioWorld
// answers from a scenario. Another source of the world (a live simulator)
// is another World.
#pragma once

#include "scenario/scenario.h"
#include "world/hill_grid.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

const double kPi = 3.14159265358979323846;

class World {
public:
    virtual ~World() = default;

    // The aircraft at time t. A flight asks for times in increasing order.
    virtual Position aircraftAt(double t) = 0;

    // The site with the smallest horizontal distance; the first listed wins a tie.
    // With the horizontal distance to it in *distance, when asked for: the
    // search has measured it already.
    virtual size_t nearestSite(const Position& from, double* distance = nullptr) const = 0;
    virtual const Site& site(size_t index) const = 0;

    // The ground's elevation under a point.
    virtual double groundAt(double h0, double h1) const = 0;

    // The shortest horizontal distance over which the ground's height may
    // change much: a sight line is sampled this finely. 0 for flat ground,
    // where only the line's ends can lie under it.
    virtual double groundDetail() const { return 0.0; }

    // The distance that the host's distance service answers.
    virtual double distance(const Position& a, const Position& b) const = 0;

    // The camera the host shows at time t: the plug-in's (kCameraSignature) or another.
    virtual FourCharTag activeCameraAt(double t) const = 0;

    // Live seam: a world fed from outside (world/live_world.h) takes its
    // next frame here, before the frame at t is flown, and answers false
    // when there is none. A scenario's world always has the frame.
    virtual bool nextFrame(double t)
    {
        (void)t;
        return true;
    }
    // Live seam: the current frame's key events from outside, all due now;
    // null when the keys are the scenario's.
    virtual const std::vector<KeyEvent>* frameKeys() const { return nullptr; }
};

// The sites, arranged for the nearest-site search: a k-d tree over h0 and
// h1, so that a search costs about the logarithm of the number of sites.
class SiteSearch {
public:
    explicit SiteSearch(const std::vector<Site>& sites);
    // The site with the smallest horizontal distance; the first listed wins a tie.
    size_t nearest(const Position& from, double* distance = nullptr) const;
    // How many sites the searches so far have measured, for the tests.
    size_t measured() const { return measured_; }

private:
    void build(size_t first, size_t last, int axis);
    void search(size_t first, size_t last, int axis, const Position& from, size_t* best, double* bestDistance) const;
    const std::vector<Site>& sites_;
    std::vector<uint32_t> order_;  // site indices, each range's median at its middle
    mutable size_t measured_ = 0;
};

class ScenarioWorld : public World {
public:
    explicit ScenarioWorld(const Scenario& scenario);

    // Linear between path points, held at the first before the path starts
    // and at the last after it ends. Asking in increasing order, as a flight
    // does, costs O(1) per call; a track is read as the times reach its
    // rows, and read again from its start if time goes back.
    Position aircraftAt(double t) override;
    size_t nearestSite(const Position& from, double* distance = nullptr) const override
    {
        return sites_.nearest(from, distance);
    }
    const Site& site(size_t index) const override { return scenario_.sites[index]; }
    // The terrain grid's height where it has one, else the flat elevation;
    // plus every hill that covers the point, found through the hills' grid.
    double groundAt(double h0, double h1) const override;
    // A sixteenth of the smallest hill's radius, a quarter of the grid's spacing.
    double groundDetail() const override;
    // Horizontal, or slant (through the altitude too) when the scenario says so.
    double distance(const Position& a, const Position& b) const override;
    FourCharTag activeCameraAt(double t) const override;
    const HillGrid& hillGrid() const { return hills_; }

private:
    bool nextPathPoint(PathPoint* point);
    const Scenario& scenario_;
    SiteSearch sites_;
    HillGrid hills_;
    std::unique_ptr<TrackAhead> track_;  // for a track: where the flight has read to
    size_t nextWaypoint_ = 0;
    bool onPath_ = false;
    PathPoint a_ = {0, {0, 0, 0}}, b_ = {0, {0, 0, 0}};  // the leg the aircraft is on
};

// A hill's height at `distance` from its centre: the full height at the
// centre, falling along half a cosine wave to nothing at the radius, so the
// ground has no edge or kink anywhere.
double hillHeight(const Hill& hill, double distance);

double horizontalDistance(const Position& a, const Position& b);

// The ground of a scenario's world with `terrain` in place of its own grid
// (none when null): the grid's bilinear height inside it, the flat
// elevation outside, the hills added to either, in the scenario's order; and
// the finest horizontal distance over which that ground may change much.
// With `hills`, the scenario's hills' grid, only the hills near the point
// are looked at, and the sum is the same to the last bit.
double groundOf(const Scenario& scenario, const TerrainGrid* terrain, double h0, double h1,
                const HillGrid* hills = nullptr);
double groundDetailOf(const Scenario& scenario, const TerrainGrid* terrain);

// Does the straight line from `from` to `to` pass under the world's ground,
// so that it hides the one from the other (hills, or the ground itself for
// an end below it)? The line is sampled by the world's groundDetail(); a
// point counts as under the ground when it lies more than
// kUnderGroundMargin below it, so that an aircraft standing on the ground is
// not hidden by it.
const double kUnderGroundMargin = 0.5;
bool sightLineUnderGround(const World& world, const Position& from, const Position& to);
