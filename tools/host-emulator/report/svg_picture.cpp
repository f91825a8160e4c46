#include "report/svg_picture.h"

#include "flight/aim_check.h"
#include "camera/camera_state.h"
#include "report/svg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const double kWidth = 1000;
const double kLeft = 80;    // room for the altitude and error labels
const double kRight = 960;
const double kFarHalfSide = 2100;  // the plug-in places the camera far beyond this, per axis
const size_t kMostTrackPoints = 20000;
const size_t kMostListedKeys = 40;

const char* const kStyle =
    "text{font-family:sans-serif;font-size:12px;fill:#222}"
    ".title{font-size:18px;font-weight:bold}.sub{font-size:12px;fill:#555}"
    ".head{font-size:14px;font-weight:bold}.small{font-size:10px;fill:#555}"
    ".box{fill:#fcfcfa;stroke:#999}.grid{stroke:#e4e4e4}"
    ".air{fill:none;stroke:#1f5fbf;stroke-width:1.6}"
    ".cam{fill:none;stroke:#d62728;stroke-width:1.6}"
    ".gnd{fill:none;stroke:#8c6d31;stroke-width:1.4}"
    ".sight{stroke:#777;stroke-width:0.6;stroke-opacity:0.7}"
    ".far{fill:#bbb;fill-opacity:0.35}.farsq{fill:none;stroke:#999;stroke-dasharray:6 4}"
    ".site{fill:#2a2a2a}.key{stroke:#6a3d9a;stroke-dasharray:3 3}"
    ".keymark{fill:#6a3d9a}.keytext{fill:#fff;font-size:10px;font-weight:bold}"
    ".perr{fill:none;stroke:#9467bd;stroke-width:1.3}.herr{fill:none;stroke:#2ca02c;stroke-width:1.3}"
    ".tol{fill:#2ca02c;fill-opacity:0.08}.lift{fill:#ff7f0e}.zero{stroke:#bbb}";

std::string fmt(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Round steps for the grid: 1, 2 or 5 times a power of ten.
std::vector<double> ticks(double low, double high, int wanted)
{
    std::vector<double> out;
    if (!(high > low))
        return out;
    const double raw = (high - low) / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) {
            step = m * power;
            break;
        }
    for (double v = std::ceil(low / step) * step; v <= high + step * 1e-9; v += step)
        out.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    return out;
}

std::string tagText(FourCharTag tag)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += char((tag >> shift) & 0xFF);
    return text;
}

std::string tickLabel(double v)
{
    if (v != 0.0 && (std::fabs(v) < 0.01 || std::fabs(v) >= 1e6))
        return fmt("%.0e", v);
    return fmt("%g", v);
}

// Maps a range of values onto a range of pixels.
struct Axis {
    double value0, value1, pixel0, pixel1;
    double operator()(double v) const { return pixel0 + (v - value0) / (value1 - value0) * (pixel1 - pixel0); }
};

struct Bounds {
    double low0 = INFINITY, high0 = -INFINITY, low1 = INFINITY, high1 = -INFINITY;
    void add(double h0, double h1)
    {
        if (!std::isfinite(h0) || !std::isfinite(h1))
            return;
        low0 = std::min(low0, h0);
        high0 = std::max(high0, h0);
        low1 = std::min(low1, h1);
        high1 = std::max(high1, h1);
    }
};

struct Run {
    size_t first, last;  // frames, inclusive
};

// Stretches of consecutive frames for which `inside` holds.
template <typename Test>
std::vector<Run> runs(const std::vector<FrameRecord>& frames, Test inside)
{
    std::vector<Run> out;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!inside(frames[i]))
            continue;
        if (!out.empty() && out.back().last + 1 == i)
            out.back().last = i;
        else
            out.push_back({i, i});
    }
    return out;
}

// A time-panel line of one value, broken where `has` fails and thinned.
template <typename Has, typename Value>
void timeLine(SvgWriter* svg, const std::vector<FrameRecord>& frames, const Axis& x, const Axis& y, Has has,
              Value value, const std::string& attributes)
{
    for (const Run& run : runs(frames, has)) {
        std::vector<Point> points;
        points.reserve(run.last - run.first + 1);
        for (size_t i = run.first; i <= run.last; ++i)
            points.push_back({x(frames[i].t), y(value(frames[i]))});
        if (points.size() == 1)
            points.push_back({points[0].x + 1, points[0].y});
        svg->polyline(thinByColumn(points), attributes);
    }
}

