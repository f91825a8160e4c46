// host-emulator: plays the host simulator's side for the Orvane plug-in. It
// loads the DLL, flies the scenario's aircraft past its sites, presses its
// keys, and writes what the camera did as a trace (CSV), a picture (SVG) and
// a replay page (HTML), then prints a short summary.
//
//   host-emulator [SCENARIO] [--dll FILE] [--out FOLDER] [--trace FILE] [--svg FILE] [--html FILE]
//                 [--aim-tolerance RAD] [--call-timeout SECONDS] [--peak-memory]
//
// Exit status: 0 done; 1 bad input (command line, scenario, track, DLL);
// 2 the plug-in left the host unable to go on (it faulted, hung, or made no
// camera); 3 it called a service the host does not provide; 4 flown, but a
// check of the verdict failed.
#include "flight/flight.h"
#include "flight/plugin_guard.h"
#include "scenario/input_error.h"
#include "report/output_files.h"
#include "report/replay_page.h"
#include "world/plugin_library.h"
#include "scenario/scenario.h"
#include "scenario/text_fields.h"
#include "report/summary.h"
#include "report/svg_picture.h"
#include "report/trace_file.h"

#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <new>
#include <string>

namespace {

const char* const kUsage =
    "usage: host-emulator [SCENARIO] [--dll FILE] [--out FOLDER] [--trace FILE] [--svg FILE] [--html FILE]\n"
    "                     [--aim-tolerance RAD] [--call-timeout SECONDS] [--peak-memory]\n"
    "  SCENARIO  defaults to scenarios/approach.scn\n"
    "  --dll     the plug-in, default build/win32/orvane.dll\n"
    "  --out     folder for the outputs, default build/demo\n"
    "  --trace   the CSV trace, default FOLDER/<scenario name>.csv\n"
    "  --svg     the picture, default FOLDER/<scenario name>.svg\n"
    "  --html    the replay page, default FOLDER/<scenario name>.html\n"
    "  --aim-tolerance  radians the aim may miss by in near frames, default 1e-3\n"
    "  --call-timeout   seconds a call into the plug-in may take, default 5\n"
    "  --peak-memory    tell the process's time and peak memory on standard error at the end\n";

struct Options {
    std::string scenario = "scenarios/approach.scn";
    std::string dll = "build/win32/orvane.dll";
    std::string folder = "build/demo";
    std::string trace;
    std::string svg;
    std::string html;
    double aimTolerance = 1e-3;  // radians
    double callTimeout = 5.0;    // seconds
    bool peakMemory = false;
};

// A positive number after an option, or a message and false.
bool readPositive(int argc, char** argv, int* i, const char* what, double* out)
{
    double value = 0.0;
    if (*i + 1 == argc || !readNumber(argv[*i + 1], &value) || !(value > 0.0)) {
        std::fprintf(stderr, "host-emulator: %s needs %s above 0\n%s", argv[*i], what, kUsage);
        return false;
    }
    *out = value;
    ++*i;
    return true;
}

bool readOptions(int argc, char** argv, Options* o)
{
    bool scenarioGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string* value = nullptr;
        if (arg == "--dll")
            value = &o->dll;
        else if (arg == "--out")
            value = &o->folder;
        else if (arg == "--trace")
            value = &o->trace;
        else if (arg == "--svg")
            value = &o->svg;
        else if (arg == "--html")
            value = &o->html;
        else if (arg == "--aim-tolerance") {
            if (!readPositive(argc, argv, &i, "a number of radians", &o->aimTolerance))
                return false;
            continue;
        } else if (arg == "--call-timeout") {
            if (!readPositive(argc, argv, &i, "a number of seconds", &o->callTimeout))
                return false;
            if (o->callTimeout > 86400.0) {
                std::fprintf(stderr, "host-emulator: --call-timeout takes at most 86400 seconds\n");
                return false;
            }
            continue;
        } else if (arg == "--peak-memory") {
            o->peakMemory = true;
            continue;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (value != nullptr) {
            if (i + 1 == argc) {
                std::fprintf(stderr, "host-emulator: %s needs a value\n%s", arg.c_str(), kUsage);
                return false;
            }
            *value = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "host-emulator: unknown option %s\n%s", printable(arg.substr(0, 80)).c_str(), kUsage);
            return false;
        } else if (scenarioGiven) {
            std::fprintf(stderr, "host-emulator: one scenario at a time\n%s", kUsage);
            return false;
        } else {
            o->scenario = arg;
            scenarioGiven = true;
        }
    }
    const std::string stem = std::filesystem::path(o->scenario).stem().string();
    if (o->trace.empty())
        o->trace = (std::filesystem::path(o->folder) / (stem + ".csv")).generic_string();
    if (o->svg.empty())
        o->svg = (std::filesystem::path(o->folder) / (stem + ".svg")).generic_string();
    if (o->html.empty())
        o->html = (std::filesystem::path(o->folder) / (stem + ".html")).generic_string();
    return true;
}

