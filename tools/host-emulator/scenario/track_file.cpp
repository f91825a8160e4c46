// A recorded track: "t,h0,h1,alt" on the first line, then one sample a row.
// Long flights make long files, so a track is read as a stream, in pieces,
// and never held: the scenario reads it through once to check every row and
// learn its first and last, and the flight reads it again as it flies.
#include "scenario/scenario.h"

#include "scenario/input_error.h"
#include "scenario/text_fields.h"

#include <cmath>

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

[[noreturn]] void badValue(std::string_view field, const std::string& file, int line, size_t column)
{
    double number;
    if (!readNumber(field, &number))
        throw InputError(file, line, "bad number " + echoed(field) + " in column " + kColumns[column]);
    throw InputError(file, line,
                     std::string("the ") + kColumns[column] + " " + echoed(field) + " lies outside " +
                         (column == 0 ? "-1e9 to 1e9 s, the emulator's range of times"
                                      : "-1e15 to 1e15, the emulator's range of positions"));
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
        const double largest = column == 0 ? kLargestTime : kLargestCoordinate;
        if (!readNumber(field, &value[column]) || std::fabs(value[column]) > largest)
            badValue(field, file, line, column);
        ++column;
        if (comma == std::string_view::npos)
            break;
        at = comma + 1;
    }
    if (column != 4)
        throw InputError(file, line, std::to_string(column) + " columns; a row holds t,h0,h1,alt");
}

// The usual row, four plain numbers within their ranges parted by commas
// and nothing else, read in one pass over its characters; false for any
// other (blanks around a number too), which readRow reads or refuses with
// its message.
bool readUsualRow(std::string_view text, double value[4])
{
    size_t at = 0;
    for (int column = 0; column < 4; ++column) {
        const size_t used = readPlainNumberAt(text.substr(at), &value[column]);
        const double largest = column == 0 ? kLargestTime : kLargestCoordinate;
        if (used == 0 || std::fabs(value[column]) > largest)
            return false;
        at += used;
        if (column < 3 && (at == text.size() || text[at++] != ','))
            return false;
    }
    return at == text.size();
}

}  // namespace

TrackReader::TrackReader(const std::string& file, const std::string& namedIn, int namedAtLine)
    : file_(file), in_(file, namedIn, namedAtLine)
{
}

bool TrackReader::next(PathPoint* row)
{
    std::string_view text;
    while (in_.next(&text)) {
        const int line = in_.lineNumber();
        text = trim(text);
        if (text.empty())
            continue;
        if (!headerSeen_) {
            checkHeader(text, file_, line);
            headerSeen_ = true;
            continue;
        }
        double value[4];
        if (!readUsualRow(text, value))
            readRow(text, file_, line, value);
        if (previousLine_ > 0 && !(value[0] > previousT_))
            throw InputError(file_, line,
                             "time " + numberText(value[0]) + " is out of order: it must come after the row at line " +
                                 std::to_string(previousLine_));
        previousLine_ = line;
        previousT_ = value[0];
        *row = {value[0], {value[1], value[2], value[3]}};
        return true;
    }
    return false;
}

namespace {
const size_t kRowsInABlock = 4096;
const size_t kBlocksAhead = 4;
}  // namespace

TrackAhead::TrackAhead(const std::string& file, const std::string& namedIn, int namedAtLine)
    : reader_(file, namedIn, namedAtLine), thread_(&TrackAhead::readAhead, this)
{
}

TrackAhead::~TrackAhead()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        changed_.notify_all();
    }
    thread_.join();
}

void TrackAhead::readAhead()
{
    bool more = true;
    while (more) {
        std::vector<PathPoint> block;
        block.reserve(kRowsInABlock);
        std::exception_ptr fault;
        try {
            PathPoint row;
            while (block.size() < kRowsInABlock && (more = reader_.next(&row)))
                block.push_back(row);
        } catch (...) {
            fault = std::current_exception();
            more = false;
        }
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return blocks_.size() < kBlocksAhead || stopping_; });
        if (stopping_)
            return;
        blocks_.push_back(std::move(block));
        fault_ = fault;
        ended_ = !more;
        changed_.notify_all();
    }
}

bool TrackAhead::next(PathPoint* row)
{
    while (taken_ == block_.size()) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return !blocks_.empty() || ended_; });
        if (blocks_.empty()) {
            if (fault_)
                std::rethrow_exception(fault_);
            return false;
        }
        block_ = std::move(blocks_.front());
        blocks_.pop_front();
        taken_ = 0;
        changed_.notify_all();
    }
    *row = block_[taken_++];
    return true;
}

TrackSummary readTrackFile(const std::string& file, const std::string& namedIn, int namedAtLine)
{
    TrackReader track(file, namedIn, namedAtLine);
    TrackSummary summary;
    PathPoint row;
    while (track.next(&row)) {
        if (summary.rows++ == 0)
            summary.first = row;
        summary.last = row;
    }
    // An empty track is the fault of the line that named it.
    if (!track.sawHeader())
        throw InputError(namedIn, namedAtLine, "the track file " + echoed(file) + " is empty");
    if (summary.rows == 0)
        throw InputError(namedIn, namedAtLine, "the track file " + echoed(file) + " has a header but no rows");
    return summary;
}
