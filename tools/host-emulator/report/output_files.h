// The emulator's outputs appear all together or not at all. Each is written
// under a temporary name beside its place while the flight goes on, and the
// set is renamed into place only when every file is complete.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class OutputSet {
public:
    OutputSet() = default;
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;
    // A set that was never committed leaves no file behind.
    ~OutputSet();

    // Opens the temporary file for `path`, creating missing folders. Throws
    // std::runtime_error naming the file when it cannot be opened.
    FILE* open(const std::string& path);

    // Closes every file and puts each in its place. Throws
    // std::runtime_error naming the file that failed; then none is left.
    void commit();

    // For a stop that cannot unwind (the host calls exit from inside the
    // plug-in's call): discards every set not yet committed.
    static void discardAll();

private:
    struct Pending {
        std::string path;
        FILE* file;
    };
    void discard();
    std::vector<Pending> files_;
    std::vector<std::string> madeFolders_;  // made by open, outermost first; removed again if empty
};

// Appends numbers to a text without the locale and quickly: a long replay
// writes millions of them.
void appendFixed(std::string* out, double value, int decimals);
void appendShortest(std::string* out, double value);  // shortest text that reads back exactly
void appendShortest(std::string* out, float value);
void appendInteger(std::string* out, long long value);
