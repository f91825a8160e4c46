// The emulator's outputs appear all together or not at all. Each is written
// under a temporary name beside its place while the flight goes on, and the
// set is renamed into place only when every file is complete. A run that
// fails leaves none of its own files, and says on standard error which files
// under its names are left from an earlier run. Names are UTF-8, opened
// through the system's wide-character functions.
//
// A temporary file is held open for writing by its run alone: a second run
// into the same names is refused at once, rather than writing into the
// first one's files. One left by a run that was killed outright, which
// nobody holds, is cleared by the next run, which says so. A run stopped from
// outside removes them all (removeEveryTemporaryFile).
#pragma once

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// An output that cannot be written or put in place; the message names it.
// Not bad input: the emulator ends with ExitStatus::outputNotWritten.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// For a run stopped from outside, from any thread: removes every temporary
// file of every set, open or not, and keeps every set from then on from
// putting a file in place; waits for one that is putting its files in place.
// True when a set had put its files in place already.
bool removeEveryTemporaryFile();

class OutputSet {
public:
    OutputSet() = default;
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;
    // A set that was never committed is abandoned.
    ~OutputSet();

    // Names an output of this run before anything is known of the run, so
    // that a run that fails early can still say which older files stand
    // under its names.
    void expect(const std::string& path);

    // Opens the temporary file for `path`, creating missing folders. Throws
    // OutputError naming the file when it cannot be opened, or when another
    // run is writing it.
    FILE* open(const std::string& path);

    // Closes every file and puts each in its place. Throws OutputError
    // naming the file that failed; then none of this run's files is left.
    void commit();

    // The run failed: removes every temporary file and every folder that
    // open() made (if still empty), and tells on standard error of each file
    // that stands under an expected name, other than `inputs`, that it is
    // from an earlier run. Once only; later calls do nothing.
    void abandon(const std::vector<std::string>& inputs = {});

private:
    struct Pending {
        std::string path;
        FILE* file;
    };
    void discard();
    void tellOfOlderFiles(const std::vector<std::string>& inputs) const;
    std::vector<Pending> files_;
    std::vector<std::string> expected_;
    std::vector<std::filesystem::path> madeFolders_;  // made by open, outermost first; removed again if empty
    bool done_ = false;
};
