// The asset system as a whole: AssetCache::open registers the loader of every
// asset type, opens the depot (the packed depot beside the executable, or a
// development depot), loads the localisation table and makes the resource
// cache; shut undoes it. Opened once on the main thread before anything loads
// assets, shut after everything that holds resources is gone.
#pragma once

#include <cstdint>

#include "yl_assets/asset_loader.h"
#include "yl_core/string_table.h"
#include "yl_runtime/yl_allocator.h"

namespace yorla {

class CompressedBlobDepot;
class Depot;
class FileSystemDepot;
class Manifest;
class ResourceCache;
class ZstdDecompressor;

struct AssetCacheDesc {
    YlAllocator* allocator; // for everything the cache makes; null: the default one
    const char* spec;       // overrides the platform's depot spec; null or empty: none
    bool development;       // try the development depot first
    bool blobOnly;          // never use the development depot
};

class AssetCache {
public:
    // Closed.
    AssetCache();
    // Shuts an open cache; releases the localisation table and the loader list.
    ~AssetCache();
    AssetCache(const AssetCache&) = delete;
    AssetCache& operator=(const AssetCache&) = delete;

    // Registers the loaders, opens the depot and makes the resource cache.
    // Finding no depot stops the program with a data error: "Assets not
    // found (<spec>): no depot directory <path searched>".
    void open(const AssetCacheDesc& desc);
    // Destroys the loaders, the resource cache (each resource left is logged
    // as leaked) and the depots; depot is null afterwards. manifest is left
    // as it was; the localisation table stays until the destructor.
    void shut();

    AssetLoaderRegistry registry; // owns the loaders
    Manifest* manifest;           // of the opened depot
    Depot* depot;                 // the depot assets are read from; not null exactly while open
    ResourceCache* resourceCache;
    YlAllocator* allocator;
    CompressedBlobDepot* compressedBlobDepot;
    FileSystemDepot* fileSystemDepot;
    Depot* developmentDepot; // made by the development depot factory; owned
    StringTable l10nStrings; // the depot's "assets.l10n"
};

// Set by open, cleared by shut.
extern AssetLoader* assetCache_textureLoader;
extern AssetLoader* assetCache_worldLoader;
// The zstd decompressor of every packed depot the cache opens.
extern ZstdDecompressor assetCache_zstdDecompressor;

// The Ogg Vorbis loader's streaming threshold in bytes.
inline constexpr uint64_t k_assetCacheStreamingThreshold = 102400;

} // namespace yorla
