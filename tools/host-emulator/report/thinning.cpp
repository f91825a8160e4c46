/*
 * Reduces lines and time spans to fewer points while keeping their shape. The free functions thin
 * a complete vector, while the classes take one item at a time. PlaneTrack and TimeLine keep their
 * latest input outside the kept list, so points() settles it first, and more may be added
 * afterwards. A gap in the input is remembered as a pending break, which normally becomes the
 * starts flag of the next usable point. Room is regained by coarsening what is already held: a
 * larger tolerance, wider columns or a longer join.
 */
#include "report/thinning.h"

#include <algorithm>
#include <cmath>

std::vector<Point> thinByColumn(const std::vector<Point>& points)
{
    std::vector<Point> kept;
    size_t i = 0;
    while (i < points.size()) {
        // A NaN x belongs to no column; left in, it would stop the loop.
        if (std::isnan(points[i].x)) {
            ++i;
            continue;
        }
        const double column = std::floor(points[i].x);
        size_t first = i, low = i, high = i, last = i;
        for (; i < points.size() && std::floor(points[i].x) == column; ++i) {
            if (points[i].y < points[low].y)
                low = i;
            if (points[i].y > points[high].y)
                high = i;
            last = i;
        }
        // Sorting the indices restores the input order and puts repeats side by side, so a column
        // with a single point yields it once.
        size_t chosen[4] = {first, low, high, last};
        std::sort(chosen, chosen + 4);
        for (int c = 0; c < 4; ++c)
            if (c == 0 || chosen[c] != chosen[c - 1])
                kept.push_back(points[chosen[c]]);
    }
    return kept;
}

std::vector<Point> thinByDistance(const std::vector<Point>& points, double tolerance)
{
    std::vector<Point> kept;
    if (points.empty())
        return kept;
    kept.push_back(points.front());
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        const Point& last = kept.back();
        if (std::hypot(points[i].x - last.x, points[i].y - last.y) >= tolerance)
            kept.push_back(points[i]);
    }
    if (points.size() > 1)
        kept.push_back(points.back());
    return kept;
}

namespace {
double squaredDistance(const LinePoint& a, const LinePoint& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}
}  // namespace

// Each piece has up to two ends that thinning must keep, so pieces are limited to an eighth of the
// room: 16 points allow 2 pieces, hence 4 ends. The two spare places take the point that triggers
// compact() and the held one points() appends.
PlaneTrack::PlaneTrack(size_t most, size_t mostPieces)
    : most_(std::max<size_t>(most, 16)), mostPieces_(std::min(mostPieces, most_ / 8)),
      low0_(INFINITY), high0_(-INFINITY), low1_(INFINITY), high1_(-INFINITY)
{
    kept_.reserve(most_ + 2);
}

void PlaneTrack::add(double x, double y, bool breakBefore)
{
    if (!std::isfinite(x) || !std::isfinite(y)) {
        pendingBreak_ = true;
        return;
    }
    low0_ = std::min(low0_, x);
    high0_ = std::max(high0_, x);
    low1_ = std::min(low1_, y);
    high1_ = std::max(high1_, y);
    bool starts = breakBefore || pendingBreak_ || kept_.empty();
    pendingBreak_ = false;
    if (starts && !kept_.empty() && pieces_ >= mostPieces_)
        starts = false;
    const LinePoint p = {x, y, starts};
    // The held point is the old piece's end and must be stored before the new piece starts, or
    // that piece would stop short.
    if (starts) {
        if (holding_)
            keep(held_);
        holding_ = false;
        ++pieces_;
        keep(p);
        return;
    }
    // While the tolerance is 0, only an exact repeat of the last kept point is held back.
    if (squaredDistance(p, kept_.back()) > tolerance_ * tolerance_) {
        holding_ = false;
        keep(p);
    } else {
        held_ = p;
        holding_ = true;
    }
}

const std::vector<LinePoint>& PlaneTrack::points()
{
    if (holding_)
        kept_.push_back(held_);
    holding_ = false;
    return kept_;
}

void PlaneTrack::keep(const LinePoint& p)
{
    kept_.push_back(p);
    if (kept_.size() > most_)
        compact();
}

void PlaneTrack::compact()
{
    const double span = std::max(high0_ - low0_, high1_ - low1_);
    // The first call leaves 0 for a value scaled to the track, such as 2 for a span of 8000; later
    // calls at least double it. The tiny minimum matters when the span is zero.
    tolerance_ = std::max({tolerance_ * 2.0, span / 4000.0, 1e-9});
    const double limit = tolerance_ * tolerance_;
    // Looking ahead is sound during the in-place rewrite because w never passes r, so the next
    // entry is still unmodified.
    auto endsPiece = [&](size_t r) { return r + 1 == kept_.size() || kept_[r + 1].starts; };
    size_t w = 0;
    for (size_t r = 0; r < kept_.size(); ++r) {
        const LinePoint p = kept_[r];
        if (p.starts || endsPiece(r) || w == 0 || squaredDistance(p, kept_[w - 1]) > limit)
            kept_[w++] = p;
    }
    kept_.resize(w);
    // Tolerance alone cannot thin a track that crosses itself a thousand
    // times: drop every second point, keeping each piece's ends. The ends are
    // at most a quarter of the room, so each round gains.
    for (int round = 0; round < 32 && kept_.size() > most_ * 3 / 4; ++round) {
        w = 0;
        size_t parity = 0;
        for (size_t r = 0; r < kept_.size(); ++r) {
            const LinePoint p = kept_[r];
            if (p.starts || endsPiece(r) || (parity++ & 1) == 0)
                kept_[w++] = p;
        }
        kept_.resize(w);
    }
}

