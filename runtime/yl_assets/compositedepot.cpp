/*
 * Presents several depots as one. Opening an asset records which sub-depot accepted it and that
 * depot's own handle; later calls find the record through the composite's handle and forward to
 * it. One mutex guards the list and the records, and stays held during the sub-depot's call.
 */
#include "yl_assets/compositedepot.h"

#include "yl_assets/depot_internal.h"
#include "yl_assets/manifest.h"

namespace yorla {

CompositeDepot::CompositeDepot(Manifest* manifest_, YlAllocator* allocator)
    : subDepots(allocator), manifest(manifest_) {
    depot_openMutex(&mutex);
}

CompositeDepot::~CompositeDepot() {
    ylMutex_shut(&mutex);
    handles.dispose();
    subDepots.dispose();
}

void CompositeDepot::addSubDepot(Depot* depot, uint64_t assetType) {
    DepotLock lock(&mutex);
    subDepots.push_back({depot, assetType});
}

AssetHandle CompositeDepot::openAsset(AssetID id) {
    DepotLock lock(&mutex);
    uint64_t type = manifest->getAssetType(id);
    // Sub-depots are tried in the order added, and the first non-null handle wins. An assetType of
    // 0 accepts every type: with types 0 and 7 added in that order, an asset of type 7 is tried in
    // the first, then the second.
    for (const SubDepot& sub : subDepots) {
        if (sub.assetType != 0 && sub.assetType != type) {
            continue;
        }
        AssetHandle subHandle = sub.depot->openAsset(id);
        if (subHandle.isNull()) {
            continue;
        }
        AssetHandle handle = handles.acquire();
        *handles.get(handle) = {type, sub.depot, subHandle};
        return handle;
    }
    return AssetHandle{};
}

void CompositeDepot::closeAsset(AssetHandle handle) {
    DepotLock lock(&mutex);
    const OpenAsset& asset = record(handle);
    // The record holds the sub-depot's handle, so that is closed before the record is released.
    asset.depot->closeAsset(asset.subHandle);
    handles.release(handle);
}

uint64_t CompositeDepot::readFromAsset(AssetHandle handle, uint64_t n, void* destination) {
    DepotLock lock(&mutex);
    const OpenAsset& asset = record(handle);
    return asset.depot->readFromAsset(asset.subHandle, n, destination);
}

uint64_t CompositeDepot::getAssetSize(AssetHandle handle) const {
    DepotLock lock(&mutex);
    const OpenAsset& asset = record(handle);
    return asset.depot->getAssetSize(asset.subHandle);
}

void CompositeDepot::seekInAsset(AssetHandle handle, int64_t position) {
    DepotLock lock(&mutex);
    const OpenAsset& asset = record(handle);
    asset.depot->seekInAsset(asset.subHandle, position);
}

const void* CompositeDepot::getBlockPtr(AssetHandle handle, int64_t position, uint64_t* n) {
    DepotLock lock(&mutex);
    const OpenAsset& asset = record(handle);
    return asset.depot->getBlockPtr(asset.subHandle, position, n);
}

} // namespace yorla
