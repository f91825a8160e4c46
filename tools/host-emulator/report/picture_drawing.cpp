// The drawing of the picture: the layout, the same for every flight, and the
// placing of labels clear of one another and of the tracks.
#include "report/picture_data.h"

#include "report/picture_layout.h"
#include "report/summary.h"
#include "report/svg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace {

// Lays the picture out from the top of the page down: the header with the verdict, the legend, two
// top views, altitude and aim errors over time, then the lists of keys, site changes and sites.
// Drawing::draw hands each section a height and gets back the one the next section is reckoned
// from, so a longer section pushes down what follows. The sections read the gathered data and
// append to one SVG writer, so the order of calls is also the order of painting: later shapes
// cover earlier ones. Labels that can collide ask a Room for free space and claim it, so those
// placed first win, and a label that finds none is left out.
const double kWidth = 1000;
const double kLeft = 80;  // room for the altitude and error labels
// With kLeft this makes the time panels 960 - 80 = 880 pixels wide, the same as kColumns, so that
// one column of a time line falls on one pixel. Change the margins and that constant together.
const double kRight = 960;
// Rows of the key list; at 18 pixels a row it adds at most 720 pixels of page, and one closing
// line counts the rest.
const size_t kMostListedKeys = 40;
// Marks tried per view, so that a scenario of a thousand keys costs no more
// than one of a hundred; the list and the lines show them all the same.
const size_t kMostKeyMarks = 60;
// The measuring functions are given these sizes while the browser draws by the style sheet. If the
// two differ, the room claimed for a label no longer matches the text, and labels overlap or are
// cut in the wrong place.
const double kSmall = 10, kNormal = 12, kHead = 14, kTitle = 18;  // font sizes, as in kStyle

// The drawing code refers to these classes by name in plain strings, so a renamed class silently
// loses its look. The start and end marks repeat the colour of .air in their own attributes and
// must be changed with it.
const char* const kStyle =
    "text{font-family:sans-serif;font-size:12px;fill:#222}"
    ".title{font-size:18px;font-weight:bold}.sub{font-size:12px;fill:#555}"
    ".head{font-size:14px;font-weight:bold}.small{font-size:10px;fill:#555}"
    ".box{fill:#fcfcfa;stroke:#999}.grid{stroke:#e4e4e4}"
    ".air{fill:none;stroke:#1f5fbf;stroke-width:1.6}"
    ".cam{fill:none;stroke:#d62728;stroke-width:1.6}"
    ".gnd{fill:none;stroke:#8c6d31;stroke-width:1.4}"
    ".sight{stroke:#777;stroke-width:0.6;stroke-opacity:0.7}.lead{stroke:#888;stroke-width:0.7}"
    ".far{fill:#bbb;fill-opacity:0.35}.farsq{fill:none;stroke:#999;stroke-dasharray:6 4}"
    ".site{fill:#2a2a2a}.key{stroke:#6a3d9a;stroke-dasharray:3 3}"
    ".keymark{fill:#6a3d9a}.keytext{fill:#fff;font-size:10px;font-weight:bold}"
    ".switch{stroke:#138a8a;stroke-width:1.2;stroke-dasharray:8 3 2 3}.switchmark{fill:#138a8a}"
    ".switchtext{font-size:10px;fill:#0d6464}"
    ".perr{fill:none;stroke:#9467bd;stroke-width:1.3}.herr{fill:none;stroke:#2ca02c;stroke-width:1.3}"
    ".tol{fill:#2ca02c;fill-opacity:0.12}.tollabel{font-size:10px;fill:#1d6b1d}"
    ".lift{fill:#ff7f0e}.zero{stroke:#bbb}.fail{fill:#e00000}.hid{fill:#7a5a28}.finding{font-size:12px;fill:#5f461e}"
    ".verdictpass{font-size:14px;font-weight:bold;fill:#1d7a35}.verdictfail{font-size:16px;font-weight:bold;fill:#d00000}"
    ".checkfail{font-size:12px;font-weight:bold;fill:#d00000}";
// Only a picture over terrain has the line of the ground under the aircraft.
const char* const kTerrainStyle = ".gnda{fill:none;stroke:#5a4a2a;stroke-width:1;stroke-dasharray:4 2}";

// The pattern must take exactly one double. A result longer than 63 characters is cut, not
// overrun.
std::string fmt(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Round steps for the grid: 1, 2 or 5 times a power of ten. The loop is
// counted, not stepped, so that values too large for the step to change
// them cannot stop it.
std::vector<double> ticks(double low, double high, int wanted)
{
    // Worked example: 0 to 100 with 5 wanted gives a raw step of 20 and a power of 10; 1 x 10 is
    // too small, 2 x 10 reaches it, so the step is 20 and the values are 0, 20, 40, 60, 80 and
    // 100. The step is rounded up, so about `wanted` values come out, not exactly that many. An
    // empty or reversed range, or one with a bound that is not finite, gives no ticks.
    std::vector<double> out;
    if (!std::isfinite(low) || !std::isfinite(high) || !(high > low))
        return out;
    const double raw = (high - low) / wanted;
    // Two finite bounds can still lie so far apart that their difference overflows to infinity, or
    // so close that the quotient becomes zero; the logarithm below needs a positive finite number.
    if (!(raw > 0.0) || !std::isfinite(raw))
        return out;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) {
            step = m * power;
            break;
        }
    // Ticks are counted as whole multiples of the step, so they fall on round values and not on
    // the low bound: from -2160 with a step of 1000 the first multiple is -2, that is -2000.
    const double first = std::ceil(low / step);
    // The small addition keeps a tick that lies exactly on the high bound when the division comes
    // out a hair under a whole number.
    const double count = std::floor(high / step + 1e-9) - first;
    // The count is negative when no multiple of the step lies in the range. The negated comparison
    // also catches NaN, and the upper limit bounds the loop and the conversion to int.
    if (!(count >= 0.0) || count > 4.0 * wanted)
        return out;
    for (int i = 0; i <= int(count); ++i) {
        const double v = (first + i) * step;
        // A value that is zero but for rounding becomes a plain 0, so that its label reads "0" and
        // not "-0" or a tiny power of ten.
        out.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    }
    return out;
}

std::string tickLabel(double v)
{
    // Very small and very large values get three digits to keep the label short: 1234567 reads
    // 1.23e+06. Neighbouring ticks may then read alike, 1000000 and 1001000 both as 1e+06, which
    // is why grid and timeTicks skip a label equal to the one before.
    if (v != 0.0 && (std::fabs(v) < 0.01 || std::fabs(v) >= 1e6))
        return fmt("%.3g", v);
    return fmt("%g", v);
}

// Maps values onto pixels.
struct Axis {
    // value0 lands on pixel0 and value1 on pixel1. The two values must differ, since their
    // difference is the divisor. Vertical axes pass the box's lower edge as pixel0, so that larger
    // values stand higher. Nothing is clamped here: a value outside the range maps outside the
    // pixels, and callers clamp or clip where that matters.
    double value0, value1, pixel0, pixel1;
    double operator()(double v) const { return pixel0 + (v - value0) / (value1 - value0) * (pixel1 - pixel0); }
};

