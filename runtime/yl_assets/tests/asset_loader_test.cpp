/*
 * Exercises the registry that lists asset loaders and the context that accompanies one load. The
 * registry tests follow list order, the lookup of native loaders and who frees what. The context
 * tests cover its defaults, the state block that lives from loadingStarted to loadingDone, and the
 * records and dependencies it finds in a cache. Small loaders with fixed answers take the place of
 * real ones. Tests on the LoaderWorld fixture list their assets before open(), and register
 * loaders before destroying records.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "loader_fixture.h"
#include "log_test_support.h"
#include "yl_assets/asset_loader.h"
#include "yl_assets/loader_context.h"
#include "yl_core/tests/fatal_capture.h"
#include "yl_runtime/yl_scratch.h"

using namespace yorla;

namespace {

// Copies the list in its stored order, so a comparison checks the positions as well as the
// members.
std::vector<AssetLoader*> listed(const AssetLoaderRegistry& registry) {
    return std::vector<AssetLoader*>(registry.loaders.begin(), registry.loaders.end());
}

// A loader that counts its destructions.
class DyingLoader : public AssetLoader {
public:
    explicit DyingLoader(int* deaths) : m_deaths(deaths) {}
    // Counts through a pointer owned by the test, so the number can still be read once the loader
    // is gone.
    ~DyingLoader() override { ++*m_deaths; }
    void readAsset(ByteSource&, AssetLoaderContext&) const override {}
    void getDescription(AssetLoaderDescription& description) const override {
        description.format = AssetLoaderDescription::NATIVE;
    }

private:
    int* m_deaths;
};

// A loader with a state block of the given size.
class StatefulLoader : public AssetLoader {
public:
    explicit StatefulLoader(uint64_t size) : m_size(size) {}
    void readAsset(ByteSource&, AssetLoaderContext&) const override {}
    // loadingStarted asks for this description to learn how large a state block to make; a size of
    // 0 means no block.
    void getDescription(AssetLoaderDescription& description) const override {
        // Whatever the record held before must not matter: the caller zeroes it.
        EXPECT_EQ(description.format, nullptr);
        EXPECT_EQ(description.stateSize, 0u);
        description.stateSize = m_size;
    }

private:
    uint64_t m_size;
};

} // namespace

TEST(AssetLoaderRegistry, RegisteringListsOnceAndUnregisteringFillsGapsFromTheEnd) {
    // One vector serves the four loaders because nothing is destroyed in this test.
    std::vector<uint64_t> none;
    IdLoader a(k_typeA, &none), b(k_typeA, &none), c(k_typeB, &none), d(k_typeB, &none);
    AssetLoaderRegistry registry;
    registry.registerAssetLoader(&a);
    registry.registerAssetLoader(&b);
    // The second registration of the same loader changes nothing: it keeps its first position.
    registry.registerAssetLoader(&a);
    registry.registerAssetLoader(&c);
    registry.registerAssetLoader(&d);
    EXPECT_EQ(listed(registry), (std::vector<AssetLoader*>{&a, &b, &c, &d}));

    IdLoader stranger(k_typeA, &none);
    // Unregistering a loader that was never listed leaves the list as it was.
    registry.unregisterAssetLoader(&stranger);
    EXPECT_EQ(listed(registry), (std::vector<AssetLoader*>{&a, &b, &c, &d}));

    // The last entry moves into the gap.
    registry.unregisterAssetLoader(&a);
    EXPECT_EQ(listed(registry), (std::vector<AssetLoader*>{&d, &b, &c}));
    // This one is already last, so nothing has to move.
    registry.unregisterAssetLoader(&c);
    EXPECT_EQ(listed(registry), (std::vector<AssetLoader*>{&d, &b}));
    registry.unregisterAssetLoader(&d);
    registry.unregisterAssetLoader(&b);
    EXPECT_TRUE(listed(registry).empty());
    // Frees the list's storage alone. The registry's own dispose() would also destroy the loaders,
    // and these live on the stack.
    registry.loaders.dispose();
}

TEST(AssetLoaderRegistry, NativeLoaderIsTheFirstListedWithTheNativeFormatAndType) {
    std::vector<uint64_t> none;
    // Same text at an address of its own. The format is compared by pointer, so this array must
    // stay separate from AssetLoaderDescription::NATIVE.
    static const char otherNative[] = "native";
    IdLoader impostor(k_typeA, &none, otherNative);
    IdLoader nameless(k_typeA, &none, nullptr);
    IdLoader first(k_typeA, &none), second(k_typeA, &none), typeB(k_typeB, &none);
    AssetLoaderRegistry registry;
    // The two loaders with a wrong or null format come before the real ones, so the lookup has to
    // pass over them. Of first and second, which match equally, the earlier wins.
    for (AssetLoader* loader : std::vector<AssetLoader*>{&impostor, &nameless, &typeB, &first, &second}) {
        registry.registerAssetLoader(loader);
    }
    EXPECT_EQ(registry.getNativeAssetLoader(k_typeA), &first);
    EXPECT_EQ(registry.getNativeAssetLoader(k_typeB), &typeB);
    EXPECT_EQ(registry.getNativeAssetLoader(k_typeX), nullptr);

    // A format that reads "native" from another address is not the native one.
    AssetLoaderRegistry impostors;
    impostors.registerAssetLoader(&impostor);
    EXPECT_EQ(impostors.getNativeAssetLoader(k_typeA), nullptr);
    // The lookup's rule for a single loader gives the same answer.
    EXPECT_FALSE(assetLoader_isNativeFor(impostor, k_typeA));
    registry.loaders.dispose();
    impostors.loaders.dispose();
}

TEST(AssetLoaderRegistry, DisposeDestroysTheLoadersThroughItsAllocator) {
    // Declared before the registry, which frees through it.
    CountingAllocator counting;
    int deaths = 0;
    AssetLoaderRegistry registry(counting.get());
    void* blocks[2];
    for (void*& block : blocks) {
        // The loaders must come from the registry's own allocator, because dispose() runs their
        // destructors and then gives the blocks back to it. A loader made with plain new would not
        // fit here.
        block = ylAllocator_alloc(counting.get(), sizeof(DyingLoader), alignof(DyingLoader));
        registry.registerAssetLoader(new (block) DyingLoader(&deaths));
    }
    registry.dispose();
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(counting.live, 0); // both loaders and the list's storage
    // Two loader blocks and at least one block for the list. The loaders are released first, in
    // the order they were registered.
    ASSERT_GE(counting.released.size(), 3u);
    EXPECT_EQ(counting.released[0].first, blocks[0]);
    EXPECT_EQ(counting.released[1].first, blocks[1]);
    EXPECT_EQ(registry.loaders.count(), 0u);
    EXPECT_EQ(registry.loaders.allocator(), nullptr);
}

TEST(AssetLoaderContext, DefaultsAndTokens) {
    AssetLoaderContext context;
    EXPECT_FALSE(context.resource.assetID.isValid());
    EXPECT_TRUE(context.resource.handle.isNull());
    EXPECT_EQ(context.resource.data, nullptr);
    EXPECT_FALSE(context.assetID.isValid());
    EXPECT_EQ(context.depot, nullptr);
    EXPECT_EQ(context.cache, nullptr);
    EXPECT_EQ(context.customToken, nullptr);
    EXPECT_EQ(context.scratch, ylMemory_scratch());
    EXPECT_EQ(context.state, nullptr);
    EXPECT_EQ(context.stateSize, 0u);
    EXPECT_FALSE(context.hasState);
    EXPECT_FALSE(context.abandoned()); // a load without a scheduler is never abandoned

    // The token does not depend on the source here: the context's own binary token is given until
    // a custom one is set, which then takes precedence.
    BufferedSource source("", int64_t(0));
    EXPECT_EQ(&context.getToken(source), &context.binaryToken);
    BinaryS11nToken custom;
    context.customToken = &custom;
    EXPECT_EQ(&context.getToken(source), &custom);

    for (uint64_t type : {uint64_t(0), k_typeA, k_typeRef}) {
        EXPECT_EQ(context.getAllocator(type), ylMemory_defaultAllocator());
    }

    // Without a manifest the cache cannot turn an ID into a path, so the path is null, not an
    // error.
    ResourceCache cache(nullptr, nullptr, nullptr);
    AssetLoaderContext bound(AssetID(42), nullptr, &cache);
    EXPECT_EQ(bound.assetID, AssetID(42));
    EXPECT_EQ(bound.cache, &cache);
    EXPECT_EQ(bound.scratch, ylMemory_scratch());
    EXPECT_EQ(bound.getAssetPath(), nullptr); // no manifest
}

TEST(AssetLoaderContext, StateBlocksAreZeroedAndAligned) {
    YlScratchAllocator* scratch = ylMemory_scratch();
    // Sizes 1 and 17 are no multiple of 16, so the alignment check does not pass merely because
    // the sizes are even.
    for (uint64_t size : {uint64_t(1), uint64_t(17), uint64_t(4096), uint64_t(64 * 1024)}) {
        // Leave a dirty block behind where the next one will be carved.
        void* dirty = ylAllocator_scratchAlloc(scratch, size + 64, 16);
        // Fills the scratch memory with a non-zero pattern before giving it back. Zeros found in
        // the state block must then come from the context and not from fresh memory.
        memset(dirty, 0xCD, size + 64);
        ylAllocator_scratchDealloc(scratch, dirty);

        StatefulLoader loader(size);
        AssetLoaderContext context;
        context.loadingStarted(loader);
        ASSERT_NE(context.state, nullptr) << size;
        EXPECT_EQ(context.stateSize, size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(context.state) % 16, 0u) << size;
        std::vector<uint8_t> zeros(size, 0);
        EXPECT_EQ(memcmp(context.state, zeros.data(), size), 0) << size;
        // Must come before the next round's allocations: it ends the use of the scratch block and
        // sets the pointer to null.
        context.loadingDone(loader);
        EXPECT_EQ(context.state, nullptr);
    }

    StatefulLoader stateless(0);
    AssetLoaderContext context;
    int own = 0;
    context.state = &own; // left from an earlier load
    // A loader without state still resets the pointer, so it cannot mistake an earlier load's
    // block for its own.
    context.loadingStarted(stateless);
    EXPECT_EQ(context.state, nullptr);
    EXPECT_EQ(context.stateSize, 0u);
    context.loadingDone(stateless);
    // A repeated call finds no state and leaves it null.
    context.loadingDone(stateless);
    EXPECT_EQ(context.state, nullptr);
}

class LoaderContextTest : public ::testing::Test, public LoaderWorld {
protected:
    // The type given to an asset here is what the manifest reports later, and loadDependency
    // compares against it.
    void SetUp() override {
        asset("a/one", k_typeA);
        asset("a/two", k_typeA);
        asset("b/three", k_typeB);
        open();
    }
};

TEST_F(LoaderContextTest, AllocatingTwoTypesMakesTwoRecordsAndKeepsTheFirstAsTheResource) {
    AssetLoaderContext context(idOf("a/one"), depot, cache.get());
    AssetLoaderContext::ResourceDescription first, second;
    ASSERT_TRUE(context.allocateResourceData(k_typeA, 24, 8, first));
    // The second record has another type and alignment but the same asset ID, as type and ID
    // together identify a record. The context's resource stays with the first.
    ASSERT_TRUE(context.allocateResourceData(k_typeB, 100, 64, second));
    EXPECT_EQ(cache->getNumberOfResources(), 2u);
    EXPECT_NE(first.handle, second.handle);
    EXPECT_EQ(first.assetID, AssetID(idOf("a/one")));
    EXPECT_EQ(second.assetID, AssetID(idOf("a/one")));
    EXPECT_EQ(cache->getAssetType(first.handle), k_typeA);
    EXPECT_EQ(cache->getAssetType(second.handle), k_typeB);
    EXPECT_EQ(second.data, cache->implGetResourceInstance(second.handle, nullptr));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second.data) % 64, 0u);
    EXPECT_EQ(context.resource.handle, first.handle);
    EXPECT_EQ(context.resource.data, first.data);
    EXPECT_EQ(context.resource.assetID, AssetID(idOf("a/one")));
    // Each block gets an ID in its first eight bytes before the registered IdLoaders destroy it.
    // The vector then has one entry per record.
    uint64_t destroyedId = idOf("a/one");
    memcpy(first.data, &destroyedId, 8);
    memcpy(second.data, &destroyedId, 8);
    std::vector<uint64_t> destroyed;
    IdLoader a(k_typeA, &destroyed), b(k_typeB, &destroyed);
    registry.registerAssetLoader(&a);
    registry.registerAssetLoader(&b);
    cache->destroyResources(&first.handle, 1);
    cache->destroyResources(&second.handle, 1);
    EXPECT_EQ(destroyed.size(), 2u);
}

// A false result means that the record was already there, not that the call failed: the handle and
// data are filled in either way. Callers use it to tell whether the block is new.
TEST_F(LoaderContextTest, AllocatingAnExistingRecordGivesItsBlockUntouched) {
    AssetLoaderContext earlier(idOf("a/two"), depot, cache.get());
    AssetLoaderContext::ResourceDescription existing;
    ASSERT_TRUE(earlier.allocateResourceData(k_typeA, 32, 8, existing));
    // A pattern that would be lost if the second request cleared or replaced the block.
    memset(existing.data, 0x5A, 32);

    AssetLoaderContext again(idOf("a/two"), depot, cache.get());
    AssetLoaderContext::ResourceDescription out;
    EXPECT_FALSE(again.allocateResourceData(k_typeA, 32, 8, out));
    EXPECT_EQ(out.handle, existing.handle);
    EXPECT_EQ(out.data, existing.data);
    std::vector<uint8_t> expected(32, 0x5A);
    EXPECT_EQ(memcmp(out.data, expected.data(), 32), 0);
    EXPECT_EQ(again.resource.handle, existing.handle);
    EXPECT_EQ(cache->getNumberOfResources(), 1u);

    std::vector<uint64_t> destroyed;
    IdLoader a(k_typeA, &destroyed);
    registry.registerAssetLoader(&a);
    cache->destroyResources(&existing.handle, 1);
}

// The data block asked for is 100000 bytes, the same number as failFrom, so it is the request that
// fails. The run stops instead of returning false, which stands for an existing record.
TEST_F(LoaderContextTest, AFailedDataBlockEndsInInvalidHandle) {
    EXPECT_FATAL(
        {
            CountingAllocator failing;
            failing.failFrom = 100000;
            failing.failures = 1;
            ResourceCache failingCache(manifest, &registry, failing.get());
            AssetLoaderContext context(idOf("a/one"), depot, &failingCache);
            AssetLoaderContext::ResourceDescription out;
            context.allocateResourceData(k_typeA, 100000, 8, out);
        },
        "Invalid handle");
}

TEST_F(LoaderContextTest, DependenciesAreFoundByTheManifestsTypeAndLoadNothing) {
    std::vector<uint64_t> destroyed;
    IdLoader a(k_typeA, &destroyed), b(k_typeB, &destroyed);
    registry.registerAssetLoader(&a);
    registry.registerAssetLoader(&b);
    // "a/one" is listed as testa; give it records of both types.
    ResourceHandle asA = cache->createResource(idOf("a/one"), k_typeA, 8, 8);
    // A record of the wrong type on purpose: it is in the cache, yet asking for it gives null
    // because the manifest lists the asset as k_typeA.
    ResourceHandle asB = cache->createResource(idOf("a/one"), k_typeB, 8, 8);
    const uint64_t unlisted = 0x1234567890ull;
    ResourceHandle loose = cache->createResource(unlisted, k_typeB, 8, 8);

    AssetLoaderContext context(idOf("b/three"), depot, cache.get());
    EXPECT_EQ(context.loadDependency(idOf("a/one"), k_typeA), cache->implGetResourceInstance(asA, nullptr));
    EXPECT_EQ(context.loadDependency(idOf("a/one"), k_typeB), nullptr);
    EXPECT_EQ(context.loadDependency(idOf("a/two"), k_typeA), nullptr); // listed, not loaded
    // Not listed: no type to compare with; the cache's record of the type answers.
    EXPECT_EQ(context.loadDependency(unlisted, k_typeB), cache->implGetResourceInstance(loose, nullptr));
    EXPECT_EQ(context.loadDependency(unlisted, k_typeA), nullptr);
    // Still the three records made above, so asking for the unloaded "a/two" created nothing.
    EXPECT_EQ(cache->getNumberOfResources(), 3u);

    EXPECT_STREQ(context.getAssetPath(), "b/three");
    AssetLoaderContext stranger(unlisted, depot, cache.get());
    EXPECT_EQ(stranger.getAssetPath(), nullptr);

    for (ResourceHandle handle : {asA, asB, loose}) {
        // The blocks need an ID in their first eight bytes before the IdLoaders destroy them;
        // which one does not matter here.
        memcpy(cache->implGetResourceInstance(handle, nullptr), &unlisted, 8);
    }
    ResourceHandle all[] = {asA, asB, loose};
    cache->destroyResources(all, 3);
}
