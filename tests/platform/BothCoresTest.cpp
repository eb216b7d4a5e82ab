#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/BothCores.h"
#include "platform/Failure.h"

namespace plugwell::test {
namespace {

// Items of an item (many folders, each with many files) run on the thread that runs the outer
// item: no thread per outer item; every inner item still runs, and the lowest one's failure is
// the one thrown, as in order.
TEST(BothCores, WorkInsideWorkStaysOnItsThreadAndKeepsTheOrderOfFailures) {
    constexpr std::size_t kOuter = 40;
    constexpr std::size_t kInner = 5;
    std::vector<std::vector<int>> ran(kOuter, std::vector<int>(kInner, 0));
    std::vector<std::string> thrown(kOuter);
    std::mutex lock;
    std::set<std::thread::id> threads;
    onBothCores(kOuter, [&](std::size_t outer) {
        const std::thread::id self = std::this_thread::get_id();
        try {
            onBothCores(kInner, [&](std::size_t inner) {
                {
                    const std::lock_guard<std::mutex> guard(lock);
                    threads.insert(std::this_thread::get_id());
                }
                EXPECT_EQ(std::this_thread::get_id(), self);
                ++ran[outer][inner];
                if (inner == 3 || inner == 1) {
                    throw Failure(Cause::Internal, std::to_string(inner));
                }
            });
        } catch (const Failure& failure) {
            thrown[outer] = failure.message();
        }
    });
    EXPECT_LE(threads.size(), 2u);
    for (std::size_t outer = 0; outer < kOuter; ++outer) {
        EXPECT_EQ(ran[outer], std::vector<int>(kInner, 1));
        EXPECT_EQ(thrown[outer], "1");
    }
    // Outside any work, a call spreads over two threads again.
    std::set<std::thread::id> after;
    onBothCores(200, [&](std::size_t) {
        const std::lock_guard<std::mutex> guard(lock);
        after.insert(std::this_thread::get_id());
        std::this_thread::yield();
    });
    EXPECT_TRUE(after.count(std::this_thread::get_id()));
    EXPECT_FALSE(bothCoresBusy);
}

}  // namespace
}  // namespace plugwell::test
