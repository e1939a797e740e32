// libFuzzer target: sprite animations, loaded and then stepped through every
// frame of every animation as the game draws them.
#include "fuzz_support.h"
#include "world/sprite_animation.h"
#include "world/sprite_animation_loader.h"

using namespace yorla;

namespace {

void use(ResourceCache&, void* data, void*) {
    const SpriteAnimation& animation = *static_cast<SpriteAnimation*>(data);
    for (uint32_t a = 0; a < animation.animations.count(); ++a) {
        // The cast narrows the counter to the index type that the animation's getters take.
        SpriteAnimation::AnimationIndex index = SpriteAnimation::AnimationIndex(a);
        uint32_t length = animation.getLength(index);
        SpriteAnimation::FrameIndex frame = animation.getFirstFrame(index);
        // The loop has two stops. The length caps the number of steps, so frames that lead back to
        // one another still end, and k_noFrame ends it early, before that value could reach the
        // getters below. A length of 0 skips the body, so the first frame goes unused.
        for (uint32_t i = 0; i < length && frame != SpriteAnimation::k_noFrame; ++i) {
            animation.getSpriteAsset(frame);
            animation.getSpriteTexture(frame);
            animation.getEvent(0, frame);
            frame = animation.getNextFrame(frame, SpriteAnimation::k_playOnce);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SpriteAnimationLoader loader;
    ylfuzz::loadAsset(loader, SpriteAnimation::k_assetType, data, size, nullptr, use);
    return 0;
}
