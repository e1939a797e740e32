// The table of loaded resources: each record holds the asset it came from,
// its type and a data block the cache allocated. Outside the asset layer a
// resource is named by its handle only. One recursive mutex guards the table;
// lookups by AssetID go through an open-addressed table of the live slots. At
// most 65536 records at once.
#pragma once

#include <cstdint>
#include <span>

#include "yl_assets/asset_id.h"
#include "yl_assets/asset_loader.h"
#include "yl_core/handle.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

class Manifest;

struct ResourceRecord {
    AssetID assetID;
    uint64_t assetType;
    void* data; // its size is not kept
};

class ResourceCache {
public:
    // Manifest and registry may be null; a null allocator is the default one.
    // A mutex that cannot be opened stops the program ("Mutex init failed").
    ResourceCache(const Manifest* manifest, const AssetLoaderRegistry* registry, YlAllocator* allocator);
    // dispose, then the mutex is shut.
    ~ResourceCache();
    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;

    // Before first use.
    void setAllocator(YlAllocator* allocator);
    // Room for `second` records; `first` is not used.
    void reserve(uint32_t first, uint32_t second);

    // A new record of (id, type) with a data block of size bytes at the
    // alignment, contents left to the caller. The null handle, and no record,
    // when the block cannot be allocated.
    ResourceHandle createResource(AssetID id, uint64_t type, uint64_t size, uint64_t alignment);
    // The first live record in slot order with the AssetID, of any type; null when none.
    ResourceHandle lookupResource(AssetID id) const;
    ResourceHandle lookupResourceTypeChecked(AssetID id, uint64_t type) const;
    void* lookupDataTypeChecked(AssetID id, uint64_t type) const;

    // The accessors below stop the program with "Invalid handle" for a handle
    // that is null, stale or beyond the slots.
    // The data block when the record has the type, else null.
    void* getResourceDataTypeChecked(ResourceHandle handle, uint64_t type) const;
    // The data block; its type goes to *type when type is not null.
    void* implGetResourceInstance(ResourceHandle handle, uint64_t* type) const;
    AssetID getAssetID(ResourceHandle handle) const;
    uint64_t getAssetType(ResourceHandle handle) const;

    // The path of the asset in the handle's slot, as the leak report names it;
    // the generation is not checked, and a slot beyond the table is asset 0 ("<null>").
    const char* getAssetPath(ResourceHandle handle) const;
    // Never stops the program.
    bool hasResource(ResourceHandle handle) const;
    uint32_t getNumberOfResources() const;

    // Destroys the records in the given order; a handle that is not live stops
    // the program (those before it are gone).
    void destroyResources(const ResourceHandle* handles, uint32_t count);
    // Destroys the record's data and releases its block; the slot stays live.
    void implDestroyRecord(const ResourceRecord& record);
    // Reports each remaining record as leaked (a warning each) and destroys it,
    // then releases the table. The cache can be used again afterwards.
    void dispose();

    const Manifest* manifest;
    const AssetLoaderRegistry* registry;
    HandleArrayImpl records; // of ResourceRecord
    YlAllocator* allocator;  // of the table and every data block
    mutable YlMutex mutex;   // recursive; loaders may call back in while a record is destroyed
    bool mutexOpened;

private:
    // One per live slot, filed by its AssetID: a lookup reads the run of
    // entries from the id's home to the next empty one, and a record only
    // to check its type.
    struct IdEntry {
        uint64_t id;
        uint32_t slot; // 0xFFFFFFFF: an empty entry
        uint32_t unused;
    };
    static_assert(sizeof(IdEntry) == 16);

    ResourceRecord& record(ResourceHandle handle) const;
    // Under mutex: the first live slot matching, or the slot count.
    uint32_t find(AssetID id, const uint64_t* type) const;
    // Under mutex: room in the id table for `slots` entries at most half full;
    // a smaller table is made again here, before the record's block.
    void makeIdRoom(uint32_t slots);
    uint32_t idHome(uint64_t id) const;
    // Needs the room makeIdRoom made; allocates nothing.
    void fileId(uint64_t id, uint32_t slot);
    // Nothing when the pair is not filed.
    void unfileId(uint64_t id, uint32_t slot);

    // On the cache's allocator; a power of two of entries, or none. A slot
    // freed behind the cache's back stays filed until reused.
    IdEntry* m_idTable = nullptr;
    uint32_t m_idCapacity = 0;
    uint32_t m_idShift = 64; // 64 - log2(capacity): the home is the hash's top bits
};

// Destroys the first record of the asset and of each of its manifest
// dependencies, dependencies first, except those the assets in `keep` need
// themselves. Logs the number destroyed. Asset 0 destroys nothing.
void resourceCache_unloadDependencies(ResourceCache& cache, AssetID asset, std::span<const AssetID> keep);
// The same for several assets at once, in one walk of the manifest.
void resourceCache_unloadDependencies(ResourceCache& cache, std::span<const AssetID> assets,
                                      std::span<const AssetID> keep);

} // namespace yorla
