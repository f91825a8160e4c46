// A small writer of SVG text: shapes with a CSS class or plain attributes,
// coordinates to one decimal, texts escaped for XML.
#pragma once

#include "report/thinning.h"

#include <string>
#include <vector>

std::string escapeXml(const std::string& text);

class SvgWriter {
public:
    SvgWriter() = default;

    // `attributes` is written into the element as it stands, e.g. class="air".
    void line(double x1, double y1, double x2, double y2, const std::string& attributes);
    void rect(double x, double y, double w, double h, const std::string& attributes);
    void circle(double cx, double cy, double r, const std::string& attributes);
    void text(double x, double y, const std::string& text, const std::string& attributes);
    void polyline(const std::vector<Point>& points, const std::string& attributes);
    void raw(const std::string& markup) { out_ += markup; }

    // The whole document: its size is known only once everything is drawn.
    std::string finish(double width, double height, const std::string& style);

private:
    void number(double value);
    void attribute(const char* name, double value);  // ` name="value"`
    std::string out_;
};