TimeLine::TimeLine(double t0, double t1, size_t columns, bool grows)
    : t0_(t0), t1_(t1), columns_(std::max<size_t>(columns, 1)), grows_(grows)
{
    // An empty or reversed span would make column() divide by zero or run backwards.
    if (!(t1_ > t0_))
        t1_ = t0_ + 1.0;
    kept_.reserve(columns_ * 12 + 4);
    if (grows_)
        spare_.reserve(columns_ * 12 + 4);
}

long TimeLine::column(double t) const
{
    // The range is checked before the conversion to long, which is undefined for NaN or huge
    // values. Early times fall into the first column, late ones into the last.
    const double c = std::floor((t - t0_) / (t1_ - t0_) * double(columns_));
    if (!(c >= 0.0))
        return 0;
    return c >= double(columns_) ? long(columns_) - 1 : long(c);
}

void TimeLine::add(double t, double value, bool breakBefore)
{
    if (std::isnan(value) || std::isnan(t)) {
        pendingBreak_ = true;
        return;
    }
    const bool breaks = breakBefore || pendingBreak_;
    pendingBreak_ = false;
    // An infinite time would keep this loop doubling forever, hence the finiteness test.
    while (grows_ && t >= t1_ && std::isfinite(t))
        widen();
    place(t, value, breaks);
}

void TimeLine::widen()
{
    // The open group must reach kept_ before the swap, or its points would miss the regrouping.
    // With 50 columns, [0, 100) becoming [0, 200) joins old columns 2 and 3 into column 1.
    flush();
    t1_ = t0_ + 2.0 * (t1_ - t0_);
    spare_.swap(kept_);
    kept_.clear();
    column_ = -1;
    piecesInColumn_ = 0;
    open_ = false;
    // Each column's first, lowest, highest and last points are among those
    // kept of the two columns it joins, and so are its pieces' starts.
    for (const LinePoint& p : spare_)
        place(p.x, p.y, p.starts);
    spare_.clear();
}

void TimeLine::place(double t, double value, bool breaks)
{
    const long c = column(t);
    if (c != column_) {
        flush();
        column_ = c;
        piecesInColumn_ = 1;
        open_ = breaks || kept_.empty();  // the piece to come starts a line
    } else if (breaks && piecesInColumn_ < 3) {
        flush();
        ++piecesInColumn_;
        open_ = true;
    }
    const LinePoint p = {t, value, false};
    if (count_ == 0) {
        for (int i = 0; i < 4; ++i) {
            agg_[i] = p;
            order_[i] = 0;
        }
        // Only the first entry carries the flag, even when the same point is also the lowest or
        // highest.
        agg_[0].starts = open_;
        open_ = false;
    } else {
        if (value < agg_[1].y) {
            agg_[1] = p;
            order_[1] = count_;
        }
        if (value > agg_[2].y) {
            agg_[2] = p;
            order_[2] = count_;
        }
        agg_[3] = p;
        order_[3] = count_;
    }
    ++count_;
}

void TimeLine::flush()
{
    if (count_ == 0)
        return;
    // In their order of arrival; an insertion sort, as std::stable_sort may
    // take room from the heap.
    int index[4] = {0, 1, 2, 3};
    // The strict comparison keeps entry 0 ahead of copies with the same arrival number, so its
    // starts flag survives. Values 5, 9, 2 arrive as 0, 1, 2; the lowest is also the last and is
    // stored once.
    for (int i = 1; i < 4; ++i)
        for (int j = i; j > 0 && order_[index[j]] < order_[index[j - 1]]; --j)
            std::swap(index[j], index[j - 1]);
    for (int i = 0; i < 4; ++i)
        if (i == 0 || order_[index[i]] != order_[index[i - 1]])
            kept_.push_back(agg_[index[i]]);
    count_ = 0;
}

const std::vector<LinePoint>& TimeLine::points()
{
    flush();
    return kept_;
}

void Stretches::add(double from, double to)
{
    // Only the last stretch is compared, so calls must come in time order.
    if (!kept_.empty() && from <= kept_.back().to + join_) {
        kept_.back().to = std::max(kept_.back().to, to);
        return;
    }
    kept_.push_back({from, to});
    if (kept_.size() <= most_)
        return;
    // With join raised from 1 to 2, [0, 1) and [2.5, 3) merge into [0, 3).
    join_ *= 2.0;
    size_t w = 0;
    for (size_t r = 0; r < kept_.size(); ++r)
        if (w > 0 && kept_[r].from <= kept_[w - 1].to + join_)
            kept_[w - 1].to = std::max(kept_[w - 1].to, kept_[r].to);
        else
            kept_[w++] = kept_[r];
    kept_.resize(w);
}
