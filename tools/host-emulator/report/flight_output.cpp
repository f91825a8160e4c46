/*
 * Ends a flight's outputs, some in turn on the calling thread and the others at the same time on
 * their own threads, and holds any exception until all are done.
 */
#include "report/flight_output.h"

#include <exception>
#include <thread>

void endOutputs(const FlightLog& log, const Verdict& verdict, const std::vector<FlightOutput*>& inTurn,
                const std::vector<FlightOutput*>& apart)
{
    // Slot 0 is for inTurn and slot i + 1 for apart[i]. Each thread writes only its own slot, so
    // no lock is needed.
    std::vector<std::exception_ptr> faults(apart.size() + 1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < apart.size(); ++i)
        threads.emplace_back([&, i] {
            try {
                apart[i]->end(log, verdict);
            } catch (...) {
                faults[i + 1] = std::current_exception();
            }
        });
    // Caught so that the joins below are reached; destroying a thread not yet joined would end the
    // program.
    try {
        for (FlightOutput* output : inTurn)
            output->end(log, verdict);
    } catch (...) {
        faults[0] = std::current_exception();
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const std::exception_ptr& fault : faults)
        if (fault)
            std::rethrow_exception(fault);
}
