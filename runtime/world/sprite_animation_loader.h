// The asset loader of sprite animations: reads each animation into a counted
// resource record of the cache (the cache releases it as a RefCounted), then
// fills its sprite textures from the cache, loading those it lacks.
#pragma once

#include "world/sprite_animation.h"
#include "yl_assets/asset_loader.h"

namespace yorla {

class SpriteAnimationLoader : public AssetLoader {
public:
    // Creates the asset's record (the size of a SpriteAnimation, alignment 8)
    // with a count of 1, reads the animation into it on the default allocator
    // and keeps its address in the load's state for resolveDependencies. A
    // record that is already there is left as it is.
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override;
    // The animation's sprite textures, as SpriteAnimation::loadAssets fills
    // them with the load's depot and cache and no device: textures not yet in
    // the cache must be manifest dependencies of the animation, which the
    // loading scheduler loads first with their GPU steps.
    void resolveDependencies(AssetLoaderContext& context) const override;
    // "native", 8 bytes of state, no GPU step.
    void getDescription(AssetLoaderDescription& description) const override;
};

} // namespace yorla
