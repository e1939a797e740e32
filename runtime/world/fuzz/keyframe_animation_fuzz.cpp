// libFuzzer target: keyframe animations, loaded and then sampled on every
// track and asked for their events over the whole length.
#include <vector>

#include "fuzz_support.h"
#include "world/keyframe_animation.h"
#include "world/keyframe_animation_loader.h"

using namespace yorla;

namespace {

void use(ResourceCache&, void* data, void*) {
    const KeyframeAnimation& animation = *static_cast<KeyframeAnimation*>(data);
    uint32_t tracks = animation.tracks.count();
    if (tracks > 4096) {
        return;
    }
    std::vector<KeyframeCacheEntry> entries(tracks + KeyframeAnimation::k_maxChannels,
                                            {{0, 0, 0, 0, 0, 0, -1}, {0, 0, 0, 0, 0, 0, -1}, -1, -1});
    KeyframeCache cache{entries.data()};
    for (uint32_t t = 0; t < tracks; ++t) {
        int16_t track = int16_t(t);
        animation.getTrackPath(track);
        animation.getTrackPropertyName(track);
        animation.getTrackGroup(track);
        // A track without keys is refused by sampling, as said: go on with the next.
        ylfuzz::guard([&] {
            float value;
            for (float time : {0.0f, animation.length * 0.5f, animation.length, animation.length * 2.0f}) {
                animation.sampleLinear(time, track, &value, 1, cache, AnimationWrapMode::None);
            }
        });
    }
    for (AnimationWrapMode mode : {AnimationWrapMode::None, animation.wrapMode}) {
        animation.getEvents(0.0f, animation.length, mode);
        animation.getEvents(animation.length * 0.75f, animation.length * 0.25f, mode);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeyframeAnimationLoader loader;
    ylfuzz::loadAsset(loader, KeyframeAnimation::k_assetType, data, size, nullptr, use);
    return 0;
}
