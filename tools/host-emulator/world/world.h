// The emulated host's world: where the aircraft is at a time, which site is
// nearest, how high the ground is, how far apart two positions are, and which
// camera the host is showing.
#pragma once

#include "scenario/scenario.h"

#include <cstddef>

class World {
public:
    explicit World(const Scenario& scenario);

    // The aircraft at time t: linear between path points, held at the first
    // before the path starts and at the last after it ends. Asking for times
    // in increasing order, as a flight does, costs O(1) per call.
    Position aircraftAt(double t);

    // The site with the smallest horizontal distance; the first listed wins a tie.
    size_t nearestSite(const Position& from) const;

    // The flat elevation plus every hill that covers the point.
    double groundAt(double h0, double h1) const;

    // Horizontal, or slant (through the altitude too) when the scenario says so.
    double distance(const Position& a, const Position& b) const;

    FourCharTag activeCameraAt(double t) const;

    const Scenario& scenario() const { return scenario_; }

private:
    const Scenario& scenario_;
    size_t pathCursor_ = 0;
};

// A hill's height at `distance` from its centre: the full height at the
// centre, falling along half a cosine wave to nothing at the radius, so the
// ground has no edge or kink anywhere.
double hillHeight(const Hill& hill, double distance);

double horizontalDistance(const Position& a, const Position& b);
