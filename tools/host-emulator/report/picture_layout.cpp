/*
 * Estimates how much room a text takes, shortens or wraps it to a width, and tracks which parts of
 * a picture region are occupied. Widths are a character count times a fixed share of the font
 * size, so no font is read. A Room is filled through take and takeLine, and isFree answers from
 * what was marked until then, so marks must come before the questions they should affect. Boxes
 * are found through coarse buckets and tracks through a finer grid, both measured from the
 * region's top left corner.
 */
#include "report/picture_layout.h"

#include <algorithm>
#include <cmath>

namespace {
const double kCell = 3.0;  // pixels a side, for the grid of tracks
const double kBucket = 32.0;  // pixels a side, for the boxes taken
const double kCharWidth = 0.66;      // of the font size
const double kBoldCharWidth = 0.72;
const double kAscent = 0.82, kDescent = 0.24;

bool startsCharacter(char c)
{
    // UTF-8 continuation bytes have the form 10xxxxxx; any other byte begins a character.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}
}  // namespace

bool overlaps(const Box& a, const Box& b)
{
    // Strict comparisons: boxes that only share an edge don't overlap.
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool inside(const Box& inner, const Box& outer)
{
    return inner.x0 >= outer.x0 && inner.x1 <= outer.x1 && inner.y0 >= outer.y0 && inner.y1 <= outer.y1;
}

size_t glyphCount(const std::string& text)
{
    return size_t(std::count_if(text.begin(), text.end(), startsCharacter));
}

double textWidth(const std::string& text, double fontSize, bool bold)
{
    return double(glyphCount(text)) * fontSize * (bold ? kBoldCharWidth : kCharWidth);
}

Box textBox(double x, double y, const std::string& text, double fontSize, Anchor anchor, bool bold)
{
    const double w = textWidth(text, fontSize, bold);
    const double left = anchor == Anchor::start ? x : anchor == Anchor::end ? x - w : x - w / 2;
    // With y growing downwards, a 10-pixel font on baseline 100 spans 91.8 to 102.4.
    return {left, y - kAscent * fontSize, left + w, y + kDescent * fontSize};
}

std::string cutToWidth(const std::string& text, double fontSize, double width, bool bold)
{
    if (textWidth(text, fontSize, bold) <= width)
        return text;
    const double each = fontSize * (bold ? kBoldCharWidth : kCharWidth);
    // At font size 10 and width 70, 70 / 6.6 gives 10, so 9 characters and the ellipsis.
    const long room = long(width / each) - 1;  // one for the ellipsis
    if (room <= 0)
        return "\u2026";
    std::string out;
    long count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Stops at the first byte of the character past the room, so the last one kept has all its
        // bytes.
        if (startsCharacter(text[i]) && count++ == room)
            break;
        out += text[i];
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out + "\u2026";
}

std::vector<std::string> wrapToWidth(const std::string& text, double fontSize, double width)
{
    std::vector<std::string> lines;
    // The floor of 8 also keeps the loop going forward: cut is then at least 8, and a blank is
    // accepted only from cut / 2 on, so each pass removes text.
    const size_t most = std::max<size_t>(size_t(width / (fontSize * kCharWidth)), 8);
    std::string rest = text;
    while (glyphCount(rest) > most) {
        // The byte offset of the first character past the room.
        size_t cut = 0, count = 0;
        for (; cut < rest.size(); ++cut)
            if (startsCharacter(rest[cut]) && count++ == most)
                break;
        // The search includes cut itself, so a blank just after a full line still counts. With
        // room for 10, "hello brave world" has cut 10 and blank 5, and gives "hello", "brave",
        // "world".
        size_t blank = rest.rfind(' ', cut);
        if (blank == std::string::npos || blank < cut / 2)
            blank = cut;
        lines.push_back(rest.substr(0, blank));
        rest = rest.substr(blank < rest.size() && rest[blank] == ' ' ? blank + 1 : blank);
    }
    lines.push_back(rest);
    return lines;
}

Room::Room(const Box& region) : region_(region)
{
    // Rounded up so that a partial cell at the far edge exists, and at least 1 for an empty
    // region.
    columns_ = std::max(1L, long(std::ceil((region.x1 - region.x0) / kCell)));
    rows_ = std::max(1L, long(std::ceil((region.y1 - region.y0) / kCell)));
    cells_.assign(size_t(columns_ * rows_), 0);
    bucketColumns_ = std::max(1L, long(std::ceil((region.x1 - region.x0) / kBucket)));
    bucketRows_ = std::max(1L, long(std::ceil((region.y1 - region.y0) / kBucket)));
    buckets_.resize(size_t(bucketColumns_ * bucketRows_));
}

bool Room::buckets(const Box& b, long* c0, long* c1, long* r0, long* r1) const
{
    const auto at = [](double offset, long count) {
        // Clamped before the cast, as a huge offset wouldn't fit a long. The values -1 and count
        // mean beyond an edge and leave the range empty: with 4 columns, a box starting at offset
        // 130 gets c0 = 4 and c1 = 3.
        return long(std::clamp(std::floor(offset / kBucket), -1.0, double(count)));
    };
    *c0 = std::max(0L, at(b.x0 - region_.x0, bucketColumns_));
    *c1 = std::min(bucketColumns_ - 1, at(b.x1 - region_.x0, bucketColumns_));
    *r0 = std::max(0L, at(b.y0 - region_.y0, bucketRows_));
    *r1 = std::min(bucketRows_ - 1, at(b.y1 - region_.y0, bucketRows_));
    return *c0 <= *c1 && *r0 <= *r1;
}

void Room::take(const Box& b)
{
    const uint32_t index = uint32_t(taken_.size());
    taken_.push_back(b);
    // NaN or infinity gives no usable bucket range, so isFree compares such a box every time.
    if (!std::isfinite(b.x0) || !std::isfinite(b.y0) || !std::isfinite(b.x1) || !std::isfinite(b.y1)) {
        everywhere_.push_back(index);
        return;
    }
    long c0, c1, r0, r1;
    if (!buckets(b, &c0, &c1, &r0, &r1))
        return;  // wholly outside the region: no box inside it can meet it
    for (long r = r0; r <= r1; ++r)
        for (long c = c0; c <= c1; ++c)
            buckets_[size_t(r * bucketColumns_ + c)].push_back(index);
}

bool Room::cell(long cx, long cy) const
{
    if (cx < 0 || cy < 0 || cx >= columns_ || cy >= rows_)
        return false;
    return cells_[size_t(cy * columns_ + cx)] != 0;
}

void Room::takeLine(double x0, double y0, double x1, double y1)
{
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return;
    // Clip to the region, so that a wild segment costs no more than a tame one.
    double a = 0.0, b = 1.0;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - region_.x0, region_.x1 - x0, y0 - region_.y0, region_.y1 - y0};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: there is no crossing to divide for, and the segment is either
        // wholly beyond it or not limited by it.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0.0)
            a = std::max(a, r);
        else
            b = std::min(b, r);
    }
    if (a > b)
        return;
    const double sx = x0 + a * dx, sy = y0 + a * dy, ex = x0 + b * dx, ey = y0 + b * dy;
    const double length = std::hypot(ex - sx, ey - sy);
    // Steps of at most a pixel, until the cap, can't jump over a 3-pixel cell. The added 1 keeps
    // the division below valid for a single point.
    const long steps = std::min(100000L, long(length) + 1);
    // A drawn line is about 2 pixels wide: mark what lies within 1 of it.
    for (long i = 0; i <= steps; ++i) {
        const double f = double(i) / double(steps);
        const double px = sx + f * (ex - sx) - region_.x0, py = sy + f * (ey - sy) - region_.y0;
        // The 2-pixel square around the point is smaller than a cell, so its corners reach every
        // cell it touches: at px = 3 they fall in columns 0 and 1.
        for (int corner = 0; corner < 4; ++corner) {
            const long cx = long(std::floor((px + (corner & 1 ? 1.0 : -1.0)) / kCell));
            const long cy = long(std::floor((py + (corner & 2 ? 1.0 : -1.0)) / kCell));
            if (cx >= 0 && cy >= 0 && cx < columns_ && cy < rows_)
                cells_[size_t(cy * columns_ + cx)] = 1;
        }
    }
}

