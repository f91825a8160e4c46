// host-emulator: plays the host simulator's side for the Orvane plug-in. It
// loads the DLL, flies the scenario's aircraft past its sites, presses its
// keys, and writes what the camera did as a trace (CSV), a picture (SVG) and
// a replay page (HTML), then prints a short summary (or writes it as JSON).
//
//   host-emulator [SCENARIO] [--dll FILE] [--out FOLDER] [--trace FILE] [--svg FILE] [--html FILE]
//                 [--json FILE|-] [--aim-tolerance RAD] [--call-timeout SECONDS]
//                 [--flight-timeout SECONDS] [--peak-memory] [--compare OTHER.dll] [--]
//
// The plug-in flies in a process of its own (flight/plugin_process.h): the
// same program, started with a private argument. The exit statuses are
// exit/exit_status.h's.
#include "flight/flight.h"
#include "flight/plugin_child.h"
#include "flight/plugin_library.h"
#include "flight/plugin_process.h"
#include "report/build_comparison.h"
#include "report/checks.h"
#include "report/flight_output.h"
#include "report/json_writer.h"
#include "report/output_files.h"
#include "report/replay_page.h"
#include "report/summary.h"
#include "report/svg_picture.h"
#include "report/live_reply.h"
#include "report/run_note.h"
#include "report/stopped_from_outside.h"
#include "report/trace_file.h"
#include "scenario/input_error.h"
#include "scenario/path_text.h"
#include "scenario/scenario.h"
#include "scenario/text_fields.h"
#include "exit/exit_status.h"

#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <memory>
#include <new>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    "usage: host-emulator [SCENARIO] [--dll FILE] [--out FOLDER] [--trace FILE] [--svg FILE] [--html FILE]\n"
    "                     [--json FILE|-] [--aim-tolerance RAD] [--call-timeout SECONDS]\n"
    "                     [--flight-timeout SECONDS] [--peak-memory] [--live [--terrain FILE]]\n"
    "                     [--compare OTHER.dll] [--]\n"
    "  SCENARIO  defaults to scenarios/approach.scn of the emulator's own tree (../../ from its program)\n"
    "  --dll     the plug-in, default orvane.dll beside the emulator's program\n"
    "  --out     folder for the outputs, default build/demo\n"
    "  --trace   the CSV trace, default FOLDER/<scenario name>.csv\n"
    "  --svg     the picture, default FOLDER/<scenario name>.svg\n"
    "  --html    the replay page, default FOLDER/<scenario name>.html\n"
    "  --json    the summary as JSON too, into FILE; with - on standard output, in place of the text\n"
    "            (not with --live, whose answers take standard output)\n"
    "  --aim-tolerance  radians the aim may miss by in near frames, default 1e-3\n"
    "  --call-timeout   seconds a call into the plug-in may take, default 5\n"
    "  --flight-timeout seconds the plug-in's calls may take in all, default 30 and 1 ms a frame; none with --live\n"
    "  --peak-memory    tell the time, and both processes' peak memory, on standard error at the end\n"
    "  --live           fly the frames the FlightGear bridge sends on standard input (docs/flightgear.md)\n"
    "  --terrain FILE   with --live: the ground from this terrain grid (docs/terrain-format.md),\n"
    "                   in place of the scenario's own\n"
    "  --compare OTHER.dll  fly the scenario with OTHER.dll too, in a process of its own, and tell\n"
    "                   where its camera differs from --dll's (exit status 4 when it does)\n"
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
    double flightTimeout = 0.0;  // seconds; 0 for the default, from the number of frames
    bool peakMemory = false;
    bool help = false;
    bool live = false;
    std::string terrain;
    std::string compare;  // another build of the plug-in, or empty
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

typedef std::vector<std::string> Arguments;

// A positive number of at most `most` after an option, or a message and false.
bool readPositive(const Arguments& argv, size_t* i, const char* what, double most, double* out)
{
    double value = 0.0;
    if (*i + 1 == argv.size() || !readNumber(argv[*i + 1], &value) || !(value > 0.0))
        return bad(argv[*i] + " needs " + what + " above 0");
    if (value > most)
        return bad(argv[*i] + " takes at most " + numberText(most) + " seconds");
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
    {"--terrain", &Options::terrain}, {"--compare", &Options::compare},
};

