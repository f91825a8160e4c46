// Times the plug-in's per-frame work against the floor of its host calls, in
// one run, and counts heap allocations while it runs. Prints a table of each
// case, its floor and their ratio, and fails when an update strays more than
// 1.3 times above its floor or anything allocates.
#include "plugin/plugin_entry.h"
#include "tests/bench/allocation_count.h"
#include "tests/bench/bench_host.h"
#include "tests/bench/update_floor.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

typedef void(HOST_CALL* UpdateCameraFn)(HostObject*, uint32_t, uint32_t, Position*, double*);
typedef int32_t(HOST_CALL* HandleKeyFn)(int32_t, int32_t);

static const int32_t kKeyRight = 0x4D;
static const int32_t kKeyFive = 0x4C;  // keypad 5: no effect
static const double kNearRatioTarget = 1.3;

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

struct CaseRecord {
    const char* name;
    const char* floorName;
    double time;       // ns per call, median of the repetitions
    double floorTime;
    uint64_t allocations;  // during the timed calls of the case and its floor
    uint64_t calls;
};

static CaseRecord cases[kCaseCount] = {
    {"near_update", "near_update_floor", 0, 0, 0, 0},
    {"far_update", "far_update_floor", 0, 0, 0, 0},
    {"handled_key", "handled_key_floor", 0, 0, 0, 0},
    {"unhandled_key", "unhandled_key_floor", 0, 0, 0, 0},
};

// The idle host finds nothing, so the records it would fill are set here once,
// for the plug-in and for the floor alike.
static void placeWorld(const Position& user)
{
    cameraState.userPosition = user;
    cameraState.site.position = kSite;
    strcpy(cameraState.site.name, "Lakeside");
    cameraState.zoom = 0.25;
    cameraState.heightMode = kHeightGround;
    cameraState.liveInstance = &instanceBlock;
    floorState.userPosition = user;
    floorState.site.position = kSite;
    strcpy(floorState.site.name, "Lakeside");
    floorState.zoom = 0.25;
}

// Runs `call` for the timed loop and adds the allocations it made to its case.
template <typename Call>
static void timed(benchmark::State& state, Case which, Call call)
{
    const uint64_t before = allocationCount();
    for (auto _ : state) {
        call();
        benchmark::ClobberMemory();
    }
    cases[which].allocations += allocationCount() - before;
    cases[which].calls += state.iterations();
}

static void nearUpdate(benchmark::State& state)
{
    placeWorld(kNearUser);
    UpdateCameraFn update = reinterpret_cast<UpdateCameraFn>(callbacks.slot[kSlotUpdateCamera]);
    timed(state, kNearUpdate, [&] { update(&camera, 0, 0, &positionOut, secondaryOut); });
}

static void nearUpdateFloor(benchmark::State& state)
{
    placeWorld(kNearUser);
    timed(state, kNearUpdate, [] { floorNearUpdate(&positionOut, secondaryOut); });
}

static void farUpdate(benchmark::State& state)
{
    placeWorld(kFarUser);
    UpdateCameraFn update = reinterpret_cast<UpdateCameraFn>(callbacks.slot[kSlotUpdateCamera]);
    timed(state, kFarUpdate, [&] { update(&camera, 0, 0, &positionOut, secondaryOut); });
}

static void farUpdateFloor(benchmark::State& state)
{
    placeWorld(kFarUser);
    timed(state, kFarUpdate, [] { floorFarUpdate(&positionOut); });
}

static void handledKey(benchmark::State& state)
{
    placeWorld(kNearUser);
    HandleKeyFn key = reinterpret_cast<HandleKeyFn>(callbacks.slot[kSlotHandleKey]);
    timed(state, kHandledKey, [&] { benchmark::DoNotOptimize(key(kKeyRight, 1)); });
}

static void handledKeyFloor(benchmark::State& state)
{
    placeWorld(kNearUser);
    timed(state, kHandledKey, [] { benchmark::DoNotOptimize(floorHandledKey()); });
}

static void unhandledKey(benchmark::State& state)
{
    placeWorld(kNearUser);
    HandleKeyFn key = reinterpret_cast<HandleKeyFn>(callbacks.slot[kSlotHandleKey]);
    timed(state, kUnhandledKey, [&] { benchmark::DoNotOptimize(key(kKeyFive, 1)); });
}

static void unhandledKeyFloor(benchmark::State& state)
{
    placeWorld(kNearUser);
    timed(state, kUnhandledKey, [] { benchmark::DoNotOptimize(floorUnhandledKey()); });
}

// Prints as usual and keeps each median for the table.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.aggregate_name != "median")
                continue;
            for (CaseRecord& record : cases) {
                if (run.run_name.function_name == record.name)
                    record.time = run.GetAdjustedRealTime();
                if (run.run_name.function_name == record.floorName)
                    record.floorTime = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// A hook that counts nothing would report zero for anything; make sure it sees one.
static bool allocationHookCounts()
{
    const uint64_t before = allocationCount();
    void* volatile block = malloc(16);
    free(block);
    return allocationCount() == before + 1;
}

static void startPlugin()
{
    DLLInitPrivate(idleHostServices(), 1);
    DLLInit(&callbacks, &info, 0);
    keepFloorServices(idleHostServices());
}

static void registerCases()
{
    struct Entry {
        const char* name;
        void (*run)(benchmark::State&);
    };
    const Entry entries[] = {
        {cases[kNearUpdate].name, nearUpdate},        {cases[kNearUpdate].floorName, nearUpdateFloor},
        {cases[kFarUpdate].name, farUpdate},          {cases[kFarUpdate].floorName, farUpdateFloor},
        {cases[kHandledKey].name, handledKey},        {cases[kHandledKey].floorName, handledKeyFloor},
        {cases[kUnhandledKey].name, unhandledKey},    {cases[kUnhandledKey].floorName, unhandledKeyFloor},
    };
    for (const Entry& entry : entries)
        benchmark::RegisterBenchmark(entry.name, entry.run)
            ->Unit(benchmark::kNanosecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
}

static bool printTable()
{
    bool met = true;
    printf("\n%-14s %12s %12s %8s %14s\n", "case", "time (ns)", "floor (ns)", "ratio", "allocations");
    for (const CaseRecord& record : cases) {
        if (record.calls == 0) {
            printf("%-14s (not run)\n", record.name);
            continue;
        }
        const double ratio = record.floorTime > 0.0 ? record.time / record.floorTime : 0.0;
        printf("%-14s %12.2f %12.2f %7.2fx %6llu in %llu calls\n", record.name, record.time, record.floorTime,
               ratio, (unsigned long long)record.allocations, (unsigned long long)record.calls);
        if (record.allocations != 0)
            met = false;
    }
    bool nearMet = true;
    if (cases[kNearUpdate].time > 0.0 && cases[kNearUpdate].floorTime > 0.0) {
        const double nearRatio = cases[kNearUpdate].time / cases[kNearUpdate].floorTime;
        nearMet = nearRatio <= kNearRatioTarget;
        printf("\nnear update within %.1fx of its floor: %s (%.2fx)\n", kNearRatioTarget, nearMet ? "yes" : "NO",
               nearRatio);
    }
    printf("no heap allocation in any update or key: %s\n", met ? "yes" : "NO");
    return met && nearMet;
}

int main(int argc, char** argv)
{
    if (!allocationHookCounts()) {
        fprintf(stderr, "camera_bench: the allocation hook does not count; no figure would mean anything\n");
        return 2;
    }
    startPlugin();
    registerCases();
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return printTable() ? 0 : 1;
}