bool Room::isFree(const Box& b, bool lines) const
{
    // A box with a NaN side fails here too, so the index arithmetic below sees only finite values
    // within the region.
    if (!inside(b, region_))
        return false;
    // Two boxes that overlap share a point inside the region, and so a bucket.
    for (const uint32_t t : everywhere_)
        if (overlaps(b, taken_[t]))
            return false;
    long c0, c1, r0, r1;
    if (buckets(b, &c0, &c1, &r0, &r1))
        for (long r = r0; r <= r1; ++r)
            for (long c = c0; c <= c1; ++c)
                for (const uint32_t t : buckets_[size_t(r * bucketColumns_ + c)])
                    if (overlaps(b, taken_[t]))
                        return false;
    if (!lines)
        return true;
    // A box ending on the region's far edge can give an index one past the grid, which cell()
    // reports as unmarked.
    const long cx0 = long(std::floor((b.x0 - region_.x0) / kCell)), cx1 = long(std::floor((b.x1 - region_.x0) / kCell));
    const long cy0 = long(std::floor((b.y0 - region_.y0) / kCell)), cy1 = long(std::floor((b.y1 - region_.y0) / kCell));
    for (long cy = cy0; cy <= cy1; ++cy)
        for (long cx = cx0; cx <= cx1; ++cx)
            if (cell(cx, cy))
                return false;
    return true;
}