// Seconds between marks: a round number giving no more than `most` marks.
double markInterval(double duration, int most)
{
    for (double s : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0})
        if (duration / s <= most)
            return s;
    return duration / most;
}

class Picture {
public:
    Picture(const Scenario& scenario, const FlightLog& log, const std::vector<FrameRecord>& frames)
        : scenario_(scenario), log_(log), frames_(frames)
    {
        t0_ = frames_.front().t;
        t1_ = frames_.back().t + 1.0 / scenario.frameRate;
    }

    std::string draw()
    {
        // Laid out top to bottom; each part answers where it ended.
        double y = header(40);
        y = topViews(y + 20);
        y = sideView(y + 40);
        y = aimView(y + 40);
        y = keyList(y + 36);
        return writer_.finish(kWidth, y + 20, kStyle);
    }

private:
    double header(double y)
    {
        writer_.text(kLeft, y, scenario_.title, "class=\"title\"");
        size_t near = 0, far = 0;
        for (const FrameRecord& f : frames_) {
            near += f.placement == Placement::near;
            far += f.placement == Placement::far;
        }
        char line[512];
        std::snprintf(line, sizeof line, "%s flown by the host emulator from %s: %zu frames at %g a second, %zu near, %zu far",
                      log_.viewName.c_str(), scenario_.file.c_str(), frames_.size(), scenario_.frameRate, near, far);
        writer_.text(kLeft, y + 20, line, "class=\"sub\"");
        return y + 20;
    }

    Bounds wholeBounds() const
    {
        Bounds b;
        for (const FrameRecord& f : frames_) {
            b.add(f.aircraft.h0, f.aircraft.h1);
            if (f.placement == Placement::near)
                b.add(f.camera.h0, f.camera.h1);
        }
        for (const Site& s : scenario_.sites)
            b.add(s.position.h0, s.position.h1);
        for (const Hill& h : scenario_.hills) {
            b.add(h.h0 - h.radius, h.h1 - h.radius);
            b.add(h.h0 + h.radius, h.h1 + h.radius);
        }
        return b;
    }

    // Where the camera worked: the near frames' aircraft, camera and site.
    Bounds nearBounds() const
    {
        Bounds b;
        for (const FrameRecord& f : frames_)
            if (f.placement == Placement::near) {
                b.add(f.aircraft.h0, f.aircraft.h1);
                b.add(f.camera.h0, f.camera.h1);
                b.add(scenario_.sites[f.site].position.h0, scenario_.sites[f.site].position.h1);
            }
        return b;
    }

    static double span(const Bounds& b) { return std::max(b.high0 - b.low0, b.high1 - b.low1); }

    double topViews(double top)
    {
        const Bounds whole = wholeBounds();
        const Bounds near = nearBounds();
        // A long approach leaves the near work a speck in the whole view: then
        // a close-up follows.
        if (!std::isfinite(span(near)) || span(near) > 0.45 * span(whole))
            return topView(top, whole, "Top view", "topwhole", 640);
        const double y = topView(top, whole, "Top view: the whole flight", "topwhole", 300);
        return topView(y + 40, near, "Top view: close to the site, where the camera was near", "topnear", 560);
    }

