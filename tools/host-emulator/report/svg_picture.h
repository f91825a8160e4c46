// The picture of a flight, as SVG: a top view of sites, hills, the aircraft's
// and the camera's tracks with sight lines; a side view of the altitudes over
// time; the aim check over time; and the key events with the status line the
// plug-in showed for each.
#pragma once

#include "flight/flight.h"

#include <string>
#include <vector>

class PictureOutput : public FlightOutput {
public:
    PictureOutput(const Scenario& scenario, double aimTolerance) : scenario_(scenario), aimTolerance_(aimTolerance) {}
    void frame(const FrameRecord& frame, const FlightLog& log) override;

    // The whole document, once the flight has ended.
    std::string text(const FlightLog& log) const;

private:
    const Scenario& scenario_;
    double aimTolerance_;  // radians
    std::vector<FrameRecord> frames_;
};
