// Times the plug-in's per-frame work against its floor (update_floor.h) and
// counts heap allocations while it runs.
//
// Before timing anything it checks that each floor does the plug-in's job:
// the floor's status line against the plug-in's (and C's printf) on a million
// zooms, and the floor's outputs against the plug-in's for every case. Then
// each case and its floor are timed in alternate batches, repetition after
// repetition, so that a change in the machine's load falls on both; the table
// shows the median of the repetitions and, for the ratio, the middle half of
// them. It fails when the median near update is more than 1.3 times its floor,
// when anything allocates, or when a floor disagrees with the plug-in.
//
//   camera_bench                  the checks and the table
//   camera_bench --count CASE N   only CASE's measured loop, N calls, for an
//                                 instruction counter (instruction_counts.sh)
#include "camera/camera_state.h"
#include "plugin/plugin_entry.h"
#include "tests/bench/allocation_count.h"
#include "tests/bench/bench_host.h"
#include "tests/bench/status_floor.h"
#include "tests/bench/update_floor.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <random>
#include <vector>

static const int32_t kKeyRight = 0x4D;
static const int32_t kKeyFive = 0x4C;  // keypad 5: no effect
static const double kNearRatioTarget = 1.3;
static const int kRepetitions = 21;
static const double kBatchNs = 10e6;  // each timed batch runs about 10 ms

static PluginCallbacks callbacks;
static PluginInfo info;
static uint32_t instanceBlock;
static HostObject camera = {&instanceBlock};
static Position positionOut;
static double secondaryOut[6];

static const Position kSite = {1000.0, 2000.0, 40.0};
static const Position kNearUser = {1300.0, 2400.0, 500.0};
static const Position kFarUser = {1000.0 + 3000.0, 2000.0, 500.0};

enum Case { kNearUpdate, kFarUpdate, kHandledKey, kUnhandledKey, kCaseCount };

struct CaseSetup {
    const char* name;
    const Position* user;
    int32_t key;  // 0 for an update
};

static const CaseSetup kCases[kCaseCount] = {
    {"near_update", &kNearUser, 0},
    {"far_update", &kFarUser, 0},
    {"handled_key", &kNearUser, kKeyRight},
    {"unhandled_key", &kNearUser, kKeyFive},
};

// The entry points as the host holds them, read afresh for every loop so that
// each call goes through an address, as the host's do.
static UpdateCameraFn volatile pluginUpdate;
static HandleKeyFn volatile pluginKey;
static UpdateCameraFn volatile floorUpdate = floorUpdateCamera;
static HandleKeyFn volatile floorKey = floorHandleKey;

// The idle host finds nothing, so the records it would fill are set here, for
// the plug-in and for the floor alike, before every batch.
static void placeWorld(const Position& user)
{
    cameraState.userPosition = user;
    cameraState.site.position = kSite;
    strcpy(cameraState.site.name, "Lakeside");
    cameraState.zoom = 0.25;
    cameraState.heightMode = kHeightGround;
    cameraState.heightOffset = 0.0;
    cameraState.liveInstance = &instanceBlock;
    floorState.userPosition = user;
    floorState.site.position = kSite;
    strcpy(floorState.site.name, "Lakeside");
    floorState.zoom = 0.25;
    floorState.heightMode = kHeightGround;
    floorState.heightOffset = 0.0;
    floorState.liveInstance = &instanceBlock;
}

// The measured loops: all that runs between the clock's two readings, and all
// that the instruction counter sees (it collects inside functions named
// measured*).
__attribute__((noinline)) static void measuredUpdates(UpdateCameraFn update, uint32_t calls)
{
    for (uint32_t i = 0; i < calls; ++i) {
        update(&camera, 0, 0, &positionOut, secondaryOut);
        asm volatile("" ::: "memory");
    }
}

__attribute__((noinline)) static void measuredKeys(HandleKeyFn key, int32_t code, uint32_t calls)
{
    for (uint32_t i = 0; i < calls; ++i) {
        int32_t handled = key(code, 1);
        asm volatile("" : : "r"(handled) : "memory");
    }
}

static void runCase(Case which, bool floor, uint32_t calls)
{
    const CaseSetup& setup = kCases[which];
    placeWorld(*setup.user);
    if (setup.key == 0)
        measuredUpdates(floor ? floorUpdate : pluginUpdate, calls);
    else
        measuredKeys(floor ? floorKey : pluginKey, setup.key, calls);
}

static double nowNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Heap allocations made inside timed batches.
static uint64_t batchAllocations;

static double timeBatch(Case which, bool floor, uint32_t calls)
{
    const uint64_t before = allocationCount();
    const double start = nowNs();
    runCase(which, floor, calls);
    const double ns = nowNs() - start;
    batchAllocations += allocationCount() - before;
    return ns / double(calls);
}

// Enough calls for a batch of about kBatchNs.
static uint32_t batchCalls(Case which)
{
    uint32_t calls = 1000;
    while (calls < (1u << 30)) {
        const double ns = timeBatch(which, false, calls) * double(calls);
        if (ns >= kBatchNs / 4.0)
            return uint32_t(double(calls) * kBatchNs / ns) + 1;
        calls *= 4;
    }
    return calls;
}