// One top view: a box, and the map from the host's h0 and h1 into it, one
// scale for both axes so that angles and circles look true.
struct PlaneView {
    Box box;
    // The host point (mid0, mid1) sits at the centre of the box, and scale is pixels per unit. y
    // subtracts because SVG counts downwards while h1 is drawn upwards.
    double mid0, mid1, scale;
    double x(double h0) const { return (box.x0 + box.x1) / 2 + (h0 - mid0) * scale; }
    double y(double h1) const { return (box.y0 + box.y1) / 2 - (h1 - mid1) * scale; }
    bool shows(double h0, double h1) const
    {
        // The edges count as inside. A position that is NaN fails the comparisons and so is not
        // shown.
        const double px = x(h0), py = y(h1);
        return px >= box.x0 && px <= box.x1 && py >= box.y0 && py <= box.y1;
    }
};

// A group of key events close together in a view, marked once: "3" or "3–9".
struct KeyGroup {
    // Both ends belong to the group, and the indices count from 0 while the label counts from 1 as
    // the key list does: first 2 and last 8 read "3–9".
    size_t first, last;  // into the key events
    double x, y;
    std::string label() const
    {
        return first == last ? std::to_string(first + 1)
                             : std::to_string(first + 1) + "\u2013" + std::to_string(last + 1);
    }
};

// Holds one drawing in the making. It keeps references to the data, the log and the verdict, which
// must outlive it, and is meant for a single call of draw, since the writer goes on collecting and
// is finished at the end.
class Drawing {
public:
    Drawing(PictureData& data, const FlightLog& log, const Verdict& verdict) : d_(data), log_(log), verdict_(verdict)
    {
    }

    // The sums between the calls are the gaps between sections. The page's height is known only
    // once the last list is placed, so it goes to the writer at the end, together with the style
    // sheet, which gains the terrain line's class only when the scenario has terrain.
    std::string draw()
    {
        double y = header(36);
        y = legend(y + 26);
        y = topViews(y + 18);
        y = sideView(y + 24);
        y = aimView(y + 24);
        y = keyList(y + 34);
        y = switchList(y + 30);
        y = siteList(y + 30);
        return w_.finish(kWidth, y + 20, d_.scenario.terrain != nullptr ? std::string(kStyle) + kTerrainStyle : kStyle);
    }

private:
    // A text of a class of the style sheet; its room is reckoned where it is placed.
    void text(double x, double y, const std::string& s, const char* cls, Anchor anchor)
    {
        std::string attributes;
        // A null or empty class writes no attribute, which leaves the style sheet's plain text
        // rule in force. Anchor::start is SVG's default and is not written either.
        if (cls != nullptr && *cls)
            attributes = std::string("class=\"") + cls + "\"";
        if (anchor == Anchor::middle)
            attributes += " text-anchor=\"middle\"";
        else if (anchor == Anchor::end)
            attributes += " text-anchor=\"end\"";
        w_.text(x, y, s, attributes);
    }

    double header(double y)
    {
        // 1000 - 40 - 80 = 880 pixels: from the left margin to 40 short of the page's edge. Title,
        // subtitles, check lines and finding are cut to it.
        const double room = kWidth - 2 * 20 - kLeft;
        text(kLeft, y, cutToWidth(d_.scenario.title, kTitle, room, true), "title", Anchor::start);
        char line[512];
        // Only the part with numbers goes through the fixed buffer. The view's name is joined on
        // afterwards, so a long one cannot push the counts out of the buffer; cutToWidth then
        // shortens the whole line.
        std::snprintf(line, sizeof line, " flown by the host emulator: %zu frames at %g a second, %zu near, %zu far",
                      d_.frames, d_.scenario.frameRate, d_.nearFrames, d_.farFrames);
        text(kLeft, y + 20, cutToWidth(log_.viewName + line, kNormal, room), "sub", Anchor::start);
        text(kLeft, y + 36, cutToWidth("from " + d_.scenario.file, kNormal, room), "sub", Anchor::start);
        return verdictLines(y + 58, room);
    }

    // The verdict as the summary ends with it, in the checks' own words:
    // one line a check, then the verdict's line; FAIL in red.
    double verdictLines(double y, double room)
    {
        // Each check adds 16 pixels, so the header grows with their number. Called at 94 with
        // three checks, it puts the verdict at 146 and the finding at 164, and returns 168.
        const Verdict& v = verdict_;
        for (const CheckOutcome& c : v.checks) {
            const std::string line = std::string("check ") + c.check->id + ": " + outcomeText(c) + ": " + c.reason;
            text(kLeft, y, cutToWidth(line, kNormal, room), c.passes() ? "sub" : "checkfail", Anchor::start);
            y += 16;
        }
        text(kLeft, y + 4, "verdict: " + verdictLine(v), v.passed() ? "verdictpass" : "verdictfail", Anchor::start);
        // The findings that are no failed check, as the summary says them;
        // a line of its own in every picture, so that the layout stays the
        // same for every flight.
        y += 22;
        if (v.aim.hiddenByGround > 0) {
            char line[256];
            std::snprintf(line, sizeof line,
                          "finding: aircraft hidden by terrain in %zu near frames (sight line under the ground), "
                          "marked in brown below",
                          v.aim.hiddenByGround);
            text(kLeft, y, cutToWidth(line, kNormal, room), "finding", Anchor::start);
        } else {
            text(kLeft, y, "finding: none (terrain hid the aircraft in no near frame)", "sub", Anchor::start);
        }
        return y + 4;
    }

    // These names live in the class's scope, so a local variable called `line`, as several methods
    // have, hides the enumerator there. A new kind also needs its case in legendMark.
    enum LegendKind { line, rect, dashedSquare, siteMark, hillMark, keyMark, switchMark, startMark, endMark };
    struct LegendEntry {
        LegendKind kind;
        const char* cls;
        const char* label;
    };

    // One legend for every view: what each line, shading and mark stands for.
    double legend(double top)
    {
        std::vector<LegendEntry> entries = {
            {line, "air", "aircraft's track"},
            {line, "cam", "camera's track, near frames (broken where it jumps)"},
            {line, "sight", "sight line, camera to aircraft"},
            {line, "gnd", "ground under the camera"},
            {siteMark, "site", "site"},
            {dashedSquare, "farsq", "2100 from the site along h0 or h1: far beyond"},
            {hillMark, "", "hill"},
            {startMark, "", "start"},
            {endMark, "", "end"},
            {rect, "far", "far: the camera 7500 above the site, looking down"},
            {keyMark, "", "key event, numbered as in the list below"},
            {switchMark, "", "change of nearest site"},
            {line, "perr", "pitch error"},
            {line, "herr", "heading error"},
            {rect, "tol", "within the aim tolerance"},
            {rect, "lift", "lifted by the ground check: aim not checked"},
            {rect, "fail", "a check fails: aim outside the tolerance, or a value not finite"},
            {rect, "hid", "aircraft hidden by terrain"},
        };
        // Index 4 is the place right after the four line entries, next to "ground under the
        // camera". Adding or moving entries at the head of the list means changing this number.
        if (d_.scenario.terrain != nullptr)
            entries.insert(entries.begin() + 4, {line, "gnda", "terrain under the aircraft"});
        double x = kLeft, y = top;
        for (const LegendEntry& e : entries) {
            // 30 pixels for the mark and its gap, then the label, then 16 before the next entry.
            const double width = 30 + textWidth(e.label, kSmall) + 16;
            // An entry that would pass the right edge starts a new row. The second test keeps an
            // entry wider than a whole row from leaving an empty row before it.
            if (x + width > kWidth - 10 && x > kLeft) {
                x = kLeft;
                y += 18;
            }
            legendMark(e, x, y - 4);
            text(x + 30, y, e.label, "small", Anchor::start);
            x += width;
        }
        return y;
    }

