// A recorded track: "t,h0,h1,alt" on the first line, then one sample a row.
// Long flights make long files, so this reads the file in pieces, twice: once
// to count its rows, so that the track takes no more memory than its rows
// need, and once to parse each field in place.
#include "scenario/scenario.h"

#include "scenario/input_error.h"
#include "scenario/read_file.h"
#include "scenario/text_fields.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace {

const char* const kHeader = "t,h0,h1,alt";
const char* const kColumns[4] = {"t", "h0", "h1", "alt"};

// The header line: blanks around the names are allowed; the names and their
// order are not free.
void checkHeader(std::string_view text, const std::string& file, int line)
{
    std::string header;
    for (char c : text.substr(0, 64))
        if (c != ' ' && c != '\t')
            header += c;
    if (header != kHeader)
        throw InputError(file, line, std::string("the first line must be the header \"") + kHeader + "\", not " +
                                         echoed(text));
}

// The four values of a row, each within its range.
void readRow(std::string_view text, const std::string& file, int line, double value[4])
{
    size_t column = 0;
    size_t at = 0;
    while (true) {
        const size_t comma = text.find(',', at);
        const std::string_view field =
            trim(text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
        if (column == 4)
            throw InputError(file, line, "more than four columns; a row holds t,h0,h1,alt");
        if (!readNumber(field, &value[column]))
            throw InputError(file, line, "bad number " + echoed(field) + " in column " + kColumns[column]);
        const double largest = column == 0 ? kLargestTime : kLargestCoordinate;
        if (std::fabs(value[column]) > largest)
            throw InputError(file, line,
                             std::string("the ") + kColumns[column] + " " + echoed(field) + " lies outside " +
                                 (column == 0 ? "-1e9 to 1e9 s, the emulator's range of times"
                                              : "-1e15 to 1e15, the emulator's range of positions"));
        ++column;
        if (comma == std::string_view::npos)
            break;
        at = comma + 1;
    }
    if (column != 4)
        throw InputError(file, line, std::to_string(column) + " columns; a row holds t,h0,h1,alt");
}

}  // namespace

std::vector<PathPoint> readTrackFile(const std::string& file, const std::string& namedIn, int namedAtLine)
{
    const size_t lines = countLines(file, namedIn, namedAtLine);
    std::vector<PathPoint> track;
    try {
        track.reserve(lines);
    } catch (const std::bad_alloc&) {
        throw InputError(file, 0, "no memory for a track of " + std::to_string(lines) + " rows");
    }

    LineReader in(file, namedIn, namedAtLine);
    bool headerSeen = false;
    int previousLine = 0;
    std::string_view text;
    while (in.next(&text)) {
        const int line = in.lineNumber();
        text = trim(text);
        if (text.empty())
            continue;
        if (!headerSeen) {
            checkHeader(text, file, line);
            headerSeen = true;
            continue;
        }
        double value[4];
        readRow(text, file, line, value);
        if (!track.empty() && !(value[0] > track.back().t))
            throw InputError(file, line,
                             "time " + numberText(value[0]) + " is out of order: it must come after the row at line " +
                                 std::to_string(previousLine));
        previousLine = line;
        track.push_back({value[0], {value[1], value[2], value[3]}});
    }

    // An empty track is the fault of the line that named it.
    if (!headerSeen)
        throw InputError(namedIn, namedAtLine, "the track file " + echoed(file) + " is empty");
    if (track.empty())
        throw InputError(namedIn, namedAtLine, "the track file " + echoed(file) + " has a header but no rows");
    return track;
}
