// The trace: a CSV file with one row per frame, every frame kept.
#pragma once

#include "flight/flight.h"

#include <string>

std::string traceText(const Scenario& scenario, const FlightLog& log);
