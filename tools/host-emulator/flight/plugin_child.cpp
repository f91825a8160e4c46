#include "flight/plugin_child.h"

#include "flight/flight_plan.h"
#include "flight/frame_pipe.h"
#include "flight/pipe_io.h"
#include "flight/plugin_guard.h"
#include "scenario/input_error.h"
#include "world/live_world.h"
#include "exit/stop_now.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <new>

const wchar_t kPluginProcessArgument[] = L"--plugin-process";

namespace {

HANDLE handleArgument(const wchar_t* text)
{
    HANDLE h = reinterpret_cast<HANDLE>(uintptr_t(std::wcstoul(text, nullptr, 10)));
    // Not to be handed on to a process the plug-in starts, which would hold the pipe open.
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    return h;
}

FlightPlan readPlan(HANDLE in)
{
    uint32_t size = 0;
    if (!readAll(in, reinterpret_cast<char*>(&size), sizeof size))
        throw std::runtime_error("the flight plan did not arrive");
    std::string bytes(size, '\0');
    if (!readAll(in, &bytes[0], size))
        throw std::runtime_error("the flight plan is cut short");
    CloseHandle(in);
    FlightPlan plan = planOf(bytes);
    // Read again here rather than sent: the file is as quick to read as the pipe.
    if (!plan.scenario.terrainFile.empty())
        plan.scenario.terrain = std::make_shared<const TerrainGrid>(readTerrainGrid(plan.scenario.terrainFile));
    return plan;
}

// The world of the plan: the scenario's, or a live one read from standard
// input, whose terrain is read before the plug-in is loaded.
std::unique_ptr<World> worldOf(const FlightPlan& plan)
{
    if (!plan.live)
        return std::make_unique<ScenarioWorld>(plan.scenario);
    return std::make_unique<LiveWorld>(plan.scenario, stdin,
                                       plan.terrain.empty() ? TerrainGrid() : readTerrainGrid(plan.terrain));
}

void fly(const FlightPlan& plan, FrameSender* sender)
{
    const std::unique_ptr<World> world = worldOf(plan);
    PluginLibrary plugin(plan.dll);
    FlightLog log;
    Flight flight(plan.scenario, *world, plugin, &log, *sender);
    flight.start();
    flight.create();
    sender->begin(log);
    FrameRecord record;
    const Scenario& s = plan.scenario;
    for (size_t i = 0; i < log.frameCount; ++i) {
        if (!world->nextFrame(s.start + double(i) / s.frameRate)) {
            log.frameCount = i;  // a live world ended the flight
            break;
        }
        flight.frame(i, &record);
        sender->frame(record, log);
    }
    flight.end();
    sender->end(log);
}

// Ends this process when the emulator's ends, however that ends, even while
// the plug-in holds the host's thread in a call that never returns.
DWORD WINAPI endWithTheEmulator(void* emulator)
{
    WaitForSingleObject(emulator, INFINITE);
    TerminateProcess(GetCurrentProcess(), UINT(exitCode(ExitStatus::pluginFailed)));
    return 0;
}

}  // namespace

bool isPluginProcess(int argc, wchar_t** argv)
{
    return argc == 8 && std::wcscmp(argv[1], kPluginProcessArgument) == 0;
}

void runPluginProcess(int, wchar_t** argv)
{
    // Ctrl-C reaches every process of the terminal's group: it is the
    // emulator's to answer, and this process ends with the emulator's.
    SetConsoleCtrlHandler(nullptr, TRUE);
    HANDLE plan = handleArgument(argv[2]);
    HANDLE records = handleArgument(argv[3]);
    HANDLE mapping = handleArgument(argv[4]);
    CloseHandle(CreateThread(nullptr, 64 * 1024, &endWithTheEmulator, handleArgument(argv[5]), 0, nullptr));
    auto* call = static_cast<CallUnderWay*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    // Null when the emulator could have no room: every passage then goes through the pipe.
    HANDLE roomMapping = handleArgument(argv[6]);
    auto* room = roomMapping == nullptr ? nullptr
                                        : static_cast<BatchRoom*>(MapViewOfFile(roomMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    HANDLE roomFreed = handleArgument(argv[7]);
    if (call == nullptr || (roomMapping != nullptr && room == nullptr))
        TerminateProcess(GetCurrentProcess(), UINT(exitCode(ExitStatus::pluginFailed)));
    startPluginGuard(call);
    FrameSender sender(records, room, roomFreed, false);
    atStopNow(&FrameSender::sendStop);
    std::string dll;
    try {
        const FlightPlan flightPlan = readPlan(plan);
        dll = flightPlan.dll;
        sender.pace(flightPlan.live);
        fly(flightPlan, &sender);
    } catch (const InputError& e) {
        stopWithLine(ExitStatus::badInput, e.what());
    } catch (const PluginFault& e) {
        stopWithLine(ExitStatus::pluginFailed, (printable(dll) + ": " + e.what()).c_str());
    } catch (const std::bad_alloc&) {
        stopNow(ExitStatus::pluginFailed, "the plug-in's process ran out of memory");
    } catch (const std::exception& e) {
        stopNow(ExitStatus::pluginFailed, e.what());
    }
    // Ended here, not through ExitProcess, which would run the plug-in's end code a second time.
    TerminateProcess(GetCurrentProcess(), 0);
    for (;;)
        Sleep(INFINITE);
}
