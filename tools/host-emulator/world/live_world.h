// A live world: the aircraft, the camera the host shows and the keys come
// frame by frame from a process outside, the FlightGear bridge
// (tools/flightgear/, docs/flightgear.md), over standard input; the sites
// and the distance are the scenario's, and the ground is a terrain grid's
// where one is given, else the scenario's.
//
// Standard input, one line each, LF:
//   key CODE WORD          a key event, delivered before the next frame's update
//   frame H0 H1 ALT TAG    the aircraft and the camera shown (four characters) of the next frame
//   end                    no more frames
// What goes back for each frame is report/live_reply.h's.
#pragma once

#include "scenario/terrain_grid.h"
#include "world/world.h"

#include <cstdio>
#include <string>
#include <vector>

class LiveWorld : public World {
public:
    // Reads from `in`; the grid is empty when no terrain file was given.
    LiveWorld(const Scenario& scenario, FILE* in, TerrainGrid terrain);

    // Reads the next frame, its keys timed at t. False at "end" or at the
    // end of the input. Throws InputError ("standard input:LINE") on a bad line.
    bool nextFrame(double t) override;
    const std::vector<KeyEvent>* frameKeys() const override { return &keys_; }

    Position aircraftAt(double t) override;  // the current frame's, whatever t
    size_t nearestSite(const Position& from, double* distance = nullptr) const override
    {
        return scenario_.nearestSite(from, distance);
    }
    const Site& site(size_t index) const override { return scenario_.site(index); }
    // The grid's height where it has one, else the scenario's ground; the
    // scenario's hills add to either. The grid is --terrain's, else the
    // scenario's own.
    double groundAt(double h0, double h1) const override;
    double groundDetail() const override;
    double distance(const Position& a, const Position& b) const override { return scenario_.distance(a, b); }
    FourCharTag activeCameraAt(double t) const override;

private:
    const TerrainGrid* terrain() const;
    ScenarioWorld scenario_;
    const Scenario& source_;
    FILE* in_;
    TerrainGrid terrain_;
    Position aircraft_ = {0, 0, 0};
    FourCharTag activeTag_ = kCameraSignature;
    std::vector<KeyEvent> keys_;
    int line_ = 0;
};
