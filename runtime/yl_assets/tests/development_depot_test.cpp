/*
 * Checks which depot depot_createDevelopmentDepot hands back when a packed directory, a loose one,
 * both or neither lie beside the executable. A test writes the directories it wants and then calls
 * run(), which makes the factory call and keeps the resulting depot, manifest pointer and log
 * lines in the fixture, so the directories have to exist first. Both sides hold the same asset
 * path with different bytes and texts, which lets greeting() and tableTexts() tell which side was
 * served. The fixture owns both depots, and TearDown() disposes of whatever the factory built over
 * them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exe_fixture.h"
#include "depotpack/depot_builder.h"
#include "log_test_support.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/compositedepot.h"
#include "yl_assets/depot_location.h"
#include "yl_assets/depotprofiler.h"
#include "yl_assets/depotsource.h"
#include "yl_assets/filesystemdepot.h"
#include "yl_core/string_table.h"
#include "yl_core/tests/fatal_capture.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

// Seed 0 has to match the seed behind the table's keys, or tableTexts() would find neither text.
uint64_t hashOf(const std::string& text) {
    return ylHash_murmur64(text.data(), text.size(), 0);
}

// The path is the same for every caller, so the packed and the loose asset share one id and
// compete for it.
PackAsset textAsset(const std::string& text) {
    PackAsset asset;
    asset.path = "texts/greeting.txt";
    asset.type = 0x31c28e46f7bb98ed; // text
    asset.bytes.assign(text.begin(), text.end());
    return asset;
}

// An executable in a temporary directory, beside which the tests put a packed
// depot (binapplea9) and a loose one (bindev/applea9), each from the packer,
// holding the same asset with different bytes and texts of their own.
class DevelopmentDepot : public ::testing::Test, public ExeInTempDir {
protected:
    // The result is null, the fixture's own loose depot, or an object from the default allocator.
    // Only the last is destroyed by hand and freed, and it goes before the depots it points to are
    // shut.
    void TearDown() override {
        if (result && result != &loose) {
            result->~Depot();
            ylAllocator_free(ylMemory_defaultAllocator(), result);
        }
        // The blob depot is open only in tests where the factory found a packed directory, while
        // loose.close() also works on a depot that was never opened.
        if (blob.blob.isDepotOpen()) {
            blob.shutDepot();
        }
        loose.close();
    }

    void writePacked() {
        DepotBuilder builder;
        builder.assets.push_back(textAsset("packed"));
        builder.texts = {"packed text"};
        std::string error;
        ASSERT_TRUE(builder.write(packedDir(), &error)) << error;
    }
    void writeLoose(bool texts) {
        DepotBuilder builder;
        builder.assets.push_back(textAsset("loose"));
        if (texts) {
            builder.texts = {"loose text"};
        }
        // Makes the parent only; the applea9 directory itself is left to the packer.
        std::filesystem::create_directories(dir / "bindev");
        std::string error;
        ASSERT_TRUE(builder.writeLoose(looseDir(), &error)) << error;
    }
    std::string packedDir() const { return dir / "binapplea9"; }
    std::string looseDir() const { return dir / "bindev/applea9"; }

    // Runs the factory; the lines it logs without a source file (its own and
    // the table's) land in `lines`.
    void run(bool withBlob, bool withLoose) {
        // The slot records for the length of this call, so the lines are copied out before it
        // goes.
        RecordingSlot slot(0);
        // A null depot pointer means that kind is not offered to the factory. The manifest goes by
        // address because the factory may point it at a depot's own.
        result = depot_createDevelopmentDepot(withBlob ? &blob : nullptr, withLoose ? &loose : nullptr, &manifest,
                                              &table, nullptr, nullptr);
        lines = linesWithoutFile(slot.recorder);
    }

    // The bytes of the test's asset as the result serves them.
    std::string greeting() {
        DepotSource source(result, AssetID::fromPath("texts/greeting.txt"));
        std::string text(size_t(source.size()), ' ');
        source.read(text.data(), text.size());
        return text;
    }

    // Which texts the table holds: "packed", "loose" or "none".
    std::string tableTexts() const {
        // The packed text is tried first, so "packed" does not rule out that the loose texts were
        // loaded too; the expected log lines settle that.
        if (table.lookupCString(hashOf("packed text"))) {
            return "packed";
        }
        return table.lookupCString(hashOf("loose text")) ? "loose" : "none";
    }

    CompressedBlobDepot blob;
    FileSystemDepot loose;
    // A manifest belonging to no depot: a pointer still aimed here after run() shows that the
    // factory left it alone.
    Manifest unchanged;
    Manifest* manifest = &unchanged;
    StringTable table;
    Depot* result = nullptr;
    std::vector<std::string> lines;
};

} // namespace

// The loose depot comes first in the composite, so its bytes win for the shared id. Manifest and
// texts still come from the packed side, and the loose table, though written, gets no log line.
TEST_F(DevelopmentDepot, BothPresentGiveLooseFilesOverThePackedDepot) {
    writePacked();
    writeLoose(true);
    run(true, true);
    EXPECT_EQ(lines, (std::vector<std::string>{"Opening blob depot at " + packedDir(),
                                               "Loaded l10n table '" + packedDir() + "/assets.l10n'",
                                               "Using loose on top of blob depot"}));
    auto* composite = dynamic_cast<CompositeDepot*>(result);
    ASSERT_TRUE(composite);
    ASSERT_EQ(composite->subDepots.count(), 2u);
    EXPECT_EQ(composite->subDepots[0].depot, &loose);
    EXPECT_EQ(composite->subDepots[0].assetType, 0u);
    EXPECT_EQ(composite->subDepots[1].depot, &blob);
    EXPECT_EQ(composite->subDepots[1].assetType, 0u);
    EXPECT_EQ(greeting(), "loose");
    EXPECT_EQ(manifest, &blob.blob.manifest);
    EXPECT_EQ(tableTexts(), "packed");
}

// The loose object is offered but its directory was not written, hence the extra "No loose depot
// found" line.
TEST_F(DevelopmentDepot, PackedOnlyGivesAProfilerOverIt) {
    writePacked();
    run(true, true);
    EXPECT_EQ(lines, (std::vector<std::string>{"Opening blob depot at " + packedDir(),
                                               "Loaded l10n table '" + packedDir() + "/assets.l10n'",
                                               "No loose depot found", "Using blob depot with profiling"}));
    auto* profiler = dynamic_cast<DepotProfiler*>(result);
    ASSERT_TRUE(profiler);
    EXPECT_EQ(profiler->depot, &blob);
    EXPECT_EQ(greeting(), "packed");
    EXPECT_EQ(manifest, &blob.blob.manifest);
    EXPECT_EQ(tableTexts(), "packed");
}

// Without a loose depot object the loose directory is not even looked for.
TEST_F(DevelopmentDepot, APackedObjectAloneGivesAProfiler) {
    writePacked();
    writeLoose(true);
    run(true, false);
    EXPECT_EQ(lines, (std::vector<std::string>{"Opening blob depot at " + packedDir(),
                                               "Loaded l10n table '" + packedDir() + "/assets.l10n'",
                                               "Using blob depot with profiling"}));
    auto* profiler = dynamic_cast<DepotProfiler*>(result);
    ASSERT_TRUE(profiler);
    EXPECT_EQ(profiler->depot, &blob);
    // A path length of 0 shows that the loose depot was never opened, though its directory exists.
    EXPECT_EQ(loose.pathLength, 0u);
    EXPECT_EQ(manifest, &blob.blob.manifest);
}

// The loose depot alone serves, with its manifest; its table is loaded only
// when it has one.
TEST_F(DevelopmentDepot, LooseOnlyGivesTheLooseDepot) {
    for (bool texts : {true, false}) {
        SCOPED_TRACE(texts ? "with texts" : "without texts");
        // The second pass must not see the first: the old directory would still hold a table file,
        // the loose depot is still open as the last result, and the string table still has its
        // text. Overwriting the result leaks nothing, as it is the fixture's own depot.
        std::filesystem::remove_all(looseDir());
        writeLoose(texts);
        loose.close();
        table.dispose();
        lines.clear();
        manifest = &unchanged;
        run(true, true);
        std::vector<std::string> expected = {"No blob depot found"};
        if (texts) {
            expected.push_back("Loaded l10n table '" + looseDir() + "/assets.l10n'");
        }
        expected.push_back("Using loose depot");
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(result, &loose);
        EXPECT_EQ(greeting(), "loose");
        EXPECT_EQ(manifest, &loose.manifest);
        EXPECT_EQ(tableTexts(), texts ? "loose" : "none");
        EXPECT_FALSE(blob.blob.isDepotOpen());
    }
}

TEST_F(DevelopmentDepot, NeitherPresentGivesNullAndKeepsTheManifest) {
    run(true, true);
    // The closing line is logged even though there is no loose depot and the result is null.
    EXPECT_EQ(lines, (std::vector<std::string>{"No blob depot found", "No loose depot found", "Using loose depot"}));
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(manifest, &unchanged);
    EXPECT_EQ(tableTexts(), "none");
}

// Both directories exist here, so the missing "not found" lines show that null objects skip the
// search itself.
TEST_F(DevelopmentDepot, NoObjectsLookForNothing) {
    writePacked();
    writeLoose(true);
    run(false, false);
    EXPECT_EQ(lines, (std::vector<std::string>{"Using loose depot"}));
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(manifest, &unchanged);
    EXPECT_EQ(tableTexts(), "none");
}

// A packed directory is taken as a packed depot: without its index it stops.
TEST_F(DevelopmentDepot, APresentPackedDirectoryNeedsItsIndex) {
    std::filesystem::create_directories(packedDir());
    writeLoose(true);
    // The loose depot is present too, yet it does not stand in for a packed one that fails to
    // open.
    EXPECT_DATA_ERROR_MATCHING(run(true, true),
                               "Invalid asset blob index: " + packedDir() + "/assets.index \\(the file is missing\\)");
}
