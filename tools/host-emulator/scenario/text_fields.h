// Splitting and reading the fields of one line of a scenario or track file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The line without its "#" comment, split at runs of blanks and tabs.
std::vector<std::string_view> splitFields(std::string_view line);

// Strict decimal number: the whole field, finite, with a point as separator
// whatever the locale. False for anything else ("1,5", "12m", "inf", "").
bool readNumber(std::string_view field, double* value);

// A quoted copy for messages: "text".
std::string quoted(std::string_view text);
