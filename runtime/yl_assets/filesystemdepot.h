// The loose depot of development: one file per asset under a root directory,
// named after the AssetID's 16 lower-case hex digits with a '/' after the
// first two ("00/000000000000ab"). Files are mapped through the artifact layer
// and stay mapped while their handle is open. Any thread may use an open
// depot; open and close run while no other thread uses it.
#pragma once

#include <cstdint>

#include "yl_assets/depot.h"
#include "yl_assets/manifest.h"
#include "yl_core/handle.h"
#include "yl_core/string_view.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

class MemoryMappedSource;

// The 17-byte artifact path of the id and a NUL; returns 17. A buffer under 18
// bytes gets an empty text (when it has a byte) and 0.
uint64_t depot_generateArtifactPath(AssetID id, char* buffer, uint64_t size);
// root + "/" + the artifact path and a NUL; returns the length, the root's + 18.
// When that does not fit in size bytes, an empty text (when there is a byte) and 0.
uint64_t depot_generateFullArtifactPath(AssetID id, const char* root, char* buffer, uint64_t size);

class FileSystemDepot : public Depot {
public:
    // Closed. A mutex that cannot be opened stops the program ("Mutex init failed").
    FileSystemDepot();
    // Closes, then destroys the mutex.
    ~FileSystemDepot() override;
    FileSystemDepot(const FileSystemDepot&) = delete;
    FileSystemDepot& operator=(const FileSystemDepot&) = delete;

    // Opens the depot at the root (at most 255 bytes kept); the handles and
    // the manifest take the allocator when one is given. A missing
    // "assets.manifest" leaves the manifest empty without a word; an empty or
    // unloadable one is logged as an error and left empty.
    void open(StringView root, YlAllocator* allocator);
    // Reports handles still open as leaked and releases the manifest; leaves
    // the artifact layer when the depot was open.
    void close();

    // 0 when the asset's file does not exist. Every other operation stops the
    // program on a handle that is 0, stale or not from this depot ("Invalid handle").
    AssetHandle openAsset(AssetID id) override;
    void closeAsset(AssetHandle handle) override;
    // Asking for more than the rest of the file stops the program with
    // "Asset read error: <path> (<id>)", after copying the rest.
    uint64_t readFromAsset(AssetHandle handle, uint64_t n, void* destination) override;
    uint64_t getAssetSize(AssetHandle handle) const override;
    // Unchecked: a position past the end reads nothing (and asking for bytes
    // there stops the program, as above).
    void seekInAsset(AssetHandle handle, int64_t position) override;
    // Points into the file's mapping.
    const void* getBlockPtr(AssetHandle handle, int64_t position, uint64_t* n) override;

    // One open asset.
    struct OpenAsset {
        MemoryMappedSource* source; // an artifact source over the file
        uint64_t size;
        AssetID id;
    };

    uint64_t pathLength; // not 0 exactly while open
    char path[4096];     // a path's most on Linux, its NUL included
    Manifest manifest;
    HandleArrayImpl handles; // of OpenAsset
    YlAllocator* handleAllocator;
    // Guards handles and the read positions of the open files.
    mutable YlMutex mutex;

private:
    // Under mutex.
    OpenAsset& record(AssetHandle handle) const;
};

} // namespace yorla
