// The asset loader of materials: each asset becomes a DefaultMaterial in the
// resource cache (count 1), read with the load's token; once the asset's
// dependencies are in, its texture properties are resolved (a font's id
// becomes its atlas texture's). No per-load state, no GPU step; the cache
// destroys the material through its count and destructor.
#pragma once

#include <atomic>

#include "yl_assets/asset_loader.h"
#include "yl_core/string_interner.h"

namespace yorla {

class MaterialLoader : public AssetLoader {
public:
    // The interner over the allocator; null: the default allocator, taken at
    // the first read.
    explicit MaterialLoader(YlAllocator* allocator = nullptr);

    // Leaves the material in the context for resolveDependencies.
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override;
    // Takes the material out of the context and resolves its textures.
    void resolveDependencies(AssetLoaderContext& context) const override;
    void getDescription(AssetLoaderDescription& description) const override;

    // Handed to the reader, which does not use it; not locked.
    mutable StringInterner interner;
    mutable std::atomic<YlAllocator*> allocator;
};

} // namespace yorla
