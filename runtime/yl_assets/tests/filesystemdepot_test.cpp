/*
 * Checks how an asset id becomes a file path and how FileSystemDepot serves such files from a root
 * directory. The fixture writes two files of known noise under a temporary root; a test opens a
 * depot on that root, gets handles by id, and compares sizes, bytes and read positions with what
 * was written. Opening a depot also loads a manifest if the root has one and takes a use of the
 * artifact layer, which closing gives back. Bad handles and reads beyond the end are expected to
 * be fatal.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "depot_fixture.h"
#include "log_test_support.h"
#include "loose_fixture.h"
#include "recording_depot.h"
#include "yl_assets/artifact_internal.h"
#include "yl_assets/depotsource.h"
#include "yl_assets/filesystemdepot.h"

using namespace yorla;

namespace {

// Gives the fatal message of ReadingPastTheEnd a path to show for the small asset's id.
const char* lookupForTest(uint64_t id) {
    return id == 0xAB ? "levels/hundred.bin" : "?";
}

// A loose tree: a 100-byte asset 0xAB and a 5000-byte one with a high top byte.
class FileSystemDepotTest : public ::testing::Test {
protected:
    // The top byte picks the directory: this id lands in "00", while the large one lands in "f1"
    // as "e2d3c4b5a69788".
    static constexpr uint64_t k_small = 0xAB;
    static constexpr uint64_t k_large = 0xF1E2D3C4B5A69788;

    // No manifest is written here, so the depot finds the files by id alone; a test that wants a
    // manifest adds it.
    void SetUp() override {
        small = noiseBytes(100, 1);
        large = noiseBytes(5000, 2);
        writeLoose(dir.path(), k_small, small);
        writeLoose(dir.path(), k_large, large);
    }

    StringView root() const { return StringView(dir.path().c_str()); }

    QuietInfoLog quiet;
    TempDir dir;
    std::vector<uint8_t> small, large;
};

} // namespace

// An id is written as 16 hex digits with a slash after the first two. 0xAB is 00000000000000ab, so
// the path is "00/000000000000ab": 17 characters, and 18 bytes with the terminator.
TEST(ArtifactPaths, HexDigitsWithTheTopByteAsDirectory) {
    struct Case {
        uint64_t id;
        const char* path;
    };
    const Case cases[] = {
        {0xAB, "00/000000000000ab"},
        {0, "00/00000000000000"},
        {0xFEDCBA9876543210, "fe/dcba9876543210"},
        {0x0100000000000000, "01/00000000000000"},
    };
    for (const Case& c : cases) {
        char buffer[18];
        EXPECT_EQ(depot_generateArtifactPath(c.id, buffer, sizeof(buffer)), 17u);
        EXPECT_STREQ(buffer, c.path);
    }
    char full[64];
    // The result counts characters without the terminator: 5 for "/data", 1 for the slash and 17
    // for the artifact path make 23.
    EXPECT_EQ(depot_generateFullArtifactPath(0xAB, "/data", full, sizeof(full)), 23u);
    EXPECT_STREQ(full, "/data/00/000000000000ab");
}

// The buffer size is consulted: a path that does not fit gives 0 and an empty text.
TEST(ArtifactPaths, BufferLimits) {
    struct Case {
        bool full; // with the root "/data", 5 bytes: 24 bytes in all
        uint64_t size;
        uint64_t result;
        const char* text;
    };
    // The edge lies at the terminator: 23 characters fit in 24 bytes but not in 23, and 17 fit in
    // 18 but not in 17. The smaller sizes run out at other points of the path and must leave an
    // empty text, not a cut one.
    const Case cases[] = {
        {true, 25, 23, "/data/00/000000000000ab"},
        {true, 24, 23, "/data/00/000000000000ab"},
        {true, 23, 0, ""},
        {true, 19, 0, ""},
        {true, 1, 0, ""},
        {false, 18, 17, "00/000000000000ab"},
        {false, 17, 0, ""},
        {false, 1, 0, ""},
    };
    for (const Case& c : cases) {
        char buffer[32];
        // The fill makes a stray write visible. The largest size tried is 25, so the byte just
        // past it is still inside the 32-byte buffer.
        memset(buffer, 'x', sizeof(buffer));
        uint64_t result = c.full ? depot_generateFullArtifactPath(0xAB, "/data", buffer, c.size)
                                 : depot_generateArtifactPath(0xAB, buffer, c.size);
        EXPECT_EQ(result, c.result) << c.full << " " << c.size;
        EXPECT_STREQ(buffer, c.text) << c.full << " " << c.size;
        EXPECT_EQ(buffer[c.size], 'x') << c.full << " " << c.size; // nothing written past the size
    }
    // With size 0 there is no room even for a terminator, so the byte has to stay as it was.
    char untouched = 'x';
    EXPECT_EQ(depot_generateArtifactPath(0xAB, &untouched, 0), 0u);
    EXPECT_EQ(depot_generateFullArtifactPath(0xAB, "/data", &untouched, 0), 0u);
    EXPECT_EQ(untouched, 'x');

    // A root longer than the loose depot's buffer: no path at the file-system root.
    std::string root(300, 'r');
    // 274 bytes hold a 255-byte root, a slash, 17 characters and the terminator; the 300-byte root
    // alone is already too long.
    char buffer[274];
    EXPECT_EQ(depot_generateFullArtifactPath(0xAB, root.c_str(), buffer, sizeof(buffer)), 0u);
    EXPECT_STREQ(buffer, "");
}

TEST_F(FileSystemDepotTest, ReadsLooseFiles) {
    FileSystemDepot depot;
    depot.open(root(), nullptr);
    EXPECT_EQ(std::string(depot.path), dir.path());

    AssetHandle handle = depot.openAsset(k_large);
    ASSERT_GT(handle.value, 0xFFFFu);
    EXPECT_EQ(depot.getAssetSize(handle), 5000u);
    std::vector<uint8_t> bytes(5000);
    // Each read moves the handle's position on, so 1000 and then 4000 bytes join up to the whole
    // 5000-byte file.
    EXPECT_EQ(depot.readFromAsset(handle, 1000, bytes.data()), 1000u);
    EXPECT_EQ(depot.readFromAsset(handle, 4000, bytes.data() + 1000), 4000u);
    EXPECT_EQ(bytes, large);
    EXPECT_EQ(depot.readFromAsset(handle, 0, bytes.data()), 0u); // at the end, nothing asked
    depot.seekInAsset(handle, 4990);
    uint8_t tail[10];
    EXPECT_EQ(depot.readFromAsset(handle, 10, tail), 10u);
    EXPECT_EQ(memcmp(tail, large.data() + 4990, 10), 0);

    // In place, from the file's mapping; the read position stays.
    depot.seekInAsset(handle, 7);
    // The count goes in as the bytes wanted and comes out as the bytes available. 4000 + 1000 ends
    // exactly at the file's end and is granted; one byte more gives null and a count of 0, not a
    // shortened block.
    uint64_t n = 10;
    const uint8_t* block = static_cast<const uint8_t*>(depot.getBlockPtr(handle, 4000, &n));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(n, 1000u);
    EXPECT_EQ(memcmp(block, large.data() + 4000, 1000), 0);
    n = 1001;
    EXPECT_EQ(depot.getBlockPtr(handle, 4000, &n), nullptr);
    EXPECT_EQ(n, 0u);
    // Still byte 7, after one block call that succeeded and one that failed.
    EXPECT_EQ(depot.readFromAsset(handle, 1, tail), 1u);
    EXPECT_EQ(tail[0], large[7]);

    // A second handle on the same file has its own position.
    AssetHandle other = depot.openAsset(k_large);
    EXPECT_NE(other, handle);
    EXPECT_EQ(depot.readFromAsset(other, 1, tail), 1u);
    EXPECT_EQ(tail[0], large[0]);
    depot.closeAsset(other);
    depot.closeAsset(handle);

    // The directory "00" exists because of the small asset, so it is the file itself that is
    // missing. The failed open leaves no live handle behind.
    EXPECT_TRUE(depot.openAsset(0xAC).isNull()); // no file
    EXPECT_EQ(depot.handles.liveCount(), 0u);
    depot.close();
}

TEST_F(FileSystemDepotTest, ManifestLoadingAndItsMessages) {
    // The paths the manifest is expected to list.
    auto openAndLog = [&](std::vector<std::string>* messages, const std::vector<std::string>& listed) {
        // The depot is declared after the slot and so is destroyed before it. The messages are
        // copied before any asset is opened, which keeps the comparison to what open() logged.
        RecordingSlot slot(0, YL_LOG_INFO);
        FileSystemDepot depot;
        depot.open(root(), nullptr);
        *messages = slot.recorder.messages();
        EXPECT_EQ(depot.manifest.entries.count(), listed.size());
        for (const std::string& path : listed) {
            EXPECT_STREQ(depot.manifest.getCanonicalPath(idOf(path)), path.c_str());
        }
        // The assets open with or without a manifest.
        AssetHandle handle = depot.openAsset(k_small);
        // The small asset is found by its id, which none of the manifests written below has to
        // list.
        EXPECT_FALSE(handle.isNull());
        depot.closeAsset(handle);
    };
    const std::string opening = "Opening file system depot at " + dir.path();
    const std::string manifestFile = dir / "assets.manifest";
    std::vector<std::string> messages;

    // One manifest file passes through four states: absent, empty, unreadable and valid. A new
    // depot is opened for each, so no entries carry over from the state before.
    openAndLog(&messages, {});
    EXPECT_EQ(messages, std::vector<std::string>{opening}); // no manifest: silent

    writeFile(manifestFile, {});
    openAndLog(&messages, {});
    EXPECT_EQ(messages, (std::vector<std::string>{opening, "Ignoring empty manifest " + manifestFile}));

    writeFile(manifestFile, {1, 2, 3, 4, 5, 6, 7, 8});
    openAndLog(&messages, {});
    EXPECT_EQ(messages, (std::vector<std::string>{opening, "Error loading manifest " + manifestFile}));

    // The valid manifest is taken from a real pack of the two paths. Its entries are keyed by the
    // ids of those paths, not by the ids of the loose files.
    PackedDepot packed;
    packed.add("levels/hundred.bin", small);
    packed.add("levels/large.bin", large);
    packed.pack();
    writeFile(manifestFile, packed.read("assets.manifest"));
    openAndLog(&messages, {"levels/hundred.bin", "levels/large.bin"});
    EXPECT_EQ(messages, std::vector<std::string>{opening});
}

// The longest root kept, 255 bytes, still leaves room for every asset path.
TEST(FileSystemDepot, LongestRoot) {
    QuietInfoLog quiet;
    TempDir dir;
    std::string root = dir.path() + "/";
    // Pads the last directory name so that the root is exactly 255 bytes, however long the
    // temporary path is.
    root += std::string(255 - root.size(), 'd');
    ASSERT_EQ(root.size(), 255u);
    writeLoose(root, 0xFFFFFFFFFFFFFFFF, {1, 2, 3});
    FileSystemDepot depot;
    depot.open(StringView(root.c_str()), nullptr);
    // The root was kept whole: a cut one would lead to another directory, and the open below would
    // find no file.
    EXPECT_EQ(depot.pathLength, 255u);
    AssetHandle handle = depot.openAsset(0xFFFFFFFFFFFFFFFF);
    ASSERT_FALSE(handle.isNull());
    EXPECT_EQ(depot.getAssetSize(handle), 3u);
    depot.closeAsset(handle);
}

// Only an open depot holds a use of the artifact layer.
TEST(FileSystemDepot, ArtifactLayerHeldWhileOpen) {
    // The pool has to be absent at the start, or the checks below could not tell this depot's use
    // from one left by something else.
    ASSERT_EQ(artifact_pool(), nullptr);
    QuietInfoLog quiet;
    TempDir dir;
    {
        FileSystemDepot depot;
        depot.close(); // never opened: leaves nothing it did not take
        EXPECT_EQ(artifact_pool(), nullptr);
        depot.open(StringView(dir.path().c_str()), nullptr);
        EXPECT_NE(artifact_pool(), nullptr);
        depot.close();
        EXPECT_EQ(artifact_pool(), nullptr);
        EXPECT_EQ(depot.pathLength, 0u);
        // Left open on purpose, so that the end of the block tests the destructor.
        depot.open(StringView(dir.path().c_str()), nullptr);
    }
    EXPECT_EQ(artifact_pool(), nullptr); // the destructor closed it
}

// Asking for more than the rest is fatal here, unlike the packed depots; a
// source over the asset never asks for more than the rest.
TEST_F(FileSystemDepotTest, ReadingPastTheEnd) {
    FileSystemDepot depot;
    depot.open(root(), nullptr);
    char id[32];
    snprintf(id, sizeof(id), "%llx", (unsigned long long)k_small);
    // The statement runs in a child process, so the callback set and the handle opened there do
    // not reach the rest of the test. The asset has 100 bytes and 101 are asked for.
    EXPECT_DEATH(
        {
            quietFatalReports();
            ylErr_setAssetPathLookupCallback(lookupForTest);
            AssetHandle handle = depot.openAsset(k_small);
            uint8_t bytes[101];
            depot.readFromAsset(handle, 101, bytes);
        },
        "FATAL\\[Asset read error: levels/hundred.bin \\(ab\\)\\]");

    RecordingDepot recorded(depot);
    {
        DepotSource source(&recorded, AssetID(k_small));
        uint8_t bytes[101];
        // The source cuts the 101 bytes asked for down to the 100 it has left, so the depot never
        // meets the fatal case. The next call has nothing left to copy.
        EXPECT_EQ(source.readBlock(bytes, 101), 100u);
        EXPECT_EQ(memcmp(bytes, small.data(), 100), 0);
        EXPECT_EQ(source.readBlock(bytes, 101), 0u);
        source.seek(60);
        uint64_t n = 101;
        // From position 60, 40 of the 100 bytes remain; the result 1 reports that the end cut the
        // read short.
        EXPECT_EQ(source.implRead(bytes, &n), 1);
        EXPECT_EQ(n, 40u);
    }
    // The size is asked for once, at opening, and kept. Each read that copies something is a seek
    // and a read with the cut count, and the readBlock call at the end leaves no entry at all.
    EXPECT_EQ(
        recorded.calls,
        (std::vector<DepotCall>{
            {"open", 0}, {"size", 0}, {"seek", 0}, {"read", 100}, {"seek", 60}, {"read", 40}, {"close", 0}}));
}

// Covers two kinds of bad handle: one that was valid until its asset was closed, and an empty one
// that never came from an open.
TEST_F(FileSystemDepotTest, BadHandlesStop) {
    FileSystemDepot depot;
    depot.open(root(), nullptr);
    AssetHandle handle = depot.openAsset(k_small);
    depot.closeAsset(handle);
    uint64_t n = 1;
    uint8_t byte;
    EXPECT_FATAL(depot.closeAsset(handle), "Invalid handle");
    EXPECT_FATAL(depot.readFromAsset(handle, 1, &byte), "Invalid handle");
    EXPECT_FATAL(depot.getAssetSize(AssetHandle{}), "Invalid handle");
    EXPECT_FATAL(depot.seekInAsset(handle, 0), "Invalid handle");
    EXPECT_FATAL(depot.getBlockPtr(handle, 0, &n), "Invalid handle");
}
