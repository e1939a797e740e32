// Where asset bytes come from: a depot opens an asset by its id and reads it
// through the handle it returns. Every handle has its own read position.
#pragma once

#include <cstdint>

#include "yl_assets/asset_id.h"
#include "yl_core/handle.h"

namespace yorla {

// Slot index in the low 16 bits, generation above; 0 is no handle. All depots
// draw generations from the one counter of HandleTagAsset.
using AssetHandle = HandleT<uint32_t, 16, 16, HandleTagAsset>;

class Depot {
public:
    // 0 when this depot cannot open the asset.
    virtual AssetHandle openAsset(AssetID id) = 0;
    virtual void closeAsset(AssetHandle handle) = 0;
    // Copies up to n bytes from the handle's position, which moves on by the
    // count returned.
    virtual uint64_t readFromAsset(AssetHandle handle, uint64_t n, void* destination) = 0;
    virtual uint64_t getAssetSize(AssetHandle handle) const = 0;
    virtual void seekInAsset(AssetHandle handle, int64_t position) = 0;
    // The bytes from position readable in place, with *n (in: bytes wanted)
    // set to the bytes to the asset's end; null and *n = 0 when position + *n
    // lies past the end or there is no in-place access. The position stays.
    virtual const void* getBlockPtr(AssetHandle handle, int64_t position, uint64_t* n) = 0;
    // The asset's bytes as stored, without opening it, for ordering work
    // (longer reads first); 0 when unknown.
    virtual uint64_t storedSizeHint(AssetID) const { return 0; }
    virtual ~Depot() = default;
};

} // namespace yorla
