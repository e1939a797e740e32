// The sprite animation loader through blocking loads from a packed depot: the
// animation read into a counted record, its sprite textures taken from the
// cache or loaded, and the stop when a texture leaves no record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation_bytes.h"
#include "depotpack/animation_writer.h"
#include "fatal_capture.h"
#include "loader_description.h"
#include "loader_fixture.h"
#include "texture_test_loader.h"
#include "world/sprite_animation_loader.h"
#include "yl_assets/blocking_load.h"
#include "yl_core/s11n_binary.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

const uint32_t k_handleA = 0x00070001, k_handleB = 0x00080002;

// "walk" of three frames over sprites a, b, a, with an event of one word on its
// second frame; without sprites when `sprites` is false.
std::vector<uint8_t> walkFile(bool sprites) {
    SpriteAnimation a;
    if (sprites) {
        a.addSprite(AssetID::fromPath("tex/a"));
        a.addSprite(AssetID::fromPath("tex/b"));
    }
    SpriteAnimation::AnimationIndex walk = a.addAnimation("walk");
    for (int sprite : {0, 1, 0}) {
        a.addFrame(walk, sprites ? sprite : 0);
    }
    uint64_t payload[2] = {1, 0xF00D}; // w = 1 in the low word, then the word
    a.addEvent(a.getFrameIndex(walk, 1), 4, payload, sizeof(payload), 4);
    return writtenFile(a, saveSpriteAnimation);
}

class SpriteLoaderTest : public testing::Test, public LoaderWorld {
protected:
    void SetUp() override {
        registry.registerAssetLoader(&textures);
        registry.registerAssetLoader(&loader);
        add("tex/a", textureAsset(k_handleA)).type = Texture::k_assetType;
        add("tex/b", textureAsset(k_handleB)).type = Texture::k_assetType;
        add("anim/walk", walkFile(true)).type = SpriteAnimation::k_assetType;
        add("anim/still", walkFile(false)).type = SpriteAnimation::k_assetType;
        open();
    }
    void TearDown() override {
        RecordingSlot quiet(0); // what a test keeps is reported as leaked
        cache->dispose();
    }

    ResourceHandle load(const char* path, uint64_t type, GraphicsPlumbing* plumbing = nullptr) {
        return depot_loadAssetBlocking(AssetID::fromPath(path), type, depot, cache.get(), plumbing);
    }
    SpriteAnimation* animation(ResourceHandle handle) {
        return static_cast<SpriteAnimation*>(
            cache->getResourceDataTypeChecked(handle, SpriteAnimation::k_assetType));
    }

    HandleTextureLoader textures;
    SpriteAnimationLoader loader;
};

TEST_F(SpriteLoaderTest, Description) {
    EXPECT_EQ(rowOf(loader), (LoaderRow{0x30037bbefc915d98, 8, false, false}));
}

TEST_F(SpriteLoaderTest, ReadsTheAnimationAndTakesItsTexturesFromTheCache) {
    load("tex/a", Texture::k_assetType, dummyPlumbing());
    load("tex/b", Texture::k_assetType, dummyPlumbing());
    ResourceHandle handle = load("anim/walk", SpriteAnimation::k_assetType);
    SpriteAnimation* a = animation(handle);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    EXPECT_EQ(a->referenceCount, 1u);
    EXPECT_EQ(textures.loads, 2);
    SpriteAnimation::FrameIndex first = a->getFirstFrame(a->getAnimationIndex("walk"));
    const uint32_t expected[] = {k_handleA, k_handleB, k_handleA};
    SpriteAnimation::FrameIndex frame = first;
    for (uint32_t handleValue : expected) {
        EXPECT_EQ(a->getSpriteTexture(frame).value, handleValue);
        frame = a->getNextFrame(frame, 0);
    }
    EXPECT_EQ(frame, first);
    const void* event = a->getEvent(4, first + 1);
    ASSERT_NE(event, nullptr);
    uint64_t word;
    memcpy(&word, static_cast<const uint8_t*>(event) + 8, 8);
    EXPECT_EQ(word, 0xF00Du);

    // Loaded again: the same record, not read again.
    EXPECT_EQ(load("anim/walk", SpriteAnimation::k_assetType), handle);
    EXPECT_EQ(a->referenceCount, 1u);
    EXPECT_EQ(a->sprites.count(), 2u);
}

TEST_F(SpriteLoaderTest, DestroyedByTheCacheAsACountedObject) {
    load("tex/a", Texture::k_assetType, dummyPlumbing());
    load("tex/b", Texture::k_assetType, dummyPlumbing());
    ResourceHandle warm = load("anim/walk", SpriteAnimation::k_assetType);
    cache->destroyResources(&warm, 1);
    int32_t before = ylMemory_numRuntimeAllocations();
    ResourceHandle handle = load("anim/walk", SpriteAnimation::k_assetType);
    EXPECT_GT(ylMemory_numRuntimeAllocations(), before);
    cache->destroyResources(&handle, 1);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
}

TEST_F(SpriteLoaderTest, NoSpritesLoadsNothing) {
    SpriteAnimation* a = animation(load("anim/still", SpriteAnimation::k_assetType));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->spriteTextures.empty());
    EXPECT_EQ(textures.loads, 0);
    // Its frames time events only: drawing one finds no sprite, reads none.
    SpriteAnimation::FrameIndex frame = a->getFirstFrame(a->getAnimationIndex("walk"));
    EXPECT_TRUE(a->getSpriteTexture(frame).isNull());
    EXPECT_FALSE(a->getSpriteAsset(frame).isValid());
}

TEST_F(SpriteLoaderTest, LoadAssetsLoadsMissingTexturesWithTheDevice) {
    load("tex/b", Texture::k_assetType, dummyPlumbing());
    SpriteAnimation a;
    a.addSprite(AssetID::fromPath("tex/a"));
    a.addSprite(AssetID::fromPath("tex/b"));
    a.loadAssets(*depot, cache.get(), dummyPlumbing());
    EXPECT_EQ(textures.loads, 2);
    ASSERT_EQ(a.spriteTextures.count(), 2u);
    EXPECT_EQ(a.spriteTextures[0].value, k_handleA);
    EXPECT_EQ(a.spriteTextures[1].value, k_handleB);
    a.spriteTextures[0] = TextureHandle{};
    a.loadAssets(*depot, cache.get(), dummyPlumbing()); // filled already: nothing happens
    EXPECT_TRUE(a.spriteTextures[0].isNull());
}

// Without a device the texture loader makes no record: the texture cannot be
// had, which stops the program.
TEST_F(SpriteLoaderTest, ATextureLoadedWithoutADeviceIsFatal) {
    EXPECT_FATAL(load("anim/walk", SpriteAnimation::k_assetType), "Invalid handle");
}

} // namespace
