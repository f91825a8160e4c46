// Reading a scenario or track file line by line, in pieces, so that a long
// track is never held whole in memory.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class LineReader {
public:
    // Opens `file`. Throws InputError naming the file (and, when the file was
    // named in another file, that file and line) if it cannot be opened.
    LineReader(const std::string& file, const std::string& namedIn = std::string(), int namedAtLine = 0);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its end of line, which is LF, CRLF or a lone CR;
    // a UTF-8 byte-order mark at the start of the file is skipped. False at
    // the end of the file. The text stays valid until the next call. Throws
    // InputError if the file cannot be read or a line is absurdly long.
    bool next(std::string_view* line);

    int lineNumber() const { return number_; }  // of the line last returned, from 1
    bool sawBytes() const { return sawBytes_; }  // the file was not empty

private:
    void fill();  // reads the next piece, or finds the end of the file
    std::string file_;
    FILE* in_;
    std::string buffer_;
    size_t at_ = 0;
    bool ended_ = false;
    bool started_ = false;
    bool sawBytes_ = false;
    int number_ = 0;
};

// How many lines `file` holds, at most: its LFs, or its CRs when it has no
// LF, and one more. Quick, for sizing what is read from it.
size_t countLines(const std::string& file, const std::string& namedIn = std::string(), int namedAtLine = 0);
