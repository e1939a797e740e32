// The live-block count while many threads allocate on one thread and release on
// another, and while threads end.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "yl_runtime/yl_memory.h"

namespace {

constexpr int k_threads = 8;
constexpr int k_mailboxSlots = 64;
constexpr int k_blocksPerThread = 20000;

// Blocks handed to one thread; any thread may put, only the owner takes.
struct Mailbox {
    std::atomic<void*> slots[k_mailboxSlots] = {};

    bool put(void* block) {
        for (std::atomic<void*>& slot : slots) {
            void* empty = nullptr;
            if (slot.compare_exchange_strong(empty, block, std::memory_order_release)) {
                return true;
            }
        }
        return false;
    }

    // Releases every block waiting here; returns how many.
    int drain(int thread) {
        int released = 0;
        for (std::atomic<void*>& slot : slots) {
            if (void* block = slot.exchange(nullptr, std::memory_order_acquire)) {
                // Both ways of releasing through the default record.
                if (thread % 2) {
                    ylMemory_free(block, 0);
                } else {
                    ylAllocator_freeSize(ylMemory_defaultAllocator(), block, 0);
                }
                ++released;
            }
        }
        return released;
    }
};

// Eight threads each allocate blocks and hand them to the next thread, which
// releases them, while a reader samples the count. A sample counts no release
// without its allocation, so it never drops below the blocks live before, and
// it never exceeds the blocks handed out so far; at the end, after the threads
// have ended and folded their counts, it is back where it started.
TEST(MemoryThreads, LiveCountStaysInRangeWhileBlocksMoveBetweenThreads) {
    const int32_t before = ylMemory_numRuntimeAllocations();
    std::vector<Mailbox> mailboxes(k_threads);
    std::atomic<int64_t> handedOut{0};
    std::atomic<bool> done{false};

    int64_t samples = 0;
    int32_t lowest = 0;
    int64_t aboveHandedOut = 0;
    std::thread reader([&] {
        while (!done.load()) {
            int32_t live = ylMemory_numRuntimeAllocations() - before;
            // Read after the sample: every allocation the sample saw was announced before it.
            int64_t announced = handedOut.load();
            ++samples;
            lowest = live < lowest ? live : lowest;
            aboveHandedOut += live > announced ? 1 : 0;
        }
    });

    std::vector<std::thread> workers;
    for (int t = 0; t < k_threads; ++t) {
        workers.emplace_back([&, t] {
            Mailbox& next = mailboxes[(t + 1) % k_threads];
            int given = 0;
            int released = 0;
            void* pending = nullptr;
            while (given < k_blocksPerThread || released < k_blocksPerThread) {
                if (given < k_blocksPerThread) {
                    if (!pending) {
                        handedOut.fetch_add(1);
                        uint64_t size = 16 + uint64_t(given % 97) * 8;
                        pending = given % 3 ? ylMemory_alloc(size)
                                            : ylAllocator_alloc(ylMemory_defaultAllocator(), size, 16);
                    }
                    if (next.put(pending)) {
                        pending = nullptr;
                        ++given;
                    }
                }
                released += mailboxes[t].drain(t);
                if (released < k_blocksPerThread && given == k_blocksPerThread) {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    done.store(true);
    reader.join();

    EXPECT_GT(samples, 0);
    EXPECT_GE(lowest, 0) << "a sample counted releases without their allocations";
    EXPECT_EQ(aboveHandedOut, 0) << "samples above the blocks handed out";
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
}

// Counts of threads that have ended stay in the total: blocks allocated on
// short-lived threads and released on this one, and the other way round.
TEST(MemoryThreads, EndedThreadsKeepTheirCounts) {
    const int32_t before = ylMemory_numRuntimeAllocations();
    std::vector<void*> blocks(16);
    for (int round = 0; round < 4; ++round) {
        std::thread([&] {
            for (void*& block : blocks) {
                block = ylMemory_alloc(48);
            }
        }).join();
        EXPECT_EQ(ylMemory_numRuntimeAllocations(), before + 16);
        void* mine = ylMemory_alloc(32);
        std::thread([&] {
            for (void* block : blocks) {
                ylMemory_free(block, 48);
            }
            ylMemory_free(mine, 32);
        }).join();
        EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
    }
}

} // namespace
