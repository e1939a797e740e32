// Named blocks of memory served as assets. The blocks are not copied: they
// must outlive the depot's use. Reads stop at an asset's end; seeks are
// unchecked. No lock: one thread uses a memory depot at a time. No in-place
// access either: getBlockPtr always gives null with *n = 0.
#pragma once

#include <cstdint>

#include "yl_assets/depot.h"
#include "yl_core/dynarray.h"
#include "yl_core/handle.h"

namespace yorla {

class MemoryDepot : public Depot {
public:
    struct Asset {
        const void* data; // not owned
        uint64_t size;
        AssetID id;
    };

    // Empty; the arrays take the default allocator at first use.
    MemoryDepot() = default;
    // Reports handles still open as leaked.
    ~MemoryDepot() override;
    MemoryDepot(const MemoryDepot&) = delete;
    MemoryDepot& operator=(const MemoryDepot&) = delete;

    // Serves the block under the AssetID of the name. A null block of size 0
    // is an empty asset. Assets may be added while others are open.
    void addAsset(const char* name, const void* data, uint64_t size);
    // The first asset with the id, or null. Valid until the next addAsset.
    const Asset* findAsset(AssetID id) const;

    // 0 for an id the depot does not hold. Every other operation stops the
    // program on a handle that is 0, stale or not from this depot ("Invalid handle").
    AssetHandle openAsset(AssetID id) override;
    void closeAsset(AssetHandle handle) override;
    uint64_t readFromAsset(AssetHandle handle, uint64_t n, void* destination) override;
    uint64_t getAssetSize(AssetHandle handle) const override;
    void seekInAsset(AssetHandle handle, int64_t position) override;
    const void* getBlockPtr(AssetHandle handle, int64_t position, uint64_t* n) override;

    // One open handle. The asset is named by its slot in assets, which stays
    // right when a later addAsset moves the array.
    struct OpenAsset {
        uint32_t asset;
        uint64_t position;
    };

    DynArray<Asset> assets;
    HandleArray<OpenAsset, AssetHandle> handles;
};

} // namespace yorla
