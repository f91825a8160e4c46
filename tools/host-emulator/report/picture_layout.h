// Room on the picture: how much a text takes, and where a label can go
// without covering another label, a marker or a drawn track.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Box {
    double x0, y0, x1, y1;
};

bool overlaps(const Box& a, const Box& b);
bool inside(const Box& inner, const Box& outer);

enum class Anchor { start, middle, end };

// Characters (UTF-8 code points) in a text.
size_t glyphCount(const std::string& text);

// The room a text takes, at a width per character generous enough for any
// sans-serif font: digits and capitals are wider than the average.
double textWidth(const std::string& text, double fontSize, bool bold = false);
// From the baseline at `y`: ascenders above, descenders below.
Box textBox(double x, double y, const std::string& text, double fontSize, Anchor anchor, bool bold = false);

// The text as it stands if it fits in `width`, else cut, with an ellipsis.
std::string cutToWidth(const std::string& text, double fontSize, double width, bool bold = false);

// Lines of at most `width`, broken at blanks where it can.
std::vector<std::string> wrapToWidth(const std::string& text, double fontSize, double width);

// What is taken in one region of the picture: boxes of labels and markers,
// and a grid of the cells that drawn tracks pass through.
class Room {
public:
    explicit Room(const Box& region);
    const Box& region() const { return region_; }
    void take(const Box& b);
    void takeLine(double x0, double y0, double x1, double y1);
    // Inside the region, clear of every box taken and, with `lines`, of
    // every track.
    bool isFree(const Box& b, bool lines = true) const;

private:
    bool cell(long cx, long cy) const;
    // The buckets of the region that a box reaches into, or false for none.
    bool buckets(const Box& b, long* c0, long* c1, long* r0, long* r1) const;
    Box region_;
    // Each box taken, listed in every bucket it reaches into (one not finite
    // in all of them), so that a crowd of labels is checked against its
    // neighbours, not against every label before it.
    std::vector<Box> taken_;
    long bucketColumns_, bucketRows_;
    std::vector<std::vector<uint32_t>> buckets_;
    std::vector<uint32_t> everywhere_;
    long columns_, rows_;
    std::vector<uint8_t> cells_;
};
