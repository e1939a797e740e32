#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "recording_depot.h"
#include "yl_assets/depotsource.h"
#include "yl_assets/memorydepot.h"
#include "yl_core/tests/fatal_capture.h"
#include "yl_runtime/yl_error.h"

using namespace yorla;

namespace {

constexpr uint64_t k_tenId = 0x1234; // not the id of any name added below
const uint8_t k_ten[10] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

// A memory depot holding "ten" (10 bytes) and "three" (3 bytes), recorded.
class DepotSourceTest : public ::testing::Test {
protected:
    DepotSourceTest() : recorded(memory) {
        memory.addAsset("ten", k_ten, sizeof(k_ten));
        memory.addAsset("three", k_ten + 7, 3);
        memory.assets[0].id = k_tenId;
    }

    static AssetID three() { return AssetID::fromPath("three"); }

    MemoryDepot memory;
    RecordingDepot recorded;
};

const char* lookupForTest(uint64_t id) {
    return id == 0x77 ? "textures/missing.tex" : "?";
}

} // namespace

TEST_F(DepotSourceTest, ReadsToTheEndOfTheAsset) {
    DepotSource source(&recorded, AssetID(k_tenId));
    EXPECT_EQ(source.size(), 10);
    EXPECT_TRUE(source.ownsHandle);

    // 4 bytes at position 8: 2 copied, end of file.
    source.seek(8);
    uint8_t bytes[4] = {};
    uint64_t n = 4;
    recorded.calls.clear();
    EXPECT_EQ(source.implRead(bytes, &n), 1);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(bytes[0], 18);
    EXPECT_EQ(bytes[1], 19);
    EXPECT_EQ(recorded.calls, (std::vector<DepotCall>{{"seek", 8}, {"read", 2}}));

    // Through the stream calls: readBlock stops at the end.
    source.seek(8);
    EXPECT_EQ(source.readBlock(bytes, 4), 2u);
    EXPECT_TRUE(source.eof());

    // Exactly the rest is not the end of the file.
    source.seek(6);
    n = 4;
    EXPECT_EQ(source.implRead(bytes, &n), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(bytes[3], 19);
}

// No bytes to copy, whether none were asked or none are left: no depot call.
TEST_F(DepotSourceTest, NothingToCopyAsksTheDepotNothing) {
    DepotSource source(&recorded, AssetID(k_tenId));
    recorded.calls.clear();
    uint8_t byte = 0;
    struct Case {
        int64_t position;
        uint64_t asked;
        int result;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{10, 0, 0}, Case{10, 1, 1}, Case{25, 3, 1}, Case{-1, 1, 1}}) {
        source.seek(c.position);
        uint64_t n = c.asked;
        EXPECT_EQ(source.implRead(&byte, &n), c.result) << c.position << " " << c.asked;
        EXPECT_EQ(n, 0u);
    }
    EXPECT_TRUE(recorded.calls.empty());
}

// Sources adopting one handle each read at their own position.
TEST_F(DepotSourceTest, TwoSourcesShareOneHandle) {
    AssetHandle handle = memory.openAsset(AssetID(k_tenId));
    {
        DepotSource a(&memory, handle, false);
        DepotSource b(&memory, handle, false);
        EXPECT_EQ(a.size(), 10);
        uint8_t fromA[3], fromB[3];
        a.read(fromA, 3);
        b.read(fromB, 3);
        EXPECT_EQ(fromA[0], 10);
        EXPECT_EQ(fromB[0], 10);
        a.read(fromA, 3);
        EXPECT_EQ(fromA[0], 13);
        b.seek(8);
        b.read(fromB, 2);
        a.read(fromA, 3);
        EXPECT_EQ(fromB[0], 18);
        EXPECT_EQ(fromA[0], 16);
    }
    // Neither owned the handle: it is still open.
    EXPECT_EQ(memory.handles.liveCount(), 1u);
    memory.closeAsset(handle);
}

// Adopting a handle seeks it to 0; an owning source closes it at the end.
TEST_F(DepotSourceTest, AdoptedHandles) {
    AssetHandle handle = recorded.openAsset(three());
    memory.seekInAsset(handle, 2);
    recorded.calls.clear();
    {
        DepotSource source(&recorded, handle, true);
        EXPECT_EQ(recorded.calls, (std::vector<DepotCall>{{"seek", 0}, {"size", 0}}));
        EXPECT_EQ(source.size(), 3);
        EXPECT_EQ(source.position, 0);
        uint8_t bytes[3];
        source.read(bytes, 3);
        EXPECT_EQ(bytes[0], 17);
    }
    EXPECT_EQ(recorded.calls.back().operation, "close");
    EXPECT_EQ(memory.handles.liveCount(), 0u);
}

