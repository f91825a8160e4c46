// The short summary printed on standard output after a flight.
#pragma once

#include "flight/flight.h"

#include <string>

std::string summaryText(const Scenario& scenario, const FlightLog& log, const std::string& tracePath,
                        const std::string& picturePath);
