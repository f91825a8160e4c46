// Thinning tracks for drawing. The trace keeps every frame; the picture
// needs only as many points as a reader can tell apart, so that a day's
// replay still makes a small file. The streaming forms below take one frame
// at a time and hold a bounded number of points whatever the flight's
// length; they never allocate once their room is reserved.
#pragma once

#include <cstddef>
#include <vector>

struct Point {
    double x, y;
};

// For a line over time (x increasing): in each 1-unit column keeps the first,
// lowest, highest and last point, in their order. Spikes survive; the drawn
// line looks the same at one unit per pixel. Points with a NaN x are dropped.
std::vector<Point> thinByColumn(const std::vector<Point>& points);

// For a track in the plane: keeps a point once it lies `tolerance` or more
// from the last kept one, and always the first and the last.
std::vector<Point> thinByDistance(const std::vector<Point>& points, double tolerance);

// A point of a drawn line; `starts` begins a new piece, not joined to the
// point before it.
struct LinePoint {
    double x, y;
    bool starts;
};

// A track in the plane, thinned as it comes. It keeps a point once it lies
// the tolerance or more from the last kept one (the tolerance starts at 0),
// and the last point of every piece. When more than `most` points are kept
// it doubles the tolerance, thins what it holds again and, if that was not
// enough, drops every second point: the work stays O(1) a point, amortised.
// Points with a coordinate that is not finite are left out, and break the
// line. Past `mostPieces` pieces, a new piece joins the one before.
class PlaneTrack {
public:
    PlaneTrack(size_t most, size_t mostPieces);
    void add(double x, double y, bool breakBefore);
    // Breaks the line: the next point begins a new piece.
    void cut() { pendingBreak_ = true; }
    // What is kept, with the held last point of the current piece.
    const std::vector<LinePoint>& points();
    double tolerance() const { return tolerance_; }

private:
    void keep(const LinePoint& p);
    void compact();
    size_t most_, mostPieces_, pieces_ = 0;
    double tolerance_ = 0.0;
    double low0_, high0_, low1_, high1_;  // bounds of what came, for the first tolerance
    std::vector<LinePoint> kept_;
    LinePoint held_ = {0, 0, false};  // the latest point not kept, the end of its piece so far
    bool holding_ = false;
    bool pendingBreak_ = true;
};

// A value over time on a time axis known beforehand, [t0, t1) cut into
// `columns` columns: in each column and piece it keeps the first, lowest,
// highest and last point. A column holds at most three pieces; further
// breaks within it are ignored. So at most 12 points a column are kept.
// Values that are NaN are left out and break the line; infinite ones are
// kept, for the drawing to put at the edge.
//
// With `grows`, the end is not known beforehand (a live flight ends when the
// simulator does): [t0, t1) is only the first span, which doubles whenever a
// time reaches its end, the points kept so far gathered again into the
// wider columns. What it keeps is then what a time line over the final span
// would have kept.
class TimeLine {
public:
    TimeLine(double t0, double t1, size_t columns, bool grows = false);
    void add(double t, double value, bool breakBefore);
    void cut() { pendingBreak_ = true; }
    const std::vector<LinePoint>& points();

private:
    long column(double t) const;
    void place(double t, double value, bool breaks);
    void widen();
    void flush();
    double t0_, t1_;
    size_t columns_;
    bool grows_;
    std::vector<LinePoint> kept_, spare_;
    long column_ = -1;
    int piecesInColumn_ = 0;
    bool pendingBreak_ = true, open_ = false;
    LinePoint agg_[4];  // first, lowest, highest, last of the open piece in the column
    size_t order_[4];   // their arrival, to keep them in order
    size_t count_ = 0;
};

// Stretches of time, [from, to), as they come in time order: one that
// begins within `join` of the last one's end extends it. Bounded by the
// span over `join`; past `most`, join grows.
class Stretches {
public:
    Stretches(double join, size_t most) : join_(join), most_(most) { kept_.reserve(most + 1); }
    void add(double from, double to);
    struct Stretch {
        double from, to;
    };
    const std::vector<Stretch>& all() const { return kept_; }

private:
    double join_;
    size_t most_;
    std::vector<Stretch> kept_;
};
