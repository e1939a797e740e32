#include "yl_assets/loader_context.h"

#include <cstring>

#include "yl_assets/depotsource.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_scratch.h"

namespace yorla {

AssetLoaderContext::AssetLoaderContext()
    : resource{}, depot(nullptr), cache(nullptr), customToken(nullptr), scratch(ylMemory_scratch()),
      state(nullptr), stateSize(0), hasState(false), abandon(nullptr) {}

AssetLoaderContext::AssetLoaderContext(AssetID id, Depot* depot, ResourceCache* cache) : AssetLoaderContext() {
    assetID = id;
    this->depot = depot;
    this->cache = cache;
}

bool AssetLoaderContext::allocateResourceData(uint64_t type, uint64_t size, uint64_t alignment,
                                              ResourceDescription& out) {
    out.assetID = assetID;
    // The lookup, the creation and the read of the block under one hold of the
    // (recursive) lock: two loads of one asset cannot both create its record,
    // and loader threads take the lock once per resource.
    ylMutex_lock(&cache->mutex);
    ResourceHandle handle = cache->lookupResourceTypeChecked(assetID, type);
    bool created = handle.isNull();
    if (created) {
        handle = cache->createResource(assetID, type, size, alignment);
    }
    out.handle = handle;
    // A block the cache could not allocate left the null handle: fatal here.
    out.data = cache->implGetResourceInstance(handle, nullptr);
    ylMutex_unlock(&cache->mutex);
    if (!resource.assetID.isValid()) {
        resource = out;
    }
    return created;
}

const void* AssetLoaderContext::loadDependency(AssetID id, uint64_t type) {
    // An asset the manifest does not list has no type to check against; the
    // cache's lookup checks the type all the same.
    const Manifest* manifest = cache->manifest;
    if (manifest) {
        const ManifestEntry* entry = manifest->findRecord(id);
        if (entry && entry->type != type) {
            return nullptr;
        }
    }
    return cache->lookupDataTypeChecked(id, type);
}

YlAllocator* AssetLoaderContext::getAllocator(uint64_t) {
    return ylMemory_defaultAllocator();
}

S11nToken& AssetLoaderContext::getToken(ByteSource&) {
    return customToken ? *customToken : binaryToken;
}

DepotSource* AssetLoaderContext::createStreamingSource() {
    return new DepotSource(depot, assetID);
}

void AssetLoaderContext::loadingStarted(const AssetLoader& loader) {
    stateSize = assetLoader_describe(loader).stateSize;
    state = nullptr;
    if (stateSize != 0) {
        state = ylAllocator_scratchAlloc(scratch, stateSize, 16);
        memset(state, 0, stateSize);
    }
}

void AssetLoaderContext::loadingDone(const AssetLoader&) {
    ylAllocator_scratchDealloc(scratch, state);
    state = nullptr;
}

const char* AssetLoaderContext::getAssetPath() const {
    return cache && cache->manifest ? cache->manifest->getCanonicalPath(assetID) : nullptr;
}

} // namespace yorla
