// An ordered list of depots asked one after the other: the first that gives a
// handle serves the asset (development puts loose files over the packed
// depot). A sub-depot may be limited to one asset type, taken from the
// manifest. The composite holds its lock while a sub-depot runs, so the lock
// order is composite, then sub-depot. Sub-depots are not owned.
#pragma once

#include <cstdint>

#include "yl_assets/depot.h"
#include "yl_core/dynarray.h"
#include "yl_core/handle.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

class Manifest;

class CompositeDepot : public Depot {
public:
    // No sub-depots; the manifest (required) gives asset types, the allocator
    // (null: the default one) holds the list. A mutex that cannot be opened
    // stops the program ("Mutex init failed").
    CompositeDepot(Manifest* manifest, YlAllocator* allocator);
    // Reports handles still open as leaked; the sub-depots are left as they are.
    ~CompositeDepot() override;
    CompositeDepot(const CompositeDepot&) = delete;
    CompositeDepot& operator=(const CompositeDepot&) = delete;

    // Asked after those added before. assetType 0 takes every type; any other
    // only assets the manifest lists with that type.
    void addSubDepot(Depot* depot, uint64_t assetType);

    // 0 when no sub-depot gives the asset. A sub-depot that stops the program
    // for an asset it lacks (the packed depots) ends the search there: put it
    // last or behind a type. The other operations pass to the sub-depot that
    // opened the asset, and stop the program on a handle that is 0, stale or
    // not from this depot ("Invalid handle").
    AssetHandle openAsset(AssetID id) override;
    void closeAsset(AssetHandle handle) override;
    uint64_t readFromAsset(AssetHandle handle, uint64_t n, void* destination) override;
    uint64_t getAssetSize(AssetHandle handle) const override;
    void seekInAsset(AssetHandle handle, int64_t position) override;
    const void* getBlockPtr(AssetHandle handle, int64_t position, uint64_t* n) override;

    struct SubDepot {
        Depot* depot;
        uint64_t assetType; // 0: every type
    };

    // One open asset.
    struct OpenAsset {
        uint64_t assetType; // from the manifest; 0 when unlisted
        Depot* depot;       // the sub-depot that opened it
        AssetHandle subHandle;
    };

    DynArray<SubDepot> subDepots;
    Manifest* manifest;
    HandleArray<OpenAsset, AssetHandle> handles;
    mutable YlMutex mutex;

private:
    // Under mutex.
    const OpenAsset& record(AssetHandle handle) const { return *handles.get(handle); }
};

} // namespace yorla
