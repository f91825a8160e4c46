/*
 * Each event becomes one line appended to a file named by the environment. The functions build
 * their line and hand it to noteLine, which looks the name up, opens, writes and closes afresh, so
 * no handle or state lasts between calls. Failures are dropped silently: callers get no sign that
 * a line was lost.
 */
#include "report/run_note.h"

#include <windows.h>

#include <string>

namespace {

void noteLine(const std::string& line)
{
    const std::wstring name = noteFileNamed(L"ORVANE_RUN_NOTE");
    if (name.empty())
        return;
    // Append access alone puts each write at the file's end, after earlier lines.
    const HANDLE file = CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

std::wstring noteFileNamed(const wchar_t* variable)
{
    wchar_t name[4096];
    const DWORD length = GetEnvironmentVariableW(variable, name, 4096);
    // 0 means unset or empty; a value too long for the buffer returns the size needed, and counts
    // as none.
    if (length == 0 || length >= 4096)
        return std::wstring();
    // Wine opens a Unix name under its \\?\unix prefix.
    if (name[0] != L'/')
        return name;
    std::wstring path = L"\\\\?\\unix";
    for (const wchar_t* c = name; *c != 0; ++c)
        path.push_back(*c == L'/' ? L'\\' : *c);
    return path;
}

void noteStarted()
{
    noteLine("started\n");
}

namespace {

// "WORD UNIXNAME", by Wine's own export for the Unix name of a file.
void noteUnixName(const char* word, const std::filesystem::path& path)
{
    if (noteFileNamed(L"ORVANE_RUN_NOTE").empty())
        return;
    typedef char*(CDECL * UnixName)(const wchar_t*);
    // Looked up at run time, since Windows itself lacks this export.
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr)
        return;
    char* name = unixName(path.c_str());
    if (name == nullptr)
        return;
    noteLine(std::string(word) + " " + name + "\n");
    // Wine allocates the name on the process heap, and the caller frees it.
    HeapFree(GetProcessHeap(), 0, name);
}

}  // namespace

void noteTemporaryFile(const std::filesystem::path& part)
{
    noteUnixName("part", part);
}

void noteMadeFolder(const std::filesystem::path& folder)
{
    noteUnixName("folder", folder);
}

void noteFinished(ExitStatus status)
{
    noteLine("finished " + std::to_string(exitCode(status)) + "\n");
}

void noteStopped(ExitStatus status)
{
    noteLine("stopped " + std::to_string(exitCode(status)) + "\n");
}
