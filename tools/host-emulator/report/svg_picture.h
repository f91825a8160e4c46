// The picture of a flight, as SVG: a top view of sites, hills, the aircraft's
// and the camera's tracks with sight lines; a side view of the altitudes over
// time; the aim check over time; and the key events with the status line the
// plug-in showed for each.
#pragma once

#include "flight/flight.h"

#include <string>

std::string pictureText(const Scenario& scenario, const FlightLog& log);
