// The keyframe animation loader through blocking loads from a memory depot:
// its description, a file written by the writer read back with its texts, the
// memory it leaves behind, and a mutex that cannot be opened.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <string>

#include "depotpack/animation_writer.h"
#include "fatal_capture.h"
#include "loader_description.h"
#include "s11n_test_support.h"
#include "world/keyframe_animation_loader.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/s11n_binary.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

// Set in a death test's child only: the next recursive mutex set-up fails.
static std::atomic<bool> g_failMutexSetUp{false};

extern "C" int pthread_mutexattr_settype(pthread_mutexattr_t* attributes, int type) {
    typedef int (*SetType)(pthread_mutexattr_t*, int);
    static SetType real = reinterpret_cast<SetType>(dlsym(RTLD_NEXT, "pthread_mutexattr_settype"));
    if (g_failMutexSetUp.load()) {
        return EINVAL;
    }
    return real(attributes, type);
}

namespace {

// An animation with two tracks and an event, written with texts of a writer's own interner.
std::string swingFile() {
    StringInterner strings;
    MutexedStringInterner shared(&strings);
    KeyframeAnimation a(&shared, nullptr);
    a.setName("swing");
    a.addTrack("body/arm", "angle", 1);
    a.addTrack("body/leg", "angle", 2);
    a.addKey(0, 0, 0);
    a.addKey(0, 1, 10);
    a.addKey(1, 0, 5);
    a.addKey(1, 1, 5);
    a.addEvent(0.5f, "clap", "hands");
    RecordingSink sink;
    BinaryS11nToken token;
    saveKeyframeAnimation(sink, token, a);
    return sink.bytes;
}

class KeyframeLoaderTest : public testing::Test {
protected:
    KeyframeLoaderTest() : file(swingFile()), cache(nullptr, &registry, nullptr) {
        registry.registerAssetLoader(&loader);
        depot.addAsset("anim/swing.keyframes", file.data(), file.size());
    }
    ~KeyframeLoaderTest() override {
        cache.dispose();
        registry.unregisterAssetLoader(&loader);
    }

    ResourceHandle load() {
        return depot_loadAssetBlocking(AssetID::fromPath("anim/swing.keyframes"),
                                       KeyframeAnimation::k_assetType, &depot, &cache, nullptr);
    }
    KeyframeAnimation* animationOf(ResourceHandle handle) {
        return static_cast<KeyframeAnimation*>(
            cache.getResourceDataTypeChecked(handle, KeyframeAnimation::k_assetType));
    }

    std::string file;
    KeyframeAnimationLoader loader;
    AssetLoaderRegistry registry;
    MemoryDepot depot;
    ResourceCache cache;
};

TEST_F(KeyframeLoaderTest, Description) {
    EXPECT_EQ(rowOf(loader), (LoaderRow{0x1b8a0919c2dc674d, 0, false, false}));
}

TEST_F(KeyframeLoaderTest, WrittenFileLoadsWithItsTextsIntoTheSharedInterner) {
    ResourceHandle handle = load();
    KeyframeAnimation* a = animationOf(handle);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    EXPECT_EQ(a->interner, loader.interner());
    EXPECT_STREQ(a->name, "swing");
    EXPECT_STREQ(a->getTrackPath(0), "body/arm");
    EXPECT_STREQ(a->getTrackPath(1), "body/leg");
    EXPECT_STREQ(a->getTrackPropertyName(1), "angle");
    EXPECT_EQ(a->getTrackType(1), KeyframeTrackType(2));
    EXPECT_EQ(a->keys.allocator(), ylMemory_defaultAllocator());
    ASSERT_EQ(a->events.count(), 1u);
    uint64_t identity;
    memcpy(&identity, a->events[0].identity, 8);
    EXPECT_GE(a->getStringIndex(identity), 0);
    std::vector<KeyframeCacheEntry> entries(2, {{0, 0, 0, 0, 0, 0, -1}, {0, 0, 0, 0, 0, 0, -1}, -1, -1});
    KeyframeCache samples{entries.data()};
    float values[2];
    a->sampleLinear(0.25f, 0, values, 2, samples, AnimationWrapMode::None);
    EXPECT_FLOAT_EQ(values[0], 2.5f);
    EXPECT_FLOAT_EQ(values[1], 5.0f);

    // Loaded again, the record and its arrays stay as they were.
    const Keyframe* keys = a->keys.data();
    EXPECT_EQ(load(), handle);
    EXPECT_EQ(a->keys.data(), keys);
    cache.destroyResources(&handle, 1);
}

TEST_F(KeyframeLoaderTest, DestroyedAnimationsLeaveNothingAllocated) {
    ResourceHandle warm = load(); // the interner and the cache's table grow once
    cache.destroyResources(&warm, 1);
    int32_t before = ylMemory_numRuntimeAllocations();
    ResourceHandle handle = load();
    EXPECT_GT(ylMemory_numRuntimeAllocations(), before);
    cache.destroyResources(&handle, 1);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
}

TEST(KeyframeLoaderMutex, AMutexThatCannotOpenIsFatal) {
    EXPECT_FATAL(
        {
            g_failMutexSetUp = true;
            KeyframeAnimationLoader loader;
        },
        "Mutex init failed");
}

} // namespace
