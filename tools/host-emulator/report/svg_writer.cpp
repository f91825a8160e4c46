#include "report/svg_writer.h"

#include "report/number_text.h"
#include "scenario/text_fields.h"

namespace {

// The length of the text character at `i`, or 0 for a byte that starts none
// that XML takes (a site's name may be Latin-1, or any bytes at all). XML
// admits no control character but tab, newline and return, and not the
// noncharacters U+FFFE and U+FFFF either.
size_t xmlCharacterLength(const std::string& text, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80)
        return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
    if (text.compare(i, 3, "\xEF\xBF\xBE") == 0 || text.compare(i, 3, "\xEF\xBF\xBF") == 0)
        return 0;
    return utf8Length(text, i);
}

}  // namespace

std::string escapeXml(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: {
            // Anything else would leave the file unreadable: it shows as a
            // replacement character.
            const size_t length = xmlCharacterLength(text, i);
            if (length == 0) {
                out += "\uFFFD";
                ++i;
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        }
        ++i;
    }
    return out;
}

void SvgWriter::number(double value)
{
    // A wild value from the plug-in must not make the file unreadable.
    if (!(value > -1e7))
        value = -1e7;
    if (!(value < 1e7))
        value = 1e7;
    // Whole numbers without a decimal part: most coordinates in a long file are.
    const double rounded = double((long long)(value * 10.0 + (value < 0 ? -0.5 : 0.5))) / 10.0;
    if (rounded == double((long long)rounded))
        appendInteger(&out_, (long long)rounded);
    else
        appendFixed(&out_, rounded, 1);
}

void SvgWriter::attribute(const char* name, double value)
{
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    number(value);
    out_ += '"';
}

void SvgWriter::line(double x1, double y1, double x2, double y2, const std::string& attributes)
{
    out_ += "<line";
    attribute("x1", x1);
    attribute("y1", y1);
    attribute("x2", x2);
    attribute("y2", y2);
    out_ += " " + attributes + "/>\n";
}

void SvgWriter::rect(double x, double y, double w, double h, const std::string& attributes)
{
    out_ += "<rect";
    attribute("x", x);
    attribute("y", y);
    attribute("width", w);
    attribute("height", h);
    out_ += " " + attributes + "/>\n";
}

void SvgWriter::circle(double cx, double cy, double r, const std::string& attributes)
{
    out_ += "<circle";
    attribute("cx", cx);
    attribute("cy", cy);
    attribute("r", r);
    out_ += " " + attributes + "/>\n";
}

void SvgWriter::text(double x, double y, const std::string& text, const std::string& attributes)
{
    out_ += "<text";
    attribute("x", x);
    attribute("y", y);
    out_ += " " + attributes + ">" + escapeXml(text) + "</text>\n";
}

void SvgWriter::polyline(const std::vector<Point>& points, const std::string& attributes)
{
    if (points.size() < 2)
        return;
    out_ += "<polyline points=\"";
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0)
            out_ += ' ';
        number(points[i].x);
        out_ += ',';
        number(points[i].y);
    }
    out_ += "\" " + attributes + "/>\n";
}

std::string SvgWriter::finish(double width, double height, const std::string& style)
{
    std::string body = std::move(out_);
    out_.clear();
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"";
    attribute("width", width);
    attribute("height", height);
    out_ += " viewBox=\"0 0 ";
    number(width);
    out_ += ' ';
    number(height);
    out_ += "\">\n<style>" + style + "</style>\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    out_ += body;
    out_ += "</svg>\n";
    return std::move(out_);
}
