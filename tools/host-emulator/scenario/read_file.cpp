#include "scenario/read_file.h"

#include "scenario/input_error.h"
#include "scenario/path_text.h"
#include "scenario/text_fields.h"

#include <windows.h>

#include <cstring>

namespace {
const size_t kPiece = 1 << 20;
// A line this long is no scenario or track line; stop before memory runs out.
const size_t kLongestLine = 16 << 20;

// The system's text for an error, without its line end ("The system cannot find the file specified").
std::string systemText(DWORD code)
{
    char text[512] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.'))
        --length;
    return length > 0 ? std::string(text, length) : "error " + std::to_string(code);
}

// "FILE: cannot open: REASON", or "SCENARIO:LINE: cannot open "FILE": REASON" for a file named in another.
[[noreturn]] void refuse(const std::string& file, const std::string& namedIn, int namedAtLine, const char* verb,
                         const std::string& reason)
{
    if (namedIn.empty())
        throw InputError(file, 0, std::string(verb) + ": " + reason);
    throw InputError(namedIn, namedAtLine, std::string(verb) + " " + echoed(file) + ": " + reason);
}

}  // namespace

void* openPlainFile(const std::string& file, const std::string& namedIn, int namedAtLine)
{
    const std::wstring wide = widePath(file);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        refuse(file, namedIn, namedAtLine, "cannot read", "it is a folder");
    HANDLE in = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        refuse(file, namedIn, namedAtLine, "cannot open", systemText(GetLastError()));
    if (GetFileType(in) != FILE_TYPE_DISK) {
        CloseHandle(in);
        refuse(file, namedIn, namedAtLine, "cannot read",
               "it is a device or a pipe, not a plain file, and might never end");
    }
    return in;
}

LineReader::LineReader(const std::string& file, const std::string& namedIn, int namedAtLine)
    : file_(file), in_(openPlainFile(file, namedIn, namedAtLine))
{
}

LineReader::~LineReader()
{
    CloseHandle(in_);
}

void LineReader::fill()
{
    buffer_.erase(0, at_);
    at_ = 0;
    const size_t had = buffer_.size();
    buffer_.resize(had + kPiece);
    DWORD got = 0;
    if (!ReadFile(in_, &buffer_[had], DWORD(kPiece), &got, nullptr))
        throw InputError(file_, 0, "cannot read: " + systemText(GetLastError()));
    buffer_.resize(had + got);
    if (got == 0)
        ended_ = true;
    if (!started_ && (buffer_.size() >= 3 || ended_)) {
        started_ = true;
        if (buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0)
            at_ = 3;  // the byte-order mark that Windows' Notepad writes
    }
}

bool LineReader::next(std::string_view* line)
{
    size_t scanned = 0;  // bytes from at_ known to hold no end of line
    bool nul = false;
    while (true) {
        const char* const data = buffer_.data();
        const size_t size = buffer_.size();
        size_t end = at_ + scanned;
        // One pass over the bytes, one comparison for each but the rare
        // control characters, among them the line's end and a NUL.
        while (end < size) {
            const unsigned char c = (unsigned char)data[end];
            if (c > '\r') {
                ++end;
                continue;
            }
            if (c == '\n' || c == '\r')
                break;
            nul = nul || c == '\0';
            ++end;
        }
        scanned = end - at_;
        // A CR at the end of what was read may be the first half of a CRLF.
        const bool known = end < size ? data[end] == '\n' || end + 1 < size || ended_ : ended_;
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
    if (nul)
        throw InputError(file_, number_, "a NUL byte, which no line of a scenario or track may hold");
    if (end < buffer_.size())
        end += buffer_[end] == '\r' && end + 1 < buffer_.size() && buffer_[end + 1] == '\n' ? 2 : 1;
    at_ = end;
    return true;
}
