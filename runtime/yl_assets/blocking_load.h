// Loads one asset completely on the calling thread: the loader of the named
// type runs its steps, the GPU steps too when a device is given. Nothing is
// skipped for an asset already cached: the loader runs again and finds its
// record through allocateResourceData.
#pragma once

#include <cstdint>

#include "yl_assets/asset_id.h"
#include "yl_assets/asset_loader.h"

namespace yorla {

class Depot;
class GraphicsPlumbing;
class ResourceCache;

// The handle of the cache's first record of the asset afterwards, of any
// type; null when there is none. The depot may be one the manifest does not
// describe. Without a device (plumbing null) the GPU steps are skipped
// whatever the loader says. No loader of the type, or a depot that cannot
// open the asset, stops the program naming the asset. A caller with a device
// must be on the device's thread.
ResourceHandle depot_loadAssetBlocking(AssetID id, uint64_t type, Depot* depot, ResourceCache* cache,
                                       GraphicsPlumbing* plumbing);

} // namespace yorla