    double topView(double top, Bounds b, const std::string& title, const std::string& clip, double mostHeight)
    {
        double span0 = std::max(b.high0 - b.low0, 1.0), span1 = std::max(b.high1 - b.low1, 1.0);
        b.low0 -= span0 * 0.04;
        b.high0 += span0 * 0.04;
        b.low1 -= span1 * 0.04;
        b.high1 += span1 * 0.04;
        span0 = b.high0 - b.low0;
        span1 = b.high1 - b.low1;

        // One scale for both axes, so that angles and circles look true.
        const double boxWidth = kRight - kLeft;
        const double boxHeight = std::clamp(boxWidth * span1 / span0, 220.0, mostHeight);
        const double scale = std::min(boxWidth / span0, boxHeight / span1);
        const double mid0 = (b.low0 + b.high0) / 2, mid1 = (b.low1 + b.high1) / 2;
        const double boxTop = top + 40;
        const double cx = (kLeft + kRight) / 2, cy = boxTop + boxHeight / 2;
        auto px = [&](double h0) { return cx + (h0 - mid0) * scale; };
        auto py = [&](double h1) { return cy - (h1 - mid1) * scale; };

        writer_.text(kLeft, top + 12, title, "class=\"head\"");
        legend(top + 30, {{"air", "aircraft"}, {"cam", "camera (near)"}, {"sight", "sight lines"},
                          {"farsq", "far beyond this square"}});
        writer_.raw("<clipPath id=\"" + clip + "\"><rect x=\"" + fmt("%.1f", kLeft) + "\" y=\"" + fmt("%.1f", boxTop) +
                    "\" width=\"" + fmt("%.1f", boxWidth) + "\" height=\"" + fmt("%.1f", boxHeight) +
                    "\"/></clipPath>\n");
        writer_.rect(kLeft, boxTop, boxWidth, boxHeight, "class=\"box\"");
        writer_.raw("<g clip-path=\"url(#" + clip + ")\">\n");

        const double half0 = boxWidth / 2 / scale, half1 = boxHeight / 2 / scale;
        for (double v : ticks(mid0 - half0, mid0 + half0, 8)) {
            writer_.line(px(v), boxTop, px(v), boxTop + boxHeight, "class=\"grid\"");
            writer_.text(px(v) + 2, boxTop + boxHeight - 4, tickLabel(v), "class=\"small\"");
        }
        for (double v : ticks(mid1 - half1, mid1 + half1, 6)) {
            writer_.line(kLeft, py(v), kRight, py(v), "class=\"grid\"");
            writer_.text(kLeft + 2, py(v) - 2, tickLabel(v), "class=\"small\"");
        }

        writer_.raw("<defs><radialGradient id=\"hill\"><stop offset=\"0\" stop-color=\"#a0773a\" stop-opacity=\"0.55\"/>"
                    "<stop offset=\"1\" stop-color=\"#a0773a\" stop-opacity=\"0\"/></radialGradient></defs>\n");
        for (const Hill& h : scenario_.hills) {
            writer_.circle(px(h.h0), py(h.h1), h.radius * scale, "fill=\"url(#hill)\"");
            writer_.text(px(h.h0) - 14, py(h.h1) + 4, "hill " + fmt("%g", h.height), "class=\"small\"");
        }
        for (const Site& s : scenario_.sites)
            writer_.rect(px(s.position.h0 - kFarHalfSide), py(s.position.h1 + kFarHalfSide), 2 * kFarHalfSide * scale,
                         2 * kFarHalfSide * scale, "class=\"farsq\"");

        // Sight lines from the reported camera to the aircraft, every few seconds.
        size_t nearFrames = 0;
        for (const FrameRecord& f : frames_)
            nearFrames += f.placement == Placement::near;
        const double every = markInterval(double(nearFrames) / scenario_.frameRate, 50);
        double nextMark = t0_;
        for (const FrameRecord& f : frames_) {
            if (f.t + 1e-9 < nextMark || f.placement != Placement::near)
                continue;
            writer_.line(px(f.camera.h0), py(f.camera.h1), px(f.aircraft.h0), py(f.aircraft.h1), "class=\"sight\"");
            nextMark = std::floor((f.t - t0_) / every + 1.0 + 1e-9) * every + t0_;
        }

        std::vector<Point> track;
        track.reserve(frames_.size());
        for (const FrameRecord& f : frames_)
            track.push_back({px(f.aircraft.h0), py(f.aircraft.h1)});
        writer_.polyline(thinTrack(track), "class=\"air\"");
        for (const Run& run : runs(frames_, [](const FrameRecord& f) { return f.placement == Placement::near; })) {
            std::vector<Point> camera;
            for (size_t i = run.first; i <= run.last; ++i)
                camera.push_back({px(frames_[i].camera.h0), py(frames_[i].camera.h1)});
            writer_.polyline(thinTrack(camera), "class=\"cam\"");
        }

        for (const Site& s : scenario_.sites) {
            writer_.rect(px(s.position.h0) - 4, py(s.position.h1) - 4, 8, 8, "class=\"site\"");
            // A site near the right edge gets its name on its left.
            const bool roomOnRight = px(s.position.h0) + 7 + 7.0 * double(s.name.size()) < kRight;
            writer_.text(px(s.position.h0) + (roomOnRight ? 7 : -7), py(s.position.h1) - 6, s.name,
                         roomOnRight ? "" : "text-anchor=\"end\"");
        }
        const FrameRecord& first = frames_.front();
        const FrameRecord& last = frames_.back();
        writer_.circle(px(first.aircraft.h0), py(first.aircraft.h1), 4, "fill=\"#1f5fbf\"");
        writer_.text(px(first.aircraft.h0) + 6, py(first.aircraft.h1) + 14, "start", "class=\"small\"");
        writer_.circle(px(last.aircraft.h0), py(last.aircraft.h1), 4, "fill=\"none\" stroke=\"#1f5fbf\"");
        writer_.text(px(last.aircraft.h0) + 6, py(last.aircraft.h1) + 14, "end", "class=\"small\"");
        for (size_t k = 0; k < log_.keys.size(); ++k) {
            const FrameRecord& f = frames_[log_.keys[k].frame];
            keyMark(px(f.aircraft.h0), py(f.aircraft.h1) - 12.0 * double(stack(k)), k);
        }
        writer_.raw("</g>\n");
        writer_.text(kRight - 60, boxTop + boxHeight + 14, "h0 \u2192, h1 \u2191", "class=\"small\"");
        return boxTop + boxHeight;
    }