// The value at fraction q (0 to 1) of the sorted values, by the nearest rank.
static double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values[size_t(q * double(values.size() - 1) + 0.5)];
}

struct CaseResult {
    double time;          // ns per call, median of the repetitions
    double floorTime;
    double ratio;         // median of the repetitions' ratios
    double ratioLow;      // the middle half of them lies from ratioLow to ratioHigh
    double ratioHigh;
    uint64_t allocations;  // during the timed calls of the case and its floor
    uint64_t calls;
};

static CaseResult timeCase(Case which)
{
    const uint32_t calls = batchCalls(which);
    runCase(which, true, calls / 10 + 1);  // the floor's code and data warm too
    std::vector<double> times, floorTimes, ratios;
    batchAllocations = 0;
    for (int r = 0; r < kRepetitions; ++r) {
        // Alternate which goes first, so that neither always follows the other.
        double time, floorTime;
        if (r % 2 == 0) {
            time = timeBatch(which, false, calls);
            floorTime = timeBatch(which, true, calls);
        } else {
            floorTime = timeBatch(which, true, calls);
            time = timeBatch(which, false, calls);
        }
        times.push_back(time);
        floorTimes.push_back(floorTime);
        ratios.push_back(time / floorTime);
    }
    CaseResult result;
    result.allocations = batchAllocations;
    result.calls = uint64_t(calls) * 2 * kRepetitions;
    result.time = quantile(times, 0.5);
    result.floorTime = quantile(floorTimes, 0.5);
    result.ratio = quantile(ratios, 0.5);
    result.ratioLow = quantile(ratios, 0.25);
    result.ratioHigh = quantile(ratios, 0.75);
    return result;
}

// A hook that counts nothing would report zero for anything; make sure it sees one.
static bool allocationHookCounts()
{
    const uint64_t before = allocationCount();
    void* volatile block = malloc(16);
    free(block);
    return allocationCount() == before + 1;
}

// The floor's status line, the plug-in's and C's "%.2f" (glibc rounds the
// exact binary value half to even) on every tie of the zoom range and its
// neighbours, near-ties that are not exact, and a million random zooms.
static bool statusFloorAgrees(long* linesChecked)
{
    long checked = 0;
    long wrong = 0;
    auto check = [&](double zoom) {
        for (int32_t mode = 0; mode <= 1; ++mode) {
            char floorLine[24], pluginLine[24], printed[32];
            floorStatusLine(floorLine, zoom, mode);
            formatStatusLine(pluginLine, sizeof pluginLine, zoom, mode);
            snprintf(printed, sizeof printed, "zoom : %.2f - pos : %s", zoom, mode == 1 ? "up" : "do");
            ++checked;
            if (strcmp(floorLine, pluginLine) != 0 || strcmp(floorLine, printed) != 0) {
                if (++wrong <= 5)
                    fprintf(stderr, "camera_bench: zoom %.17g: floor \"%s\", plug-in \"%s\", printf \"%s\"\n",
                            zoom, floorLine, pluginLine, printed);
            }
        }
    };
    for (int k = -1600; k <= 800; ++k) {
        const double tie = k / 800.0;
        check(tie);
        check(nextafter(tie, -3.0));
        check(nextafter(tie, 3.0));
        check(k / 1000.0 + 0.0005);
        check(nextafter(k / 1000.0 + 0.0005, -3.0));
        check(nextafter(k / 1000.0 + 0.0005, 3.0));
    }
    const double special[] = {-0.0, 5e-324, -5e-324, 1e-300, 0.004999999999999999, 0.005, 0.995, 0.9999999999999999,
                              -1.995, -1.9999999999999998, 9.994999999999999};
    for (double zoom : special)
        check(zoom);
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> zoomRange(-2.0, 1.0);
    for (int i = 0; i < 1000000; ++i)
        check(zoomRange(random));
    if (wrong != 0)
        fprintf(stderr, "camera_bench: the floor's status line differs on %ld of %ld lines\n", wrong, checked);
    *linesChecked = checked;
    return wrong == 0;
}

