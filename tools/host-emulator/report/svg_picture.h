// The picture of a flight, as SVG: a legend; two top views (the whole flight,
// and the part where the camera was near) of sites, hills, the aircraft's and
// the camera's tracks with sight lines; a side view of the altitudes over
// time; the aim check over time, pitch and heading each in its own panel;
// the key events and the changes of nearest site, marked in every view and
// listed with the status line the plug-in showed; and the sites.
//
// It keeps only what it draws, thinned as the frames come: what it holds is
// bounded whatever the flight's length, and each frame costs O(1).
#pragma once

#include "report/flight_output.h"

#include <memory>
#include <string>

struct PictureData;  // report/picture_data.h

class PictureOutput : public FlightOutput {
public:
    // `aimTolerance` in radians: the band drawn in the aim check. Without
    // `endKnown` (a live flight) the time axis ends at the last frame flown.
    PictureOutput(const Scenario& scenario, double aimTolerance, bool endKnown = true);
    ~PictureOutput() override;
    void frame(const FrameRecord& frame, const FrameJudgement& judgement, const FlightLog& log) override;
    // Draws the picture, with the verdict's lines in its header.
    void end(const FlightLog& log, const Verdict& verdict) override;

    // The whole document, as drawn at the flight's end.
    const std::string& text() const { return drawn_; }

private:
    std::unique_ptr<PictureData> data_;
    std::string drawn_;
};