    // Each mark fits a slot 24 pixels wide, centred on cy, which the caller sets 4 above the
    // label's baseline. The marks repeat the classes and colours used in the views; a change there
    // has to be made here too, or the legend no longer matches.
    void legendMark(const LegendEntry& e, double x, double cy)
    {
        switch (e.kind) {
        case line: w_.line(x, cy, x + 24, cy, std::string("class=\"") + e.cls + "\""); break;
        case rect: w_.rect(x, cy - 5, 24, 10, std::string("class=\"") + e.cls + "\""); break;
        case dashedSquare: w_.rect(x + 4, cy - 6, 16, 12, "class=\"farsq\""); break;
        case siteMark: w_.rect(x + 8, cy - 4, 8, 8, "class=\"site\""); break;
        // The gradient is defined only later, in topViews. SVG resolves such references over the
        // whole document, so the order does not matter, but the id must stay the same.
        case hillMark: w_.circle(x + 12, cy, 7, "fill=\"url(#hill)\""); break;
        case keyMark:
            w_.line(x + 20, cy - 7, x + 20, cy + 7, "class=\"key\"");
            marker(x + 9, cy, "3");
            break;
        case switchMark:
            w_.line(x + 20, cy - 7, x + 20, cy + 7, "class=\"switch\"");
            diamond(x + 9, cy);
            break;
        case startMark: w_.circle(x + 12, cy, 4, "fill=\"#1f5fbf\""); break;
        case endMark: w_.circle(x + 12, cy, 4, "fill=\"none\" stroke=\"#1f5fbf\""); break;
        }
    }

    void marker(double cx, double cy, const std::string& label)
    {
        // The mark is at least 14 wide, which with its height of 14 and corner radius of 7 makes a
        // circle; a label 20 wide gives a pill of 26. markerBox repeats this sum and must change
        // with it, or marks are placed by a size they do not have.
        const double width = std::max(14.0, textWidth(label, kSmall, true) + 6);
        w_.raw("<rect x=\"" + fmt("%.1f", cx - width / 2) + "\" y=\"" + fmt("%.1f", cy - 7) + "\" width=\"" +
               fmt("%.1f", width) + "\" height=\"14\" rx=\"7\" class=\"keymark\"/>\n");
        text(cx, cy + 3.5, label, "keytext", Anchor::middle);
    }

    static Box markerBox(double cx, double cy, const std::string& label)
    {
        // The mark's size as in marker, with one pixel of margin on every side: a pill of 26 by 14
        // claims 28 by 16.
        const double width = std::max(14.0, textWidth(label, kSmall, true) + 6);
        return {cx - width / 2 - 1, cy - 8, cx + width / 2 + 1, cy + 8};
    }

    void diamond(double cx, double cy)
    {
        // Starts at the top corner and runs by relative steps to the right, bottom and left ones,
        // 12 pixels across in all. The callers claim that same square of room.
        w_.raw("<path d=\"M" + fmt("%.1f", cx) + " " + fmt("%.1f", cy - 6) + "l6 6l-6 6l-6 -6z\" class=\"switchmark\"/>\n");
    }

    std::string switchLabel(const SwitchMark& s, double nameWidth) const
    {
        // Only the name is cut to nameWidth; the arrow and the time come on top, so the whole
        // label may be wider than that. s.to must be a valid index into the scenario's sites.
        return "\u2192 " + cutToWidth(d_.scenario.sites[s.to].name, kSmall, nameWidth) + ", " + fmt("%.1f s", s.t);
    }

    // Draws one piece-wise line; `map` takes a LinePoint to pixels.
    template <typename Map>
    void lines(const std::vector<LinePoint>& points, Map map, const char* cls, Room* room)
    {
        // Points gather in `piece` until one is flagged as starting a new piece; the gathered ones
        // are then written as a line of their own, so that no stroke crosses a gap. With a room,
        // each segment is also claimed, to keep labels off the line; the time panels pass null, as
        // no labels are placed among their lines.
        const std::string attributes = std::string("class=\"") + cls + "\"";
        std::vector<Point> piece;
        auto finish = [&]() {
            // A polyline of one point draws nothing, so a lone point gets a second one a pixel to
            // its right and shows as a dot.
            if (piece.size() == 1)
                piece.push_back({piece[0].x + 1, piece[0].y});
            w_.polyline(piece, attributes);
            if (room != nullptr)
                for (size_t i = 1; i < piece.size(); ++i)
                    room->takeLine(piece[i - 1].x, piece[i - 1].y, piece[i].x, piece[i].y);
            piece.clear();
        };
        for (const LinePoint& p : points) {
            if (p.starts && !piece.empty())
                finish();
            piece.push_back(map(p));
        }
        // No flag follows the last piece, so it has to be finished here.
        if (!piece.empty())
            finish();
    }

    static PlaneView planeView(Bounds b, const Box& box, double leastSpan)
    {
        // With nothing gathered the view is centred on the origin, instead of working with
        // infinite bounds.
        if (b.empty())
            b.add(0, 0);
        // leastSpan keeps a flight that hardly moved from being magnified without limit, and keeps
        // the division below from meeting zero.
        double span0 = std::max(b.high0 - b.low0, leastSpan), span1 = std::max(b.high1 - b.low1, leastSpan);
        const double mid0 = (b.low0 + b.high0) / 2, mid1 = (b.low1 + b.high1) / 2;
        span0 *= 1.08;
        span1 *= 1.08;
        // The tighter axis decides. A flight 4000 by 2000 in a box of 320 by 320 has padded spans
        // of 4320 and 2160, so the scale is 320 / 4320, about 0.074 pixels a unit, and the flight
        // fills 296 pixels across with 12 left on either side.
        const double scale = std::min((box.x1 - box.x0) / span0, (box.y1 - box.y0) / span1);
        return {box, mid0, mid1, scale};
    }