TEST_F(DepotSourceTest, OpeningAnotherAssetClosesTheFirst) {
    DepotSource source(&recorded);
    EXPECT_EQ(source.size(), 0);
    EXPECT_TRUE(source.tryOpen(AssetID(k_tenId)));
    EXPECT_EQ(source.size(), 10);
    source.seek(4);
    AssetHandle first = source.handle;

    // A missing id: the first asset is closed and nothing is asked beyond the open.
    recorded.calls.clear();
    EXPECT_FALSE(source.tryOpen(AssetID(0x77)));
    EXPECT_EQ(recorded.calls, (std::vector<DepotCall>{{"close", 0}, {"open", 0}}));
    EXPECT_EQ(source.size(), 0);
    EXPECT_EQ(source.position, 0);
    EXPECT_TRUE(source.handle.isNull());
    EXPECT_FALSE(memory.handles.isValid(first));

    source.open(three());
    EXPECT_EQ(source.size(), 3);
    EXPECT_TRUE(source.ownsHandle);
    source.close();
    EXPECT_TRUE(source.handle.isNull());
    EXPECT_FALSE(source.ownsHandle);
    EXPECT_EQ(source.size(), 0);
    EXPECT_EQ(memory.handles.liveCount(), 0u);

    // Switching depots.
    MemoryDepot other;
    const char text[] = "other";
    other.addAsset("three", text, 5);
    source.open(&recorded, AssetID(k_tenId));
    source.open(&other, three());
    EXPECT_EQ(source.depot, &other);
    EXPECT_EQ(source.size(), 5);
    EXPECT_EQ(memory.handles.liveCount(), 0u);
    source.close();
}

TEST_F(DepotSourceTest, BlockPointersComeFromTheDepot) {
    DepotSource source(&recorded, AssetID(k_tenId));
    recorded.calls.clear();
    uint64_t n = 4;
    EXPECT_EQ(source.getBlockPtr(2, &n), nullptr); // the memory depot has none
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(recorded.calls, (std::vector<DepotCall>{{"block", 4}}));
}

TEST_F(DepotSourceTest, MissingAssetsStop) {
    EXPECT_DEATH(
        {
            quietFatalReports();
            ylErr_setAssetPathLookupCallback(lookupForTest);
            DepotSource source(&memory);
            source.open(AssetID(0x77));
        },
        "FATAL\\[Can't open asset: textures/missing.tex \\(77\\)\\]");
    // The constructor asks for the size of the handle it did not get.
    EXPECT_FATAL(DepotSource source(&memory, AssetID(0x77)), "Invalid handle");
}

// What a resource reads after its load names the asset its source was opened
// on, as the load's own scope does; nothing for a source that was given a
// handle, another kind of source, or a closed one.
TEST_F(DepotSourceTest, AFileScopeNamesTheAssetTheSourceWasOpenedOn) {
    ylErr_setAssetPathLookupCallback(
        [](uint64_t id) -> const char* { return id == k_tenId ? "sounds/ten.ogg" : "?"; });
    auto scopeOf = [](const ByteSource* source) {
        AssetFileScope scope(source);
        const char* name = ylDbg_fileScope();
        return std::string(name ? name : "none");
    };
    DepotSource byId(&memory, AssetID(k_tenId));
    DepotSource reopened(&memory);
    ASSERT_TRUE(reopened.tryOpen(AssetID(k_tenId)));
    AssetHandle handle = memory.openAsset(three());
    DepotSource adopted(&memory, handle, true);
    BufferedSource plain(k_ten, sizeof(k_ten));
    EXPECT_EQ(scopeOf(&byId), "sounds/ten.ogg");
    EXPECT_EQ(scopeOf(&reopened), "sounds/ten.ogg");
    EXPECT_EQ(scopeOf(&adopted), "none");
    EXPECT_EQ(scopeOf(&plain), "none");
    reopened.close();
    EXPECT_EQ(scopeOf(&reopened), "none");
    {
        // Inside a load's scope: the inner one names the asset, the outer comes back.
        ylDbg_fileScopePush("levels/level01.xml");
        EXPECT_EQ(scopeOf(&byId), "sounds/ten.ogg");
        EXPECT_STREQ(ylDbg_fileScope(), "levels/level01.xml");
        ylDbg_fileScopePop();
    }
    EXPECT_EQ(ylDbg_fileScope(), nullptr);
    ylErr_setAssetPathLookupCallback(nullptr);
}
