#include "scenario/read_file.h"

#include "scenario/input_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string readWholeFile(const std::string& file, const std::string& namedIn, int namedAtLine)
{
    FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        const std::string reason = std::strerror(errno);
        if (namedIn.empty())
            throw InputError(file, 0, "cannot open: " + reason);
        throw InputError(namedIn, namedAtLine, "cannot open \"" + file + "\": " + reason);
    }
    std::string bytes;
    char chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        bytes.append(chunk, got);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed)
        throw InputError(file, 0, "cannot read");
    return bytes;
}
