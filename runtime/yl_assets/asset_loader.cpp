/*
 * Supplies the optional loader steps as empty defaults and keeps the registry through which a
 * loader is found by asset type. A lookup asks each listed loader to describe itself and stops at
 * the first native match, so registration order decides between two loaders of one type.
 */
#include "yl_assets/asset_loader.h"

#include <cstring>

#include "yl_runtime/yl_memory.h"

namespace yorla {

void AssetLoader::readHeader(ByteSource&, AssetLoaderContext&) const {}
void AssetLoader::acquireGPUResources(GraphicsPlumbing&, AssetLoaderContext&) const {}
void AssetLoader::releaseGPUResources(GraphicsPlumbing&, AssetLoaderContext&) const {}
void AssetLoader::resolveDependencies(AssetLoaderContext&) const {}

bool AssetLoader::destroyResource(void*) const {
    return false;
}

AssetLoader::~AssetLoader() = default;

LoadingCallback::~LoadingCallback() = default;

AssetLoaderDescription assetLoader_describe(const AssetLoader& loader) {
    AssetLoaderDescription description;
    // Fields that a loader's getDescription leaves alone then read as null, 0 or false.
    memset(&description, 0, sizeof(description));
    loader.getDescription(description);
    return description;
}

bool assetLoader_isNativeFor(const AssetLoader& loader, uint64_t type) {
    AssetLoaderDescription description = assetLoader_describe(loader);
    // The address, not the text: only loaders built for this engine's formats count.
    return description.format == AssetLoaderDescription::NATIVE && description.assetType == type;
}

AssetLoaderRegistry::AssetLoaderRegistry(YlAllocator* allocator) : loaders(allocator) {}

void AssetLoaderRegistry::setAllocator(YlAllocator* allocator) {
    *loaders.allocatorField() = allocator;
}

void AssetLoaderRegistry::registerAssetLoader(AssetLoader* loader) {
    // Listing a loader twice would make dispose destroy and free it twice.
    for (AssetLoader* listed : loaders) {
        if (listed == loader) {
            return;
        }
    }
    loaders.push_back(loader);
}

void AssetLoaderRegistry::unregisterAssetLoader(const AssetLoader* loader) {
    loaders.removeUnordered(const_cast<AssetLoader*>(loader));
}

void AssetLoaderRegistry::dispose() {
    // The loaders must go back to the allocator they came from; a registry without one stands for
    // the default allocator.
    YlAllocator* allocator = loaders.allocator() ? loaders.allocator() : ylMemory_defaultAllocator();
    for (AssetLoader* loader : loaders) {
        // Freeing runs no destructor, so it is called first, through the virtual one of the base.
        loader->~AssetLoader();
        ylAllocator_freeSize(allocator, loader, 0);
    }
    loaders.dispose();
    *loaders.allocatorField() = nullptr;
}

AssetLoader* AssetLoaderRegistry::getNativeAssetLoader(uint64_t type) const {
    for (AssetLoader* loader : loaders) {
        if (assetLoader_isNativeFor(*loader, type)) {
            return loader;
        }
    }
    return nullptr;
}

} // namespace yorla
