#include "flight/plugin_library.h"

#include "flight/plugin_guard.h"
#include "scenario/input_error.h"

#include <windows.h>

namespace {

// The system's text for the last error, with `path` for its insert where it
// has one ("%1 is not a valid Win32 application").
std::string lastErrorText(const std::string& path)
{
    const DWORD code = GetLastError();
    char text[1024] = "";
    const DWORD_PTR inserts[] = {DWORD_PTR(path.c_str()), DWORD_PTR(""), DWORD_PTR(""), DWORD_PTR("")};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, code, 0, text,
                                  sizeof text, (va_list*)inserts);
    if (length == 0)
        length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    if (message.empty())
        message = "error " + std::to_string(code);
    return message;
}

template <typename Fn>
void findExport(HMODULE module, const char* name, Fn* out, std::string* missing)
{
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr)
        *missing += std::string(missing->empty() ? "" : ", ") + name;
    *out = reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& file)
{
    if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES)
        throw InputError(file, 0, "no such plug-in file; name the plug-in with --dll FILE");
    // No dialog box if the file is not a DLL: the message goes to the console.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // A relative name would send LoadLibrary searching the system's folders,
    // and it wants backslashes: hand it the full path.
    char full[MAX_PATH * 4];
    std::string path = file;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length > 0 && length < sizeof full)
        path = full;
    // Loading runs the DLL's own start-up code.
    HMODULE module = guarded("DllMain (loading the plug-in)", -1, 0, [&] { return LoadLibraryA(path.c_str()); });
    SetErrorMode(oldMode);
    if (module == nullptr)
        throw InputError(file, 0, "the plug-in does not load: " + lastErrorText(printable(file)));
    module_ = module;

    std::string missing;
    findExport(module, "DLLGetSDKVersion", &exports_.getSDKVersion, &missing);
    findExport(module, "DLLInitPrivate", &exports_.initPrivate, &missing);
    findExport(module, "DLLGetReferenceNumber", &exports_.getReferenceNumber, &missing);
    findExport(module, "DLLInit", &exports_.init, &missing);
    findExport(module, "DLLKill", &exports_.kill, &missing);
    if (!missing.empty()) {
        FreeLibrary(module);
        module_ = nullptr;
        throw InputError(file, 0, "the plug-in lacks the export" +
                                      std::string(missing.find(',') == std::string::npos ? " " : "s ") +
                                      missing);
    }
}

PluginLibrary::~PluginLibrary()
{
    if (module_ != nullptr)
        guarded("DllMain (unloading the plug-in)", -1, 0,
                [&] { return FreeLibrary(static_cast<HMODULE>(module_)); });
}
