#include "report/output_files.h"

#include "report/run_note.h"
#include "scenario/path_text.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path partName(const std::string& path)
{
    return fsPath(path + ".part");
}

// Every temporary file of the process's sets, for a stop from outside,
// which comes on a thread of its own.
struct Temporaries {
    std::mutex lock;
    std::vector<std::wstring> names;
    bool stopped = false;
    bool placed = false;  // a set has put its files in place
};

Temporaries& temporaries()
{
    static Temporaries all;
    return all;
}

void forget(const fs::path& part)
{
    Temporaries& all = temporaries();
    std::lock_guard<std::mutex> hold(all.lock);
    all.names.erase(std::remove(all.names.begin(), all.names.end(), part.wstring()), all.names.end());
}

// The system's text for an error, without its closing stop and line end.
std::string errorText(DWORD code)
{
    std::string text = std::system_category().message(int(code));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

// The temporary file, open for writing by this run alone; others may read
// it, and remove or rename it (as a stop from outside and commit() do while
// it is open). Two holds keep a second run out: the share mode, which the
// Wine server keeps among the runs of its prefix, and a lock on a byte far
// beyond any output, which it takes as a Unix lock that the runs of other
// prefixes see too. Only once both are held is the file emptied, so that a
// run refused leaves the other's file as it was. *leftOver tells whether
// the file stood there, held by nobody: left by a run killed outright.
FILE* openAlone(const std::string& path, const fs::path& part, bool* leftOver)
{
    const HANDLE handle = CreateFileW(part.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD code = GetLastError();
    const std::string another = path + ": another run is writing there now (" + utf8Path(part) +
                                " is open); wait for it to end, or give this one another --out";
    if (handle == INVALID_HANDLE_VALUE) {
        if (code == ERROR_SHARING_VIOLATION)
            throw OutputError(another);
        throw OutputError(path + ": cannot write: " + errorText(code));
    }
    *leftOver = code == ERROR_ALREADY_EXISTS;
    OVERLAPPED farByte = {};
    farByte.OffsetHigh = 0x40000000;
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &farByte)) {
        const DWORD locked = GetLastError();
        CloseHandle(handle);
        if (locked == ERROR_LOCK_VIOLATION)
            throw OutputError(another);
        throw OutputError(path + ": cannot write: " + errorText(locked));
    }
    if (!SetEndOfFile(handle)) {
        const DWORD emptied = GetLastError();
        CloseHandle(handle);
        throw OutputError(path + ": cannot write: " + errorText(emptied));
    }
    const int descriptor = _open_osfhandle(intptr_t(handle), _O_WRONLY | _O_BINARY);
    FILE* file = descriptor < 0 ? nullptr : _fdopen(descriptor, "wb");
    if (file == nullptr) {
        if (descriptor < 0)
            CloseHandle(handle);
        else
            _close(descriptor);
        throw OutputError(path + ": cannot write: " + std::strerror(errno));
    }
    return file;
}

}  // namespace

bool removeEveryTemporaryFile()
{
    Temporaries& all = temporaries();
    std::lock_guard<std::mutex> hold(all.lock);
    all.stopped = true;
    for (const std::wstring& name : all.names)
        DeleteFileW(name.c_str());
    all.names.clear();
    return all.placed;
}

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
    for (auto m = missing.rbegin(); m != missing.rend(); ++m)
        if (fs::create_directory(*m, error)) {
            madeFolders_.push_back(*m);
            noteMadeFolder(*m);
        }
    const fs::path part = partName(path);
    bool leftOver = false;
    FILE* file = openAlone(path, part, &leftOver);
    {
        Temporaries& all = temporaries();
        std::lock_guard<std::mutex> hold(all.lock);
        all.names.push_back(part.wstring());
        // Opened while a stop from outside was ending the process: gone with the others.
        if (all.stopped)
            DeleteFileW(part.c_str());
    }
    noteTemporaryFile(part);
    files_.push_back({path, file});
    // Nobody held it: a run killed outright left it.
    if (leftOver)
        std::fprintf(stderr, "host-emulator: cleared %s, left by a run that was killed before its end\n",
                     utf8Path(part).c_str());
    return file;
}

void OutputSet::commit()
{
    for (Pending& f : files_) {
        errno = 0;
        const bool written = std::fflush(f.file) == 0 && std::ferror(f.file) == 0;
        if (!written)
            throw OutputError(f.path + ": cannot write" + (errno == 0 ? "" : std::string(": ") + std::strerror(errno)));
    }
    // Nothing is put in place until every place is known to take its file.
    for (const Pending& f : files_) {
        std::error_code error;
        if (fs::exists(fsPath(f.path), error) && !fs::is_regular_file(fsPath(f.path), error))
            throw OutputError(f.path + ": cannot put the output in place: something other than a file stands "
                                       "there");
    }
    // Renamed while still held, so that no other run can take a temporary
    // name between its closing and its renaming; a stop from outside waits.
    Temporaries& all = temporaries();
    std::unique_lock<std::mutex> hold(all.lock);
    while (all.stopped) {
        hold.unlock();
        Sleep(INFINITE);  // the stop ends the process
    }
    for (size_t i = 0; i < files_.size(); ++i) {
        const fs::path part = partName(files_[i].path);
        if (!MoveFileExW(part.c_str(), fsPath(files_[i].path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
            const DWORD code = GetLastError();
            // Take back the ones already in place: all or nothing.
            std::error_code ignored;
            for (size_t placed = 0; placed < i; ++placed)
                fs::remove(fsPath(files_[placed].path), ignored);
            for (size_t placed = 0; placed < i; ++placed)
                std::fclose(files_[placed].file);
            files_.erase(files_.begin(), files_.begin() + i);
            throw OutputError(files_.front().path + ": cannot put the output in place: " + errorText(code));
        }
        all.names.erase(std::remove(all.names.begin(), all.names.end(), part.wstring()), all.names.end());
    }
    all.placed = true;
    hold.unlock();
    bool closed = true;
    for (Pending& f : files_) {
        closed = std::fclose(f.file) == 0 && closed;
        f.file = nullptr;
    }
    if (!closed) {
        std::error_code ignored;
        for (const Pending& f : files_)
            fs::remove(fsPath(f.path), ignored);
        const std::string first = files_.front().path;
        files_.clear();
        throw OutputError(first + ": cannot write: the file did not close");
    }
    files_.clear();
    madeFolders_.clear();
    done_ = true;
}

void OutputSet::discard()
{
    std::error_code ignored;
    for (const Pending& f : files_) {
        if (f.file != nullptr)
            std::fclose(f.file);
        fs::remove(partName(f.path), ignored);
        forget(partName(f.path));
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
