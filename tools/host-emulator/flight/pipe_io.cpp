/*
 * Repeats WriteFile or ReadFile until the whole size has passed, since one call may move only
 * part; failure or zero bytes gives false, perhaps with part already moved.
 */
#include "flight/pipe_io.h"

bool writeAll(HANDLE pipe, const char* bytes, size_t size)
{
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(pipe, bytes, DWORD(size), &written, nullptr) || written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

bool readAll(HANDLE pipe, char* bytes, size_t size)
{
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(pipe, bytes, DWORD(size), &got, nullptr) || got == 0)
            return false;
        bytes += got;
        size -= got;
    }
    return true;
}
