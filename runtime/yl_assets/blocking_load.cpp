/*
 * Runs one loader's steps in order on the calling thread, from opening the asset to looking up its
 * cached record.
 */
#include "yl_assets/blocking_load.h"

#include "yl_assets/depotsource.h"
#include "yl_assets/loader_context.h"
#include "yl_assets/loading_internal.h"
#include "yl_assets/resource_cache.h"

namespace yorla {

ResourceHandle depot_loadAssetBlocking(AssetID id, uint64_t type, Depot* depot, ResourceCache* cache,
                                       GraphicsPlumbing* plumbing) {
    // No manifest lookups here: a failure names the asset by the runtime's lookup.
    const AssetLoader& loader = loading_requireLoader(*cache, type, nullptr, id);
    AssetLoaderContext context(id, depot, cache);
    AssetHandle handle = loading_openAsset(*depot, nullptr, id);
    {
        DepotSource source(depot, handle, false);
        context.loadingStarted(loader);
        loader.readHeader(source, context);
        // GPU resources are acquired before readAsset and released after it.
        if (plumbing) {
            loader.acquireGPUResources(*plumbing, context);
            loader.readAsset(source, context);
            loader.releaseGPUResources(*plumbing, context);
        } else {
            loader.readAsset(source, context);
        }
        loader.resolveDependencies(context);
        context.loadingDone(loader);
    }
    depot->closeAsset(handle);
    return cache->lookupResource(id);
}

} // namespace yorla
