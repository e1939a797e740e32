// A sprite animation written by the writer and packed with its textures as
// manifest dependencies, loaded through the loading scheduler: the textures
// come first with their GPU steps, and the animation steps and finds its events.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../animation_bytes.h"
#include "../texture_test_loader.h"
#include "depotpack/animation_writer.h"
#include "scheduler_fixture.h"
#include "world/sprite_animation_loader.h"
#include "yl_core/s11n_binary.h"

using namespace yorla;

namespace {

// "blink" over three sprites, with a two-word event on its last frame.
std::vector<uint8_t> blinkFile() {
    SpriteAnimation a;
    for (const char* path : {"tex/open", "tex/half", "tex/shut"}) {
        a.addSprite(AssetID::fromPath(path));
    }
    a.addAnimation("idle");
    a.addFrame(0, 0);
    SpriteAnimation::AnimationIndex blink = a.addAnimation("blink");
    for (int sprite : {0, 1, 2}) {
        a.addFrame(blink, sprite);
    }
    uint64_t payload[3] = {2, 11, 22};
    a.addEvent(a.getFrameIndex(blink, 2), 1, payload, sizeof(payload), 4);
    return writtenFile(a, saveSpriteAnimation);
}

class SpriteSchedulerTest : public testing::Test, public SchedulerWorld {
protected:
    void TearDown() override {
        scheduler.stop();
        cache->dispose();
    }
    RecordingSlot log{0}; // the scheduler's and the cache's reports stay off the console
    HandleTextureLoader textures;
    SpriteAnimationLoader loader;
};

TEST_F(SpriteSchedulerTest, TexturesLoadFirstAndTheAnimationSteps) {
    registry.registerAssetLoader(&textures);
    registry.registerAssetLoader(&loader);
    const uint32_t handles[] = {0x00110001, 0x00120002, 0x00130003};
    const char* paths[] = {"tex/open", "tex/half", "tex/shut"};
    for (int i = 0; i < 3; ++i) {
        add(paths[i], textureAsset(handles[i])).type = Texture::k_assetType;
    }
    PackAsset& animation = add("anim/blink", blinkFile());
    animation.type = SpriteAnimation::k_assetType;
    animation.dependencies = {"tex/open", "tex/half", "tex/shut"};
    start();

    CallbackRecorder callback(&steps);
    request({"anim/blink"}, &callback);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return callback.completions == 1; }));
    EXPECT_EQ(textures.loads, 3);

    auto* a = static_cast<SpriteAnimation*>(
        cache->lookupDataTypeChecked(AssetID::fromPath("anim/blink"), SpriteAnimation::k_assetType));
    ASSERT_NE(a, nullptr);
    SpriteAnimation::AnimationIndex blink = a->getAnimationIndex("blink");
    ASSERT_EQ(blink, 1);
    SpriteAnimation::FrameIndex frame = a->getFirstFrame(blink);
    EXPECT_EQ(frame, 65536u + 1);
    for (uint32_t handle : handles) {
        EXPECT_EQ(a->getSpriteTexture(frame).value, handle);
        EXPECT_EQ(a->getEvent(1, frame) != nullptr, handle == handles[2]);
        frame = a->getNextFrame(frame, SpriteAnimation::k_playOnce);
    }
    EXPECT_EQ(frame, SpriteAnimation::k_noFrame);
    const auto* event = static_cast<const uint8_t*>(a->getEvent(1, a->getFrameIndex(blink, 2)));
    uint64_t words[2];
    memcpy(words, event + 8, sizeof(words));
    EXPECT_EQ(words[0], 11u);
    EXPECT_EQ(words[1], 22u);
}

} // namespace
