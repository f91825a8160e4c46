// The hills arranged for the ground's lookup: a grid of square cells over
// their discs, each cell listing, in the scenario's order, the hills whose
// disc reaches into it (and a cell's width beyond, for rounding), so that a
// lookup among 100,000 hills looks at the few around the point. A hill that
// would reach into many cells is listed apart and looked at by every lookup.
#pragma once

#include "scenario/scenario.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

class HillGrid {
public:
    explicit HillGrid(const std::vector<Hill>& hills);

    // Calls visit(i) for each hill i that may cover (h0, h1), in increasing
    // order; every other hill lies at its radius or farther. False, having
    // called nothing, for a point that is not finite: every hill may then
    // count, and the caller takes them all.
    template <class Visit>
    bool forEachNear(double h0, double h1, Visit visit) const;

    // How many hills the lookups so far have looked at, for the tests.
    size_t looked() const { return looked_; }

private:
    size_t count_ = 0;
    double originH0_ = 0.0, originH1_ = 0.0, cell_ = 1.0;
    long columns_ = 0, rows_ = 0;
    std::vector<uint32_t> first_;   // each cell's first entry in listed_, and one past the last cell's
    std::vector<uint32_t> listed_;
    std::vector<uint32_t> wide_;    // the hills listed apart
    mutable size_t looked_ = 0;
};

template <class Visit>
bool HillGrid::forEachNear(double h0, double h1, Visit visit) const
{
    if (!std::isfinite(h0) || !std::isfinite(h1))
        return false;
    const double x = std::floor((h0 - originH0_) / cell_), y = std::floor((h1 - originH1_) / cell_);
    const uint32_t* cell = nullptr;
    const uint32_t* cellEnd = nullptr;
    if (x >= 0 && y >= 0 && x < double(columns_) && y < double(rows_)) {
        const size_t k = size_t(long(y) * columns_ + long(x));
        cell = listed_.data() + first_[k];
        cellEnd = listed_.data() + first_[k + 1];
    }
    // The cell's hills and the wide ones, each list in order, merged.
    const uint32_t* wide = wide_.data();
    const uint32_t* wideEnd = wide + wide_.size();
    looked_ += size_t(cellEnd - cell) + wide_.size();
    while (cell != cellEnd || wide != wideEnd)
        visit(wide == wideEnd || (cell != cellEnd && *cell < *wide) ? *cell++ : *wide++);
    return true;
}
