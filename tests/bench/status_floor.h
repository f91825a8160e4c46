// The least work of the status line, written apart from the plug-in, for the
// key floors: "zoom : %.2f - pos : %s" with a point as the separator, the zoom
// rounded half to even on its exact binary value, as C's printf does.
#pragma once

#include <stdint.h>

// Writes the line, 24 bytes at most with its terminator, into `line`. Exact
// for every |zoom| below 9.995, which holds the keys' whole range [-2, 1).
void floorStatusLine(char* line, double zoom, int32_t heightMode);
