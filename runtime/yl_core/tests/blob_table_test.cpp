/*
 * Tests a table that keeps keys and values as two untyped arrays and is told the key size on each
 * search. The searches are checked on small tables and against a std::map, the storage with an
 * allocator that records its calls. A table either adopts arrays that stay their owner's or puts
 * copies of both into one allocated block, which dispose must then release through the same
 * allocator.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "fatal_capture.h"
#include "recording_allocator.h"
#include "yl_core/blob_table.h"

using yorla::BlobTable;
using Call = RecordingAllocator::Call;

namespace {

TEST(BlobTable, SearchesOneByteKeys) {
    // The keys ascend because the binary search depends on it. The values play no part in a
    // search, which returns an index.
    uint8_t keys[] = {1, 3, 5, 7};
    uint32_t values[] = {10, 30, 50, 70};
    BlobTable table;
    table.init(keys, values, 4);
    struct Case {
        uint8_t key;
        int64_t binary, linear;
    };
    // The misses fall between two keys (4), above the last (8) and below the first (0), and the
    // hits include both ends.
    const Case cases[] = {{5, 2, 2}, {4, -1, -1}, {8, -1, -1}, {0, -1, -1}, {1, 0, 0}, {7, 3, 3}, {3, 1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(table.findIndexBinary(&c.key, 1), c.binary) << int(c.key);
        EXPECT_EQ(table.findIndexLinear(&c.key, 1), c.linear) << int(c.key);
    }

    // The linear search finds the first of equal keys, and needs no order.
    uint8_t unsorted[] = {9, 2, 9};
    table.init(unsorted, values, 3);
    uint8_t nine = 9;
    EXPECT_EQ(table.findIndexLinear(&nine, 1), 0);

    BlobTable empty;
    // With a count of 0 the arrays may be null, and both searches report a miss.
    empty.init(nullptr, nullptr, 0);
    EXPECT_EQ(empty.findIndexBinary(&nine, 1), -1);
    EXPECT_EQ(empty.findIndexLinear(&nine, 1), -1);

    // An adopted table is the owner's: without an allocator dispose leaves it alone.
    table.dispose(nullptr);
    EXPECT_EQ(table.keys, unsorted);
    EXPECT_EQ(table.count, 3u);
}

// Binary search over 3-byte keys in byte order, against a std::map of the
// same keys (std::array compares its bytes as memcmp does).
TEST(BlobTable, BinarySearchFollowsByteOrder) {
    using Key = std::array<uint8_t, 3>;
    // The fixed seed repeats the same keys and probes on every run.
    std::mt19937 random(12);
    std::map<Key, int64_t> model;
    while (model.size() < 300) {
        // The first byte has only eight values, so 300 keys must share it often and the later
        // bytes decide the order. Writing through the map drops duplicates, hence the loop on its
        // size.
        model[Key{static_cast<uint8_t>(random() % 8), static_cast<uint8_t>(random()),
                  static_cast<uint8_t>(random())}] = 0;
    }
    std::vector<Key> keys;
    // The map is walked in key order, so the running number is the key's index in the sorted
    // array.
    for (auto& [key, index] : model) {
        index = static_cast<int64_t>(keys.size());
        keys.push_back(key);
    }
    BlobTable table;
    table.init(keys.data(), nullptr, keys.size());
    for (int i = 0; i < 5000; ++i) {
        // Odd rounds look for a key that is present. Even rounds draw one of 8 * 65536 possible
        // keys, which is mostly a miss with 300 in the table.
        Key probe = i % 2 ? keys[random() % keys.size()]
                          : Key{static_cast<uint8_t>(random() % 8), static_cast<uint8_t>(random()),
                                static_cast<uint8_t>(random())};
        auto found = model.find(probe);
        int64_t expected = found == model.end() ? -1 : found->second;
        ASSERT_EQ(table.findIndexBinary(probe.data(), 3), expected);
        ASSERT_EQ(table.findIndexLinear(probe.data(), 3), expected);
    }
}

TEST(BlobTable, CopiesIntoOneBlockWithValuesAtTheirAlignment) {
    RecordingAllocator recorder;
    const uint64_t keys[] = {0x1111, 0x2222, 0x3333};
    const uint32_t values[] = {0xA, 0xB, 0xC};
    BlobTable table;
    // Keys asked at 16 so that the block starts at a multiple of 16: values at +32.
    table.initCopy(keys, 8, 16, values, 4, 16, 3, &recorder.allocator);
    // 24 bytes of keys, 12 of values and 15 spare make 51. The spare bytes leave room to move the
    // values from 24 up to 32, the next multiple of 16, where they end at 44.
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{'a', 24 + 12 + 15, 0}}));
    EXPECT_EQ(recorder.lastAlignment, 16u);
    uintptr_t block = reinterpret_cast<uintptr_t>(table.keys);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table.values) - block, 32u);
    EXPECT_EQ(memcmp(table.keys, keys, sizeof(keys)), 0);
    EXPECT_EQ(memcmp(table.values, values, sizeof(values)), 0);
    EXPECT_EQ(table.count, 3u);
    uint64_t probe = 0x3333;
    EXPECT_EQ(table.findIndexBinary(&probe, 8), 2);

    // resize lays out a fresh block and leaves the old one to the owner.
    void* old = table.keys;
    recorder.calls.clear();
    // Five keys of 2 bytes and five values of 1 byte need 15. A value alignment of 0 adds no spare
    // bytes and no gap, so the values start right after the keys at 10.
    table.resize(2, 2, 1, 0, 5, &recorder.allocator);
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{'a', 10 + 5 + 0, 0}}));
    EXPECT_EQ(static_cast<uint8_t*>(table.values) - static_cast<uint8_t*>(table.keys), 10);
    EXPECT_EQ(recorder.live.count(old), 1u);

    recorder.calls.clear();
    table.dispose(&recorder.allocator);
    // Keys and values share a block, so a single release covers both.
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{'d', 0, 0}}));
    EXPECT_EQ(table.keys, nullptr);
    EXPECT_EQ(table.values, nullptr);
    EXPECT_EQ(table.count, 0u);
    // The block from before the resize is no longer reachable through the table, so the test frees
    // it itself. Otherwise the last check for live blocks would fail.
    recorder.allocator.dealloc(&recorder.allocator.state, old, 0);

    // No entries, no block.
    table.initCopy(nullptr, 8, 8, nullptr, 4, 4, 0, &recorder.allocator);
    EXPECT_EQ(table.keys, nullptr);
    table.dispose(&recorder.allocator);
    EXPECT_TRUE(recorder.live.empty());
}

TEST(BlobTableDeathTest, FailedAllocationsAreOutOfMemory) {
    RecordingAllocator recorder;
    recorder.failing = true;
    BlobTable table;
    const uint64_t keys[3] = {};
    const uint32_t values[3] = {};
    // The messages name the full block, spare bytes included: 24 + 12 + 15 = 51 here, and 80 + 40
    // + 3 = 123 for the resize below.
    EXPECT_FATAL(table.initCopy(keys, 8, 8, values, 4, 16, 3, &recorder.allocator),
                 "Out of memory \\(failed to allocate 51 bytes\\)");
    EXPECT_FATAL(table.resize(8, 8, 4, 4, 10, &recorder.allocator),
                 "Out of memory \\(failed to allocate 123 bytes\\)");
}

} // namespace
