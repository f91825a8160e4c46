#include "scenario/text_fields.h"

#include <charconv>
#include <cmath>

std::vector<std::string_view> splitFields(std::string_view line)
{
    const size_t comment = line.find('#');
    if (comment != std::string_view::npos)
        line = line.substr(0, comment);

    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
            ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r')
            ++end;
        if (end > at)
            fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

bool readNumber(std::string_view field, double* value)
{
    if (field.empty())
        return false;
    // from_chars takes no leading '+'; a scenario writer may well put one.
    if (field[0] == '+') {
        field.remove_prefix(1);
        if (field.empty() || field[0] == '-')
            return false;
    }
    const char* end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, *value);
    return error == std::errc() && stop == end && std::isfinite(*value);
}

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}
