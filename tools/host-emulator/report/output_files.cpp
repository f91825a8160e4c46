/*
 * Keeps a run's outputs under names ending in ".part" until commit() has closed them all, checked
 * their places and renamed them. When commit() throws, done_ stays false, so a later abandon(), at
 * the latest the destructor's, clears away what files_ and madeFolders_ still list. Either way
 * done_ ends the set's work.
 */
#include "report/output_files.h"

#include "scenario/path_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <io.h>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path partName(const std::string& path)
{
    return fsPath(path + ".part");
}

}  // namespace

OutputSet::~OutputSet()
{
    // No inputs are passed here, so a caller that wants them left out of the message must call
    // abandon() itself first.
    abandon();
}

void OutputSet::expect(const std::string& path)
{
    expected_.push_back(path);
}

FILE* OutputSet::open(const std::string& path)
{
    std::error_code error;
    std::vector<fs::path> missing;
    for (fs::path folder = fsPath(path).parent_path(); !folder.empty() && !fs::exists(folder, error);
         folder = folder.parent_path())
        missing.push_back(folder);
    // The walk up listed the innermost folder first, so creation runs backwards. A folder that
    // cannot be made is not recorded, and the opening below then fails and reports it.
    for (auto m = missing.rbegin(); m != missing.rend(); ++m)
        if (fs::create_directory(*m, error))
            madeFolders_.push_back(*m);
    FILE* file = _wfopen(partName(path).c_str(), L"wb");
    if (file == nullptr)
        throw OutputError(path + ": cannot write: " + std::strerror(errno));
    files_.push_back({path, file});
    return file;
}

void OutputSet::commit()
{
    for (Pending& f : files_) {
        // Asked before fclose, which ends the stream: this catches writes that failed earlier in
        // the flight.
        const bool written = std::ferror(f.file) == 0;
        // Cleared so that the reason can only come from fclose, not from some older error.
        errno = 0;
        const bool closed = std::fclose(f.file) == 0;
        const std::string reason = closed || errno == 0 ? std::string() : std::string(": ") + std::strerror(errno);
        // Cleared even if closing failed, so that discard() does not close the stream twice.
        f.file = nullptr;
        if (!written || !closed)
            throw OutputError(f.path + ": cannot write" + reason);
    }
    // Nothing is put in place until every place is known to take its file.
    for (const Pending& f : files_) {
        std::error_code error;
        if (fs::exists(fsPath(f.path), error) && !fs::is_regular_file(fsPath(f.path), error))
            throw OutputError(f.path + ": cannot put the output in place: something other than a file stands "
                                       "there");
    }
    for (size_t i = 0; i < files_.size(); ++i) {
        std::error_code error;
        fs::rename(partName(files_[i].path), fsPath(files_[i].path), error);
        if (error) {
            // Take back the ones already in place: all or nothing.
            std::error_code ignored;
            for (size_t placed = 0; placed < i; ++placed)
                fs::remove(fsPath(files_[placed].path), ignored);
            // Those placed have no temporary file any more; the rest stay listed for discard(). If
            // the third of three fails, i is 2, the first two go, and front() is the one to name.
            files_.erase(files_.begin(), files_.begin() + i);
            throw OutputError(files_.front().path + ": cannot put the output in place: " + error.message());
        }
    }
    files_.clear();
    madeFolders_.clear();
    done_ = true;
}

void OutputSet::discard()
{
    std::error_code ignored;
    for (const Pending& f : files_) {
        // Closed first, since Windows does not remove a file held open like this; null means
        // commit() has closed it.
        if (f.file != nullptr)
            std::fclose(f.file);
        fs::remove(partName(f.path), ignored);
    }
    files_.clear();
    // fs::remove takes only an empty folder: one that something else filled stays.
    for (auto m = madeFolders_.rbegin(); m != madeFolders_.rend(); ++m)
        fs::remove(*m, ignored);
    madeFolders_.clear();
}

void OutputSet::abandon(const std::vector<std::string>& inputs)
{
    if (done_)
        return;
    // Set before the work, so that the destructor does not repeat the message after an explicit
    // call.
    done_ = true;
    discard();
    tellOfOlderFiles(inputs);
}

void OutputSet::tellOfOlderFiles(const std::vector<std::string>& inputs) const
{
    std::string older;
    for (const std::string& e : expected_) {
        std::error_code error;
        if (!fs::is_regular_file(fsPath(e), error))
            continue;
        bool isInput = false;
        // Compares the files themselves, so an input spelled differently is still recognised; a
        // comparison that fails counts as no match.
        for (const std::string& input : inputs)
            isInput = isInput || (!input.empty() && fs::equivalent(fsPath(e), fsPath(input), error));
        if (!isInput)
            older += (older.empty() ? "" : ", ") + e;
    }
    if (!older.empty())
        std::fprintf(stderr, "host-emulator: this run wrote nothing; %s %s from an earlier run\n", older.c_str(),
                     older.find(", ") == std::string::npos ? "is" : "are");
}
