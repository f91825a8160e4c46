// A recorded track: "t,h0,h1,alt" on the first line, then one sample a row.
// Long flights make long files, so this reads the bytes once and parses each
// field in place.
#include "scenario/scenario.h"

#include "scenario/input_error.h"
#include "scenario/read_file.h"
#include "scenario/text_fields.h"

namespace {

const char* const kHeader = "t,h0,h1,alt";
const char* const kColumns[4] = {"t", "h0", "h1", "alt"};

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::vector<PathPoint> readTrackFile(const std::string& file, const std::string& namedIn, int namedAtLine)
{
    const std::string bytes = readWholeFile(file, namedIn, namedAtLine);
    std::vector<PathPoint> track;
    track.reserve(bytes.size() / 32);
    bool headerSeen = false;
    int previousLine = 0;

    forEachLine(bytes, [&](std::string_view text, int line) {
        text = trimmed(text);
        if (text.empty())
            return;
        if (!headerSeen) {
            // Blanks around the names are allowed; the names and their order are not free.
            std::string header;
            for (char c : text)
                if (c != ' ' && c != '\t')
                    header += c;
            if (header != kHeader)
                throw InputError(file, line, std::string("the first line must be the header \"") +
                                                 kHeader + "\", not " + quoted(text));
            headerSeen = true;
            return;
        }
        double value[4];
        size_t column = 0;
        size_t at = 0;
        while (true) {
            const size_t comma = text.find(',', at);
            const std::string_view field =
                trimmed(text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
            if (column == 4)
                throw InputError(file, line, "more than four columns; a row holds t,h0,h1,alt");
            if (!readNumber(field, &value[column]))
                throw InputError(file, line,
                                 "bad number " + quoted(field) + " in column " + kColumns[column]);
            ++column;
            if (comma == std::string_view::npos)
                break;
            at = comma + 1;
        }
        if (column != 4)
            throw InputError(file, line,
                             std::to_string(column) + " columns; a row holds t,h0,h1,alt");
        if (!track.empty() && !(value[0] > track.back().t))
            throw InputError(file, line,
                             "time " + std::string(trimmed(text.substr(0, text.find(',')))) +
                                 " is out of order: it must come after the row at line " +
                                 std::to_string(previousLine));
        previousLine = line;
        track.push_back({value[0], {value[1], value[2], value[3]}});
    });

    // An empty track is the fault of the line that named it.
    if (!headerSeen)
        throw InputError(namedIn, namedAtLine, "the track file \"" + file + "\" is empty");
    if (track.empty())
        throw InputError(namedIn, namedAtLine, "the track file \"" + file + "\" has a header but no rows");
    return track;
}
