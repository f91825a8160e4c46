#include "scenario/read_file.h"

#include "scenario/input_error.h"
#include "scenario/text_fields.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
const size_t kPiece = 1 << 20;
// A line this long is no scenario or track line; stop before memory runs out.
const size_t kLongestLine = 16 << 20;
}  // namespace

LineReader::LineReader(const std::string& file, const std::string& namedIn, int namedAtLine) : file_(file)
{
    in_ = std::fopen(file.c_str(), "rb");
    if (in_ == nullptr) {
        const std::string reason = std::strerror(errno);
        if (namedIn.empty())
            throw InputError(file, 0, "cannot open: " + reason);
        throw InputError(namedIn, namedAtLine, "cannot open " + echoed(file) + ": " + reason);
    }
}

LineReader::~LineReader()
{
    std::fclose(in_);
}

void LineReader::fill()
{
    buffer_.erase(0, at_);
    at_ = 0;
    const size_t had = buffer_.size();
    buffer_.resize(had + kPiece);
    const size_t got = std::fread(&buffer_[had], 1, kPiece, in_);
    buffer_.resize(had + got);
    if (got < kPiece) {
        if (std::ferror(in_))
            throw InputError(file_, 0, "cannot read");
        ended_ = true;
    }
    if (got > 0)
        sawBytes_ = true;
    if (!started_ && (buffer_.size() >= 3 || ended_)) {
        started_ = true;
        if (buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0)
            at_ = 3;  // the byte-order mark that Windows' Notepad writes
    }
}

bool LineReader::next(std::string_view* line)
{
    size_t scanned = 0;  // bytes from at_ known to hold no end of line
    while (true) {
        size_t end = at_ + scanned;
        while (end < buffer_.size() && buffer_[end] != '\n' && buffer_[end] != '\r')
            ++end;
        scanned = end - at_;
        // A CR at the end of what was read may be the first half of a CRLF.
        const bool known = end < buffer_.size() ? buffer_[end] == '\n' || end + 1 < buffer_.size() || ended_
                                                : ended_;
        if (known)
            break;
        if (scanned > kLongestLine)
            throw InputError(file_, number_ + 1, "a line longer than 16 MB");
        fill();
    }
    size_t end = at_ + scanned;
    if (end == buffer_.size() && at_ == end)
        return false;
    *line = std::string_view(buffer_).substr(at_, end - at_);
    ++number_;
    if (end < buffer_.size())
        end += buffer_[end] == '\r' && end + 1 < buffer_.size() && buffer_[end + 1] == '\n' ? 2 : 1;
    at_ = end;
    return true;
}

size_t countLines(const std::string& file, const std::string& namedIn, int namedAtLine)
{
    LineReader opened(file, namedIn, namedAtLine);  // for its message when the file cannot be opened
    FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr)
        return 0;
    std::string piece(kPiece, '\0');
    size_t lf = 0, cr = 0, got;
    while ((got = std::fread(&piece[0], 1, kPiece, in)) > 0) {
        lf += size_t(std::count(piece.begin(), piece.begin() + got, '\n'));
        cr += size_t(std::count(piece.begin(), piece.begin() + got, '\r'));
    }
    std::fclose(in);
    return (lf > 0 ? lf : cr) + 1;
}
