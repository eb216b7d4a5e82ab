#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace plugwell {

// Work already spread over both cores (each item of an outer call) runs its own items in order on
// its own thread: both cores are busy, and a thread per item would cost more than it saves.
inline thread_local bool bothCoresBusy = false;

// Calls work(i) for every i below count, on the calling thread and one more (the machines we run
// on have two cores at least; more threads mostly wait on the same disk). Indexes are handed out
// one at a time, so a slow item never holds up a whole half. Everything runs even when a call
// throws; then the exception of the lowest index is thrown here, as a walk in order would have.
template <typename Work>
void onBothCores(std::size_t count, Work&& work) {
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> errors(count);
    const bool nested = bothCoresBusy;
    const auto run = [&] {
        const bool outer = bothCoresBusy;
        bothCoresBusy = true;
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
        bothCoresBusy = outer;
    };
    // A thread costs more than one item is worth.
    std::thread helper;
    if (count > 1 && !nested) {
        helper = std::thread(run);
    }
    run();
    if (helper.joinable()) {
        helper.join();
    }
    for (const std::exception_ptr& error : errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
}

}  // namespace plugwell
