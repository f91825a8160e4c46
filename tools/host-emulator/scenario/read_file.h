// Reading a scenario or track file line by line, in pieces, so that a long
// track is never held whole in memory. Only a plain file is read: a device
// such as /dev/zero or a pipe never ends, and is refused before a byte of it
// is read.
#pragma once

#include <string>
#include <string_view>

// Opens `file` for reading, as a plain file; answers the system's handle.
// Throws InputError naming the file (and, when the file was named in
// another file, that file and line) when it cannot be opened, is a folder,
// or is no plain file.
void* openPlainFile(const std::string& file, const std::string& namedIn = std::string(), int namedAtLine = 0);

class LineReader {
public:
    // Opens `file` with openPlainFile.
    LineReader(const std::string& file, const std::string& namedIn = std::string(), int namedAtLine = 0);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its end of line, which is LF, CRLF or a lone CR;
    // a UTF-8 byte-order mark at the start of the file is skipped. False at
    // the end of the file. The text stays valid until the next call. Throws
    // InputError if the file cannot be read, a line is absurdly long, or a
    // line holds a NUL byte, which no text of a scenario or track may hold.
    bool next(std::string_view* line);

    int lineNumber() const { return number_; }  // of the line last returned, from 1

private:
    void fill();  // reads the next piece, or finds the end of the file
    std::string file_;
    void* in_;
    std::string buffer_;
    size_t at_ = 0;
    bool ended_ = false;
    bool started_ = false;
    int number_ = 0;
};
