#include "world/hill_grid.h"

#include <algorithm>
#include <cmath>

namespace {

// A hill that would reach into more cells than this along either axis is
// listed apart; the grid has no more cells than this for each hill, and at
// least a few.
const double kWidestInCells = 16.0;
const double kCellsForEachHill = 4.0;
const double kFewestCells = 1024.0;

}  // namespace

HillGrid::HillGrid(const std::vector<Hill>& hills) : count_(hills.size())
{
    if (hills.empty())
        return;
    // Cells as wide as the median hill's radius: most hills reach into a few.
    std::vector<double> radii;
    radii.reserve(hills.size());
    for (const Hill& h : hills)
        radii.push_back(h.radius);
    std::nth_element(radii.begin(), radii.begin() + long(radii.size() / 2), radii.end());
    cell_ = radii[radii.size() / 2];
    double lo0 = INFINITY, lo1 = INFINITY, hi0 = -INFINITY, hi1 = -INFINITY;
    for (uint32_t i = 0; i < hills.size(); ++i) {
        const Hill& h = hills[i];
        if (2 * h.radius > kWidestInCells * cell_)
            continue;
        lo0 = std::min(lo0, h.h0 - h.radius), hi0 = std::max(hi0, h.h0 + h.radius);
        lo1 = std::min(lo1, h.h1 - h.radius), hi1 = std::max(hi1, h.h1 + h.radius);
    }
    if (lo0 <= hi0) {
        // Wider cells where the hills' area would need too many.
        const double most = std::max(kFewestCells, kCellsForEachHill * double(hills.size()));
        while ((std::floor((hi0 - lo0) / cell_) + 3) * (std::floor((hi1 - lo1) / cell_) + 3) > most)
            cell_ *= 2;
        originH0_ = lo0 - cell_, originH1_ = lo1 - cell_;
        columns_ = long(std::floor((hi0 - originH0_) / cell_)) + 2;
        rows_ = long(std::floor((hi1 - originH1_) / cell_)) + 2;
    }
    // Each listed hill's cells, a cell's width wider on every side; counted, then filled in order.
    const auto span = [&](const Hill& h, long* c0, long* c1, long* r0, long* r1) {
        *c0 = std::max(0L, long(std::floor((h.h0 - h.radius - originH0_) / cell_)) - 1);
        *c1 = std::min(columns_ - 1, long(std::floor((h.h0 + h.radius - originH0_) / cell_)) + 1);
        *r0 = std::max(0L, long(std::floor((h.h1 - h.radius - originH1_) / cell_)) - 1);
        *r1 = std::min(rows_ - 1, long(std::floor((h.h1 + h.radius - originH1_) / cell_)) + 1);
    };
    first_.assign(size_t(columns_ * rows_) + 1, 0);
    for (uint32_t i = 0; i < hills.size(); ++i) {
        if (2 * hills[i].radius > kWidestInCells * cell_ || columns_ == 0) {
            wide_.push_back(i);
            continue;
        }
        long c0, c1, r0, r1;
        span(hills[i], &c0, &c1, &r0, &r1);
        for (long r = r0; r <= r1; ++r)
            for (long c = c0; c <= c1; ++c)
                ++first_[size_t(r * columns_ + c) + 1];
    }
    for (size_t k = 1; k < first_.size(); ++k)
        first_[k] += first_[k - 1];
    listed_.resize(first_.back());
    std::vector<uint32_t> filled(first_.begin(), first_.end() - 1);
    for (uint32_t i = 0; i < hills.size(); ++i) {
        if (2 * hills[i].radius > kWidestInCells * cell_ || columns_ == 0)
            continue;
        long c0, c1, r0, r1;
        span(hills[i], &c0, &c1, &r0, &r1);
        for (long r = r0; r <= r1; ++r)
            for (long c = c0; c <= c1; ++c)
                listed_[filled[size_t(r * columns_ + c)]++] = i;
    }
}
