/*
 * Checks three groups of functions against fixed numbers and small hand-made inputs: plain hashes,
 * an index that links item numbers into buckets, and codes that pack short names into 64 bits. The
 * hash tests compare with pinned results, so a changed result fails even if it is consistent with
 * itself. The index tests share a fixture that owns one index; they insert and remove, then read
 * the chains back through walk() and compare the order. Tests that care about memory pass in a
 * counting allocator, which has to outlive the index that uses it. The image tests save an index,
 * load it again, and then feed the loader hand-written words that it must refuse.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_memory.h"

namespace {

// Prefixes of "abcdefghijklmnop", computed once from the published algorithms.
struct MurmurVector {
    // Row n of the table has length n; the unaligned test relies on this when it takes row 16 for
    // its sixteen bytes.
    uint64_t length;
    uint64_t murmur64Seed0;
    uint32_t murmur32Seed0;
    uint64_t murmur64Seeded; // seed 0x1234567890abcdef
    uint32_t murmur32Seeded; // seed 0x9747b28c
};

// Lengths 0 to 16 leave each possible remainder after whole four-byte and eight-byte words, both
// with and without a whole word before it. A length of 13, for example, is one eight-byte word and
// a tail of five, or three four-byte words and a tail of one.
const MurmurVector k_murmurVectors[] = {
    {0, 0x0000000000000000ull, 0x00000000u, 0xeb8f71ba4fd01d8dull, 0x106e08d9u},
    {1, 0x071717d2d36b6b11ull, 0x92685f5eu, 0xf63eabaf81be7d1aull, 0xa2d0b27cu},
    {2, 0x62be85b2fe53d1f8ull, 0x1aa14063u, 0x4de4b987b8d9a7ccull, 0x12d8262au},
    {3, 0x9cc9c33498a95efbull, 0x13577c9bu, 0x9541dd36da19bedaull, 0x1c94221bu},
    {4, 0xec1044c45cc5097aull, 0x26873021u, 0x52f0c138fb8ef9f5ull, 0xb11ab5f4u},
    {5, 0x1182974836d6dbb7ull, 0x5f09a8deu, 0x81115fd2eda5a927ull, 0x1b897eddu},
    {6, 0xb78e3425fc996779ull, 0x4bc8e979u, 0x0b3fcf3288165d11ull, 0x6f7fdafcu},
    {7, 0x241aa52b0a62005dull, 0xf9a1cef3u, 0x290adc12795dddf7ull, 0xeb595499u},
    {8, 0xafdb0257ff41aa98ull, 0x042287e6u, 0xd689c87953b3e01eull, 0xc70d55ddu},
    {9, 0xc9b9d84356146ac2ull, 0xf0319aa7u, 0xee50c8d81b014ec4ull, 0xdb106fbeu},
    {10, 0xa33f0dbf245bcb51ull, 0x4b09c914u, 0xe402e9b395179dc3ull, 0x007d3617u},
    {11, 0xfeff07a18c726536ull, 0x4a7439a6u, 0xc5bf9c3fcff27e3aull, 0xf2260453u},
    {12, 0xa24066d5378b01bbull, 0xccc2c864u, 0x531e1fb1d06246baull, 0xe0182b67u},
    {13, 0xe126e825baaba665ull, 0xffa24a10u, 0x4841f52d314a773dull, 0x17177e67u},
    {14, 0x9da2538e559887e9ull, 0x353f4c98u, 0xe1a765e95e7bdd88ull, 0x6dcb882cu},
    {15, 0xfdaac8a629dcd46aull, 0xa9554d67u, 0x670a173d6909997bull, 0x642d0edeu},
    {16, 0xd41a085973d213baull, 0x42191d71u, 0xe2878cff67e367ffull, 0xf0ddfa0cu},
};

TEST(HashMurmur, PinnedTailLengths) {
    const char* text = "abcdefghijklmnop";
    for (const MurmurVector& v : k_murmurVectors) {
        // An exact-size heap copy lets the sanitizer catch reads past the tail.
        std::vector<uint8_t> bytes(text, text + v.length);
        // For length 0 the vector is empty and its data() may be null, so the hashes have to give
        // their seed-only result without touching the pointer.
        EXPECT_EQ(ylHash_murmur64(bytes.data(), v.length, 0), v.murmur64Seed0) << v.length;
        EXPECT_EQ(ylHash_murmur32(bytes.data(), v.length, 0), v.murmur32Seed0) << v.length;
        EXPECT_EQ(ylHash_murmur64(bytes.data(), v.length, 0x1234567890abcdefull), v.murmur64Seeded)
            << v.length;
        EXPECT_EQ(ylHash_murmur32(bytes.data(), v.length, 0x9747b28cu), v.murmur32Seeded) << v.length;
        // The copy puts a NUL right after the prefix, so the string forms find the same length by
        // themselves and must agree with the forms that are given it.
        std::string prefix(text, v.length);
        EXPECT_EQ(ylHash_murmurString64(prefix.c_str(), 0), v.murmur64Seed0) << v.length;
        EXPECT_EQ(ylHash_murmurString32(prefix.c_str(), 0), v.murmur32Seed0) << v.length;
    }
}

TEST(HashMurmur, UnalignedInputGivesTheSameHash) {
    // The aligned buffer makes each offset the true misalignment. Offsets 0 to 7 cover each
    // position within an eight-byte word, and the last one ends at byte 23 of 64.
    alignas(16) uint8_t buffer[64];
    for (int offset = 0; offset < 8; ++offset) {
        memcpy(buffer + offset, "abcdefghijklmnop", 16);
        EXPECT_EQ(ylHash_murmur64(buffer + offset, 16, 0), k_murmurVectors[16].murmur64Seed0) << offset;
        EXPECT_EQ(ylHash_murmur32(buffer + offset, 16, 0), k_murmurVectors[16].murmur32Seed0) << offset;
    }
}

TEST(HashMurmur, AssetPathsHashWithoutNormalisation) {
    EXPECT_EQ(ylHash_murmurString64("world", 0), 0x4d46ae3bbc0fb0f7ull);
    // Case counts in this hash, unlike in the name codes further down, where "WoRlD" and "world"
    // give the same code.
    EXPECT_NE(ylHash_murmurString64("World", 0), ylHash_murmurString64("world", 0));
}

// The check word is 16 bits wide and is pinned for the null pointer too, whose word is not zero.
TEST(HashPointer, PinnedCheckWords) {
    struct Case {
        uint64_t pointer;
        uint16_t expected;
    } cases[] = {
        {0x0ull, 0xc919},
        {0x10000ull, 0xdf08},
        {0x7fff12345678ull, 0x029d},
        {0xdeadbeefcafebabeull, 0xc821},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ylHash_pointer(c.pointer), c.expected) << std::hex << c.pointer;
    }
}

TEST(HashCrc32, CheckValueAndContinuation) {
    const char* check = "123456789";
    // This is the well-known check value of the common CRC-32 for the nine digits, started from 0.
    EXPECT_EQ(ylHash_crc32(0, check, 9), 0xCBF43926u);
    EXPECT_EQ(ylHash_crc32(0, check, 0), 0u);
    // With no bytes to add, the running value comes back unchanged, so a caller may feed empty
    // pieces.
    EXPECT_EQ(ylHash_crc32(0x12345678u, check, 0), 0x12345678u);
    // The result of one call is the start value of the next. Splits 0 and 9 make the first or the
    // second piece empty, and each split must end at the value for the whole text.
    for (uint64_t split = 0; split <= 9; ++split) {
        uint32_t first = ylHash_crc32(0, check, split);
        EXPECT_EQ(ylHash_crc32(first, check + split, 9 - split), 0xCBF43926u) << split;
    }
    // 0xA5 has its top bit set, which no ASCII digit has, so this pair also catches a byte that is
    // widened with its sign.
    const uint8_t two[2] = {0xA5, 0x3C};
    EXPECT_EQ(ylHash_crc32(ylHash_crc32(0, two, 1), two + 1, 1), ylHash_crc32(0, two, 2));
}

// ---------------------------------------------------------------------------
// Hash index

// Counts calls; optionally offers resize, optionally fails every allocation.
struct CountingAllocator {
    // The index keeps the address of this record, not a copy of it, as the load test shows. The
    // object must therefore stay in place until the index is destroyed.
    YlAllocator record;
    int allocs = 0;
    int deallocs = 0;
    int resizes = 0;
    bool failAlloc = false;
    // The sizes the index hands back, in order of release, so that a test can check both the order
    // and the byte counts.
    std::vector<uint64_t> deallocSizes;

    // The callbacks receive the address of the word that holds the object's pointer, not the
    // pointer itself, hence the extra load through a pointer to a pointer.
    static CountingAllocator* self(void* state) { return *static_cast<CountingAllocator**>(state); }
    static void* doAlloc(void* state, uint64_t size, uint64_t alignment) {
        CountingAllocator* a = self(state);
        // A refused request is not counted, so allocs and deallocs still balance after a failure.
        if (a->failAlloc) {
            return nullptr;
        }
        ++a->allocs;
        EXPECT_EQ(alignment, 16u);
        // aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes become (20 +
        // 15) & ~15 = 32.
        return aligned_alloc(16, (size + 15) & ~15ull);
    }
    static void doDealloc(void* state, void* block, uint64_t size) {
        CountingAllocator* a = self(state);
        ++a->deallocs;
        a->deallocSizes.push_back(size);
        free(block);
    }
    // A resize counts as neither an allocation nor a release, even if the block moves, so the
    // balance of the other two counters holds with and without it.
    static void* doResize(void* state, void* block, uint64_t oldSize, uint64_t newSize) {
        ++self(state)->resizes;
        return realloc(block, newSize);
    }

    explicit CountingAllocator(bool withResize) {
        // A null resize entry makes the index grow by allocating, copying and releasing. The last
        // field holds this object's pointer, which self() reads back.
        record = YlAllocator{doAlloc, doDealloc, withResize ? doResize : nullptr,
                             reinterpret_cast<uintptr_t>(this)};
    }
};

// Collects a whole chain, newest item first. It follows the bucket and not the hash, so items
// inserted under other hashes of the same bucket appear too. The wide signed type keeps the end
// mark -1 apart from any 32-bit item number. A chain with a cycle would never end here, so call it
// only on an index known to be well formed.
std::vector<int64_t> walk(const YlHashIndex* index, uint64_t hash) {
    std::vector<int64_t> items;
    for (int64_t i = ylHash_indexFirst(index, hash); i != -1; i = ylHash_indexNext(index, uint32_t(i))) {
        items.push_back(i);
    }
    return items;
}

class HashIndex : public testing::Test {
protected:
    // Runs after the test body has returned, when the body's locals are gone. A test that gives
    // the index a local allocator must therefore destroy the index itself; destroying it zeroes
    // the record, and this second call then finds nothing to release.
    void TearDown() override { ylHash_destroyIndex(&index); }
    YlHashIndex index{};
};

// Initialising only notes the sizes; no array exists until the first insertion. Lookups, removals
// and clearing must all cope with that state and must not create storage.
TEST_F(HashIndex, WithoutStorage) {
    ylHash_initIndex(&index, 16, 8, nullptr);
    EXPECT_EQ(index.buckets, nullptr);
    EXPECT_EQ(ylHash_indexFirst(&index, 1234), -1);
    EXPECT_EQ(ylHash_indexNext(&index, 0), -1);
    EXPECT_EQ(ylHash_indexBytes(&index), 0u);
    // An index without storage still saves two 32-bit words, hence 8 bytes, although it occupies
    // none in memory.
    EXPECT_EQ(ylHash_indexSaveBytes(&index), 8u);
    ylHash_indexRemove(&index, 1234, 3);
    ylHash_indexRemoveAll(&index);
    EXPECT_EQ(index.buckets, nullptr);
    EXPECT_EQ(index.chainCount, 8u);
}

TEST_F(HashIndex, FirstInsertionCreatesStorageWithDefaultAllocator) {
    ylHash_initIndex(&index, 16, 8, nullptr);
    ylHash_indexInsert(&index, 5, 2);
    EXPECT_EQ(index.allocator, ylMemory_defaultAllocator());
    EXPECT_EQ(index.chainCount, 8u);
    // Buckets and links take four bytes each: (16 + 8) * 4 = 96 bytes in memory, and 104 in an
    // image with its two counts.
    EXPECT_EQ(ylHash_indexBytes(&index), (16u + 8u) * 4);
    EXPECT_EQ(ylHash_indexSaveBytes(&index), (16u + 8u) * 4 + 8);
    EXPECT_EQ(walk(&index, 5), std::vector<int64_t>{2});
    // With 16 buckets only the low four bits choose one, so 21 lands in bucket 5 as well. Telling
    // equal hashes from mere neighbours is left to the caller.
    EXPECT_EQ(walk(&index, 5 + 16), std::vector<int64_t>{2}); // same bucket
    EXPECT_TRUE(walk(&index, 6).empty());
}

TEST_F(HashIndex, ChainGrowsInStepsOf1024) {
    // The first insertion makes just the links it needs, one for item 0. Later growth rounds up to
    // a multiple of 1024: item 5000 needs 5001 links and gets 5120, while item 1023 still fits in
    // 1024.
    struct Step {
        uint32_t item;
        uint32_t chainCount;
    } steps[] = {{0, 1}, {1, 1024}, {1023, 1024}, {1024, 2048}, {5000, 5120}};
    for (bool withResize : {false, true}) {
        CountingAllocator alloc(withResize);
        ylHash_initIndex(&index, 4, 0, &alloc.record);
        for (const Step& s : steps) {
            ylHash_indexInsert(&index, s.item, s.item);
            EXPECT_EQ(index.chainCount, s.chainCount) << s.item;
        }
        // Links written before each growth survive it, and new links start empty.
        EXPECT_EQ(walk(&index, 0), (std::vector<int64_t>{5000, 1024, 0}));
        // Each item was its own hash, so with four buckets the low two bits sort them: 0, 1024 and
        // 5000 into bucket 0, 1 into bucket 1 and 1023 into bucket 3.
        EXPECT_EQ(walk(&index, 1), (std::vector<int64_t>{1}));
        EXPECT_EQ(walk(&index, 3), (std::vector<int64_t>{1023}));
        // Item 4999 was never inserted; its link came into being when the chain grew for 5000 and
        // must read as the end, not as leftover memory.
        EXPECT_EQ(ylHash_indexNext(&index, 4999), -1);
        // The chain grows three times: from 1 to 1024, to 2048 and to 5120.
        EXPECT_EQ(alloc.resizes, withResize ? 3 : 0);
        // The allocator ends with this pass of the loop, so the index must let go of its blocks
        // first; only then can the two counters be compared.
        ylHash_destroyIndex(&index);
        EXPECT_EQ(alloc.allocs, alloc.deallocs);
    }
}

// The count grows by 1024 links at a time, but the block under it doubles: an
// index whose items are byte offsets of a growing buffer is not copied once per
// step. The links stay intact through every move.
TEST_F(HashIndex, ChainBlockGrowsGeometricallyUnderTheCount) {
    for (bool withResize : {false, true}) {
        CountingAllocator alloc(withResize);
        ylHash_initIndex(&index, 16, 0, &alloc.record);
        constexpr uint32_t k_steps = 300;
        for (uint32_t step = 0; step <= k_steps; ++step) {
            // Each step's item lies just past the current links, so each insertion after the first
            // raises the count by 1024. The step serves as the hash and spreads the items over the
            // 16 buckets.
            ylHash_indexInsert(&index, step, step * 1024);
            ASSERT_EQ(index.chainCount, step * 1024 + (step ? 1024 : 1));
        }
        // Two first blocks, then one move per doubling from 1024 words to 300 * 1024 + 1024.
        int moves = withResize ? alloc.resizes : alloc.allocs - 2;
        // The last count is 301 * 1024 = 308224 links. Nine doublings take 1024 to 524288, which
        // holds them, whereas a move per step would come to 300.
        EXPECT_LE(moves, 10) << withResize;
        EXPECT_GE(index.chainCapacity, index.chainCount);
        for (int64_t bucket = 0; bucket < 16; ++bucket) {
            std::vector<int64_t> expected;
            // Counting down gives the newest-first order of walk(). Bucket 12, for example, starts
            // with step 300, then 284, and ends with 12.
            for (int64_t s = k_steps; s >= 0; --s) {
                if (s % 16 == bucket) {
                    expected.push_back(s * 1024);
                }
            }
            EXPECT_EQ(walk(&index, uint64_t(bucket)), expected) << bucket;
        }
        ylHash_destroyIndex(&index);
        EXPECT_EQ(alloc.allocs, alloc.deallocs);
    }
}

TEST_F(HashIndex, SameHashWalksNewestFirstAndRemoves) {
    ylHash_initIndex(&index, 8, 16, nullptr);
    ylHash_indexInsert(&index, 42, 3);
    ylHash_indexInsert(&index, 42, 7);
    // 42 and 50 both have 2 in their low three bits, so they meet in bucket 2 of 8.
    ylHash_indexInsert(&index, 42 + 8, 9); // same bucket, other hash
    EXPECT_EQ(walk(&index, 42), (std::vector<int64_t>{9, 7, 3}));

    ylHash_indexRemove(&index, 42, 9);
    EXPECT_EQ(walk(&index, 42), (std::vector<int64_t>{7, 3}));
    // Removal also clears the removed item's own link; otherwise 9 would still lead to 7.
    EXPECT_EQ(ylHash_indexNext(&index, 9), -1);

    // Removing an item that is not in the chain only clears its own link.
    ylHash_indexInsert(&index, 1, 4);
    ylHash_indexInsert(&index, 1, 5);
    // Item 5 sits in bucket 1, but hash 42 sends the search to bucket 2, where it is not found.
    // Its link to 4 is cleared all the same, so bucket 1 now ends at 5 and item 4 can no longer be
    // reached. A caller must remove an item under the hash it was inserted with.
    ylHash_indexRemove(&index, 42, 5);
    EXPECT_EQ(walk(&index, 42), (std::vector<int64_t>{7, 3}));
    EXPECT_EQ(walk(&index, 1), (std::vector<int64_t>{5}));

    // Removing from the middle and the tail keeps the rest linked.
    ylHash_indexInsert(&index, 42, 11);
    // The chain is 11, 7, 3 here: taking 7 out must join 11 to 3, and taking 3 out afterwards must
    // make 11 the end.
    ylHash_indexRemove(&index, 42, 7);
    EXPECT_EQ(walk(&index, 42), (std::vector<int64_t>{11, 3}));
    ylHash_indexRemove(&index, 42, 3);
    EXPECT_EQ(walk(&index, 42), (std::vector<int64_t>{11}));

    // An item index past the chain was never linked.
    ylHash_indexRemove(&index, 42, 100000);
    EXPECT_EQ(ylHash_indexNext(&index, 100000), -1);
}

TEST_F(HashIndex, RemoveAllKeepsStorage) {
    ylHash_initIndex(&index, 8, 16, nullptr);
    for (uint32_t i = 0; i < 10; ++i) {
        ylHash_indexInsert(&index, i, i);
    }
    uint32_t* buckets = index.buckets;
    ylHash_indexRemoveAll(&index);
    EXPECT_EQ(index.buckets, buckets);
    EXPECT_EQ(index.chainCount, 16u);
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(ylHash_indexFirst(&index, i), -1);
        // The links have to be cleared along with the buckets: items 8 and 9 shared buckets with 0
        // and 1 and would otherwise still lead to them.
        EXPECT_EQ(ylHash_indexNext(&index, i), -1);
    }
    ylHash_indexInsert(&index, 3, 3);
    EXPECT_EQ(walk(&index, 3), std::vector<int64_t>{3});
}

TEST_F(HashIndex, DestroyReleasesBothArraysAndZeroesTheRecord) {
    CountingAllocator alloc(false);
    ylHash_initIndex(&index, 32, 64, &alloc.record);
    ylHash_indexInsert(&index, 1, 1);
    ylHash_destroyIndex(&index);
    // The buckets go first, then the links, each with the full size it was allocated with: 128 and
    // 256 bytes.
    EXPECT_EQ(alloc.deallocSizes, (std::vector<uint64_t>{32 * 4, 64 * 4}));
    YlHashIndex zero{};
    EXPECT_EQ(memcmp(&index, &zero, sizeof(index)), 0);
}

TEST_F(HashIndex, SaveAndLoadRoundTrip) {
    ylHash_initIndex(&index, 16, 0, nullptr);
    // With 16 buckets, 1, 17 and 33 share bucket 1, and the others have one each. Items 300 apart
    // also make the chain grow, to 2048 links for item 1500.
    const uint64_t hashes[] = {1, 17, 33, 2, 0xFFFFFFFFFFFFull, 99};
    for (uint32_t i = 0; i < 6; ++i) {
        ylHash_indexInsert(&index, hashes[i], i * 300);
    }
    // Item 300 lies between 600 and 0 in its chain, so the saved image also holds a repaired link.
    ylHash_indexRemove(&index, 17, 300);
    uint64_t bytes = ylHash_indexSaveBytes(&index);
    EXPECT_EQ(bytes, 8 + 4 * (16 + uint64_t(index.chainCount)));

    // Load from an odd offset: images sit inside other files.
    std::vector<uint8_t> storage(bytes + 3);
    uint8_t* image = storage.data() + 3;
    EXPECT_EQ(ylHash_indexSave(&index, image), bytes);
    uint32_t savedBuckets;
    // The image starts with the bucket count. It lies at an odd address, so the word is copied out
    // instead of being read through a pointer.
    memcpy(&savedBuckets, image, 4);
    EXPECT_EQ(savedBuckets, 16u);

    CountingAllocator alloc(false);
    YlHashIndex loaded{};
    EXPECT_EQ(ylHash_indexLoad(&loaded, image, bytes, &alloc.record), bytes);
    EXPECT_EQ(loaded.allocator, &alloc.record);
    EXPECT_EQ(loaded.bucketCount, index.bucketCount);
    EXPECT_EQ(loaded.chainCount, index.chainCount);
    for (uint64_t h : hashes) {
        EXPECT_EQ(walk(&loaded, h), walk(&index, h)) << h;
    }
    // Trailing bytes after the image are not consumed.
    YlHashIndex again{};
    std::vector<uint8_t> longer(image, image + bytes);
    longer.resize(bytes + 100, 0xAB);
    // The result is the number of bytes used, not the number offered, so a caller can step over
    // the image to whatever follows it.
    EXPECT_EQ(ylHash_indexLoad(&again, longer.data(), longer.size(), nullptr), bytes);
    EXPECT_EQ(again.allocator, ylMemory_defaultAllocator());
    ylHash_destroyIndex(&again);
    ylHash_destroyIndex(&loaded);
    // One block for the buckets and one for the links.
    EXPECT_EQ(alloc.allocs, 2);
    EXPECT_EQ(alloc.deallocs, 2);
}

// Such an image is a zero word followed by the bucket count to use later. Loading it must bring
// that count back, so that the first insertion can create the buckets.
TEST_F(HashIndex, ImageWithoutStorageLoadsAndTakesInsertions) {
    ylHash_initIndex(&index, 64, 32, nullptr);
    uint8_t image[8];
    EXPECT_EQ(ylHash_indexSave(&index, image), 8u);
    YlHashIndex loaded{};
    EXPECT_EQ(ylHash_indexLoad(&loaded, image, sizeof(image), nullptr), 8u);
    EXPECT_EQ(loaded.buckets, nullptr);
    EXPECT_EQ(loaded.bucketCount, 64u);
    EXPECT_EQ(ylHash_indexFirst(&loaded, 0), -1);
    // With 64 buckets, 65 falls into bucket 1, which is why walking hash 1 finds the item.
    ylHash_indexInsert(&loaded, 65, 7);
    EXPECT_EQ(walk(&loaded, 1), std::vector<int64_t>{7});
    ylHash_destroyIndex(&loaded);
}

// A valid image of 4 buckets and 4 links: bucket 1 -> 2 -> 0, bucket 3 -> 1.
std::vector<uint32_t> validImageWords() {
    // The order is bucket count, bucket heads, link count, links, with 0xFFFFFFFF as the end mark.
    // Head 1 names item 2, link 2 names item 0 and link 0 is the end.
    return {4, 0xFFFFFFFF, 2, 0xFFFFFFFF, 1, 4, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF};
}

std::vector<uint8_t> toBytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    // The words keep the machine's own byte order, as a loader copying them back expects.
    memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

TEST_F(HashIndex, LoadRefusesCutOrMalformedImages) {
    {
        std::vector<uint8_t> good = toBytes(validImageWords());
        // The untouched image must load first; otherwise the refusals below could have some other
        // cause than the damage they name.
        EXPECT_EQ(ylHash_indexLoad(&index, good.data(), good.size(), nullptr), good.size());
        EXPECT_EQ(walk(&index, 1), (std::vector<int64_t>{2, 0}));
        EXPECT_EQ(walk(&index, 3), (std::vector<int64_t>{1}));
        ylHash_destroyIndex(&index);
    }
    struct Case {
        // Sizes must not wrap: 0x40000000 buckets of four bytes are 2^32 bytes, which is 0 in 32
        // bits. Chains must be proper lists as well. A cycle would keep a walk from ending, and
        // two buckets that share a tail are refused although both chains end, since an item
        // belongs to one chain.
        const char* name;
        std::vector<uint32_t> words;
        uint64_t cut; // bytes dropped from the end of the image
    } cases[] = {
        {"shorter than the two counts", {0}, 0},
        {"bucket count past the end", {0x40000000, 0xFFFFFFFF, 0xFFFFFFFF}, 0},
        {"chain count missing", validImageWords(), 20},
        {"links cut short", validImageWords(), 4},
        {"huge chain count", {1, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF}, 0},
        {"bucket count not a power of two", {3, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFFFFFFFF}, 0},
        {"buckets but no links", {1, 0xFFFFFFFF, 0}, 0},
        {"bucket names an item past the chain", {2, 5, 0xFFFFFFFF, 2, 0xFFFFFFFF, 0xFFFFFFFF}, 0},
        {"link past the chain", {2, 0, 0xFFFFFFFF, 2, 7, 0xFFFFFFFF}, 0},
        {"cycle", {2, 0, 0xFFFFFFFF, 2, 1, 0}, 0},
        {"self loop", {1, 0, 1, 0}, 0},
        {"two buckets share a tail", {2, 0, 1, 3, 2, 2, 0xFFFFFFFF}, 0},
        {"empty image with a bad future bucket count", {0, 6}, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = toBytes(c.words);
        bytes.resize(bytes.size() - c.cut);
        YlHashIndex loaded;
        // The fill makes the record plainly dirty, so the zeros checked below must come from the
        // refused load itself.
        memset(&loaded, 0x5A, sizeof(loaded));
        EXPECT_EQ(ylHash_indexLoad(&loaded, bytes.data(), bytes.size(), nullptr), 0u) << c.name;
        EXPECT_EQ(loaded.buckets, nullptr) << c.name;
        EXPECT_EQ(loaded.chain, nullptr) << c.name;
        EXPECT_EQ(loaded.bucketCount, 0u) << c.name;
        EXPECT_EQ(ylHash_indexFirst(&loaded, 0), -1) << c.name;
        // A refused load leaves a record that can still be destroyed like any other.
        ylHash_destroyIndex(&loaded);
    }
}

using HashIndexDeathTest = HashIndex;

// GoogleTest runs suites whose names end in DeathTest before the others. EXPECT_DEATH runs its
// statement in a child process, so the index here is unchanged after each one.
TEST_F(HashIndexDeathTest, MisuseIsFatal) {
    EXPECT_DEATH(ylHash_initIndex(&index, 12, 0, nullptr), "bucket count 12 is not a power of two");
    EXPECT_DEATH(ylHash_initIndex(&index, 0, 0, nullptr), "bucket count 0 is not a power of two");
    ylHash_initIndex(&index, 4, 0, nullptr);
    // 0xFFFFFFFF marks the end of a chain and so can't be an item number.
    EXPECT_DEATH(ylHash_indexInsert(&index, 0, 0xFFFFFFFFu), "reserved");
    // A refused load leaves no bucket count: inserting must not index past the buckets.
    uint8_t cut[4] = {};
    YlHashIndex refused{};
    EXPECT_EQ(ylHash_indexLoad(&refused, cut, sizeof(cut), nullptr), 0u);
    EXPECT_DEATH(ylHash_indexInsert(&refused, 0, 0), "bucket count 0 is not a power of two");
}

TEST_F(HashIndexDeathTest, AllocationFailureIsOutOfMemory) {
    CountingAllocator alloc(false);
    alloc.failAlloc = true;
    ylHash_initIndex(&index, 1024, 0, &alloc.record);
    // 1024 buckets of four bytes make the 4096 bytes in the message.
    EXPECT_DEATH(ylHash_indexInsert(&index, 0, 0), "Out of memory \\(failed to allocate 4096 bytes\\)");
    alloc.failAlloc = false;
    ylHash_indexInsert(&index, 0, 0);
    alloc.failAlloc = true;
    // The buckets exist by now and the chain has a single link, so item 1 asks for 1024 links. The
    // message shows 4096 bytes again, but for the other array.
    EXPECT_DEATH(ylHash_indexInsert(&index, 0, 1), "Out of memory \\(failed to allocate 4096 bytes\\)");
    std::vector<uint8_t> image = toBytes(validImageWords());
    YlHashIndex loaded{};
    // The four buckets of the image come first, hence 16 bytes.
    EXPECT_DEATH(ylHash_indexLoad(&loaded, image.data(), image.size(), &alloc.record),
                 "Out of memory \\(failed to allocate 16 bytes\\)");
    ylHash_destroyIndex(&index); // before its allocator goes out of scope
}

// ---------------------------------------------------------------------------
// Name codes

constexpr uint64_t k_37pow11 = 0x27817226572713Dull;

uint64_t encode(const char* text) {
    // A null end makes the encoder read up to the NUL.
    return ylHash_cc12Encode(text, nullptr);
}

// The asset types, and two vertex-attribute names that pin where the digits lie.
TEST(HashNameCode, EngineCodes) {
    struct Case {
        const char* name;
        uint64_t code;
    } cases[] = {
        {"texcoord0", 0x31c2594cf2c6fc93ull},    {"texcoord7", 0x31c2594cf2cc659eull},
        {"world", 0x39d2cb178ec57eecull},        {"keyframeanim", 0x1b8a0919c2dc674dull},
        {"spriteanim", 0x30037bbefc915d98ull},   {"texture", 0x31c29021f71f2f49ull},
        {"textureatlas", 0x31c29021f74b7de2ull}, {"font", 0xfd782389c07b29full},
        {"image", 0x1717732b2cf81ef7ull},        {"shaderprog", 0x2f72e60fbf21825full},
        {"material", 0x20338faac60a9e37ull},     {"mesh", 0x207777010fd8f91dull},
        {"text", 0x31c28e46f7bb98edull},         {"audiolibrary", 0x3e0cf078f23150bull},
        {"video", 0x36eda775c7d9f67bull},        {"audiostream", 0x3e0cf0becdae3b6ull},
    };
    // A code has twelve base-37 digits, the first character being the highest. The two texcoord
    // codes differ by 0x5690b = 354571 = 7 * 37^3, which puts the ninth character at weight 37^3
    // and makes neighbouring digits differ by one.
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.name), c.code) << c.name;
        // Twelve characters at most, and the NUL.
        char buffer[13];
        EXPECT_EQ(ylHash_cc12Decode(c.code, buffer, sizeof(buffer)), strlen(c.name)) << c.name;
        EXPECT_STREQ(buffer, c.name);
        EXPECT_EQ(ylHash_cc12Length(c.code), strlen(c.name)) << c.name;
        EXPECT_TRUE(ylHash_cc12IsValidHash(c.code)) << c.name;
        EXPECT_TRUE(ylHash_cc12IsValid(c.name, c.name + strlen(c.name))) << c.name;
    }
}

TEST(HashNameCode, Encode) {
    // The weight of the second character. Letters count from 1 to 26 and digits from 27 to 36,
    // which leaves 0 to mean that the name has ended; "z" is therefore 26 * 37^11.
    uint64_t pow10 = k_37pow11 / 37;
    const uint64_t bad = 0xFFFFFFFFFFFFFFFFull;
    struct Case {
        const char* text;
        uint64_t code;
    } cases[] = {
        {"", 0},
        {"a", k_37pow11},
        {"A", k_37pow11},
        {"a0", k_37pow11 + 27 * pow10}, // digits run 0-9 from 27, as texcoord0 .. texcoord7 show
        {"a1", k_37pow11 + 28 * pow10},
        {"z", 26 * k_37pow11},
        {"a9", k_37pow11 + 36 * pow10},
        {"abcdefghijkl", 0x29bb1b8aded3bf6ull},
        {"abcdefghijklm", bad},
        {"1abc", bad},
        {"ab-c", bad},
        {"ab\xc3\xa9", bad},
        {"_a", bad},
        {"a b", bad},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.text), c.code) << c.text;
        // The range form agrees with the NUL form, and validity agrees with encoding.
        const char* end = c.text + strlen(c.text);
        EXPECT_EQ(ylHash_cc12Encode(c.text, end), c.code) << c.text;
        // The empty text encodes to 0 without being a valid name, so a check for the all-ones code
        // alone does not tell whether a text is valid.
        EXPECT_EQ(ylHash_cc12IsValid(c.text, end), c.code != 0 && c.code != bad) << c.text;
    }
    // Capitals encode as lower case; a range stops at its end, not at a NUL.
    EXPECT_EQ(encode("WoRlD"), encode("world"));
    const char* text = "worldmap";
    EXPECT_EQ(ylHash_cc12Encode(text, text + 5), encode("world"));
    const char nulFirst[] = {'\0', 'a'};
    // A NUL in first place gives the code of the empty text, even inside a longer range, and not
    // the code for a bad character.
    EXPECT_EQ(ylHash_cc12Encode(nulFirst, nulFirst + 2), 0u);
    EXPECT_EQ(ylHash_cc12Encode(nullptr, nullptr), 0u);
}

TEST(HashNameCode, IsValidTextChecksEveryByte) {
    const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int b = 0; b < 256; ++b) {
        // The 'a' lies outside the one-byte range, so the answer must depend on the first byte
        // alone.
        char one[2] = {char(b), 'a'};
        // strchr also finds the terminating NUL of the list, so 0 has to be ruled out separately.
        bool letter = strchr(letters, b) != nullptr && b != 0;
        EXPECT_EQ(ylHash_cc12IsValid(one, one + 1), letter) << b;
        char two[2] = {'a', char(b)};
        // Digits are accepted from the second place on, but not in the first.
        bool alnum = letter || (b >= '0' && b <= '9');
        EXPECT_EQ(ylHash_cc12IsValid(two, two + 2), alnum) << b;
    }
    const char* empty = "";
    EXPECT_FALSE(ylHash_cc12IsValid(empty, empty));
    EXPECT_FALSE(ylHash_cc12IsValid(nullptr, nullptr));
}

TEST(HashNameCode, Decode) {
    const uint64_t twelve = encode("abcdefghijkl");
    struct Case {
        uint64_t code;
        uint64_t size;
        const char* text;
        uint64_t length;
    } cases[] = {
        {twelve, 13, "abcdefghijkl", 12},
        {twelve, 64, "abcdefghijkl", 12},
        {twelve, 5, "abcd", 4},
        {twelve, 2, "a", 1},
        {twelve, 1, "", 0},
        {0, 13, "", 0},
        {encode("AbC9"), 13, "abc9", 4},
        {encode("ab"), 5, "ab", 2},
    };
    for (const Case& c : cases) {
        char buffer[64];
        memset(buffer, '#', sizeof(buffer));
        // The size counts the NUL, and the result is the length written, not the full length: size
        // 5 gives "abcd" and 4.
        EXPECT_EQ(ylHash_cc12Decode(c.code, buffer, c.size), c.length) << c.text;
        EXPECT_STREQ(buffer, c.text);
        // The byte after the NUL keeps its fill, so decoding does not pad the rest of the buffer.
        EXPECT_EQ(buffer[c.length + 1], '#') << c.text;
    }
    char untouched = '#';
    // With size 0 there is no room even for the NUL, so nothing may be written.
    EXPECT_EQ(ylHash_cc12Decode(twelve, &untouched, 0), 0u);
    EXPECT_EQ(untouched, '#');
}

TEST(HashNameCode, ValidCodeRangeAndLength) {
    struct Case {
        uint64_t code;
        bool valid;
    } ranges[] = {
        {0, true},
        {k_37pow11, true},
        {27 * k_37pow11 - 1, true},
        {k_37pow11 - 1, false},
        {27 * k_37pow11, false},
        {0xFFFFFFFFFFFFFFFFull, false},
    };
    for (const Case& c : ranges) {
        EXPECT_EQ(ylHash_cc12IsValidHash(c.code), c.valid) << std::hex << c.code;
    }
    const char* names[] = {"a", "ab", "abc1", "a0000000000z", "abcdefghijkl"};
    for (const char* name : names) {
        EXPECT_EQ(ylHash_cc12Length(encode(name)), strlen(name)) << name;
    }
    EXPECT_EQ(ylHash_cc12Length(0), 0u);
    EXPECT_EQ(ylHash_cc12Length(k_37pow11), 1u);
    // The length is the place of the last digit that is not zero, whether or not the code is
    // valid: 1 has eleven zeros before its only such digit, so its length is 12.
    EXPECT_EQ(ylHash_cc12Length(1), 12u);
    EXPECT_EQ(ylHash_cc12Length(k_37pow11 * 37), 0u); // twelve zero digits
}

} // namespace