    // Where a label of the given size can go near (ax, ay), clear of what the
    // room holds: tried on rings, nearest first.
    static bool placeNear(const Room& room, double ax, double ay, double width, double height, int rings, Box* out)
    {
        // Right, up, left and down are tried before the four diagonals; up is negative, as SVG
        // counts downwards. The order is the order of preference within a ring.
        static const double kDirections[8][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}, {0.7, -0.7}, {-0.7, -0.7},
                                                 {-0.7, 0.7}, {0.7, 0.7}};
        for (int ring = 0; ring < rings; ++ring) {
            // Rings lie 7, 18, 29 and so on from the point. Half the label's size is added to the
            // distance, so a label 40 wide placed to the right on the first ring has its centre 27
            // away and its near edge 7 away.
            const double r = 7.0 + 11.0 * ring;
            for (const auto& dir : kDirections) {
                const double cx = ax + dir[0] * (r + width / 2), cy = ay + dir[1] * (r + height / 2);
                const Box b = {cx - width / 2, cy - height / 2, cx + width / 2, cy + height / 2};
                if (room.isFree(b)) {
                    *out = b;
                    return true;
                }
            }
        }
        // `out` is left as it was; callers must not use it after a false.
        return false;
    }

    void leader(double ax, double ay, const Box& b)
    {
        // Clamping the point to the box gives the box's nearest spot, or the point itself when it
        // lies inside. Labels on the first ring are about 7 away at most and need no line; one
        // straight to the side on the second ring, 18 away, gets one.
        const double nx = std::clamp(ax, b.x0, b.x1), ny = std::clamp(ay, b.y0, b.y1);
        if (std::hypot(nx - ax, ny - ay) > 9)
            w_.line(ax, ay, nx, ny, "class=\"lead\"");
    }

    // A text label near a point, if there is room; returns whether it went.
    bool pointLabel(Room* room, double ax, double ay, const std::string& label, const char* cls, double size,
                    int rings)
    {
        // The text is measured at the origin, so the box's lower edge tells how far it reaches
        // below the baseline. The label claims one pixel more on each side.
        const Box probe = textBox(0, 0, label, size, Anchor::start);
        const double width = probe.x1 - probe.x0 + 2, height = probe.y1 - probe.y0 + 2;
        Box b;
        if (!placeNear(*room, ax, ay, width, height, rings, &b))
            return false;
        // Claimed at once, so that the next label sees this one.
        room->take(b);
        leader(ax, ay, b);
        // Text is placed by its baseline, not by its box: from the bottom of the claimed box, go
        // up the one pixel of margin and then the depth below the baseline.
        text(b.x0 + 1, b.y1 - 1 - (probe.y1 - 0), label, cls, Anchor::start);
        return true;
    }

    void grid(const PlaneView& v, Room* outside)
    {
        // Half of what the box shows, in host units. One axis usually shows more than the flight's
        // own span, and the grid has to cover that too. At 0.074 pixels a unit a box of 320 shows
        // about 2160 to either side, which gives lines at -2000, -1000, 0, 1000 and 2000.
        const double half0 = (v.box.x1 - v.box.x0) / 2 / v.scale, half1 = (v.box.y1 - v.box.y0) / 2 / v.scale;
        std::string previous;
        for (double value : ticks(v.mid0 - half0, v.mid0 + half0, 5)) {
            const double px = v.x(value);
            w_.line(px, v.box.y0, px, v.box.y1, "class=\"grid\"");
            const std::string label = tickLabel(value);
            const Box b = textBox(px, v.box.y1 + 13, label, kSmall, Anchor::middle);
            // The line is drawn in any case; only its label is dropped, when it reads like the
            // last one written or has no room. `outside` is shared by both top views, so the
            // labels of one keep clear of the other's.
            if (label != previous && outside->isFree(b, false)) {
                outside->take(b);
                text(px, v.box.y1 + 13, label, "small", Anchor::middle);
                previous = label;
            }
        }
        previous.clear();
        for (double value : ticks(v.mid1 - half1, v.mid1 + half1, 5)) {
            const double py = v.y(value);
            w_.line(v.box.x0, py, v.box.x1, py, "class=\"grid\"");
            const std::string label = tickLabel(value);
            const Box b = textBox(v.box.x0 - 4, py + 3.5, label, kSmall, Anchor::end);
            if (label != previous && outside->isFree(b, false)) {
                outside->take(b);
                text(v.box.x0 - 4, py + 3.5, label, "small", Anchor::end);
                previous = label;
            }
        }
    }

    // Keys close together on the view share one mark.
    std::vector<KeyGroup> keyGroups(const PlaneView& v) const
    {
        std::vector<KeyGroup> groups;
        for (size_t k = 0; k < d_.keys.size(); ++k) {
            const KeyPlace& key = d_.keys[k];
            if (!key.known || !v.shows(key.aircraft.h0, key.aircraft.h1))
                continue;
            const double x = v.x(key.aircraft.h0), y = v.y(key.aircraft.h1);
            // A key joins only if it directly follows the group's last one in number and lies
            // within 12 pixels of the group's first. A key that is unknown or out of view breaks
            // the run, so a label such as "3–9" covers no key that is not there. Measuring from
            // the first key keeps a long chain from drifting away from its mark.
            if (!groups.empty() && groups.back().last + 1 == k && std::hypot(groups.back().x - x, groups.back().y - y) < 12)
                groups.back().last = k;
            else
                groups.push_back({k, k, x, y});
        }
        return groups;
    }

    // `clip` becomes an element id and must differ between views, or one view would be clipped to
    // the other's box. The grid and its labels are written before the clipped group opens, because
    // the labels stand outside the box and would be cut away; the caption waits until the group is
    // closed for the same reason.
    void planeContent(const PlaneView& v, const std::string& clip, bool detailed, double nameWidth, Room* outside)
    {
        const Box& box = v.box;
        w_.raw("<clipPath id=\"" + clip + "\"><rect x=\"" + fmt("%.1f", box.x0) + "\" y=\"" + fmt("%.1f", box.y0) +
               "\" width=\"" + fmt("%.1f", box.x1 - box.x0) + "\" height=\"" + fmt("%.1f", box.y1 - box.y0) +
               "\"/></clipPath>\n");
        w_.rect(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, "class=\"box\"");
        grid(v, outside);
        w_.raw("<g clip-path=\"url(#" + clip + ")\">\n");
        // Two pixels inside the box, so that labels do not touch its border.
        Room room({box.x0 + 2, box.y0 + 2, box.x1 - 2, box.y1 - 2});
        planeGround(v, detailed, &room);
        // Marks on the points themselves first, then their labels around them.
        const std::vector<std::pair<double, double>> ends = planeMarks(v, &room);
        // Must follow planeMarks: the marks have claimed their room by then, so no label is put
        // over one.
        planeLabels(v, ends, detailed, nameWidth, &room);
        w_.raw("</g>\n");
        text(box.x1, box.y1 + 26, "h0 \u2192, h1 \u2191", "small", Anchor::end);
    }

    // What lies under the marks: hills, far squares, sight lines, the tracks.
    void planeGround(const PlaneView& v, bool detailed, Room* room)
    {
        for (const Hill& h : d_.scenario.hills)
            w_.circle(v.x(h.h0), v.y(h.h1), h.radius * v.scale, "fill=\"url(#hill)\"");
        for (const Site& s : d_.scenario.sites)
            w_.rect(v.x(s.position.h0 - kFarHalfSide), v.y(s.position.h1 + kFarHalfSide), 2 * kFarHalfSide * v.scale,
                    2 * kFarHalfSide * v.scale, "class=\"farsq\"");
        if (detailed)
            for (const Sight& s : d_.sights)
                w_.line(v.x(s.camera.h0), v.y(s.camera.h1), v.x(s.aircraft.h0), v.y(s.aircraft.h1), "class=\"sight\"");
        auto map = [&](const LinePoint& p) { return Point{v.x(p.x), v.y(p.y)}; };
        // Of all that planeGround draws, only the two tracks claim room. Labels may lie over
        // hills, squares and sight lines, which would otherwise leave hardly any place free.
        lines(d_.aircraftTrack.points(), map, "air", room);
        lines(d_.cameraTrack.points(), map, "cam", room);
    }

    // The sites, the flight's two ends and the changes of site, each taking
    // its room; answers where the ends are.
    std::vector<std::pair<double, double>> planeMarks(const PlaneView& v, Room* room)
    {
        for (const Site& s : d_.scenario.sites)
            if (v.shows(s.position.h0, s.position.h1)) {
                const double x = v.x(s.position.h0), y = v.y(s.position.h1);
                w_.rect(x - 4, y - 4, 8, 8, "class=\"site\"");
                room->take({x - 5, y - 5, x + 5, y + 5});
            }
        // Stays empty when the flight had no first frame, which tells planeLabels to write neither
        // "start" nor "end". Otherwise it holds the two ends in pixels, the start first.
        std::vector<std::pair<double, double>> ends;
        if (d_.haveFirst) {
            ends = {{v.x(d_.firstAircraft.h0), v.y(d_.firstAircraft.h1)},
                    {v.x(d_.lastAircraft.h0), v.y(d_.lastAircraft.h1)}};
            w_.circle(ends[0].first, ends[0].second, 4, "fill=\"#1f5fbf\"");
            w_.circle(ends[1].first, ends[1].second, 4, "fill=\"none\" stroke=\"#1f5fbf\"");
            for (const auto& e : ends)
                room->take({e.first - 5, e.second - 5, e.first + 5, e.second + 5});
        }
        for (const SwitchMark& s : d_.switches)
            if (v.shows(s.aircraft.h0, s.aircraft.h1)) {
                diamond(v.x(s.aircraft.h0), v.y(s.aircraft.h1));
                room->take({v.x(s.aircraft.h0) - 6, v.y(s.aircraft.h1) - 6, v.x(s.aircraft.h0) + 6,
                            v.y(s.aircraft.h1) + 6});
            }
        return ends;
    }

    // The marks' labels where they find room, then the key events' markers.
    void planeLabels(const PlaneView& v, const std::vector<std::pair<double, double>>& ends, bool detailed,
                     double nameWidth, Room* room)
    {
        // The order is the order of importance, as each label takes room from those after it:
        // sites, changes of site, the flight's ends, key marks, and hills last, with the fewest
        // rings after that.
        for (const Site& s : d_.scenario.sites)
            if (v.shows(s.position.h0, s.position.h1))
                pointLabel(room, v.x(s.position.h0), v.y(s.position.h1), cutToWidth(s.name, kNormal, nameWidth), "",
                           kNormal, 9);
        for (const SwitchMark& s : d_.switches)
            if (v.shows(s.aircraft.h0, s.aircraft.h1))
                pointLabel(room, v.x(s.aircraft.h0), v.y(s.aircraft.h1), switchLabel(s, nameWidth * 0.6),
                           "switchtext", kSmall, 6);
        if (!ends.empty()) {
            pointLabel(room, ends[0].first, ends[0].second, "start", "small", kSmall, 4);
            pointLabel(room, ends[1].first, ends[1].second, "end", "small", kSmall, 4);
        }
        const std::vector<KeyGroup> groups = keyGroups(v);
        // The limit counts the groups tried, not those placed, so a crowded view costs no more
        // than a roomy one.
        for (size_t i = 0; i < groups.size() && i < kMostKeyMarks; ++i) {
            const KeyGroup& g = groups[i];
            Box b;
            // markerBox at the origin serves only to get the size, margin included. The mark is
            // then drawn at the centre of the place found, which puts the margin evenly around it.
            const Box size = markerBox(0, 0, g.label());
            if (!placeNear(*room, g.x, g.y, size.x1 - size.x0, size.y1 - size.y0, 6, &b))
                continue;
            room->take(b);
            leader(g.x, g.y, b);
            marker((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2, g.label());
        }
        if (detailed)
            for (const Hill& h : d_.scenario.hills)
                if (v.shows(h.h0, h.h1))
                    pointLabel(room, v.x(h.h0), v.y(h.h1), "hill " + fmt("%g", h.height), "small", kSmall, 3);
    }

    double topViews(double top)
    {
        w_.raw("<defs><radialGradient id=\"hill\"><stop offset=\"0\" stop-color=\"#a0773a\" stop-opacity=\"0.55\"/>"
               "<stop offset=\"1\" stop-color=\"#a0773a\" stop-opacity=\"0\"/></radialGradient></defs>\n");
        const Box wholeBox = {kLeft, top + 24, kLeft + 320, top + 24 + 320};
        const Box nearBox = {480, top + 24, kRight, top + 24 + 480};
        text(wholeBox.x0, top + 12, "Top view: the whole flight", "head", Anchor::start);
        text(nearBox.x0, top + 12, "Top view: where the camera was near", "head", Anchor::start);

        // A copy, widened by the sites and by the full circle of each hill, so that the gathered
        // bounds stay those of the flight.
        Bounds whole = d_.whole;
        for (const Site& s : d_.scenario.sites)
            whole.add(s.position.h0, s.position.h1);
        for (const Hill& h : d_.scenario.hills) {
            whole.add(h.h0 - h.radius, h.h1 - h.radius);
            whole.add(h.h0 + h.radius, h.h1 + h.radius);
        }
        // With no near frame, the near view shows the first site's near square.
        Bounds near = d_.nearPart;
        // SIZE_MAX stands for no site recorded; the first site is then used, and otherwise the one
        // in previousSite. Without any site the bounds stay empty and planeView falls back to the
        // origin.
        if (near.empty() && !d_.scenario.sites.empty()) {
            const Position& p = d_.scenario.sites[d_.previousSite == SIZE_MAX ? 0 : d_.previousSite].position;
            near.add(p.h0 - kFarHalfSide, p.h1 - kFarHalfSide);
            near.add(p.h0 + kFarHalfSide, p.h1 + kFarHalfSide);
        }
        // One room for the labels around both boxes. It reaches 40 below the taller box, enough
        // for the tick labels at 13.
        Room outside({0, top, kWidth, top + 24 + 480 + 40});
        const PlaneView wholeView = planeView(whole, wholeBox, 50);
        const PlaneView nearView = planeView(near, nearBox, kNearLeastSpan);
        planeContent(wholeView, "topwhole", false, 150, &outside);
        planeContent(nearView, "topnear", true, 220, &outside);
        if (d_.nearFrames == 0)
            text((nearBox.x0 + nearBox.x1) / 2, (nearBox.y0 + nearBox.y1) / 2 + 60,
                 "no near frame: the camera was far all the time", "small", Anchor::middle);
        // The near view's box is the taller one, 480 against 320, so its caption marks the end of
        // the section.
        return nearBox.y1 + 26;
    }

    // Panels, tick labels and the lanes of marks above them share this one map; that is what keeps
    // a key's mark, its line and its time in one column.
    Axis timeAxis() const { return {d_.t0, d_.t1, kLeft, kRight}; }

    // When the flight's times are large beside its length, the axis counts
    // from its start.
    bool timeFromStart() const { return std::fabs(d_.t0) >= 1e5 && std::fabs(d_.t0) > 1000 * (d_.t1 - d_.t0); }

    void timeTicks(double boxBottom, Room* room)
    {
        const Axis x = timeAxis();
        const bool relative = timeFromStart();
        const double base = relative ? d_.t0 : 0.0;
        std::string previous;
        // The ticks are sought in the shifted times and the base is added back only for the pixel.
        // For a flight from 200000 to 200100 the labels run +0, +10 and on to +100. timePanel
        // makes the same call, so that its grid lines meet these ticks.
        for (double v : ticks(d_.t0 - base, d_.t1 - base, 10)) {
            const std::string label = relative ? "+" + tickLabel(v) : tickLabel(v);
            const double px = std::clamp(x(v + base), kLeft, kRight);
            Box b = textBox(px, boxBottom + 13, label, kSmall, Anchor::middle);
            // A label that would cross the page's edge is moved inwards together with its box; the
            // tick itself stays at the true time.
            double shift = 0;
            if (b.x0 < 2)
                shift = 2 - b.x0;
            if (b.x1 > kWidth - 2)
                shift = kWidth - 2 - b.x1;
            b.x0 += shift;
            b.x1 += shift;
            w_.line(px, boxBottom, px, boxBottom + 3, "class=\"zero\"");
            if (label == previous || !room->isFree(b, false))
                continue;
            room->take(b);
            text(px + shift, boxBottom + 13, label, "small", Anchor::middle);
            previous = label;
        }
        // Seventeen digits are enough to give back the exact double, so the absolute time of any
        // relative label can be worked out.
        const std::string caption = relative ? "t (s) from " + fmt("%.17g", d_.t0) : "t (s)";
        const Box b = textBox(kRight, boxBottom + 26, caption, kSmall, Anchor::end);
        room->take(b);
        text(kRight, boxBottom + 26, caption, "small", Anchor::end);
    }

    // The frame of a time panel: box, far stretches, time grid, key and
    // switch lines.
    void timePanel(const Box& box)
    {
        // Paints the background only; the callers draw their lines afterwards, so that these lie
        // over the shading, the grid and the key lines.
        const Axis x = timeAxis();
        w_.rect(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, "class=\"box\"");
        for (const Stretches::Stretch& s : d_.far.all()) {
            // Ends beyond the time axis are pulled to the panel's edges, as this shading has no
            // clip path, and a very short stretch keeps half a pixel so that it does not vanish.
            const double a = std::clamp(x(s.from), kLeft, kRight), b = std::clamp(x(s.to), kLeft, kRight);
            w_.rect(a, box.y0, std::max(b - a, 0.5), box.y1 - box.y0, "class=\"far\"");
        }
        const bool relative = timeFromStart();
        const double base = relative ? d_.t0 : 0.0;
        for (double v : ticks(d_.t0 - base, d_.t1 - base, 10))
            w_.line(x(v + base), box.y0, x(v + base), box.y1, "class=\"grid\"");
        // One key line a pixel: more would add nothing but bytes.
        double lastKeyX = -1;
        // Only the last line drawn is compared, which is enough for keys that come in order of
        // time. Keys without a known place are passed over.
        for (const KeyPlace& k : d_.keys)
            if (k.known && std::round(x(k.t)) != lastKeyX) {
                lastKeyX = std::round(x(k.t));
                w_.line(x(k.t), box.y0, x(k.t), box.y1, "class=\"key\"");
            }
        for (const SwitchMark& s : d_.switches)
            w_.line(x(s.t), box.y0, x(s.t), box.y1, "class=\"switch\"");
    }

    // The marks above a time panel, in rows: key events (grouped when close)
    // and changes of nearest site with the new site's name and the time.
    double markLanes(double top, int rows)
    {
        const double rowHeight = 17;
        const double bottom = top + rows * rowHeight;
        // The lanes have a room of their own, reaching a little left of the axis so that a mark on
        // the very first moment fits. Keys are placed first, and the names of sites take what is
        // left.
        Room room({kLeft - 40, top, kWidth - 2, bottom});
        const Axis x = timeAxis();
        std::vector<KeyGroup> groups;
        for (size_t k = 0; k < d_.keys.size(); ++k) {
            if (!d_.keys[k].known)
                continue;
            const double px = x(d_.keys[k].t);
            // Groups as in keyGroups, but by time alone: consecutive keys less than 16 pixels
            // after the group's first share a mark, a little more than the smallest mark's width.
            if (!groups.empty() && groups.back().last + 1 == k && px - groups.back().x < 16)
                groups.back().last = k;
            else
                groups.push_back({k, k, px, 0});
        }
        // Row 0 is the lowest, next to the panel, and is tried first. With four rows the centres
        // lie 8.5, 25.5, 42.5 and 59.5 above the bottom.
        auto rowY = [&](int row) { return bottom - rowHeight / 2 - row * rowHeight; };
        for (size_t i = 0; i < groups.size() && i < 4 * kMostKeyMarks; ++i) {
            const KeyGroup& g = groups[i];
            std::string label = g.label();
            // A long run of keys in a moment: the mark stretches over it.
            const double xEnd = x(d_.keys[g.last].t);
            // The mark stands midway between the group's first and last key. If no row is free it
            // is left out; the panel's key lines still show the moments.
            const double cx = (g.x + xEnd) / 2;
            for (int row = 0; row < rows; ++row) {
                const Box b = markerBox(cx, rowY(row), label);
                if (room.isFree(b, false)) {
                    room.take(b);
                    marker(cx, rowY(row), label);
                    break;
                }
            }
        }
        for (size_t i = 0; i < d_.switches.size(); ++i) {
            const SwitchMark& s = d_.switches[i];
            const double px = x(s.t);
            // The full label is tried in every row first, then the short "S1", whose number is the
            // one in the list of site changes. If neither fits, only the line in the panel
            // remains.
            for (const std::string& label : {switchLabel(s, 130), "S" + std::to_string(i + 1)}) {
                bool placed = false;
                for (int row = 0; row < rows && !placed; ++row) {
                    // Near the right edge the text goes to the left of its line instead, ending 4
                    // pixels before it.
                    const bool leftOfLine = px + 4 + textWidth(label, kSmall) > kWidth - 4;
                    const Anchor anchor = leftOfLine ? Anchor::end : Anchor::start;
                    const double tx = leftOfLine ? px - 4 : px + 4;
                    const Box b = textBox(tx, rowY(row) + 3.5, label, kSmall, anchor);
                    if (room.isFree(b, false)) {
                        room.take(b);
                        text(tx, rowY(row) + 3.5, label, "switchtext", anchor);
                        // A tick at the label's end of the line; a line down
                        // to the panel would cross the labels of lower rows.
                        w_.line(px, rowY(row) - 6, px, rowY(row) + 6, "class=\"switch\"");
                        placed = true;
                    }
                }
                if (placed)
                    break;
            }
        }
        return bottom;
    }

    double sideView(double top)
    {
        text(kLeft, top + 12, "Side view over time: altitude", "head", Anchor::start);
        const double lanes = markLanes(top + 20, 4);
        const Box box = {kLeft, lanes + 4, kRight, lanes + 4 + 200};
        // These stay at plus and minus infinity when no finite altitude was seen; the axis then
        // runs from 0 to 1 before padding.
        double low = d_.lowAlt, high = d_.highAlt;
        if (!(high >= low))
            low = 0, high = 1;
        // Six percent on either side, but at least 1, so that a flight at one constant altitude
        // still has an axis of some height. Altitudes from 100 to 600 give 70 to 630.
        const double pad = std::max((high - low) * 0.06, 1.0);
        const Axis y = {low - pad, high + pad, box.y1, box.y0};
        timePanel(box);
        Room outside({0, box.y0 - 8, kLeft - 2, box.y1 + 8});
        for (double v : ticks(low - pad, high + pad, 5)) {
            w_.line(kLeft, y(v), kRight, y(v), "class=\"grid\"");
            const Box b = textBox(kLeft - 5, y(v) + 3.5, tickLabel(v), kSmall, Anchor::end);
            if (outside.isFree(b, false)) {
                outside.take(b);
                text(kLeft - 5, y(v) + 3.5, tickLabel(v), "small", Anchor::end);
            }
        }
        const Axis x = timeAxis();
        // Clamped because this panel has no clip path: a line that leaves the altitude range runs
        // along the edge instead of over the text around it.
        auto map = [&](const LinePoint& p) { return Point{x(p.x), std::clamp(y(p.y), box.y0, box.y1)}; };
        if (d_.scenario.terrain != nullptr)
            lines(d_.groundUnderAircraft.points(), map, "gnda", nullptr);
        // The ground lines come before the aircraft's and the camera's, so that these stay visible
        // where they meet.
        lines(d_.ground.points(), map, "gnd", nullptr);
        lines(d_.aircraftAlt.points(), map, "air", nullptr);
        lines(d_.cameraAlt.points(), map, "cam", nullptr);
        Room below({0, box.y1, kWidth, box.y1 + 32});
        timeTicks(box.y1, &below);
        return box.y1 + 30;
    }

    // One panel of the aim check: an error over time, within ±range, the
    // tolerance band about zero with its label on the band.
    void errorPanel(const Box& box, TimeLine* line, const ErrorRange& r, const char* cls, const char* name)
    {
        const double tolerance = d_.aimTolerance;
        // The tolerance band takes at most two thirds of the half height, and the largest error
        // keeps some space above it. With a tolerance of 0.01, a largest error of 0.002 gives a
        // range of 0.015, and one of 0.1 gives 0.115.
        double range = std::max(tolerance * 1.5, r.largest * 1.15);
        if (!std::isfinite(range) || range > 3.5)
            range = 3.5;
        const Axis y = {-range, range, box.y1, box.y0};
        timePanel(box);
        // The axis is turned over, so the positive tolerance is the band's upper edge. Against a
        // large range the band would shrink to nothing; it keeps 0.6 of a pixel.
        const double band0 = y(tolerance), band1 = y(-tolerance);
        w_.rect(kLeft, band0, kRight - kLeft, std::max(band1 - band0, 0.6), "class=\"tol\"");
        w_.line(kLeft, y(0), kRight, y(0), "class=\"zero\"");

        // The tolerance beside its band, at the band's upper edge; the zero
        // tick reads 0 where there is room for it.
        Room outside({0, box.y0 - 8, kLeft - 1, box.y1 + 8});
        // The tolerance and the zero claim their room before the range's values below, which fill
        // in what is left. Inside this loop `cls` is the label's class and hides the parameter,
        // which is the curve's class and is used again further down.
        for (const auto& [label, at, cls] : {std::tuple<std::string, double, const char*>{"\u00b1" + fmt("%g", tolerance), band0, "tollabel"},
                                            {"0", y(0), "small"}}) {
            const Box b = textBox(kLeft - 5, at + 3.5, label, kSmall, Anchor::end);
            if (!outside.isFree(b, false))
                continue;
            outside.take(b);
            text(kLeft - 5, at + 3.5, label, cls, Anchor::end);
            w_.line(kLeft - 3, at, kLeft, at, "class=\"zero\"");
        }
        // Here the small tick is drawn even if its label has no room, unlike the two above, which
        // drop both.
        for (double v : {-range, -range / 2, range / 2, range}) {
            const std::string label = fmt("%.2g", v);
            const Box b = textBox(kLeft - 5, y(v) + 3.5, label, kSmall, Anchor::end);
            if (outside.isFree(b, false)) {
                outside.take(b);
                text(kLeft - 5, y(v) + 3.5, label, "small", Anchor::end);
            }
            w_.line(kLeft - 3, y(v), kLeft, y(v), "class=\"zero\"");
        }
        const Axis x = timeAxis();
        // The id is made from the curve's class, so each panel must be given a class of its own.
        w_.raw("<clipPath id=\"clip" + std::string(cls) + "\"><rect x=\"" + fmt("%.1f", box.x0) + "\" y=\"" +
               fmt("%.1f", box.y0) + "\" width=\"" + fmt("%.1f", box.x1 - box.x0) + "\" height=\"" +
               fmt("%.1f", box.y1 - box.y0) + "\"/></clipPath>\n<g clip-path=\"url(#clip" + cls + ")\">\n");
        // An error beyond the range is drawn on the panel's edge, where it can still be seen.
        auto map = [&](const LinePoint& p) { return Point{x(p.x), y(std::clamp(p.y, -range, range))}; };
        lines(line->points(), map, cls, nullptr);
        // The three kinds of stretches have separate strips, so that they can coincide in time and
        // all be seen: lifted along the bottom, hidden just above it, failing along the top. Each
        // stretch is at least a pixel wide, so a single frame shows.
        for (const Stretches::Stretch& s : d_.lifted.all()) {
            const double a = x(s.from), b = x(s.to);
            w_.rect(a, box.y1 - 6, std::max(b - a, 1.0), 6, "class=\"lift\"");
        }
        for (const Stretches::Stretch& s : d_.failing.all()) {
            const double a = x(s.from), b = x(s.to);
            w_.rect(a, box.y0, std::max(b - a, 1.0), 6, "class=\"fail\"");
        }
        for (const Stretches::Stretch& s : d_.hidden.all()) {
            const double a = x(s.from), b = x(s.to);
            w_.rect(a, box.y1 - 12, std::max(b - a, 1.0), 6, "class=\"hid\"");
        }
        w_.raw("</g>\n");
        std::string note = std::string(name) + ": " +
                           (verdict_.aim.checked == 0 ? std::string("no near frame checked") : fmt("%.3g rad at most", r.largest));
        if (r.offScale)
            note += ", and NaN or infinite ones, drawn at the edge";
        text(kLeft, box.y0 - 5, note, "small", Anchor::start);
    }

    double aimView(double top)
    {
        text(kLeft, top + 12, "Aim check: the plug-in's angles minus the direction to the aircraft (rad)", "head",
             Anchor::start);
        const double lanes = markLanes(top + 20, 4);
        // 18 pixels below the lanes leave space for the note, which errorPanel writes 5 above its
        // box. Only the lower panel gets time labels, as both share the axis.
        const Box pitch = {kLeft, lanes + 18, kRight, lanes + 18 + 110};
        errorPanel(pitch, &d_.pitchError, d_.pitchRange, "perr", "pitch error");
        const Box heading = {kLeft, pitch.y1 + 22, kRight, pitch.y1 + 22 + 110};
        errorPanel(heading, &d_.headingError, d_.headingRange, "herr", "heading error");
        Room below({0, heading.y1, kWidth, heading.y1 + 32});
        timeTicks(heading.y1, &below);
        const AimSummary& s = verdict_.aim;
        char line[256];
        // Made into text first, so that one pattern serves both a number and the words for a value
        // that is not finite. The whole line is replaced below when no frame was checked.
        const std::string largest = std::isfinite(s.largest) ? fmt("%.3g rad", s.largest) : "NaN or infinite";
        std::snprintf(line, sizeof line,
                      "largest: %s (%s, t = %g s); %zu near frames checked, left out %zu lifted, %zu above/below",
                      largest.c_str(), s.largestIsPitch ? "pitch" : "heading", s.largestAt, s.checked, s.lifted,
                      s.noDirection);
        text(kLeft, heading.y1 + 48, cutToWidth(s.checked ? line : "no near frame to check", kNormal, kWidth - kLeft - 10),
             "", Anchor::start);
        return heading.y1 + 48;
    }

    double keyList(double top)
    {
        text(kLeft, top, "Keys and what the plug-in showed; it answers 1 to a key it handled, 0 otherwise", "head", Anchor::start);
        double y = top + 22;
        if (log_.keys.empty()) {
            text(kLeft, y, "no key events in this scenario", "small", Anchor::start);
            return y;
        }
        // Texts are kept once and referred to by index. The store is reached only after the empty
        // case has returned, and must exist whenever there are keys.
        const std::vector<std::string>& store = *log_.textStore;
        for (size_t k = 0; k < log_.keys.size() && k < kMostListedKeys; ++k, y += 18) {
            const KeyRecord& key = log_.keys[k];
            marker(kLeft + 8, y - 4, std::to_string(k + 1));
            // The time recorded with the key's place is preferred. The log may hold more keys than
            // the picture has places for, hence the test of the index; such a key falls back on
            // the time in its own record.
            const double t = k < d_.keys.size() && d_.keys[k].known ? d_.keys[k].t : key.key.t;
            text(kLeft + 24, y, fmt("t = %.2f s", t), "", Anchor::start);
            text(kLeft + 130, y, cutToWidth(key.key.name, kNormal, 95), "", Anchor::start);
            // Pieces the answer together in order: any other texts first, each followed by "then",
            // and the status text last. A negative statusText means there was none; the line then
            // gives the result, and names the active camera if its tag is not kCameraSignature.
            std::string answer;
            for (uint32_t other : key.otherTexts)
                answer += "\u2192 \u201c" + cutToWidth(store[other], kNormal, 220) + "\u201d, then ";
            if (key.statusText >= 0)
                answer += "\u2192 \u201c" + store[size_t(key.statusText)] + "\u201d" +
                          (key.result == 1 ? "" : "  (not handled: answered 0)");
            else if (key.activeTag != kCameraSignature)
                answer += "\u2192 nothing shown, answered " + std::to_string(key.result) + ": camera \u201c" +
                          tagText(key.activeTag) + "\u201d was active";
            else
                answer += "\u2192 nothing shown, answered " + std::to_string(key.result);
            // Columns start at 24, 130 and 230 from the margin, which leaves 1000 - 10 - 310 = 680
            // pixels for the answer.
            text(kLeft + 230, y, cutToWidth(answer, kNormal, kWidth - 10 - (kLeft + 230)), "", Anchor::start);
        }
        if (log_.keys.size() > kMostListedKeys) {
            text(kLeft, y, "\u2026 and " + std::to_string(log_.keys.size() - kMostListedKeys) +
                               " more key events: see the trace",
                 "small", Anchor::start);
            y += 18;
        }
        // y has already moved on to the row after the last; going back 18 returns the last line's
        // baseline, which is what draw adds its gap to. The two lists below do the same.
        return y - 18;
    }

    double switchList(double top)
    {
        text(kLeft, top, "Changes of nearest site", "head", Anchor::start);
        double y = top + 22;
        // switchCount counts every change while `switches` holds only those kept, so the count
        // decides whether there were any. With 35 counted and 30 kept, the closing line speaks of
        // 5 more.
        if (d_.switchCount == 0) {
            text(kLeft, y, "none: the same site was nearest all the flight", "small", Anchor::start);
            return y;
        }
        for (size_t i = 0; i < d_.switches.size(); ++i, y += 18) {
            const SwitchMark& s = d_.switches[i];
            text(kLeft, y, "S" + std::to_string(i + 1), "switchtext", Anchor::start);
            text(kLeft + 24, y, fmt("t = %.2f s", s.t), "", Anchor::start);
            // Each name is cut by itself first, so that a long old name cannot push the new one
            // off the line.
            const std::string change = cutToWidth(d_.scenario.sites[s.from].name, kNormal, 300) + " \u2192 " +
                                       cutToWidth(d_.scenario.sites[s.to].name, kNormal, 300);
            text(kLeft + 130, y, cutToWidth(change, kNormal, kWidth - 10 - (kLeft + 130)), "", Anchor::start);
        }
        if (d_.switchCount > d_.switches.size()) {
            text(kLeft, y, "\u2026 and " + std::to_string(d_.switchCount - d_.switches.size()) +
                               " more changes: see the trace's site column",
                 "small", Anchor::start);
            y += 18;
        }
        return y - 18;
    }

    // The whole names, which the views may cut.
    double siteList(double top)
    {
        text(kLeft, top, "Sites", "head", Anchor::start);
        double y = top + 22;
        for (const Site& s : d_.scenario.sites) {
            char where[160];
            std::snprintf(where, sizeof where, "h0 %g, h1 %g, alt %g", s.position.h0, s.position.h1, s.position.alt);
            // Cut to 200 pixels because the name's column starts at 210.
            text(kLeft, y, cutToWidth(where, kNormal, 200), "", Anchor::start);
            // Further parts of a long name go on lines of their own under the first, 16 apart, and
            // 2 more separate the sites: a name in two parts takes 34 pixels.
            for (const std::string& part : wrapToWidth(s.name, kNormal, kWidth - 10 - (kLeft + 210))) {
                text(kLeft + 210, y, part, "", Anchor::start);
                y += 16;
            }
            y += 2;
        }
        return y - 18;
    }

    // Not const, unlike the other two: drawing finishes off the lines over time held in it.
    PictureData& d_;
    const FlightLog& log_;
    const Verdict& verdict_;
    // Collects the elements in the order they are drawn; finish turns them into the document once
    // the height is known.
    SvgWriter w_;
};

}  // namespace

// The Drawing lives only for this call, so the references it keeps need not last beyond it.
std::string drawPicture(PictureData& data, const FlightLog& log, const Verdict& verdict)
{
    return Drawing(data, log, verdict).draw();
}
