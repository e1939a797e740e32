/*
 * Files blocks of memory with a depot under names and checks what comes back through ids, handles
 * and reads. addAsset stores a block, openAsset turns the hash of its name into a handle, and
 * reads and seeks then move a position that belongs to that handle. The depot keeps the caller's
 * pointer, so the tests declare their blocks before the depot or as constants. The last test
 * passes bad handles and expects a fatal stop.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "yl_assets/memorydepot.h"
#include "yl_core/tests/fatal_capture.h"

using namespace yorla;

namespace {

// MurmurHash64A (seed 0) of the texts, worked out apart from the engine.
constexpr uint64_t k_whiteId = 0x73b999aa5c545f52;
constexpr uint64_t k_blackId = 0xe5b4c9451edda518;

// The last three bytes differ, so a read from a wrong position shows: 0xFD sits at offset 5 and
// 0xFC at offset 6.
const uint8_t k_white[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFD, 0xFC};

} // namespace

TEST(MemoryDepot, ServesANamedBlockByTheIdOfItsName) {
    MemoryDepot depot;
    depot.addAsset("white", k_white, sizeof(k_white));
    const MemoryDepot::Asset* asset = depot.findAsset(k_whiteId);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->data, k_white); // not copied
    EXPECT_EQ(asset->size, sizeof(k_white));

    AssetHandle handle = depot.openAsset(k_whiteId);
    ASSERT_GT(handle.value, 0xFFFFu);
    EXPECT_EQ(depot.getAssetSize(handle), sizeof(k_white));
    uint8_t bytes[16] = {};
    EXPECT_EQ(depot.readFromAsset(handle, 4, bytes), 4u);
    EXPECT_EQ(depot.readFromAsset(handle, 16, bytes + 4), 3u); // only the rest
    EXPECT_EQ(memcmp(bytes, k_white, sizeof(k_white)), 0);
    // The position is now 4 + 3 = 7, the size of the block, and a read there gives 0.
    EXPECT_EQ(depot.readFromAsset(handle, 16, bytes), 0u);
    depot.seekInAsset(handle, 5);
    EXPECT_EQ(depot.readFromAsset(handle, 16, bytes), 2u);
    EXPECT_EQ(bytes[0], 0xFD);
    // A seek past the end is accepted; the read after it finds nothing.
    depot.seekInAsset(handle, 100);
    EXPECT_EQ(depot.readFromAsset(handle, 16, bytes), 0u);

    // No in-place access, whatever is asked.
    for (uint64_t wanted : {uint64_t(0), uint64_t(1), uint64_t(sizeof(k_white))}) {
        // n carries the wanted length in and is overwritten with 0, so each round needs its own
        // copy.
        uint64_t n = wanted;
        EXPECT_EQ(depot.getBlockPtr(handle, 0, &n), nullptr);
        EXPECT_EQ(n, 0u);
    }
    depot.closeAsset(handle);
}

TEST(MemoryDepot, UnknownIdsAndEmptyAssets) {
    MemoryDepot depot;
    EXPECT_TRUE(depot.openAsset(k_whiteId).isNull());
    EXPECT_EQ(depot.findAsset(k_whiteId), nullptr);

    // A null block of size 0 still opens to a non-null handle, which tells an empty asset from an
    // unknown id.
    depot.addAsset("black", nullptr, 0);
    EXPECT_TRUE(depot.openAsset(k_whiteId).isNull());
    AssetHandle handle = depot.openAsset(k_blackId);
    ASSERT_FALSE(handle.isNull());
    EXPECT_EQ(depot.getAssetSize(handle), 0u);
    uint8_t byte = 0x5A;
    EXPECT_EQ(depot.readFromAsset(handle, 1, &byte), 0u);
    // A read of nothing leaves the destination as it was.
    EXPECT_EQ(byte, 0x5A);
    depot.closeAsset(handle);
}

// Two blocks under one name: the first added is the one served.
TEST(MemoryDepot, FirstAssetOfAnIdWins) {
    const char first[] = "first";
    const char second[] = "second";
    MemoryDepot depot;
    // The sizes leave out the NUL and differ, so 5 or 6 shows which block a handle serves.
    depot.addAsset("white", first, 5);
    depot.addAsset("white", second, 6);
    EXPECT_EQ(depot.findAsset(k_whiteId)->data, first);
    AssetHandle handle = depot.openAsset(k_whiteId);
    EXPECT_EQ(depot.getAssetSize(handle), 5u);
    depot.closeAsset(handle);
}

// Every handle reads at its own position.
TEST(MemoryDepot, HandlesKeepTheirOwnPositions) {
    MemoryDepot depot;
    depot.addAsset("white", k_white, sizeof(k_white));
    AssetHandle a = depot.openAsset(k_whiteId);
    AssetHandle b = depot.openAsset(k_whiteId);
    EXPECT_NE(a, b);
    uint8_t byte;
    depot.seekInAsset(a, 6);
    EXPECT_EQ(depot.readFromAsset(b, 1, &byte), 1u);
    EXPECT_EQ(byte, 0xFF);
    EXPECT_EQ(depot.readFromAsset(a, 1, &byte), 1u);
    EXPECT_EQ(byte, 0xFC);
    depot.closeAsset(a);
    depot.closeAsset(b);
}

// An asset opened before others are added still reads its own bytes once the
// array of assets has moved.
TEST(MemoryDepot, OpenHandleSurvivesLaterAdditions) {
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> blocks;
    for (int i = 0; i < 200; ++i) {
        names.push_back("block" + std::to_string(i));
        // Both vectors are complete before the depot gets pointers into them, so no growth can
        // move what it was given.
        blocks.push_back(std::vector<uint8_t>(i + 1, uint8_t(i)));
    }
    MemoryDepot depot;
    depot.addAsset("white", k_white, sizeof(k_white));
    AssetHandle handle = depot.openAsset(k_whiteId);
    const void* before = depot.assets.data();
    for (int i = 0; i < 200; ++i) {
        depot.addAsset(names[i].c_str(), blocks[i].data(), blocks[i].size());
    }
    ASSERT_NE(depot.assets.data(), before); // the array did move
    uint8_t bytes[sizeof(k_white)];
    EXPECT_EQ(depot.getAssetSize(handle), sizeof(k_white));
    EXPECT_EQ(depot.readFromAsset(handle, sizeof(bytes), bytes), sizeof(k_white));
    EXPECT_EQ(memcmp(bytes, k_white, sizeof(k_white)), 0);
    depot.closeAsset(handle);
}

TEST(MemoryDepotDeathTest, BadHandlesStop) {
    MemoryDepot depot;
    depot.addAsset("white", k_white, sizeof(k_white));
    AssetHandle handle = depot.openAsset(k_whiteId);
    depot.closeAsset(handle);
    uint8_t byte;
    // Three kinds of bad handle: one already closed, the null one, and one made by hand while
    // nothing is open.
    EXPECT_FATAL(depot.closeAsset(handle), "Invalid handle");
    EXPECT_FATAL(depot.readFromAsset(handle, 1, &byte), "Invalid handle");
    EXPECT_FATAL(depot.getAssetSize(AssetHandle{}), "Invalid handle");
    EXPECT_FATAL(depot.seekInAsset(AssetHandle::make(1, 0), 0), "Invalid handle");
}
