// The loader of image assets: a QOI image in the depot becomes an RGBABitmap
// record in the resource cache.
#pragma once

#include "yl_assets/asset_loader.h"
#include "yl_runtime/yl_allocator.h"

namespace yorla {

// Format "native", the image asset type, no state block, no GPU steps. The
// asset must lie in memory whole (getBlockPtr): other sources stop the program
// ("Can't read from this source"), as does data that is no QOI image ("Failed
// to load image").
class ImageLoader : public AssetLoader {
public:
    // Pixels come from `allocator` (null: the default allocator).
    explicit ImageLoader(YlAllocator* allocator = nullptr);

    // A bitmap loaded before stays as it is.
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override;
    // Releases the pixels; the cache then runs no destructor.
    bool destroyResource(void* resource) const override;
    void getDescription(AssetLoaderDescription& description) const override;

    YlAllocator* allocator;
};

} // namespace yorla