    // Keys pressed in quick succession share a place; their marks stack.
    int stack(size_t k) const
    {
        int height = 0;
        const double close = (t1_ - t0_) / 70.0;
        while (k > 0 && log_.keys[k].key.t - log_.keys[k - 1].key.t < close && height < 5) {
            ++height;
            --k;
        }
        return height;
    }

    std::vector<Point> thinTrack(const std::vector<Point>& points)
    {
        double tolerance = 0.5;
        std::vector<Point> thin = thinByDistance(points, tolerance);
        while (thin.size() > kMostTrackPoints) {
            tolerance *= 2;
            thin = thinByDistance(points, tolerance);
        }
        return thin;
    }

    void keyMark(double x, double y, size_t k)
    {
        writer_.circle(x, y, k + 1 < 10 ? 6.5 : 8.0, "class=\"keymark\"");
        const std::string label = std::to_string(k + 1);
        writer_.text(x - 3.0 * double(label.size()), y + 3.5, label, "class=\"keytext\"");
    }

    void legend(double y, std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        double x = kLeft;
        for (const auto& e : entries) {
            writer_.line(x, y - 4, x + 22, y - 4, std::string("class=\"") + e.first + "\"");
            writer_.text(x + 27, y, e.second, "class=\"small\"");
            x += 40 + 6.0 * double(std::string(e.second).size());
        }
    }

    Axis timeAxis() const { return {t0_, t1_, kLeft, kRight}; }

    // The frame of a time panel: box, far stretches, time grid, key lines.
    void timePanel(double boxTop, double boxHeight, bool labelFar)
    {
        const Axis x = timeAxis();
        writer_.rect(kLeft, boxTop, kRight - kLeft, boxHeight, "class=\"box\"");
        for (const Run& run : runs(frames_, [](const FrameRecord& f) { return f.placement == Placement::far; })) {
            const double a = x(frames_[run.first].t);
            const double b = run.last + 1 < frames_.size() ? x(frames_[run.last + 1].t) : kRight;
            writer_.rect(a, boxTop, std::max(b - a, 0.5), boxHeight, "class=\"far\"");
            if (labelFar && b - a > 150)
                writer_.text(a + 6, boxTop + 14, "far: camera 7500 above the site", "class=\"small\"");
            else if (labelFar && b - a > 30)
                writer_.text(a + 4, boxTop + 14, "far", "class=\"small\"");
        }
        for (double v : ticks(t0_, t1_, 10)) {
            writer_.line(x(v), boxTop, x(v), boxTop + boxHeight, "class=\"grid\"");
            writer_.text(x(v) - 8, boxTop + boxHeight + 14, tickLabel(v), "class=\"small\"");
        }
        writer_.text(kRight - 30, boxTop + boxHeight + 28, "t (s)", "class=\"small\"");
        for (size_t k = 0; k < log_.keys.size(); ++k) {
            const double kx = x(frames_[log_.keys[k].frame].t);
            writer_.line(kx, boxTop, kx, boxTop + boxHeight, "class=\"key\"");
            keyMark(kx, boxTop - 8 - 13.0 * double(stack(k)), k);
        }
    }

