// The replay page's own text, folded in at build time from viewer/ and the
// pinned uPlot: everything before the flight's data, and everything after.
// Defined in a file that cmake/fold_page.cmake generates; each array holds
// its size in bytes of text.
#pragma once

#include <cstddef>

extern const char kReplayPageBefore[];
extern const size_t kReplayPageBeforeSize;
extern const char kReplayPageAfter[];
extern const size_t kReplayPageAfterSize;
