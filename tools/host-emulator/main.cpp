// host-emulator: plays the host simulator's side for the Orvane plug-in. It
// loads the DLL, flies the scenario's aircraft past its sites, presses its
// keys, and writes what the camera did as a trace (CSV), a picture (SVG) and
// a replay page (HTML), then prints a short summary (or writes it as JSON).
//
//   host-emulator [SCENARIO] [--dll FILE] [--out FOLDER] [--trace FILE] [--svg FILE] [--html FILE]
//                 [--json FILE|-] [--aim-tolerance RAD] [--call-timeout SECONDS] [--peak-memory] [--]
//
// The exit statuses are world/exit_status.h's.
#include "flight/flight.h"
#include "flight/plugin_guard.h"
#include "flight/plugin_library.h"
#include "report/checks.h"
#include "report/json_writer.h"
#include "report/output_files.h"
#include "report/replay_page.h"
#include "report/summary.h"
#include "report/svg_picture.h"
#include "report/live_reply.h"
#include "report/trace_file.h"
#include "scenario/input_error.h"
#include "scenario/scenario.h"
#include "scenario/text_fields.h"
#include "world/exit_status.h"
#include "world/live_world.h"
#include "world/stop_now.h"

#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <new>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    "usage: host-emulator [SCENARIO] [--dll FILE] [--out FOLDER] [--trace FILE] [--svg FILE] [--html FILE]\n"
    "                     [--json FILE|-] [--aim-tolerance RAD] [--call-timeout SECONDS] [--peak-memory] [--]\n"
    "  SCENARIO  defaults to scenarios/approach.scn of the emulator's own tree (../../ from its program)\n"
    "  --dll     the plug-in, default orvane.dll beside the emulator's program\n"
    "  --out     folder for the outputs, default build/demo\n"
    "  --trace   the CSV trace, default FOLDER/<scenario name>.csv\n"
    "  --svg     the picture, default FOLDER/<scenario name>.svg\n"
    "  --html    the replay page, default FOLDER/<scenario name>.html\n"
    "  --json    the summary as JSON too, into FILE; with - on standard output, in place of the text\n"
    "  --aim-tolerance  radians the aim may miss by in near frames, default 1e-3\n"
    "  --call-timeout   seconds a call into the plug-in may take, default 5\n"
    "  --peak-memory    tell the process's time and peak memory on standard error at the end\n"
    "  --live           fly the frames the FlightGear bridge sends on standard input (docs/flightgear.md)\n"
    "  --terrain FILE   with --live: the ground from this terrain grid (docs/terrain-format.md)\n"
    "  --        what follows is the scenario's file name, even if it starts with -\n";

struct Options {
    std::string scenario;
    std::string dll;
    std::string folder = "build/demo";
    std::string trace;
    std::string svg;
    std::string html;
    std::string json;  // "-" for standard output, or empty for none
    double aimTolerance = 1e-3;  // radians
    double callTimeout = 5.0;    // seconds
    bool peakMemory = false;
    bool help = false;
    bool live = false;
    std::string terrain;
};

// --help: the usage, then every exit status with its meaning.
void printHelp()
{
    std::fputs(kUsage, stdout);
    std::fputs("exit status:\n", stdout);
    for (const ExitStatusMeaning& m : kExitStatuses)
        std::printf("  %d  %s\n", exitCode(m.status), m.meaning);
}

bool bad(const std::string& message)
{
    std::fprintf(stderr, "host-emulator: %s\n%s", message.c_str(), kUsage);
    return false;
}

// A positive number after an option, or a message and false.
bool readPositive(int argc, char** argv, int* i, const char* what, double* out)
{
    double value = 0.0;
    if (*i + 1 == argc || !readNumber(argv[*i + 1], &value) || !(value > 0.0))
        return bad(std::string(argv[*i]) + " needs " + what + " above 0");
    *out = value;
    ++*i;
    return true;
}

// The options that take a text, and their places in Options.
const struct {
    const char* name;
    std::string Options::*value;
} kTextOptions[] = {
    {"--dll", &Options::dll},   {"--out", &Options::folder}, {"--trace", &Options::trace},
    {"--svg", &Options::svg},   {"--html", &Options::html},  {"--json", &Options::json},
    {"--terrain", &Options::terrain},
};

