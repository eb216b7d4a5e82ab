#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace plugwell {

// Calls work(i) for every i below count, on the calling thread and one more (the machines we run
// on have two cores at least; more threads mostly wait on the same disk). Indexes are handed out
// one at a time, so a slow item never holds up a whole half. Everything runs even when a call
// throws; then the exception of the lowest index is thrown here, as a walk in order would have.
template <typename Work>
void onBothCores(std::size_t count, Work&& work) {
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> errors(count);
    const auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    // A thread costs more than one item is worth.
    std::thread helper;
    if (count > 1) {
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
