#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "../recording_allocator.h"
#include "yl_core/handle.h"

using namespace yorla;

namespace {

struct SharedKindTag {};
using SharedKindHandle = HandleT<uint32_t, 16, 16, SharedKindTag>;

// Pools of one kind on different threads (each under its own owner) draw from
// the kind's one counter: no generation may be handed out twice.
TEST(HandleThreads, PoolsOfOneKindOnFourThreadsDrawDistinctGenerations) {
    const int kThreads = 4;
    const int kHandles = 16000; // 64000 in all: below the wrap at 65535
    std::vector<std::vector<uint32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&drawn, t] {
            RecordingAllocator recorder;
            HandleArray<uint64_t, SharedKindHandle> pool(&recorder.allocator);
            for (int i = 0; i < kHandles; ++i) {
                SharedKindHandle handle = pool.acquire();
                drawn[t].push_back(handle.generation());
                if (i % 3 == 0) {
                    pool.release(handle);
                }
            }
            pool.clear();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<uint32_t> all;
    for (const std::vector<uint32_t>& generations : drawn) {
        all.insert(generations.begin(), generations.end());
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kHandles));
    EXPECT_EQ(*all.begin(), 1u);
    EXPECT_EQ(*all.rbegin(), static_cast<uint32_t>(kThreads * kHandles));
}

} // namespace