    double sideView(double top)
    {
        const double boxTop = top + 40 + 13 * 5;  // room for stacked key marks
        const double boxHeight = 220;
        writer_.text(kLeft, top + 12, "Side view over time: altitude", "class=\"head\"");
        legend(top + 30, {{"air", "aircraft"}, {"cam", "camera (near)"}, {"gnd", "ground under the camera"}});

        auto near = [](const FrameRecord& f) { return f.placement == Placement::near; };
        double low = INFINITY, high = -INFINITY;
        for (const FrameRecord& f : frames_) {
            low = std::min(low, f.aircraft.alt);
            high = std::max(high, f.aircraft.alt);
            if (near(f)) {
                low = std::min({low, f.camera.alt, f.groundUnderCamera});
                high = std::max({high, f.camera.alt, f.groundUnderCamera});
            }
        }
        if (!std::isfinite(low) || !std::isfinite(high))
            low = 0, high = 1;
        const double pad = std::max((high - low) * 0.06, 1.0);
        const Axis y = {low - pad, high + pad, boxTop + boxHeight, boxTop};

        timePanel(boxTop, boxHeight, true);
        for (double v : ticks(low - pad, high + pad, 5)) {
            writer_.line(kLeft, y(v), kRight, y(v), "class=\"grid\"");
            writer_.text(kLeft - 6 - 6.5 * double(tickLabel(v).size()), y(v) + 4, tickLabel(v), "class=\"small\"");
        }
        const Axis x = timeAxis();
        timeLine(&writer_, frames_, x, y, near, [](const FrameRecord& f) { return f.groundUnderCamera; },
                 "class=\"gnd\"");
        timeLine(&writer_, frames_, x, y, [](const FrameRecord&) { return true; },
                 [](const FrameRecord& f) { return f.aircraft.alt; }, "class=\"air\"");
        timeLine(&writer_, frames_, x, y, near, [](const FrameRecord& f) { return f.camera.alt; }, "class=\"cam\"");
        return boxTop + boxHeight + 28;
    }

