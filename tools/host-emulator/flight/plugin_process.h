// The plug-in flies in a process of its own: the same program, started with
// a private argument (flight/plugin_child.h). The emulator's process reads
// the scenario, owns every output, and takes the frames from the pipe in
// batches (flight/frame_pipe.h); nothing the plug-in does to its process, to
// its formatting, locale or floating-point state, reaches an output's bytes.
//
// The flight is complete only when its end record arrives. Anything else
// stops the run with the last call begun and its frame:
//
//   "the plug-in ended the process (exit code 0) during UpdateCamera at frame 812 (t = 27.07 s)"
//   "UpdateCamera did not return within 5 s at frame 812"
//   "the plug-in's calls took more than the flight's budget of 40 s (--flight-timeout); ..."
#pragma once

#include "flight/flight.h"
#include "flight/flight_plan.h"
#include "flight/frame_pipe.h"
#include "exit/exit_status.h"

#include <stdexcept>
#include <string>
#include <vector>

// A run that ends without a complete flight: its status and the whole line to tell.
class FlightStopped : public std::runtime_error {
public:
    FlightStopped(ExitStatus status, const std::string& line) : std::runtime_error(line), status_(status) {}
    ExitStatus status() const { return status_; }

private:
    ExitStatus status_;
};

struct ProcessLimits {
    double callTimeout;    // seconds one call into the plug-in may take
    double flightTimeout;  // seconds the plug-in's calls may take in all; the host's own work between them is not counted
};

// The default flight budget: 30 s, and 1 ms more for each frame.
double defaultFlightTimeout(size_t frames);

// The plug-in's process. It is started first, so that it starts while the
// emulator reads the scenario, and waits for its plan.
class PluginProcess {
public:
    // Starts the process on a thread of its own, beside the caller's work.
    PluginProcess();
    // Ends the process if it still runs (the run stopped before its flight).
    ~PluginProcess();
    PluginProcess(const PluginProcess&) = delete;
    PluginProcess& operator=(const PluginProcess&) = delete;

    // Waits until the process has been created; throws FlightStopped when it
    // could not be. Called before the run opens its outputs, which the
    // process would otherwise inherit, and by fly().
    void started();

    // Flies `plan`, handing each frame, judged against `aimTolerance`
    // (radians), to each output in turn, into `log`, whose text store is
    // `texts`; each of the outputs `apart` takes its frames on a thread of
    // its own, side by side with the others. Returns when the flight is
    // complete, every frame handed over; throws FlightStopped otherwise,
    // after the process has ended. Once.
    void fly(const FlightPlan& plan, const ProcessLimits& limits, double aimTolerance, FlightLog* log,
             std::vector<std::string>* texts, const std::vector<FrameOutput*>& outputs,
             const std::vector<FrameOutput*>& apart);

    // Where two builds fly (--compare): the build that the findings and the
    // stop it tells during fly() are of, such as "other.dll (--compare)".
    void tellFindingsOf(const std::string& build) { build_ = build; }

    struct Child;  // its handles and the shared call record

private:
    // Throws the flight's stop, naming the build where two fly.
    [[noreturn]] void stop(ExitStatus status, std::string line) const;
    Child* child_;
    std::string build_;
};
