/*
 * Loads a sprite animation in two steps that share a small state. readAsset builds the animation
 * in its cache record, or takes the one already there, and leaves its pointer in the state;
 * resolveDependencies must run afterwards, as it uses that pointer to load the textures.
 */
#include "world/sprite_animation_loader.h"

#include <new>

#include "yl_assets/loader_context.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

// The load's state: the animation read, from readAsset to resolveDependencies.
struct SpriteAnimationLoadState {
    SpriteAnimation* animation;
};

static_assert(sizeof(SpriteAnimationLoadState) == 8);

void SpriteAnimationLoader::readAsset(ByteSource& source, AssetLoaderContext& context) const {
    AssetLoaderContext::ResourceDescription out;
    bool created =
        context.allocateResourceData(SpriteAnimation::k_assetType, sizeof(SpriteAnimation), 8, out);
    auto* state = static_cast<SpriteAnimationLoadState*>(context.state);
    if (!created) {
        // The pointer is still passed on; resolveDependencies then does nothing if the textures
        // are filled.
        state->animation = static_cast<SpriteAnimation*>(out.data); // loaded before: kept as it is
        return;
    }
    auto* animation = new (out.data) SpriteAnimation(ylMemory_defaultAllocator());
    state->animation = animation;
    animation->referenceCount = 1;
    loadSpriteAnimation(source, *animation, context.getToken(source));
}

void SpriteAnimationLoader::resolveDependencies(AssetLoaderContext& context) const {
    auto* state = static_cast<SpriteAnimationLoadState*>(context.state);
    if (state && state->animation) {
        state->animation->loadAssets(*context.depot, context.cache, nullptr);
    }
}

void SpriteAnimationLoader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = SpriteAnimation::k_assetType;
    // readAsset writes to the state without a null check, so it relies on this size being asked
    // for.
    description.stateSize = sizeof(SpriteAnimationLoadState);
}

} // namespace yorla
