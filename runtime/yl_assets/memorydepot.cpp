/*
 * Serves registered memory blocks through the depot interface. Opening scans for the id and takes
 * a handle slot holding the asset's index and a read position starting at 0; reads hand that
 * position to the shared copy routine by address, and a seek overwrites it, so each handle has its
 * own place in the block.
 */
#include "yl_assets/memorydepot.h"

#include "yl_assets/depot_internal.h"

namespace yorla {

MemoryDepot::~MemoryDepot() {
    handles.dispose();
    assets.dispose();
}

void MemoryDepot::addAsset(const char* name, const void* data, uint64_t size) {
    assets.push_back({data, size, AssetID::fromPath(name)});
}

const MemoryDepot::Asset* MemoryDepot::findAsset(AssetID id) const {
    // Scans in the order of adding, so of two blocks added under one name the earlier is served.
    for (const Asset& asset : assets) {
        if (asset.id == id) {
            return &asset;
        }
    }
    return nullptr;
}

AssetHandle MemoryDepot::openAsset(AssetID id) {
    const Asset* asset = findAsset(id);
    if (!asset) {
        return AssetHandle{};
    }
    AssetHandle handle = handles.acquire();
    *handles.get(handle) = {uint32_t(asset - assets.begin()), 0};
    return handle;
}

void MemoryDepot::closeAsset(AssetHandle handle) {
    // The result is dropped: get is called for its handle check, before release touches the slot.
    handles.get(handle);
    handles.release(handle);
}

uint64_t MemoryDepot::readFromAsset(AssetHandle handle, uint64_t n, void* destination) {
    OpenAsset& open = *handles.get(handle);
    const Asset& asset = assets[open.asset];
    return depot_copyOut(asset.data, asset.size, &open.position, n, destination);
}

uint64_t MemoryDepot::getAssetSize(AssetHandle handle) const {
    return assets[handles.get(handle)->asset].size;
}

void MemoryDepot::seekInAsset(AssetHandle handle, int64_t position) {
    handles.get(handle)->position = uint64_t(position);
}

const void* MemoryDepot::getBlockPtr(AssetHandle, int64_t, uint64_t* n) {
    *n = 0;
    return nullptr;
}

} // namespace yorla