std::string* textOption(Options* o, const std::string& arg)
{
    for (const auto& option : kTextOptions)
        if (arg == option.name)
            return &(o->*option.value);
    return nullptr;
}

// One option at argv[*i], with its value; false after a message.
bool readOption(int argc, char** argv, int* i, Options* o)
{
    const std::string arg = argv[*i];
    if (std::string* value = textOption(o, arg)) {
        if (*i + 1 == argc)
            return bad(arg + " needs a value");
        *value = argv[++*i];
        return true;
    }
    if (arg == "--aim-tolerance")
        return readPositive(argc, argv, i, "a number of radians", &o->aimTolerance);
    if (arg == "--call-timeout") {
        if (!readPositive(argc, argv, i, "a number of seconds", &o->callTimeout))
            return false;
        if (o->callTimeout > 86400.0)
            return bad("--call-timeout takes at most 86400 seconds");
        return true;
    }
    if (arg == "--peak-memory")
        o->peakMemory = true;
    else if (arg == "--live")
        o->live = true;
    else if (arg == "--help" || arg == "-h")
        o->help = true;
    else
        return bad("unknown option " + printable(arg.substr(0, 80)));
    return true;
}

bool readOptions(int argc, char** argv, Options* o)
{
    bool scenarioGiven = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (!readOption(argc, argv, &i, o))
                return false;
        } else if (scenarioGiven) {
            return bad("one scenario at a time");
        } else {
            o->scenario = arg;
            scenarioGiven = true;
        }
    }
    return true;
}

// A default input, found from the emulator's own place, not the current
// folder's: named relative to the current folder when it lies within it, as
// in `make demo`, and in full otherwise.
std::string besideProgram(const fs::path& relative)
{
    wchar_t program[32768];
    const DWORD length = GetModuleFileNameW(nullptr, program, sizeof program / sizeof program[0]);
    if (length == 0 || length >= sizeof program / sizeof program[0])
        return relative.filename().generic_string();
    const fs::path full = (fs::path(program).parent_path() / relative).lexically_normal();
    std::error_code error;
    const fs::path here = fs::current_path(error);
    const fs::path within = error ? fs::path() : full.lexically_relative(here);
    if (!within.empty() && *within.begin() != "..")
        return within.generic_string();
    return full.generic_string();
}

void fillDefaults(Options* o)
{
    if (o->scenario.empty())
        o->scenario = besideProgram("../../scenarios/approach.scn");
    if (o->dll.empty())
        o->dll = besideProgram("orvane.dll");
    const std::string stem = fs::path(o->scenario).stem().string();
    const std::pair<std::string*, const char*> outputs[] = {{&o->trace, ".csv"}, {&o->svg, ".svg"}, {&o->html, ".html"}};
    for (const auto& [path, ending] : outputs)
        if (path->empty())
            *path = (fs::path(o->folder) / (stem + ending)).generic_string();
}