std::string* textOption(Options* o, const std::string& arg)
{
    for (const auto& option : kTextOptions)
        if (arg == option.name)
            return &(o->*option.value);
    return nullptr;
}

// One option at argv[*i], with its value; false after a message.
bool readOption(const Arguments& argv, size_t* i, Options* o)
{
    const std::string& arg = argv[*i];
    if (std::string* value = textOption(o, arg)) {
        if (*i + 1 == argv.size())
            return bad(arg + " needs a value");
        *value = argv[++*i];
        return true;
    }
    if (arg == "--aim-tolerance")
        return readPositive(argv, i, "a number of radians", INFINITY, &o->aimTolerance);
    if (arg == "--call-timeout")
        return readPositive(argv, i, "a number of seconds", 86400.0, &o->callTimeout);
    if (arg == "--flight-timeout")
        return readPositive(argv, i, "a number of seconds", 1e7, &o->flightTimeout);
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

bool readOptions(const Arguments& argv, Options* o)
{
    bool scenarioGiven = false;
    bool optionsEnded = false;
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (!readOption(argv, &i, o))
                return false;
        } else if (scenarioGiven) {
            return bad("one scenario at a time");
        } else {
            o->scenario = arg;
            scenarioGiven = true;
        }
    }
    // A live flight answers the bridge on standard output: JSON there would
    // fall among the answers and break the bridge's reading of them.
    if (o->live && o->json == "-")
        return bad("--json - cannot go with --live, whose answers to the bridge take standard output: "
                   "give --json a file");
    if (!o->terrain.empty() && !o->live)
        return bad("--terrain goes with --live only");
    // A live flight's frames come once, from the simulator: there is no second flight of them to compare.
    if (!o->compare.empty() && o->live)
        return bad("--compare cannot go with --live: a live flight is flown once");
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
        return utf8Path(relative.filename());
    const fs::path full = (fs::path(program).parent_path() / relative).lexically_normal();
    std::error_code error;
    const fs::path here = fs::current_path(error);
    const fs::path within = error ? fs::path() : full.lexically_relative(here);
    if (!within.empty() && *within.begin() != "..")
        return utf8Path(within);
    return utf8Path(full);
}

void fillDefaults(Options* o)
{
    if (o->scenario.empty())
        o->scenario = besideProgram("../../scenarios/approach.scn");
    if (o->dll.empty())
        o->dll = besideProgram("orvane.dll");
    const std::string stem = utf8Path(fsPath(o->scenario).stem());
    const std::pair<std::string*, const char*> outputs[] = {{&o->trace, ".csv"}, {&o->svg, ".svg"}, {&o->html, ".html"}};
    for (const auto& [path, ending] : outputs)
        if (path->empty())
            *path = utf8Path(fsPath(o->folder) / fsPath(stem + ending));
}

