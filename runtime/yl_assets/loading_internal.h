// What the two loading paths (the scheduler and the blocking load) share:
// finding an asset's loader and opening it, or stopping the program with a
// message that names the asset. Nothing is skipped instead: a load that went
// on without the asset would only fail later, with a stale handle.
#pragma once

#include "yl_assets/asset_loader.h"
#include "yl_assets/depot.h"
#include "yl_assets/resource_cache.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

class Manifest;

// The text that names an asset: its manifest path; else the runtime's asset
// path lookup ("<null>" for id 0); "path unknown" when that gives nothing.
const char* resourceCache_pathText(const Manifest* manifest, AssetID id);

// "<what>: <path> (<id>)", the form the depots stop with; the path as
// resourceCache_pathText gives it (null manifest: the runtime's lookup). A
// data error: the asset's type or its bytes come from the depot.
[[noreturn]] inline void loading_fatalAsset(const char* what, const Manifest* names, AssetID id) {
    ylErr_callDataErrorHandler("%s: %s (%llx)", what, resourceCache_pathText(names, id),
                               static_cast<unsigned long long>(id.value));
}

// The first native loader of the type in the cache's registry.
inline const AssetLoader& loading_requireLoader(const ResourceCache& cache, uint64_t type, const Manifest* names,
                                                AssetID id) {
    const AssetLoader* loader = cache.registry ? cache.registry->getNativeAssetLoader(type) : nullptr;
    if (!loader) {
        loading_fatalAsset("No loader for asset", names, id);
    }
    return *loader;
}

// The positions 0 to count - 1 of the assets, ordered by the depot's stored
// size, largest first; assets of equal (or unknown) size keep their order.
void loading_orderLongestFirst(const Depot* depot, const AssetID* assets, uint32_t count, uint32_t* order,
                               YlAllocator* allocator);

inline AssetHandle loading_openAsset(Depot& depot, const Manifest* names, AssetID id) {
    AssetHandle handle = depot.openAsset(id);
    if (handle.isNull()) {
        loading_fatalAsset("Can't open asset", names, id);
    }
    return handle;
}

} // namespace yorla
