// Whole reads and writes on the pipes between the emulator's process and the
// plug-in's: a pipe may take or give fewer bytes than asked at a time.
#pragma once

#include <windows.h>

#include <cstddef>

// Writes every byte; false when the pipe breaks first.
bool writeAll(HANDLE pipe, const char* bytes, size_t size);
// Reads exactly `size` bytes; false when the pipe ends or breaks first.
bool readAll(HANDLE pipe, char* bytes, size_t size);
