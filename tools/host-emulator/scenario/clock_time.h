// The clock time of a real flight: the UTC time at the path's t = 0, as the
// scenario's `clock` directive gives it, kept as whole milliseconds since
// 1970-01-01T00:00:00Z so that adding a frame's time never drifts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Reads "YYYY-MM-DDTHH:MM:SSZ" or the same with one to three digits of a
// second after a point before the "Z": a real calendar day, hours 00-23,
// minutes and seconds 00-59. False for any other text (a local time, an
// offset, a leap second, "2023-02-29").
bool readClockTime(std::string_view text, int64_t* millisecondsOut);

// The UTC time `t` seconds after `millisecondsAtZero`, to the nearest
// millisecond, in the form read above: the fraction only when it is not
// whole, with its trailing zeros dropped ("10:22:59.967Z", "10:22:59.5Z").
std::string clockTimeText(int64_t millisecondsAtZero, double t);
