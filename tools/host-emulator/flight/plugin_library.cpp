/*
 * Turns a file name into a loaded plug-in with its exports resolved, or into an error that says
 * why not. The constructor checks the file, loads it between the guard's marks, sorts out the
 * reasons for a failure and then looks up the exports. The helpers above it serve the error texts:
 * when the system reports a missing module without naming it, they read the import table from the
 * file's bytes and try each imported DLL in turn. unload works later on the image in memory and
 * needs the module that the constructor stored.
 */
#include "flight/plugin_library.h"

#include "flight/plugin_guard.h"
#include "scenario/input_error.h"
#include "scenario/path_text.h"
#include "exit/stop_now.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace {

// The system's text for the last error, with `path` for its insert where it
// has one ("%1 is not a valid Win32 application").
std::string lastErrorText(DWORD code, const std::string& path)
{
    char text[1024] = "";
    // An argument array must cover the inserts that the message asks for; the empty strings stand
    // in for those after %1.
    const DWORD_PTR inserts[] = {DWORD_PTR(path.c_str()), DWORD_PTR(""), DWORD_PTR(""), DWORD_PTR("")};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, code, 0, text,
                                  sizeof text, (va_list*)inserts);
    // Formatting with inserts can fail for some messages, so the second try leaves any %1 in the
    // text as it is.
    if (length == 0)
        length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                sizeof text, nullptr);
    std::string message(text, length);
    // System messages end in a full stop and a line break, which would break up the sentence the
    // caller builds around them.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    if (message.empty())
        message = "error " + std::to_string(code);
    return message;
}

template <typename Fn>
void findExport(HMODULE module, const char* name, Fn* out, std::string* missing)
{
    // A missing name is added to the list and the lookup goes on, so one error can tell them all;
    // the pointer is then null.
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr)
        *missing += std::string(missing->empty() ? "" : ", ") + name;
    *out = reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}

// The whole file, for reading its import table; empty if it cannot be read.
std::vector<uint8_t> fileBytes(const std::wstring& path)
{
    std::vector<uint8_t> bytes;
    HANDLE in = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return bytes;
    LARGE_INTEGER size;
    DWORD got = 0;
    // A file of 64 MiB or more is not read, and a short read clears the buffer, so callers see the
    // whole file or nothing.
    if (GetFileSizeEx(in, &size) && size.QuadPart < (64 << 20)) {
        bytes.resize(size_t(size.QuadPart));
        if (!ReadFile(in, bytes.data(), DWORD(bytes.size()), &got, nullptr) || got != bytes.size())
            bytes.clear();
    }
    CloseHandle(in);
    return bytes;
}

template <typename T>
bool at(const std::vector<uint8_t>& bytes, size_t offset, T* out)
{
    // Subtracting from the size, not adding to the offset, keeps a huge offset from wrapping
    // round. With 100 bytes and offset 98, 2 bytes are left, too few for a uint32_t.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return false;
    // Copied because an offset taken from the file need not be aligned for T.
    std::memcpy(out, bytes.data() + offset, sizeof(T));
    return true;
}

// The file offset of a relative virtual address, through the section table.
bool fileOffset(const std::vector<uint8_t>& bytes, const IMAGE_NT_HEADERS32& nt, size_t sections, uint32_t rva,
                size_t* offset)
{
    for (size_t i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER s;
        if (!at(bytes, sections + i * sizeof s, &s))
            return false;
        const uint32_t span = s.Misc.VirtualSize > s.SizeOfRawData ? s.Misc.VirtualSize : s.SizeOfRawData;
        // The first test keeps the unsigned subtraction from wrapping. For a section at address
        // 0x2000 with its data at 0x800, rva 0x2010 gives offset 0x810. The offset may still lie
        // past the end of the file, so callers check it against the size.
        if (rva >= s.VirtualAddress && rva - s.VirtualAddress < span) {
            *offset = size_t(s.PointerToRawData) + (rva - s.VirtualAddress);
            return true;
        }
    }
    return false;
}

