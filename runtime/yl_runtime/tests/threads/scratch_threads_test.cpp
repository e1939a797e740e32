#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_scratch.h"

namespace {

// A backing over the C heap, which the thread sanitizer sees through.
void* heapAlloc(void*, uint64_t size, uint64_t alignment) {
    void* block = nullptr;
    return posix_memalign(&block, alignment < sizeof(void*) ? sizeof(void*) : alignment, size ? size : 1) == 0
               ? block
               : nullptr;
}
void heapDealloc(void*, void* block, uint64_t) {
    free(block);
}
YlAllocator s_heapBacking = {heapAlloc, heapDealloc, nullptr, 0};

struct Block {
    unsigned char* data;
    uint32_t size;
    unsigned char fill;
};

void writeBlock(Block* b) {
    memset(b->data, b->fill, b->size);
}

bool blockIntact(const Block& b) {
    for (uint32_t i = 0; i < b.size; ++i) {
        if (b.data[i] != b.fill) {
            return false;
        }
    }
    return true;
}

// Threads allocate and release blocks of mixed sizes, some released by another thread than the one
// that allocated them; no block may be overwritten while live, and the ring must end empty.
TEST(ScratchThreads, ManyThreadsAllocateAndRelease) {
    YlScratchAllocatorWrapper wrapper;
    wrapper.callbacks = ylAllocator_scratchInit(&wrapper.scratch, 256 * 1024, &s_heapBacking);
    auto* allocator = reinterpret_cast<YlAllocator*>(&wrapper);

    std::mutex exchangeMutex;
    std::deque<Block> exchange;
    std::atomic<int> corrupted{0};
    std::atomic<int> fromRing{0};
    const int kThreads = 8;
    const int kSteps = 3000;

    auto worker = [&](int id) {
        std::mt19937 rng(static_cast<unsigned>(id * 7919 + 1));
        std::vector<Block> mine;
        for (int step = 0; step < kSteps; ++step) {
            int op = static_cast<int>(rng() % 10);
            if (op < 5 || mine.empty()) {
                uint32_t size = rng() % 64 == 0 ? 20000 + rng() % 1000 : 1 + rng() % 300;
                uint64_t alignment = uint64_t(4) << (rng() % 4);
                Block b = {static_cast<unsigned char*>(ylAllocator_alloc(allocator, size, alignment)), size,
                           static_cast<unsigned char>(id * 31 + step)};
                if (!b.data || reinterpret_cast<uintptr_t>(b.data) % alignment) {
                    corrupted++;
                    continue;
                }
                fromRing += ylAllocator_pointerIsFromScratch(&wrapper.scratch, b.data);
                writeBlock(&b);
                mine.push_back(b);
            } else if (op < 8 || mine.size() > 4) {
                // Mostly short-lived, as scratch memory is meant to be: the oldest goes first.
                size_t i = mine.size() > 4 ? 0 : rng() % mine.size();
                if (!blockIntact(mine[i])) {
                    corrupted++;
                }
                ylAllocator_free(allocator, mine[i].data);
                mine.erase(mine.begin() + static_cast<ptrdiff_t>(i));
            } else if (op == 8) {
                std::lock_guard<std::mutex> lock(exchangeMutex);
                if (exchange.size() < 8) {
                    exchange.push_back(mine.back());
                    mine.pop_back();
                }
            } else {
                Block b;
                {
                    std::lock_guard<std::mutex> lock(exchangeMutex);
                    if (exchange.empty()) {
                        continue;
                    }
                    b = exchange.front();
                    exchange.pop_front();
                }
                if (!blockIntact(b)) {
                    corrupted++;
                }
                ylAllocator_free(allocator, b.data);
            }
        }
        for (const Block& b : mine) {
            if (!blockIntact(b)) {
                corrupted++;
            }
            ylAllocator_free(allocator, b.data);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back(worker, i);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const Block& b : exchange) {
        EXPECT_TRUE(blockIntact(b));
        ylAllocator_free(allocator, b.data);
    }

    EXPECT_EQ(corrupted.load(), 0);
    // How much the ring serves depends on the interleaving: a head close to the end spills
    // everything until the ring drains. It must have served some.
    EXPECT_GT(fromRing.load(), 0);
    YlScratchAllocator* s = &wrapper.scratch;
    EXPECT_EQ(s->liveBytes, 0);
    EXPECT_EQ(s->head, s->begin);
    EXPECT_EQ(s->tail, s->begin);
    EXPECT_EQ(ylAllocator_trackerGetNumLiveAllocations(&s->tracker), 0);
    ylAllocator_scratchShut(s);
}

// The process-wide records count every block exactly once whatever the thread.
TEST(MemoryThreads, LiveCountSettlesAcrossThreads) {
    int32_t before = ylMemory_numRuntimeAllocations();
    auto worker = [](int id) {
        std::vector<void*> blocks;
        YlAllocator* allocators[] = {ylMemory_defaultAllocator(), ylMemory_scratchAllocator()};
        for (int i = 0; i < 2000; ++i) {
            YlAllocator* allocator = allocators[(i + id) % 2];
            blocks.push_back(ylAllocator_alloc(allocator, 16 + (i % 200), 16));
            if (i % 3 == 2) {
                ylAllocator_free(allocators[(i - 2 + id) % 2], blocks[blocks.size() - 3]);
                blocks[blocks.size() - 3] = nullptr;
            }
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (blocks[i]) {
                ylAllocator_free(allocators[(i + id) % 2], blocks[i]);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back(worker, i);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
}

// Blocks allocated on one thread and released soon after on another: a reader never sees fewer
// live blocks than were live before, since each release follows its allocation. They change hands
// through a ring, not one at a time: a handover per block needs both threads woken for each, which
// beside a busy machine took minutes.
TEST(MemoryThreads, LiveCountNeverDipsWhileBlocksChangeHands) {
    const int32_t before = ylMemory_numRuntimeAllocations();
    const int kBlocks = 20000;
    constexpr int kRing = 256;
    std::array<std::atomic<void*>, kRing> ring{};
    std::atomic<bool> done{false};
    std::atomic<int32_t> lowest{before};

    std::thread producer([&] {
        for (int i = 0; i < kBlocks; ++i) {
            void* block = ylMemory_alloc(64);
            std::atomic<void*>& slot = ring[i % kRing];
            while (slot.load() != nullptr) {
                std::this_thread::yield();
            }
            slot.store(block);
        }
    });
    std::thread consumer([&] {
        for (int freed = 0; freed < kBlocks;) {
            void* block = ring[freed % kRing].exchange(nullptr);
            if (block) {
                ylMemory_free(block, 64);
                ++freed;
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::thread reader([&] {
        while (!done.load()) {
            int32_t count = ylMemory_numRuntimeAllocations();
            if (count < lowest.load()) {
                lowest.store(count);
            }
        }
    });
    producer.join();
    consumer.join();
    done.store(true);
    reader.join();
    EXPECT_EQ(lowest.load(), before);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
}

// A tracker's list stays whole when threads add and remove records at once.
TEST(TrackerThreads, ListSurvivesConcurrentUse) {
    YlAllocTracker tracker;
    ylAllocator_debugTrackerInit(&tracker, nullptr, 0);
    auto worker = [&tracker] {
        std::vector<void*> blocks;
        for (int i = 0; i < 2000; ++i) {
            blocks.push_back(
                ylAllocator_debugTrackerAlloc(&tracker, &s_heapBacking, nullptr, 8 + i % 64, 16));
            if (i % 2) {
                ylAllocator_debugTrackerDealloc(&tracker, &s_heapBacking, blocks[blocks.size() - 2]);
                blocks.erase(blocks.end() - 2);
            }
        }
        for (void* block : blocks) {
            ylAllocator_debugTrackerDealloc(&tracker, &s_heapBacking, block);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back(worker);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(ylAllocator_trackerGetNumLiveAllocations(&tracker), 0);
    EXPECT_EQ(tracker.totalBytes, 0u);
    EXPECT_EQ(tracker.newest, nullptr);
    ylAllocator_trackerShut(&tracker);
}

} // namespace
