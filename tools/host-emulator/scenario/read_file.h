#pragma once

#include <string>
#include <string_view>

// The whole file as bytes. Throws InputError naming the file (and, when the
// file was named in another file, that file and line) if it cannot be read.
std::string readWholeFile(const std::string& file, const std::string& namedIn = std::string(),
                          int namedAtLine = 0);

// Calls `onLine(text, number)` for each line, numbered from 1, without its end
// of line.
template <typename OnLine>
void forEachLine(const std::string& bytes, OnLine onLine)
{
    size_t at = 0;
    int number = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            end = bytes.size();
        onLine(std::string_view(bytes).substr(at, end - at), ++number);
        at = end + 1;
    }
}