// The names of the DLLs that `bytes`, a 32-bit PE image, imports; empty
// for anything it cannot read as one.
std::vector<std::string> importedNames(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> names;
    uint32_t ntAt = 0;
    IMAGE_NT_HEADERS32 nt;
    // Each test relies on the ones before it: the header is read at the offset just fetched, and
    // the import entry counts only if the header says it has that many directories.
    if (!at(bytes, 0x3C, &ntAt) || !at(bytes, ntAt, &nt) || nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC ||
        nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
        return names;
    // The section table follows the optional header, whose size is taken from the file and not
    // from the struct.
    const size_t sections = ntAt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
    size_t table = 0;
    const uint32_t rva = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    if (rva == 0 || !fileOffset(bytes, nt, sections, rva, &table))
        return names;
    IMAGE_IMPORT_DESCRIPTOR d;
    // A descriptor with no name ends the table; the cap of 256 bounds the walk through a damaged
    // one.
    for (size_t i = 0; i < 256 && at(bytes, table + i * sizeof d, &d) && d.Name != 0; ++i) {
        size_t name = 0;
        if (!fileOffset(bytes, nt, sections, d.Name, &name) || name >= bytes.size())
            break;
        const char* text = reinterpret_cast<const char*>(bytes.data() + name);
        // The length is bounded by the end of the file, since a damaged name may have no
        // terminator.
        names.emplace_back(text, strnlen(text, bytes.size() - name));
    }
    return names;
}

// Why a DLL did not load for want of a module: the first DLL it imports
// that the system cannot find, named, or the system's own words.
std::string missingImport(const std::wstring& path, const std::string& systemWords)
{
    for (const std::string& name : importedNames(fileBytes(path))) {
        // Loading as a data file finds the DLL by name without running its code or resolving its
        // own imports, so a DLL missing further down is not noticed here.
        HMODULE found = LoadLibraryExW(widePath(name).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (found == nullptr)
            return "it needs " + echoed(name) + ", which is not to be found (" + systemWords + ")";
        FreeLibrary(found);
    }
    return systemWords + "; a DLL that one of the DLLs it imports needs is not to be found";
}

}  // namespace

void checkPluginFile(const std::string& file, const char* option)
{
    const std::string named = std::string("; name the plug-in with ") + option + " FILE";
    const std::wstring wide = widePath(file);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // Read at once, before another call can replace it; it means something only when the
    // attributes could not be had.
    const DWORD error = GetLastError();
    // Told apart before the open below, which fails on a folder with a less helpful error.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw InputError(file, 0, "a folder, not a plug-in file" + named);
    if (attributes == INVALID_FILE_ATTRIBUTES && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
        throw InputError(file, 0, "no such plug-in file" + named);
    HANDLE in = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        throw InputError(file, 0, "the plug-in cannot be opened: " + lastErrorText(GetLastError(), printable(file)));
    const DWORD type = GetFileType(in);
    CloseHandle(in);
    if (type != FILE_TYPE_DISK)
        throw InputError(file, 0, "a device or a pipe, not a plug-in file" + named);
}

PluginLibrary::PluginLibrary(const std::string& file)
{
    checkPluginFile(file);
    // A relative name would send LoadLibrary searching the system's folders,
    // and it wants backslashes: hand it the full path.
    std::wstring path = widePath(file);
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    wchar_t full[32768];
    const DWORD length = GetFullPathNameW(path.c_str(), sizeof full / sizeof full[0], full, nullptr);
    // A result that does not fit returns the size needed, not the length written; path then stays
    // as it was.
    if (length > 0 && length < sizeof full / sizeof full[0])
        path = full;
    // Loading runs the DLL's own start-up code, whose faults the loader catches.
    watchFaultsWhileLoading(true);
    enterPluginCall(PluginCall::loading);
    HMODULE module = LoadLibraryW(path.c_str());
    // Taken before leavePluginCall, whose own system calls could overwrite it.
    const DWORD error = GetLastError();
    leavePluginCall();
    watchFaultsWhileLoading(false);
    // A fault counts only if the load failed; a DLL that handled its own exception and loaded goes
    // on. The fault's text outlasts the end of the watch, being reset only when the next one
    // begins.
    if (module == nullptr && faultWhileLoading() != nullptr)
        stopNow(ExitStatus::pluginFailed,
                (std::string("DllMain (loading the plug-in) faulted: ") + faultWhileLoading()).c_str());
    if (module == nullptr && error == ERROR_MOD_NOT_FOUND)
        throw InputError(file, 0, "the plug-in does not load: " + missingImport(path, lastErrorText(error, "")));
    if (module == nullptr)
        throw InputError(file, 0, "the plug-in does not load: " + lastErrorText(error, printable(file)));
    module_ = module;

    std::string missing;
    findExport(module, "DLLGetSDKVersion", &exports_.getSDKVersion, &missing);
    findExport(module, "DLLInitPrivate", &exports_.initPrivate, &missing);
    findExport(module, "DLLGetReferenceNumber", &exports_.getReferenceNumber, &missing);
    findExport(module, "DLLInit", &exports_.init, &missing);
    findExport(module, "DLLKill", &exports_.kill, &missing);
    // Left loaded: the process ends without running the DLL's end code.
    if (!missing.empty())
        throw InputError(file, 0, "the plug-in lacks the export" +
                                      std::string(missing.find(',') == std::string::npos ? " " : "s ") +
                                      missing);
}

void PluginLibrary::unload()
{
    // A module handle is the address where the image is mapped, so its headers can be read
    // directly from there.
    const auto* image = static_cast<const uint8_t*>(module_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image + dos->e_lfanew);
    const uint32_t entry = nt->OptionalHeader.AddressOfEntryPoint;
    // A DLL may have no entry point, and then there is nothing to call.
    if (entry == 0)
        return;
    guardedStdcall(PluginCall::unloading, image + entry, {argument(module_), DLL_PROCESS_DETACH, 0});
}