// A default output name can fall on an input (a track "x.csv" beside
// "x.scn" gives the trace the same name): refuse rather than destroy it.
void checkOutputsSpareInputs(const Options& o, const Scenario& scenario)
{
    const std::string inputs[] = {scenario.file, scenario.trackFile, o.dll};
    for (const std::string& output : {o.trace, o.svg, o.html, o.json == "-" ? std::string() : o.json})
        for (const std::string& input : inputs) {
            std::error_code error;
            if (!input.empty() && !output.empty() && fs::exists(output, error) && fs::equivalent(output, input, error))
                throw InputError(output, 0, "the output would overwrite the input " + echoed(input) +
                                                "; name another with --out, --trace, --svg, --html or --json");
        }
    const auto same = [](const std::string& a, const std::string& b) {
        return !a.empty() && fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
    };
    if (same(o.trace, o.svg))
        throw InputError(o.trace, 0, "the trace and the picture cannot be one file");
    for (const std::string& other : {o.trace, o.svg})
        if (same(o.html, other))
            throw InputError(o.html, 0, "the replay page cannot be one file with the trace or the picture");
    for (const std::string& other : {o.trace, o.svg, o.html})
        if (o.json != "-" && same(o.json, other))
            throw InputError(o.json, 0, "the JSON summary cannot be one file with another output");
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

// The summary as JSON, one line.
void writeJson(FILE* file, const Report& report)
{
    {
        JsonWriter json(file);
        writeSummaryJson(&json, report);
    }
    std::fputc('\n', file);
}

// One run: its options, its outputs, and what it was doing, for a message.
struct Run {
    const Options& options;
    OutputSet files;
    std::vector<std::string> inputs;  // not to be called older outputs when a run fails
    std::string doing;
};

// The flight and its outputs: the trace, the page and the picture as it
// goes, then the JSON, then every file put in place at once, and last the
// summary on standard output.
ExitStatus flyAndReport(Run* run)
{
    const Options& o = run->options;
    run->doing = "reading the scenario " + o.scenario;
    const Scenario scenario = readScenario(o.scenario);
    run->inputs.push_back(scenario.trackFile);
    checkExpectations(scenario);
    checkOutputsSpareInputs(o, scenario);
    run->doing = "loading the plug-in " + o.dll;
    const PluginLibrary plugin(o.dll);
    run->doing = "flying " + o.scenario + " and writing its trace, picture and page";
    TraceOutput trace(scenario, run->files.open(o.trace));
    PictureOutput picture(scenario, o.aimTolerance);
    ReplayPageOutput page(scenario, o.aimTolerance, run->files.open(o.html));
    SummaryOutput summary;
    FlightLog log;
    if (o.live) {
        // Live seam: the bridge waits for each frame's camera, so its reply goes first.
        LiveWorld world(scenario, stdin, o.terrain.empty() ? TerrainGrid() : readTerrainGrid(o.terrain));
        LiveReplyOutput reply(stdout);
        fly(scenario, world, plugin, &log, {&reply, &trace, &picture, &page, &summary});
    } else {
        ScenarioWorld world(scenario);
        fly(scenario, world, plugin, &log, {&trace, &picture, &page, &summary});
    }
    const std::string svg = picture.text(log);
    std::fwrite(svg.data(), 1, svg.size(), run->files.open(o.svg));

    const FlightSummary& gathered = summary.summary();
    const Verdict verdict = verdictOf(scenario, {log, gathered.aim, gathered.nonFinite, o.aimTolerance});
    Report report = {scenario, log, gathered, verdict, o.aimTolerance, o.dll,
                     {{"page", o.html}, {"trace", o.trace}, {"picture", o.svg}}};
    if (!o.json.empty() && o.json != "-") {
        report.files.push_back({"json", o.json});
        writeJson(run->files.open(o.json), report);
    }
    run->files.commit();
    if (o.json == "-")
        writeJson(stdout, report);
    else
        std::fputs(summaryText(report).c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw OutputError("standard output: cannot write the summary");
    if (o.peakMemory)
        tellPeakMemory();
    return exitStatusOf(verdict);
}

// The run, with each way it can fail mapped to its exit status; a failed run
// leaves none of its files.
ExitStatus flyUnderGuard(const Options& options)
{
    Run run = {options, {}, {options.scenario, options.dll}, {}};
    for (const std::string& path : {options.trace, options.svg, options.html, options.json})
        if (!path.empty() && path != "-")
            run.files.expect(path);
    ExitStatus status;
    try {
        return flyAndReport(&run);
    } catch (const InputError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = ExitStatus::badInput;
    } catch (const PluginFault& e) {
        std::fprintf(stderr, "%s: %s\n", printable(options.dll).c_str(), e.what());
        status = ExitStatus::pluginFailed;
    } catch (const OutputError& e) {
        std::fprintf(stderr, "host-emulator: %s\n", e.what());
        status = ExitStatus::outputNotWritten;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "host-emulator: out of memory while %s\n", run.doing.c_str());
        status = ExitStatus::badInput;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "host-emulator: %s\n", e.what());
        status = ExitStatus::badInput;
    }
    run.files.abandon(run.inputs);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    plainLineEndsUnlessConsole();
    Options options;
    if (!readOptions(argc, argv, &options))
        return exitCode(ExitStatus::badInput);
    if (options.help) {
        printHelp();
        return exitCode(ExitStatus::flown);
    }
    fillDefaults(&options);
    atStopNow(&OutputSet::abandonAllAtOnce);
    startPluginGuard(options.callTimeout);
    return exitCode(flyUnderGuard(options));
}
