#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "yl_core/lockless_queue.h"

namespace {

using Pipe = yorla::LocklessQueue<uint32_t, 8>;

// The owner pushes and takes back its newest items while three takers steal:
// every item is taken exactly once, and an item the full pipe refused is run by
// the owner itself.
TEST(LocklessQueueThreads, EveryItemIsTakenExactlyOnce) {
    constexpr uint32_t k_items = 100000;
    auto pipe = std::make_unique<Pipe>();
    std::vector<std::atomic<uint32_t>> hits(k_items);
    std::atomic<bool> ownerDone{false};

    auto take = [&](uint32_t item) { hits[item].fetch_add(1, std::memory_order_relaxed); };
    std::vector<std::thread> takers;
    for (int t = 0; t < 3; ++t) {
        takers.emplace_back([&] {
            uint32_t item = 0;
            while (!ownerDone.load()) {
                if (pipe->steal(&item)) {
                    take(item);
                }
            }
            while (pipe->steal(&item)) {
                take(item);
            }
        });
    }

    uint32_t item = 0;
    for (uint32_t i = 0; i < k_items; ++i) {
        if (!pipe->push(i)) {
            take(i);
        }
        if (i % 3 == 0 && pipe->popNewest(&item)) {
            take(item);
        }
    }
    while (pipe->hasWork()) {
        if (pipe->popNewest(&item)) {
            take(item);
        }
    }
    ownerDone.store(true);
    for (std::thread& taker : takers) {
        taker.join();
    }

    uint32_t wrong = 0;
    for (uint32_t i = 0; i < k_items; ++i) {
        wrong += hits[i].load() == 1 ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_FALSE(pipe->hasWork());
}

} // namespace