    double aimView(double top)
    {
        const double boxTop = top + 40 + 13 * 5;
        const double boxHeight = 170;
        AimSummary summary;
        for (const FrameRecord& f : frames_)
            addToAimSummary(&summary, f);
        writer_.text(kLeft, top + 12, "Aim check: the plug-in's angles minus the direction to the aircraft (rad)",
                     "class=\"head\"");
        legend(top + 30, {{"perr", "pitch error"}, {"herr", "heading error"}});
        writer_.rect(kLeft + 250, top + 21, 22, 10, "class=\"lift\"");
        writer_.text(kLeft + 277, top + 30, "ground check lifted the camera (not checked)", "class=\"small\"");

        const double tolerance = 1e-3;
        double range = std::max(tolerance * 1.5, summary.largest * 1.15);
        if (!std::isfinite(range) || range > 3.5)
            range = 3.5;
        const Axis y = {-range, range, boxTop + boxHeight, boxTop};
        timePanel(boxTop, boxHeight, false);
        writer_.rect(kLeft, y(tolerance), kRight - kLeft, y(-tolerance) - y(tolerance), "class=\"tol\"");
        writer_.line(kLeft, y(0), kRight, y(0), "class=\"zero\"");
        for (double v : {-range, -range / 2, range / 2, range}) {
            const std::string label = fmt("%.1e", v);
            writer_.text(kLeft - 6 - 6 * double(label.size()), y(v) + 4, label, "class=\"small\"");
        }
        writer_.text(kRight - 150, y(tolerance) - 3, "\u00b11e-3", "class=\"small\"");

        const Axis x = timeAxis();
        writer_.raw("<clipPath id=\"aimclip\"><rect x=\"" + fmt("%.1f", kLeft) + "\" y=\"" + fmt("%.1f", boxTop) +
                    "\" width=\"" + fmt("%.1f", kRight - kLeft) + "\" height=\"" + fmt("%.1f", boxHeight) +
                    "\"/></clipPath>\n<g clip-path=\"url(#aimclip)\">\n");
        auto checked = [](const FrameRecord& f) { return aimError(f).checked; };
        timeLine(&writer_, frames_, x, y, checked, [](const FrameRecord& f) { return aimError(f).pitch; },
                 "class=\"perr\"");
        timeLine(&writer_, frames_, x, y, checked, [](const FrameRecord& f) { return aimError(f).heading; },
                 "class=\"herr\"");
        for (const Run& run : runs(frames_, [](const FrameRecord& f) { return f.lifted; })) {
            const double a = x(frames_[run.first].t);
            const double b = run.last + 1 < frames_.size() ? x(frames_[run.last + 1].t) : kRight;
            writer_.rect(a, boxTop + boxHeight - 8, std::max(b - a, 1.0), 8, "class=\"lift\"");
        }
        writer_.raw("</g>\n");
        char line[256];
        std::snprintf(line, sizeof line,
                      "largest in near frames: %.3g rad (%s, t = %g s); %zu frames checked, %zu lifted left out",
                      summary.largest, summary.largestIsPitch ? "pitch" : "heading", summary.largestAt,
                      summary.checked, summary.lifted);
        writer_.text(kLeft, boxTop + boxHeight + 44, summary.checked ? line : "no near frame to check", "");
        return boxTop + boxHeight + 44;
    }

    double keyList(double top)
    {
        writer_.text(kLeft, top, "Keys and the status line the plug-in showed", "class=\"head\"");
        double y = top + 22;
        if (log_.keys.empty()) {
            writer_.text(kLeft, y, "no key events in this scenario", "class=\"small\"");
            return y;
        }
        for (size_t k = 0; k < log_.keys.size() && k < kMostListedKeys; ++k, y += 18) {
            const KeyRecord& key = log_.keys[k];
            keyMark(kLeft + 8, y - 4, k);
            writer_.text(kLeft + 24, y, fmt("t = %.2f s", frames_[key.frame].t), "");
            writer_.text(kLeft + 120, y, key.key.name, "");
            std::string answer;
            for (uint32_t other : key.otherTexts)
                answer += "\u2192 \u201c" + (*log_.textStore)[other] + "\u201d, then ";
            if (key.statusText >= 0)
                answer += "\u2192 \u201c" + (*log_.textStore)[size_t(key.statusText)] + "\u201d" +
                         (key.result == 1 ? "" : "  (not handled: answered 0)");
            else if (key.activeTag != kCameraSignature)
                answer += "\u2192 nothing shown, answered " + std::to_string(key.result) + ": camera \u201c" +
                         tagText(key.activeTag) + "\u201d was active";
            else
                answer += "\u2192 nothing shown, answered " + std::to_string(key.result);
            writer_.text(kLeft + 230, y, answer, "");
        }
        if (log_.keys.size() > kMostListedKeys) {
            writer_.text(kLeft, y, "\u2026 and " + std::to_string(log_.keys.size() - kMostListedKeys) +
                                       " more key events: see the trace", "class=\"small\"");
            y += 18;
        }
        return y;
    }

    const Scenario& scenario_;
    const FlightLog& log_;
    const std::vector<FrameRecord>& frames_;
    double t0_, t1_;
    SvgWriter writer_;
};

}  // namespace

void PictureOutput::frame(const FrameRecord& frame, const FlightLog&)
{
    frames_.push_back(frame);
    frames_.back().texts = nullptr;  // valid only during the call
    frames_.back().textCount = 0;
}

std::string PictureOutput::text(const FlightLog& log) const
{
    return Picture(scenario_, log, frames_).draw();
}