// A default output name can fall on an input (a track "x.csv" beside
// "x.scn" gives the trace the same name): refuse rather than destroy it.
void checkOutputsSpareInputs(const Options& o, const Scenario& scenario)
{
    const std::string inputs[] = {scenario.file, scenario.trackFile, scenario.terrainFile, o.dll, o.compare};
    for (const std::string& output : {o.trace, o.svg, o.html, o.json == "-" ? std::string() : o.json})
        for (const std::string& input : inputs) {
            std::error_code error;
            if (!input.empty() && !output.empty() && fs::exists(fsPath(output), error) &&
                fs::equivalent(fsPath(output), fsPath(input), error))
                throw InputError(output, 0, "the output would overwrite the input " + echoed(input) +
                                                "; name another with --out, --trace, --svg, --html or --json");
        }
    const auto same = [](const std::string& a, const std::string& b) {
        return !a.empty() && fsPath(a).lexically_normal() == fsPath(b).lexically_normal();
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
// emulator writes LF only, so that a script can use what it prints. Its
// texts are UTF-8, and a console is told so.
void plainLineEndsUnlessConsole()
{
    SetConsoleOutputCP(CP_UTF8);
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

// The time and the peak memory of the emulator's process, and the peak
// memory of the plug-in's, as its end record told it.
void tellPeakMemory(const FlightLog& log)
{
    FILETIME created, exited, kernel, user, now;
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        GetSystemTimeAsFileTime(&now);
        std::fprintf(stderr, "host-emulator: time: %.2f s since the emulator's process started, %.2f s CPU\n",
                     seconds(now) - seconds(created), seconds(kernel) + seconds(user));
    }
    PROCESS_MEMORY_COUNTERS counters;
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        std::fprintf(stderr,
                     "host-emulator: peak memory of the emulator's process: working set %.1f MB, committed %.1f MB\n",
                     counters.PeakWorkingSetSize / 1048576.0, counters.PeakPagefileUsage / 1048576.0);
    std::fprintf(stderr,
                 "host-emulator: peak memory of the plug-in's process: working set %.1f MB, committed %.1f MB\n",
                 double(log.peakWorkingSet) / 1048576.0, double(log.peakCommitted) / 1048576.0);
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

// What the plug-in's process flies: the scenario as read, its track and the
// terrain by their full names, which the plug-in's changing the current
// folder cannot move.
std::string fullPath(const std::string& file)
{
    wchar_t full[32768];
    const DWORD length = GetFullPathNameW(widePath(file).c_str(), 32768, full, nullptr);
    return length > 0 && length < 32768 ? utf8Path(std::wstring(full, length)) : file;
}

FlightPlan planFor(const Options& o, const Scenario& scenario)
{
    FlightPlan plan = {o.dll, scenario, o.live, o.terrain.empty() ? std::string() : fullPath(o.terrain)};
    if (!scenario.trackFile.empty())
        plan.scenario.trackFile = fullPath(scenario.trackFile);
    if (!scenario.terrainFile.empty())
        plan.scenario.terrainFile = fullPath(scenario.terrainFile);
    return plan;
}

// One run: its options, its outputs, and what it was doing, for a message.
struct Run {
    const Options& options;
    OutputSet files;
    std::vector<std::string> inputs;  // not to be called older outputs when a run fails
    std::string doing;
};

// A file for the other build's frames, in the system's folder for
// temporary files, gone when it is closed, whatever ends the run.
FILE* temporaryFile()
{
    wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"orv", 0, name) == 0)
        throw OutputError("no temporary file could be made for the other build's frames");
    FILE* file = _wfopen(name, L"w+bD");
    if (!file)
        throw OutputError(utf8Path(std::wstring(name)) + ": cannot be opened to keep the other build's frames");
    return file;
}

// The other build's flight over the same scenario, its frames kept in
// `file`; how many it flew.
size_t flyTheOther(PluginProcess* process, const Options& o, const Scenario& scenario, const ProcessLimits& limits,
                   FILE* file, FILE* pageFile)
{
    FlightPlan plan = planFor(o, scenario);
    plan.dll = o.compare;
    CameraRecorder recorder(file, pageFile);
    FlightLog log;
    std::vector<std::string> texts;
    process->tellFindingsOf(printable(o.compare) + " (--compare)");
    process->fly(plan, limits, o.aimTolerance, &log, &texts, {&recorder}, {});
    if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0 || std::fflush(pageFile) != 0 ||
        std::fseek(pageFile, 0, SEEK_SET) != 0)
        throw OutputError("the other build's frames could not be kept in their temporary file (is the disk full?)");
    return recorder.frames();
}

