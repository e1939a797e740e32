// The asset loader of keyframe animations: reads each animation into a
// resource record of the cache, every animation's texts into one interner
// that all of them share and that lives as long as the loader.
#pragma once

#include "world/keyframe_animation.h"
#include "yl_assets/asset_loader.h"
#include "yl_core/string_interner.h"

namespace yorla {

class KeyframeAnimationLoader : public AssetLoader {
public:
    // An empty interner behind a mutex of its own; a mutex that cannot be
    // opened stops the program ("Mutex init failed").
    KeyframeAnimationLoader();
    // Closes the mutex and disposes the interner: animations it loaded lose their texts.
    ~KeyframeAnimationLoader() override;
    KeyframeAnimationLoader(const KeyframeAnimationLoader&) = delete;
    KeyframeAnimationLoader& operator=(const KeyframeAnimationLoader&) = delete;

    // Creates the asset's record (the size of a KeyframeAnimation, alignment 8)
    // and reads the animation into it, its arrays on the default allocator and
    // its table of texts on the load's scratch. A record that is already there
    // is left as it is.
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override;
    // Frees the animation's four arrays; the record is the cache's.
    bool destroyResource(void* data) const override;
    // "native", no state, no GPU step.
    void getDescription(AssetLoaderDescription& description) const override;

    MutexedStringInterner* interner() const { return &m_shared; }

private:
    StringInterner m_strings;
    mutable MutexedStringInterner m_shared;
};

} // namespace yorla
