/*
 * Tests the heap through its public calls, on memory that the tests own. The fixture places the
 * control structure and one pool in a single buffer, and a pool walk totals the used and free
 * blocks. Most fixture tests allocate, disturb the layout, free everything and then expect a
 * single block again, which proves that neighbours were merged. Creation on unsuitable memory is
 * tested without the fixture. A seeded random run finally compares the heap with a map of the
 * blocks that should be live.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "yl_runtime/yl_tlsf.h"

namespace {

struct PoolSummary {
    uint64_t usedBytes = 0;
    uint64_t freeBytes = 0;
    int usedBlocks = 0;
    int freeBlocks = 0;
    int blocks = 0;
};

// Callback for the pool walk: user carries the PoolSummary being filled, so the summary must start
// at zero for each walk.
bool summarise(void*, uint64_t size, bool used, void* user) {
    auto* s = static_cast<PoolSummary*>(user);
    ++s->blocks;
    if (used) {
        s->usedBytes += size;
        ++s->usedBlocks;
    } else {
        s->freeBytes += size;
        ++s->freeBlocks;
    }
    return true;
}

// Gives each test a fresh heap inside its own vector. The uint64_t elements provide the 8-byte
// alignment that creation demands, and the pool begins directly behind the control structure. The
// vector must not be resized while the heap is in use, because tlsf and pool point into it.
class TlsfTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory.resize(kBytes / 8);
        tlsf = ylTlsf_createWithPool(memory.data(), kBytes);
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs on a
        // null heap.
        ASSERT_NE(tlsf, nullptr);
        pool = reinterpret_cast<char*>(memory.data()) + ylTlsf_controlSize();
        poolBytes = kBytes - ylTlsf_controlSize();
    }

    PoolSummary summary() const {
        PoolSummary s;
        ylTlsf_walkPool(pool, summarise, &s);
        return s;
    }

    // Payload bytes of a single free block covering the whole pool.
    uint64_t wholePoolBlock() const { return (poolBytes - ylTlsf_poolOverhead()) & ~uint64_t(7); }

    static constexpr uint64_t kBytes = 256 * 1024;
    std::vector<uint64_t> memory;
    YlTlsf tlsf = nullptr;
    void* pool = nullptr;
    uint64_t poolBytes = 0;
};

TEST_F(TlsfTest, FreshPoolIsOneFreeBlock) {
    PoolSummary s = summary();
    EXPECT_EQ(s.blocks, 1);
    EXPECT_EQ(s.freeBytes, wholePoolBlock());
    EXPECT_TRUE(ylTlsf_check(tlsf));
}

TEST_F(TlsfTest, BlockSizesFollowTheGeometry) {
    struct Case {
        uint64_t request;
        uint64_t blockSize;
    };
    // Requests round up to a multiple of 8 with a minimum of 24: 25 becomes 32, and even 0 yields
    // a real 24-byte block.
    const Case cases[] = {{0, 24}, {1, 24}, {24, 24}, {25, 32}, {100, 104}, {1000, 1000}, {1001, 1008}};
    for (const Case& c : cases) {
        void* p = ylTlsf_malloc(tlsf, c.request);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(ylTlsf_blockSize(p), c.blockSize) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        // Freeing at once lets each request start from the same undivided pool.
        ylTlsf_free(tlsf, p);
    }
    EXPECT_EQ(ylTlsf_blockSize(nullptr), 0u);
    EXPECT_EQ(summary().blocks, 1);
}

TEST_F(TlsfTest, AlignedAllocationsAreAlignedAndLeaveNothingBehind) {
    const uint64_t alignments[] = {1, 8, 16, 32, 64, 256, 4096};
    const uint64_t sizes[] = {1, 24, 100, 5000};
    std::vector<void*> blocks;
    for (uint64_t alignment : alignments) {
        for (uint64_t size : sizes) {
            void* p = ylTlsf_memalign(tlsf, alignment, size);
            ASSERT_NE(p, nullptr) << alignment << " " << size;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment << " " << size;
            EXPECT_GE(ylTlsf_blockSize(p), size);
            // Writing the full requested size would damage neighbouring block data if the block
            // were too short, which the check below can then notice.
            memset(p, 0xAB, size);
            blocks.push_back(p);
        }
    }
    EXPECT_TRUE(ylTlsf_check(tlsf));
    for (void* p : blocks) {
        ylTlsf_free(tlsf, p);
    }
    EXPECT_TRUE(ylTlsf_check(tlsf));
    PoolSummary s = summary();
    EXPECT_EQ(s.blocks, 1);
    // Any gap split off in front of an aligned block must have been merged back too, or the free
    // total would fall short.
    EXPECT_EQ(s.freeBytes, wholePoolBlock());
}

TEST_F(TlsfTest, ExhaustionReturnsNullAndFreeingCoalescesEverything) {
    std::vector<void*> blocks;
    // Runs until the heap returns null. Each block takes 1000 bytes plus 8 of overhead, so a pool
    // of nearly 256 KiB holds well over 200.
    while (void* p = ylTlsf_malloc(tlsf, 1000)) {
        blocks.push_back(p);
    }
    EXPECT_GT(blocks.size(), 200u);
    EXPECT_EQ(ylTlsf_malloc(tlsf, poolBytes), nullptr);
    EXPECT_EQ(ylTlsf_malloc(tlsf, ylTlsf_blockSizeMax() + 1), nullptr);
    // Free every other block first so that both neighbours merge later.
    for (size_t i = 0; i < blocks.size(); i += 2) {
        ylTlsf_free(tlsf, blocks[i]);
    }
    EXPECT_TRUE(ylTlsf_check(tlsf));
    for (size_t i = 1; i < blocks.size(); i += 2) {
        ylTlsf_free(tlsf, blocks[i]);
    }
    EXPECT_TRUE(ylTlsf_check(tlsf));
    EXPECT_EQ(summary().blocks, 1);
}

// The three blocks lie next to each other. Block c stays allocated until the end, so the space
// freed from b cannot merge with the rest of the pool.
TEST_F(TlsfTest, ResizeInPlaceTrimsGrowsIntoAFreeSuccessorOrFails) {
    void* a = ylTlsf_malloc(tlsf, 256);
    void* b = ylTlsf_malloc(tlsf, 256);
    void* c = ylTlsf_malloc(tlsf, 256);
    memset(a, 0x11, 256);

    // Trimming keeps the address and gives the rest back.
    EXPECT_EQ(ylTlsf_resizeInPlace(tlsf, a, 100), a);
    EXPECT_EQ(ylTlsf_blockSize(a), 104u);
    EXPECT_EQ(static_cast<unsigned char*>(a)[99], 0x11);

    // The successor b is in use: growing past the trimmed-off rest fails and changes nothing.
    EXPECT_EQ(ylTlsf_resizeInPlace(tlsf, a, 1000), nullptr);
    EXPECT_EQ(ylTlsf_blockSize(a), 104u);
    // Growing into the free rest works.
    EXPECT_EQ(ylTlsf_resizeInPlace(tlsf, a, 256), a);
    EXPECT_EQ(ylTlsf_blockSize(a), 256u);

    // With b freed, a grows across it.
    ylTlsf_free(tlsf, b);
    // Absorbing b offers 256 + 8 + 256 = 520 bytes. Using 400 leaves a free block of 112 after
    // another 8-byte header.
    EXPECT_EQ(ylTlsf_resizeInPlace(tlsf, a, 400), a);
    EXPECT_EQ(ylTlsf_blockSize(a), 400u);
    EXPECT_EQ(static_cast<unsigned char*>(a)[99], 0x11);
    EXPECT_TRUE(ylTlsf_check(tlsf));

    ylTlsf_free(tlsf, a);
    ylTlsf_free(tlsf, c);
    EXPECT_EQ(summary().blocks, 1);
}

TEST(TlsfCreate, RefusesMemoryItCannotUse) {
    // Aligned on purpose, so that size alone is the reason for the refusal. The misaligned case
    // below has ample room instead.
    alignas(8) static unsigned char small[64];
    EXPECT_EQ(ylTlsf_createWithPool(small, sizeof(small)), nullptr);
    std::vector<uint64_t> memory(8192);
    auto* misaligned = reinterpret_cast<char*>(memory.data()) + 4;
    EXPECT_EQ(ylTlsf_create(misaligned), nullptr);
    YlTlsf tlsf = ylTlsf_create(memory.data());
    ASSERT_NE(tlsf, nullptr);
    // No pool yet: nothing to hand out.
    EXPECT_EQ(ylTlsf_malloc(tlsf, 8), nullptr);
    char* poolStart = reinterpret_cast<char*>(memory.data()) + ylTlsf_controlSize();
    // 16 bytes cannot hold even the smallest block of 24.
    EXPECT_EQ(ylTlsf_addPool(tlsf, poolStart, 16), nullptr);
    ASSERT_NE(ylTlsf_addPool(tlsf, poolStart, 4096), nullptr);
    void* p = ylTlsf_malloc(tlsf, 8);
    EXPECT_NE(p, nullptr);
    ylTlsf_free(tlsf, p);
    EXPECT_TRUE(ylTlsf_check(tlsf));
}

// Random allocations, releases and in-place resizes checked against a shadow model: blocks
// never overlap, keep their contents, and the heap's own account matches ours.
TEST_F(TlsfTest, RandomisedRunMatchesShadowModel) {
    // Shadow record, keyed by block address. Since the map is sorted, the entries on either side
    // of an address are its nearest live neighbours.
    struct Live {
        uint64_t size; // bytes the caller may use
        unsigned char fill;
    };
    std::map<uintptr_t, Live> live;
    // The fixed seed makes mt19937 repeat the same sequence, so a failing step can be reproduced.
    std::mt19937 rng(12345);
    // Samples bytes 0, 7, 14 and so on. A failed assertion returns from the lambda only, not from
    // the test.
    auto verify = [&](uintptr_t p, const Live& l) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(p);
        for (uint64_t i = 0; i < l.size; i += 7) {
            ASSERT_EQ(bytes[i], l.fill) << "block " << p << " byte " << i;
        }
    };
    unsigned char nextFill = 1;
    for (int step = 0; step < 6000; ++step) {
        // Out of ten values, 0 to 4 allocate, 5 to 7 free and 8 to 9 resize. An empty map forces
        // an allocation, since the other branch needs a block to pick.
        int op = static_cast<int>(rng() % 10);
        if (op < 5 || live.empty()) {
            // About one request in eight may reach 19999 bytes and the others stay below 300.
            // Alignments are powers of two from 1 to 256.
            uint64_t size = rng() % 8 == 0 ? rng() % 20000 : rng() % 300;
            uint64_t alignment = uint64_t(1) << (rng() % 9);
            void* p = ylTlsf_memalign(tlsf, alignment, size);
            if (!p) {
                continue;
            }
            uintptr_t address = reinterpret_cast<uintptr_t>(p);
            ASSERT_EQ(address % alignment, 0u);
            ASSERT_GE(ylTlsf_blockSize(p), size);
            // Finds the first live block at or above the new address. The new range must end
            // before it, and the block preceding it must end before the new range.
            auto next = live.lower_bound(address);
            if (next != live.end()) {
                ASSERT_LE(address + size, next->first);
            }
            if (next != live.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + prev->second.size, address);
            }
            memset(p, nextFill, size);
            live[address] = {size, nextFill};
            // Cycles through 1 to 250, so neighbouring allocations rarely share a fill and 0 is
            // never used.
            nextFill = static_cast<unsigned char>(nextFill % 250 + 1);
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            verify(it->first, it->second);
            void* p = reinterpret_cast<void*>(it->first);
            if (op < 8) {
                ylTlsf_free(tlsf, p);
                live.erase(it);
            } else {
                uint64_t newSize = rng() % 600;
                uint64_t before = ylTlsf_blockSize(p);
                void* r = ylTlsf_resizeInPlace(tlsf, p, newSize);
                if (r) {
                    ASSERT_EQ(r, p);
                    ASSERT_GE(ylTlsf_blockSize(p), newSize);
                    // Only bytes that were filled and survived can be verified later. Resizing 100
                    // to 300 keeps 100, because the added bytes were never written, while resizing
                    // to 40 keeps 40.
                    uint64_t kept = std::min(newSize, it->second.size);
                    it->second.size = kept;
                    auto next = std::next(it);
                    if (next != live.end()) {
                        ASSERT_LE(it->first + ylTlsf_blockSize(p), next->first);
                    }
                } else {
                    ASSERT_EQ(ylTlsf_blockSize(p), before);
                }
            }
        }
        if (step % 50 == 0) {
            ASSERT_TRUE(ylTlsf_check(tlsf)) << "step " << step;
            PoolSummary s = summary();
            uint64_t expectedUsed = 0;
            for (auto& [address, l] : live) {
                // Sums the real block sizes, not the requested ones, because the heap rounds up: a
                // request of 100 counts as 104.
                expectedUsed += ylTlsf_blockSize(reinterpret_cast<void*>(address));
            }
            ASSERT_EQ(s.usedBlocks, static_cast<int>(live.size()));
            ASSERT_EQ(s.usedBytes, expectedUsed);
            // Every block after the first costs 8 bytes of header, so three blocks account for 16
            // bytes besides their payload.
            ASSERT_EQ(s.usedBytes + s.freeBytes + 8 * (s.blocks - 1), wholePoolBlock());
        }
    }
    // Checks each survivor just before releasing it. The map entries stay in place, so the
    // iteration remains valid.
    for (auto& [address, l] : live) {
        verify(address, l);
        ylTlsf_free(tlsf, reinterpret_cast<void*>(address));
    }
    EXPECT_TRUE(ylTlsf_check(tlsf));
    EXPECT_EQ(summary().blocks, 1);
}

} // namespace
