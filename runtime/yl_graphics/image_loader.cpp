/*
 * Connects bitmap decoding to the asset system: readAsset obtains storage from the context and
 * decodes the source into a bitmap there, and destroyResource later disposes of that bitmap.
 */
#include "yl_graphics/image_loader.h"

#include <new>

#include "yl_assets/loader_context.h"
#include "yl_graphics/bitmap.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

ImageLoader::ImageLoader(YlAllocator* allocator) : allocator(allocator ? allocator : ylMemory_defaultAllocator()) {}

void ImageLoader::readAsset(ByteSource& source, AssetLoaderContext& context) const {
    AssetLoaderContext::ResourceDescription out;
    if (!context.allocateResourceData(ImageResource::ImageAssetType, sizeof(RGBABitmap), 8, out)) {
        return;
    }
    // Built in place because the context supplies the memory; it must be constructed before
    // decoding, which resizes it with the bitmap's own allocator.
    auto* bitmap = new (out.data) RGBABitmap(allocator);
    if (!imageLoader_load(source, *bitmap)) {
        ylErr_callDataErrorHandler("Failed to load image");
    }
}

bool ImageLoader::destroyResource(void* resource) const {
    static_cast<RGBABitmap*>(resource)->dispose(); // also clears the allocator
    return true;
}

void ImageLoader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = ImageResource::ImageAssetType;
    description.stateSize = 0;
    description.gpuStep = false;
}

} // namespace yorla