// The flight and its outputs: the trace, the page and the picture as it
// goes, then the JSON, then every file put in place at once, and last the
// summary on standard output.
ExitStatus flyAndReport(Run* run)
{
    const Options& o = run->options;
    PluginProcess plugin;
    std::optional<PluginProcess> other;
    if (!o.compare.empty())
        other.emplace();
    run->doing = "reading the scenario " + o.scenario;
    const Scenario scenario = readScenario(o.scenario);
    run->inputs.push_back(scenario.trackFile);
    run->inputs.push_back(scenario.terrainFile);
    checkExpectations(scenario);
    checkOutputsSpareInputs(o, scenario);
    checkPluginFile(o.dll);
    if (other) {
        checkPluginFile(o.compare, "--compare");
        plugin.tellFindingsOf(printable(o.dll) + " (--dll)");
    }
    plugin.started();
    if (other)
        other->started();
    // A live flight goes at the pace of the simulator outside: no budget unless one is given.
    const double budget = o.flightTimeout > 0.0 ? o.flightTimeout
                          : o.live              ? 1e7
                                                : defaultFlightTimeout(frameCountOf(scenario));
    // The other build's frames: whole for the comparison, and as the page takes them.
    std::unique_ptr<FILE, int (*)(FILE*)> otherFrames(nullptr, std::fclose), otherPageFrames(nullptr, std::fclose);
    std::optional<BuildComparison> comparison;
    if (other) {
        run->doing = "flying " + o.scenario + " with " + o.compare;
        otherFrames.reset(temporaryFile());
        otherPageFrames.reset(temporaryFile());
        const size_t flown = flyTheOther(&*other, o, scenario, {o.callTimeout, budget}, otherFrames.get(),
                                         otherPageFrames.get());
        comparison.emplace(otherFrames.get(), o.compare, flown);
    }
    run->doing = "flying " + o.scenario + " and writing its trace, picture and page";
    TraceOutput trace(scenario, run->files.open(o.trace));
    // A live flight's end comes when the simulator's does: its picture and
    // page follow the frames actually flown, not the most it could have.
    PictureOutput picture(scenario, o.aimTolerance, !o.live);
    ReplayPageOutput page(scenario, o.aimTolerance, run->files.open(o.html), !o.live);
    if (otherPageFrames)
        page.compareWith(otherPageFrames.get(), printable(o.compare));
    SummaryOutput summary;
    FlightLog log;
    std::vector<std::string> texts;
    // Live: the bridge waits for each frame's camera, so its reply goes first.
    LiveReplyOutput reply(stdout);
    std::vector<FlightOutput*> inTurn = {&picture, &summary};
    if (o.live)
        inTurn.insert(inTurn.begin(), &reply);
    if (comparison)
        inTurn.push_back(&*comparison);
    // The trace and the page, the largest, each on a thread of its own.
    const std::vector<FlightOutput*> apart = {&trace, &page};
    plugin.fly(planFor(o, scenario), {o.callTimeout, budget}, o.aimTolerance, &log, &texts,
               {inTurn.begin(), inTurn.end()}, {apart.begin(), apart.end()});
    // The verdict, once, from what the summary gathered of the judged frames.
    const FlightSummary& gathered = summary.summary();
    const Verdict verdict = verdictOf(scenario, {log, gathered.aim, gathered.nonFinite, o.aimTolerance});
    endOutputs(log, verdict, inTurn, apart);
    const std::string& svg = picture.text();
    std::fwrite(svg.data(), 1, svg.size(), run->files.open(o.svg));

    Report report = {scenario, log, gathered, verdict, o.aimTolerance, o.dll,
                     {{"page", o.html}, {"trace", o.trace}, {"picture", o.svg}}};
    if (comparison)
        report.comparison = &comparison->differences();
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
        tellPeakMemory(log);
    return exitStatusOf(report);
}

// The run, with each way it can fail mapped to its exit status; a failed run
// leaves none of its files.
ExitStatus flyUnderGuard(const Options& options)
{
    Run run = {options, {}, {options.scenario, options.dll, options.compare}, {}};
    for (const std::string& path : {options.trace, options.svg, options.html, options.json})
        if (!path.empty() && path != "-")
            run.files.expect(path);
    ExitStatus status;
    try {
        return flyAndReport(&run);
    } catch (const InputError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = ExitStatus::badInput;
    } catch (const FlightStopped& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = e.status();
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

// The command line as UTF-8, from its wide form: the system's 8-bit code
// page cannot hold every name a user may give.
std::vector<std::string> utf8Arguments(const std::vector<std::wstring>& wide)
{
    std::vector<std::string> arguments;
    for (const std::wstring& word : wide)
        arguments.push_back(utf8Path(word));
    return arguments;
}

}  // namespace

int main()
{
    std::vector<std::wstring> words = commandLineWords(GetCommandLineW());
    std::vector<wchar_t*> wide;
    for (std::wstring& word : words)
        wide.push_back(&word[0]);
    wide.push_back(nullptr);
    const int argc = int(words.size());
    if (isPluginProcess(argc, wide.data()))
        runPluginProcess(argc, wide.data());
    noteStarted();
    stopWhenStoppedFromOutside();
    const Arguments arguments = utf8Arguments(words);
    plainLineEndsUnlessConsole();
    Options options;
    const ExitStatus status = !readOptions(arguments, &options) ? ExitStatus::badInput
                              : options.help                   ? (printHelp(), ExitStatus::flown)
                                                               : (fillDefaults(&options), flyUnderGuard(options));
    noteFinished(status);
    return exitCode(status);
}
