// The context of one load: which asset, where it is read from, the cache
// that receives its resources, the token to read with and the loader's state
// block. One thread uses a context at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include "yl_assets/asset_id.h"
#include "yl_assets/asset_loader.h"
#include "yl_core/s11n_binary.h"

struct YlScratchAllocator;

namespace yorla {

class Depot;
class DepotSource;
class ResourceCache;

class AssetLoaderContext {
public:
    // One resource a loader has allocated.
    struct ResourceDescription {
        AssetID assetID;
        ResourceHandle handle;
        void* data;
    };

    // Every field zero or null, but scratch (the runtime's scratch ring) and
    // the binary token.
    AssetLoaderContext();
    AssetLoaderContext(AssetID id, Depot* depot, ResourceCache* cache);
    // Does nothing: the state block must have gone with loadingDone.
    ~AssetLoaderContext() = default;
    AssetLoaderContext(const AssetLoaderContext&) = delete;
    AssetLoaderContext& operator=(const AssetLoaderContext&) = delete;

    // The data block of the asset's record of this type, created now (true)
    // or already there (false, the block untouched); out describes it, and so
    // does `resource` when it is the load's first. A block the cache cannot
    // allocate stops the program ("Invalid handle").
    bool allocateResourceData(uint64_t type, uint64_t size, uint64_t alignment, ResourceDescription& out);
    // The data of a loaded resource of another asset, or null when there is
    // none of that type or the manifest gives the asset another type. Loads nothing.
    const void* loadDependency(AssetID id, uint64_t type);
    // The default allocator, whatever the type.
    YlAllocator* getAllocator(uint64_t type);
    // customToken when set, else binaryToken.
    S11nToken& getToken(ByteSource& source);
    // A source of its own over the context's asset, for resources that keep
    // reading after the load; it owns its handle and closes it when deleted.
    // Made with plain new (not through an allocator): whoever keeps it deletes it.
    DepotSource* createStreamingSource();
    // Sets stateSize from the loader's description and takes a zero-filled
    // block of that size, 16-aligned, from scratch (none for 0).
    void loadingStarted(const AssetLoader& loader);
    // Releases the state block (null is fine).
    void loadingDone(const AssetLoader& loader);
    // The asset's path in the cache's manifest; null when it is not listed.
    const char* getAssetPath() const;
    // True once the load is abandoned (its loading scheduler stops): nobody
    // will use what it reads, so a long read may stop at its next step and
    // leave what it has. Always false for a load without a scheduler.
    bool abandoned() const { return abandon && abandon->load(std::memory_order_acquire); }

    ResourceDescription resource; // the first resource allocated in this load
    AssetID assetID;
    Depot* depot;
    ResourceCache* cache;
    S11nToken* customToken;
    YlScratchAllocator* scratch;
    BinaryS11nToken binaryToken;
    void* state;
    uint64_t stateSize;
    bool hasState; // the loader's own flag; the context never reads it
    const std::atomic<bool>* abandon; // set by the loading scheduler; may be null
};

} // namespace yorla
