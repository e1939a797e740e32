/*
 * Checks how a composite depot picks a sub-depot for an asset and passes later calls on to it.
 * Sub-depots are asked in the order they were added, a type filter can skip one, and the first to
 * return a handle serves the asset. The composite then gives out a handle of its own, whose record
 * keeps the sub-depot's handle and the asset's type. Recording wrappers log the calls that reach a
 * sub-depot, and live handle counts show that closing empties the tables. Sub-depots and manifest
 * are passed by pointer, so they are declared before the composite and outlive it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "depot_fixture.h"
#include "loose_fixture.h"
#include "recording_depot.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/compositedepot.h"
#include "yl_assets/filesystemdepot.h"
#include "yl_assets/memorydepot.h"
#include "yl_runtime/yl_hash.h"

using namespace yorla;

namespace {

// Reads the whole asset in one call from the current read position, so it needs a freshly opened
// handle; a short read fails the expectation.
std::vector<uint8_t> readAll(Depot& depot, AssetHandle handle) {
    std::vector<uint8_t> bytes(depot.getAssetSize(handle));
    EXPECT_EQ(depot.readFromAsset(handle, bytes.size(), bytes.data()), bytes.size());
    return bytes;
}

uint64_t code(const char* name) {
    return ylHash_cc12Encode(name, nullptr);
}

} // namespace

// Development's arrangement: loose files over the packed depot.
TEST(CompositeDepot, LooseFilesOverThePackedDepot) {
    QuietInfoLog quiet;
    PackedDepot packed;
    packed.add("levels/one.world", textBytes(300, 1));
    packed.add("textures/a.tex", noiseBytes(1000, 2), "textures");
    packed.pack();
    BlobDepot blob;
    blob.openDepot(StringView(packed.directory.c_str()), nullptr);

    TempDir loose;
    std::vector<uint8_t> edited = noiseBytes(123, 3);
    // The loose copy has 123 bytes and the packed one 1000, so serving the wrong one shows in the
    // size as well as in the content.
    writeLoose(loose.path(), idOf("textures/a.tex"), edited);
    FileSystemDepot files;
    files.open(StringView(loose.path().c_str()), nullptr);

    RecordingDepot recordedFiles(files);
    RecordingDepot recordedBlob(blob);
    CompositeDepot depot(&blob.manifest, nullptr);
    depot.addSubDepot(&recordedFiles, 0);
    depot.addSubDepot(&recordedBlob, 0);

    AssetHandle texture = depot.openAsset(idOf("textures/a.tex"));
    ASSERT_FALSE(texture.isNull());
    EXPECT_EQ(readAll(depot, texture), edited);
    EXPECT_TRUE(recordedBlob.calls.empty()); // the loose file served it

    AssetHandle level = depot.openAsset(idOf("levels/one.world"));
    ASSERT_FALSE(level.isNull());
    EXPECT_NE(level, texture);
    EXPECT_EQ(readAll(depot, level), packed.bytesOf("levels/one.world"));
    EXPECT_EQ(recordedFiles.calls.back(), (DepotCall{"open", 0})); // asked first, had no file

    // Every handle operation goes to the sub-depot that opened the asset.
    recordedFiles.calls.clear();
    recordedBlob.calls.clear();
    // Seeking to 290 of 300 bytes leaves 10, fewer than the 16 asked for below.
    depot.seekInAsset(level, 290);
    uint8_t bytes[16];
    EXPECT_EQ(depot.readFromAsset(level, 16, bytes), 10u); // the packed depot reads what is left
    uint64_t n = 300;
    EXPECT_NE(depot.getBlockPtr(level, 0, &n), nullptr);
    EXPECT_EQ(n, 300u);
    // The loose file has 123 bytes, so a block at 100 can span 23 at most.
    n = 23;
    EXPECT_NE(depot.getBlockPtr(texture, 100, &n), nullptr); // in the file's mapping
    EXPECT_EQ(n, 23u);
    depot.closeAsset(level);
    depot.closeAsset(texture);
    // The log keeps the number asked for, not the result: the read shows 16 although 10 bytes came
    // back, and a block shows its length, not its position.
    EXPECT_EQ(recordedBlob.calls,
              (std::vector<DepotCall>{{"seek", 290}, {"read", 16}, {"block", 300}, {"close", 0}}));
    EXPECT_EQ(recordedFiles.calls, (std::vector<DepotCall>{{"block", 23}, {"close", 0}}));
    EXPECT_EQ(blob.handles.liveCount(), 0u);
    EXPECT_EQ(files.handles.liveCount(), 0u);
    EXPECT_EQ(depot.handles.liveCount(), 0u);
}

// A sub-depot given a type sees only assets the manifest lists with it.
TEST(CompositeDepot, TypeFilters) {
    PackedDepot packed;
    // add returns a reference into a vector that the next add may reallocate, so the type is set
    // at once.
    packed.add("textures/a.tex", noiseBytes(10, 1)).type = code("texture");
    packed.add("sounds/b.snd", noiseBytes(10, 2)).type = code("sound");
    packed.pack();
    BlobDepot blob;
    blob.openDepot(StringView(packed.directory.c_str()), nullptr);

    // With their terminators the two texts take 9 and 11 bytes, so the asset size alone identifies
    // the depot.
    const char textures[] = "textures";
    const char everything[] = "everything";
    MemoryDepot textureDepot, anyDepot;
    // Both memory depots hold all three paths, so the filter alone decides who serves which.
    for (const char* path : {"textures/a.tex", "sounds/b.snd", "unlisted"}) {
        textureDepot.addAsset(path, textures, sizeof(textures));
        anyDepot.addAsset(path, everything, sizeof(everything));
    }
    RecordingDepot recordedTextures(textureDepot);
    CompositeDepot depot(&blob.manifest, nullptr);
    depot.addSubDepot(&recordedTextures, code("texture"));
    depot.addSubDepot(&anyDepot, 0);

    struct Case {
        const char* path;
        uint64_t size; // tells which depot served it
        size_t texturesAsked;
        uint64_t type;
    };
    const Case cases[] = {
        {"textures/a.tex", sizeof(textures), 1, code("texture")},
        {"sounds/b.snd", sizeof(everything), 0, code("sound")},
        {"unlisted", sizeof(everything), 0, 0},
    };
    for (const Case& c : cases) {
        recordedTextures.calls.clear();
        AssetHandle handle = depot.openAsset(idOf(c.path));
        ASSERT_FALSE(handle.isNull()) << c.path;
        // Counted before getAssetSize below, which would add a call of its own to the log.
        EXPECT_EQ(recordedTextures.calls.size(), c.texturesAsked) << c.path;
        EXPECT_EQ(depot.handles.get(handle)->assetType, c.type) << c.path;
        EXPECT_EQ(depot.getAssetSize(handle), c.size) << c.path;
        depot.closeAsset(handle);
    }
}

TEST(CompositeDepot, NoSubDepotHasTheAsset) {
    Manifest manifest;
    MemoryDepot first, second;
    const char text[] = "x";
    first.addAsset("a", text, 1);
    CompositeDepot depot(&manifest, nullptr);
    EXPECT_TRUE(depot.openAsset(idOf("a")).isNull()); // no sub-depots at all
    depot.addSubDepot(&first, 0);
    depot.addSubDepot(&second, 0);
    EXPECT_TRUE(depot.openAsset(idOf("b")).isNull());
    // A failed open must not leave a record behind in the composite's table.
    EXPECT_EQ(depot.handles.liveCount(), 0u);
}

TEST(CompositeDepotDeathTest, BadHandlesStop) {
    Manifest manifest;
    MemoryDepot memory;
    const char text[] = "x";
    memory.addAsset("a", text, 1);
    CompositeDepot depot(&manifest, nullptr);
    depot.addSubDepot(&memory, 0);
    AssetHandle handle = depot.openAsset(idOf("a"));
    // Taken before the close, which ends the record that holds it.
    AssetHandle subHandle = depot.handles.get(handle)->subHandle;
    depot.closeAsset(handle);
    EXPECT_EQ(memory.handles.liveCount(), 0u);
    uint8_t byte;
    uint64_t n = 1;
    EXPECT_FATAL(depot.closeAsset(handle), "Invalid handle");
    EXPECT_FATAL(depot.readFromAsset(handle, 1, &byte), "Invalid handle");
    // The sub-depot's own handle means nothing to the composite; callers must pass the one that
    // the composite returned.
    EXPECT_FATAL(depot.getAssetSize(subHandle), "Invalid handle");
    EXPECT_FATAL(depot.seekInAsset(AssetHandle{}, 0), "Invalid handle");
    EXPECT_FATAL(depot.getBlockPtr(handle, 0, &n), "Invalid handle");
}