// A default output name can fall on an input (a track "x.csv" beside
// "x.scn" gives the trace the same name): refuse rather than destroy it.
void checkOutputsSpareInputs(const Options& o, const Scenario& scenario)
{
    namespace fs = std::filesystem;
    const std::string inputs[] = {scenario.file, scenario.trackFile, o.dll};
    for (const std::string& output : {o.trace, o.svg, o.html})
        for (const std::string& input : inputs) {
            std::error_code error;
            if (!input.empty() && fs::exists(output, error) && fs::equivalent(output, input, error))
                throw InputError(output, 0, "the output would overwrite the input " + echoed(input) +
                                                "; name another with --out, --trace, --svg or --html");
        }
    if (fs::path(o.trace).lexically_normal() == fs::path(o.svg).lexically_normal())
        throw InputError(o.trace, 0, "the trace and the picture cannot be one file");
    for (const std::string& other : {o.trace, o.svg})
        if (fs::path(o.html).lexically_normal() == fs::path(other).lexically_normal())
            throw InputError(o.html, 0, "the replay page cannot be one file with the trace or the picture");
}

// Windows' console programs end lines with CRLF. Into a pipe or a file the
// emulator writes LF only, so that a script can use what it prints.
void plainLineEndsUnlessConsole()
{
    const DWORD outputs[] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    FILE* streams[] = {stdout, stderr};
    for (int i = 0; i < 2; ++i)
        if (GetFileType(GetStdHandle(outputs[i])) != FILE_TYPE_CHAR)
            _setmode(_fileno(streams[i]), _O_BINARY);
}

double seconds(const FILETIME& t)
{
    return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
}

void tellPeakMemory()
{
    FILETIME created, exited, kernel, user, now;
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        GetSystemTimeAsFileTime(&now);
        std::fprintf(stderr, "host-emulator: time: %.2f s since the process started, %.2f s CPU\n",
                     seconds(now) - seconds(created), seconds(kernel) + seconds(user));
    }
    PROCESS_MEMORY_COUNTERS counters;
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        std::fprintf(stderr, "host-emulator: peak memory: working set %.1f MB, committed %.1f MB\n",
                     counters.PeakWorkingSetSize / 1048576.0, counters.PeakPagefileUsage / 1048576.0);
}

}  // namespace

int main(int argc, char** argv)
{
    plainLineEndsUnlessConsole();
    Options options;
    if (!readOptions(argc, argv, &options))
        return 1;
    startPluginGuard(options.callTimeout);
    OutputSet files;
    files.expect(options.trace);
    files.expect(options.svg);
    files.expect(options.html);
    std::vector<std::string> inputs = {options.scenario, options.dll};
    // What was being done, for a message if memory runs out.
    std::string doing = "reading the scenario " + options.scenario;
    try {
        const Scenario scenario = readScenario(options.scenario);
        inputs.push_back(scenario.trackFile);
        checkOutputsSpareInputs(options, scenario);
        doing = "loading the plug-in " + options.dll;
        const PluginLibrary plugin(options.dll);
        doing = "flying " + options.scenario + " and writing its trace, picture and page";
        TraceOutput trace(scenario, files.open(options.trace));
        PictureOutput picture(scenario, options.aimTolerance);
        ReplayPageOutput page(scenario, options.aimTolerance, files.open(options.html));
        SummaryOutput summary(options.aimTolerance);
        const FlightLog& log = fly(scenario, plugin, {&trace, &picture, &page, &summary});
        const std::string svg = picture.text(log);
        std::fwrite(svg.data(), 1, svg.size(), files.open(options.svg));
        files.commit();
        std::fputs(summary.text(scenario, log, {{"page", options.html}, {"trace", options.trace}, {"picture", options.svg}}).c_str(), stdout);
        if (options.peakMemory)
            tellPeakMemory();
        return summary.passed(scenario, log) ? 0 : 4;
    } catch (const InputError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        files.abandon(inputs);
        return 1;
    } catch (const PluginFault& e) {
        std::fprintf(stderr, "%s: %s\n", printable(options.dll).c_str(), e.what());
        files.abandon(inputs);
        return 2;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "host-emulator: out of memory while %s\n", doing.c_str());
        files.abandon(inputs);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "host-emulator: %s\n", e.what());
        files.abandon(inputs);
        return 1;
    }
}