// Each floor, fed the plug-in's inputs, gives the plug-in's outputs: the
// reported position and secondary values of an update in both height modes,
// the status line and result of every key code from a few zooms.
static bool floorsAgree()
{
    bool same = true;
    for (Case which : {kNearUpdate, kFarUpdate}) {
        for (int32_t mode : {kHeightGround, kHeightElevated}) {
            Position pluginPosition, floorPosition;
            double pluginSecondary[6] = {1, 2, 3, 4, 5, 6}, floorSecondary[6] = {1, 2, 3, 4, 5, 6};
            placeWorld(*kCases[which].user);
            cameraState.heightMode = floorState.heightMode = mode;
            cameraState.heightOffset = floorState.heightOffset = 12.5;
            pluginUpdate(&camera, 0, 0, &pluginPosition, pluginSecondary);
            floorUpdate(&camera, 0, 0, &floorPosition, floorSecondary);
            if (memcmp(&pluginPosition, &floorPosition, sizeof pluginPosition) != 0 ||
                memcmp(pluginSecondary, floorSecondary, sizeof pluginSecondary) != 0 ||
                cameraState.lastHeading != floorState.lastHeading) {
                fprintf(stderr, "camera_bench: %s in mode %d: the floor's outputs differ from the plug-in's\n",
                        kCases[which].name, int(mode));
                same = false;
            }
        }
    }
    for (double zoom : {0.25, -1.995, 0.999, -0.0}) {
        for (int32_t code = 0x40; code <= 0x58; ++code) {
            for (int32_t word : {0, 1}) {
                placeWorld(kNearUser);
                cameraState.zoom = floorState.zoom = zoom;
                cameraState.heightMode = floorState.heightMode = kHeightElevated;
                const int32_t pluginHandled = pluginKey(code, word);
                const int32_t floorHandled = floorKey(code, word);
                if (pluginHandled != floorHandled || strcmp(cameraState.statusText, floorState.statusText) != 0 ||
                    memcmp(&cameraState.zoom, &floorState.zoom, sizeof(double)) != 0 ||
                    cameraState.heightMode != floorState.heightMode ||
                    cameraState.heightOffset != floorState.heightOffset) {
                    fprintf(stderr, "camera_bench: key 0x%X word %d at zoom %g: the floor differs: \"%s\" %d, "
                                    "plug-in \"%s\" %d\n",
                            unsigned(code), int(word), zoom, floorState.statusText, int(floorHandled),
                            cameraState.statusText, int(pluginHandled));
                    same = false;
                }
            }
        }
    }
    return same;
}

static void startPlugin()
{
    DLLInitPrivate(idleHostServices(), 1);
    DLLInit(&callbacks, &info, 0);
    keepFloorServices(idleHostServices());
    pluginUpdate = reinterpret_cast<UpdateCameraFn>(callbacks.slot[kSlotUpdateCamera]);
    pluginKey = reinterpret_cast<HandleKeyFn>(callbacks.slot[kSlotHandleKey]);
}

static bool printTable(const CaseResult* results)
{
    bool met = true;
    printf("%-14s %10s %11s %8s %17s  %s\n", "case", "time (ns)", "floor (ns)", "ratio", "middle half", "allocations");
    for (int c = 0; c < kCaseCount; ++c) {
        const CaseResult& r = results[c];
        printf("%-14s %10.2f %11.2f %7.2fx %8.2fx - %.2fx  %llu in %llu calls\n", kCases[c].name, r.time, r.floorTime,
               r.ratio, r.ratioLow, r.ratioHigh, (unsigned long long)r.allocations, (unsigned long long)r.calls);
        if (r.allocations != 0)
            met = false;
    }
    printf("(medians of %d repetitions; ratio: the median of the repetitions' own ratios, and the range that\n"
           " holds the middle half of them)\n",
           kRepetitions);
    const double nearRatio = results[kNearUpdate].ratio;
    const bool nearMet = nearRatio <= kNearRatioTarget;
    printf("\nnear update within %.1fx of its floor: %s (%.2fx)\n", kNearRatioTarget, nearMet ? "yes" : "NO",
           nearRatio);
    printf("no heap allocation in any update or key: %s\n", met ? "yes" : "NO");
    return met && nearMet;
}

// --count CASE N: CASE is a case's name, or its name with _floor.
static int countOnly(const char* name, const char* callsText)
{
    char* end;
    const unsigned long calls = strtoul(callsText, &end, 10);
    if (*end != '\0' || calls == 0 || calls > 100000000ul) {
        fprintf(stderr, "camera_bench: --count wants a number of calls from 1 to 100000000, not \"%s\"\n",
                callsText);
        return 2;
    }
    for (int c = 0; c < kCaseCount; ++c) {
        const size_t length = strlen(kCases[c].name);
        if (strncmp(name, kCases[c].name, length) != 0)
            continue;
        if (name[length] == '\0' || strcmp(name + length, "_floor") == 0) {
            runCase(Case(c), name[length] != '\0', uint32_t(calls));
            return 0;
        }
    }
    fprintf(stderr, "camera_bench: no case \"%s\"\n", name);
    return 2;
}

int main(int argc, char** argv)
{
    startPlugin();
    if (argc == 4 && strcmp(argv[1], "--count") == 0)
        return countOnly(argv[2], argv[3]);
    if (argc != 1) {
        fprintf(stderr, "usage: camera_bench [--count CASE CALLS]\n");
        return 2;
    }

    if (!allocationHookCounts()) {
        fprintf(stderr, "camera_bench: the allocation hook does not count; no figure would mean anything\n");
        return 2;
    }
    long lines = 0;
    if (!statusFloorAgrees(&lines) || !floorsAgree()) {
        fprintf(stderr, "camera_bench: a floor does not do the plug-in's job; its ratio would mean nothing\n");
        return 2;
    }
    printf("the floors give the plug-in's outputs; their status line is the plug-in's and printf's on %ld lines\n\n",
           lines);

    CaseResult results[kCaseCount];
    for (int c = 0; c < kCaseCount; ++c)
        results[c] = timeCase(Case(c));
    return printTable(results) ? 0 : 1;
}
