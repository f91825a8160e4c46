#include "report/output_files.h"

#include "world/stop_now.h"

#include <windows.h>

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

std::string partName(const std::string& path)
{
    return path + ".part";
}

// The sets not yet committed or abandoned, for abandonAllAtOnce. A fixed
// table: that stop may come while the heap is not to be touched.
const int kMostSets = 4;
OutputSet* liveSets[kMostSets];

void track(OutputSet* set)
{
    for (OutputSet*& slot : liveSets)
        if (slot == set)
            return;
    for (OutputSet*& slot : liveSets)
        if (slot == nullptr) {
            slot = set;
            return;
        }
}

void untrack(OutputSet* set)
{
    for (OutputSet*& slot : liveSets)
        if (slot == set)
            slot = nullptr;
}

bool isFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

OutputSet::~OutputSet()
{
    abandon();
}

void OutputSet::expect(const std::string& path)
{
    expected_.push_back({path, fs::path(path).wstring()});
    track(this);
}

FILE* OutputSet::open(const std::string& path)
{
    std::error_code error;
    std::vector<fs::path> missing;
    for (fs::path folder = fs::path(path).parent_path(); !folder.empty() && !fs::exists(folder, error);
         folder = folder.parent_path())
        missing.push_back(folder);
    for (auto m = missing.rbegin(); m != missing.rend(); ++m)
        if (fs::create_directory(*m, error))
            madeFolders_.push_back(m->wstring());
    track(this);
    const std::string part = partName(path);
    FILE* file = std::fopen(part.c_str(), "wb");
    if (file == nullptr)
        throw OutputError(path + ": cannot write: " + std::strerror(errno));
    files_.push_back({path, file, fs::path(part).wstring()});
    return file;
}

void OutputSet::commit()
{
    for (Pending& f : files_) {
        const bool written = std::ferror(f.file) == 0;
        errno = 0;
        const bool closed = std::fclose(f.file) == 0;
        const std::string reason = closed || errno == 0 ? std::string() : std::string(": ") + std::strerror(errno);
        f.file = nullptr;
        if (!written || !closed)
            throw OutputError(f.path + ": cannot write" + reason);
    }
    // Nothing is put in place until every place is known to take its file.
    for (const Pending& f : files_) {
        std::error_code error;
        if (fs::exists(f.path, error) && !fs::is_regular_file(f.path, error))
            throw OutputError(f.path + ": cannot put the output in place: something other than a file stands "
                                       "there");
    }
    for (size_t i = 0; i < files_.size(); ++i) {
        std::error_code error;
        fs::rename(partName(files_[i].path), files_[i].path, error);
        if (error) {
            // Take back the ones already in place: all or nothing.
            std::error_code ignored;
            for (size_t placed = 0; placed < i; ++placed)
                fs::remove(files_[placed].path, ignored);
            files_.erase(files_.begin(), files_.begin() + i);
            throw OutputError(files_.front().path + ": cannot put the output in place: " + error.message());
        }
    }
    files_.clear();
    madeFolders_.clear();
    done_ = true;
    untrack(this);
}

void OutputSet::discard()
{
    std::error_code ignored;
    for (const Pending& f : files_) {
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
    done_ = true;
    untrack(this);
    discard();
    tellOfOlderFiles(inputs);
}

void OutputSet::tellOfOlderFiles(const std::vector<std::string>& inputs) const
{
    std::string older;
    for (const Expected& e : expected_) {
        std::error_code error;
        if (!fs::is_regular_file(e.path, error))
            continue;
        bool isInput = false;
        for (const std::string& input : inputs)
            isInput = isInput || (!input.empty() && fs::equivalent(e.path, input, error));
        if (!isInput)
            older += (older.empty() ? "" : ", ") + e.path;
    }
    if (!older.empty())
        std::fprintf(stderr, "host-emulator: this run wrote nothing; %s %s from an earlier run\n", older.c_str(),
                     older.find(", ") == std::string::npos ? "is" : "are");
}

void OutputSet::abandonAllAtOnce()
{
    for (OutputSet*& slot : liveSets) {
        OutputSet* set = slot;
        if (set == nullptr)
            continue;
        slot = nullptr;
        set->done_ = true;
        // Closing the system's handle, not the stream: the stream's buffer
        // lives on the heap, and the process ends next anyway.
        for (const Pending& f : set->files_) {
            if (f.file != nullptr)
                CloseHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f.file))));
            DeleteFileW(f.part.c_str());
        }
        for (size_t m = set->madeFolders_.size(); m-- > 0;)
            RemoveDirectoryW(set->madeFolders_[m].c_str());
        bool told = false;
        for (const Expected& e : set->expected_)
            if (isFile(e.wide)) {
                if (!told)
                    writeError("host-emulator: this run wrote nothing; from an earlier run:");
                told = true;
                writeError(" ");
                writeError(e.path.c_str());
            }
        if (told)
            writeError("\n");
    }
}
