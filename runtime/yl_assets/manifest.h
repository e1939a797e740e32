// The asset manifest: every asset's path, id and type, an index from id to
// entry, and the direct dependencies sorted by asset. Filled once by loading,
// then read without locks by any thread; the mutating calls (setAllocator,
// reserve, removeAllRecords, dispose, loading) must not run while others read.
#pragma once

#include <cstdint>
#include <span>

#include "yl_assets/asset_id.h"
#include "yl_assets/manifest_types.h"
#include "yl_core/dynarray.h"
#include "yl_runtime/yl_hash.h"

namespace yorla {

class ByteSource;
class S11nToken;

// The text of a name code: at most 12 characters and a NUL.
struct SpecName {
    char text[13];
};

class Manifest {
public:
    // No allocator; every field zero.
    Manifest();
    // Empty, with the allocator for all three parts and the index set to 256 buckets.
    explicit Manifest(YlAllocator* allocator);
    ~Manifest();
    Manifest(const Manifest&) = delete;
    Manifest& operator=(const Manifest&) = delete;

    // Gives all three parts the allocator and resets the index to 256 buckets.
    // A manifest that already holds storage keeps its allocator.
    void setAllocator(YlAllocator* allocator);
    // Room for n entries; without an allocator the default one is set first.
    void reserve(uint64_t n);
    // No entries, dependencies or index links; the index keeps its storage.
    void removeAllRecords();
    // Releases all storage and forgets the allocators; rootAsset and spec stay.
    void dispose();

    static AssetID hashPath(const char* begin, const char* end = nullptr);

    // Queries report absence as 0, null, a count of 0 or false.
    AssetID findAsset(AssetID id) const;
    AssetID findAsset(const char* path) const;
    const ManifestEntry* findRecord(AssetID id) const;
    const ManifestEntry* getRecord(AssetID id) const;
    ManifestEntry* getRecord(AssetID id);
    const char* getCanonicalPath(AssetID id) const;
    // Where the file name starts in the path: after the last '/' or '\\', else
    // after a package prefix "pkg:"; null for two ':' or a leading ':'.
    const char* getFilename(AssetID id) const;
    // 0 for an asset the manifest does not list.
    uint64_t getAssetType(AssetID id) const;
    // The asset's pairs, adjacent in the sorted array; count 0 when it has none.
    const Dependency* getDependencies(AssetID id, uint64_t& count) const;
    uint64_t countDependencies(AssetID id) const;
    // Copies the first min(count, maximum) dependencies in stored order; returns that number.
    uint64_t getDependencies(AssetID id, AssetID* out, uint64_t maximum) const;
    // a = b, or a pair (a, b).
    bool dependsOnDirectly(AssetID a, AssetID b) const;
    // a = b, or b reachable from a. The graph must be acyclic.
    bool dependsOn(AssetID a, AssetID b) const;
    // Appends the closure of the asset, every asset after its dependencies and
    // the asset last, skipping what out already holds. The graph must be acyclic.
    void getDependenciesRecursive(AssetID id, DynArray<AssetID>& out) const;
    // The same for each asset in turn, in one walk.
    void getDependenciesRecursive(std::span<const AssetID> ids, DynArray<AssetID>& out) const;
    // The text of `spec`; empty for 0.
    SpecName specName() const;

    uint64_t rootAsset; // 0: not set
    uint64_t spec;      // name code of the platform spec; 0: not set
    YlHashIndex index;  // id -> entry index, 256 buckets
    DynArray<ManifestEntry> entries;
    DynArray<Dependency> dependencies; // ascending by asset (unsigned)
};

namespace detail {
struct SerializeManifest {
    // Reads one manifest through the token. False for a source under 32 bytes
    // or a version below 4 (the manifest as it was), and for index values
    // outside the entries (the manifest left empty). A wrong chunk id or a
    // short read stops the program.
    static bool load(ByteSource& source, S11nToken& token, Manifest& manifest);
};
} // namespace detail

bool Manifest_load(ByteSource& source, S11nToken& token, Manifest& manifest);

// Loads directory + "assets.manifest" (the directory ends with its separator)
// with the binary token and logs it; no depot need be open. A missing file
// stops the program with "Couldn't open '%s'", one that does not load with
// "%s is not a valid asset database.". Runs while no depot opens or shuts.
void depot_loadManifest(Manifest* manifest, const char* directory);

} // namespace yorla
