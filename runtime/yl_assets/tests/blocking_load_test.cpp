/*
 * Tests depot_loadAssetBlocking, which runs an asset's loader from header to dependencies within
 * one call, and the streaming source that a loader context hands out. The fixture registers
 * recording loaders, writes a few assets and opens the depot; load() then passes an asset's id and
 * type to the call, the loaders note their steps in a shared log and put their records in the
 * cache. The tests compare that log, the cache and the count of open handles with what the
 * presence or absence of a graphics device should give.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/depotsource.h"
#include "yl_assets/memorydepot.h"

using namespace yorla;

namespace {

class BlockingLoadTest : public ::testing::Test, public LoaderWorld {
protected:
    void SetUp() override {
        registry.registerAssetLoader(&loaderA);
        registry.registerAssetLoader(&loaderGpu);
        registry.registerAssetLoader(&late);
        registry.registerAssetLoader(&two);
        registry.registerAssetLoader(&typeB);
        // This loader makes its record only in a step that needs a device, which the test of GPU
        // steps relies on.
        late.createIn = "releaseGPUResources";
        asset("block/a", k_typeA, 300);
        asset("block/gpu", k_typeGpu, 80);
        asset("block/late", k_typeLate, 40);
        asset("block/two", k_typeTwo, 8);
        open();
    }
    // The cache belongs to a base class and so outlives the loaders declared here. Disposing of it
    // now lets it drop its resources while the loaders still exist.
    void TearDown() override {
        RecordingSlot quiet(0);
        cache->dispose();
    }

    // A null plumbing pointer means loading without a device.
    ResourceHandle load(const std::string& path, uint64_t type, GraphicsPlumbing* plumbing) {
        return depot_loadAssetBlocking(idOf(path), type, depot, cache.get(), plumbing);
    }

    // Declared ahead of the loaders that keep its address, so it is destroyed after them; the same
    // holds for the list below and typeB.
    StepLog steps;
    RecordingLoader loaderA{&steps, k_typeA, false, 24};
    RecordingLoader loaderGpu{&steps, k_typeGpu, true};
    RecordingLoader late{&steps, k_typeLate, true};
    TwoTypeLoader two{k_typeB, k_typeTwo};
    std::vector<uint64_t> destroyed;
    IdLoader typeB{k_typeB, &destroyed};
};

} // namespace

TEST_F(BlockingLoadTest, StepsWithAndWithoutADevice) {
    // A device adds two steps, one on either side of readAsset; the other three keep their order.
    const std::vector<std::string> withDevice = {"readHeader", "acquireGPUResources", "readAsset",
                                                 "releaseGPUResources", "resolveDependencies"};
    const std::vector<std::string> without = {"readHeader", "readAsset", "resolveDependencies"};
    struct Case {
        const char* path;
        uint64_t type;
        GraphicsPlumbing* plumbing;
        const std::vector<std::string>& steps;
    };
    // The loader's own gpuStep flag changes nothing.
    const Case cases[] = {
        {"block/a", k_typeA, dummyPlumbing(), withDevice},
        {"block/gpu", k_typeGpu, nullptr, without},
    };
    for (const Case& c : cases) {
        ResourceHandle handle = load(c.path, c.type, c.plumbing);
        EXPECT_EQ(steps.stepsOf(idOf(c.path)), c.steps) << c.path;
        EXPECT_EQ(handle, cache->lookupResource(idOf(c.path)));
        EXPECT_EQ(loadedBytes(c.path, c.type), bytesOf(c.path));
    }
    for (const StepRecord& record : steps.records()) {
        EXPECT_TRUE(record.mainThread);
        // Only the loader of block/a was built with a state size, 24 bytes; the others get no
        // state.
        EXPECT_EQ(record.hasState, record.id == idOf("block/a")) << record.step;
        // The state is checked for zeroes in the first step only, as the later ones may find what
        // the loader has stored there.
        EXPECT_TRUE(record.step != "readHeader" || record.stateZeroed);
    }
    // The blocking path opens and closes what it reads.
    EXPECT_EQ(blobDepot->handles.liveCount(), 0u);
}

// The call does not return early for a cached asset. Two loads without a device run 2 x 3 = 6
// steps, but the second finds the existing record, shown by false in the pair, so the handle and
// the resource count stay the same.
TEST_F(BlockingLoadTest, AnAssetAlreadyLoadedRunsItsLoaderAgain) {
    ResourceHandle first = load("block/a", k_typeA, nullptr);
    ResourceHandle again = load("block/a", k_typeA, nullptr);
    EXPECT_EQ(again, first);
    EXPECT_EQ(loaderA.created, (std::vector<std::pair<uint64_t, bool>>{{idOf("block/a"), true},
                                                                       {idOf("block/a"), false}}));
    EXPECT_EQ(steps.stepsOf(idOf("block/a")).size(), 6u);
    EXPECT_EQ(cache->getNumberOfResources(), 1u);
}

TEST_F(BlockingLoadTest, TheResultIsTheAssetsFirstRecordOfAnyType) {
    // The loader makes a testb record, then a testtwo one: the first slot wins.
    ResourceHandle handle = load("block/two", k_typeTwo, nullptr);
    ASSERT_FALSE(handle.isNull());
    // The type asked for selects the loader, not the record returned, so the result can have
    // another type. The record of the requested type is found by a lookup that names it.
    EXPECT_EQ(cache->getAssetType(handle), k_typeB);
    EXPECT_FALSE(cache->lookupResourceTypeChecked(idOf("block/two"), k_typeTwo).isNull());
}

TEST_F(BlockingLoadTest, ARecordMadeInAGPUStepNeedsADevice) {
    // Without a device the creating step is skipped. The other steps still run and the call
    // returns a null handle instead of stopping.
    EXPECT_TRUE(load("block/late", k_typeLate, nullptr).isNull());
    EXPECT_EQ(steps.stepsOf(idOf("block/late")), (std::vector<std::string>{"readHeader", "readAsset",
                                                                           "resolveDependencies"}));
    ResourceHandle handle = load("block/late", k_typeLate, dummyPlumbing());
    ASSERT_FALSE(handle.isNull());
    EXPECT_EQ(loadedBytes("block/late", k_typeLate), bytesOf("block/late"));
}

TEST_F(BlockingLoadTest, LoadsFromAMemoryDepotOutsideTheManifest) {
    static const uint8_t k_bytes[] = {1, 2, 3, 4, 5, 6, 7};
    MemoryDepot memory;
    memory.addAsset("builtin/white", k_bytes, sizeof(k_bytes));
    const uint64_t id = idOf("builtin/white");
    // Makes sure the asset is unknown to the manifest, so the load below works from the id, the
    // type and the depot alone.
    ASSERT_EQ(manifest->findRecord(id), nullptr);
    ResourceHandle handle = depot_loadAssetBlocking(id, k_typeA, &memory, cache.get(), dummyPlumbing());
    ASSERT_FALSE(handle.isNull());
    auto* loaded = static_cast<CopiedAsset*>(cache->getResourceDataTypeChecked(handle, k_typeA));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(loaded->bytes, loaded->bytes + loaded->size),
              std::vector<uint8_t>(k_bytes, k_bytes + sizeof(k_bytes)));
    EXPECT_EQ(memory.handles.liveCount(), 0u);
}

TEST_F(BlockingLoadTest, NoLoaderOrAnUnopenableAssetStopsNamingTheAsset) {
    PathLookup names(*manifest);
    MemoryDepot empty;
    char idText[32];
    snprintf(idText, sizeof(idText), "%" PRIx64, idOf("block/a"));
    EXPECT_DATA_ERROR_MATCHING(load("block/a", k_typeX, nullptr),
                               std::string("No loader for asset: block/a \\(") + idText + "\\)");
    // A loader for this type is registered, so the call gets past that check and stops at the
    // empty depot.
    EXPECT_DATA_ERROR_MATCHING(depot_loadAssetBlocking(idOf("block/a"), k_typeA, &empty, cache.get(), nullptr),
                               std::string("Can't open asset: block/a \\(") + idText + "\\)");
}

// The streaming source is the context's own: it owns its handle.
TEST(LoaderContextStreaming, TheSourceClosesItsHandleWhenDeleted) {
    static const uint8_t k_bytes[] = {9, 8, 7, 6, 5};
    MemoryDepot memory;
    memory.addAsset("stream/one", k_bytes, sizeof(k_bytes));
    AssetLoaderContext context(idOf("stream/one"), &memory, nullptr);
    DepotSource* source = context.createStreamingSource();
    EXPECT_EQ(memory.handles.liveCount(), 1u);
    EXPECT_EQ(source->size(), int64_t(sizeof(k_bytes)));
    EXPECT_EQ(source->position, 0);
    uint8_t read[5] = {};
    source->read(read, sizeof(read));
    EXPECT_EQ(memcmp(read, k_bytes, sizeof(k_bytes)), 0);
    // The context is still alive here, so the handle count dropping to 0 comes from deleting the
    // source.
    delete source;
    EXPECT_EQ(memory.handles.liveCount(), 0u);
}
