// The emulator's outputs appear whole or not at all: each is built in
// memory, written under a temporary name beside its place, and renamed into
// place only when every one of them has been written.
#pragma once

#include <string>
#include <vector>

struct PendingFile {
    std::string path;
    std::string bytes;
};

// Creates missing folders. Throws std::runtime_error naming the file that
// could not be written; then none of the files is left behind.
void writeAll(const std::vector<PendingFile>& files);

// Appends numbers to a text without the locale and quickly: a long replay
// writes millions of them.
void appendFixed(std::string* out, double value, int decimals);
void appendShortest(std::string* out, double value);  // shortest text that reads back exactly
void appendShortest(std::string* out, float value);
void appendInteger(std::string* out, long long value);
