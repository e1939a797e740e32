// Packed depots: a directory holding the blob index "assets.index", the
// manifest "assets.manifest" and up to 16 blob files, each the concatenation
// of its asset slices. BlobDepot reads slices as stored; CompressedBlobDepot
// unpacks slices that name a registered decompressor, whole and on first use.
// Any thread may use an open depot; openDepot and shutDepot run while no other
// thread uses it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_assets/codec.h"
#include "yl_assets/depot.h"
#include "yl_assets/manifest.h"
#include "yl_core/dynarray.h"
#include "yl_core/handle.h"
#include "yl_core/string_view.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

class ByteSource;
class TaskScheduler2;

// One asset's place in a blob, the same in memory and in the index file.
struct BlobSlice {
    uint64_t id;           // AssetID
    uint64_t offset;       // in the blob file
    uint64_t storedSize;   // bytes in the blob file
    uint64_t unpackedSize; // bytes after decompression; storedSize when stored as is
    uint64_t blobId;       // name code of the blob file
    uint64_t reserved;     // read by nothing
    uint32_t fourCC;       // decompressor code; one that names none means stored
    // 4 bytes of padding
};

static_assert(sizeof(BlobSlice) == 56 && offsetof(BlobSlice, fourCC) == 48);

inline constexpr uint32_t k_blobIndexMagic = 0x786F6C62; // the bytes "blox"
inline constexpr uint32_t k_blobIndexVersion = 3;
inline constexpr uint64_t k_maxBlobs = 16;

// A blob's file name: the name-code text and ".blob" (".dict"), "misc" for 0.
struct BlobFileName {
    char text[18];
};

// Reads an index file: its slices, and up to *count blob ids (in: the room in
// ids; out: the number read). False for a missing file, a wrong magic or
// version, no slices, more blob ids than room or a file cut short, with the
// reason in *why when why is given.
bool artifact_readBlobIndex(const char* path, DynArray<BlobSlice>& slices, uint64_t* ids, uint64_t* count,
                            const char** why = nullptr);

class BlobDepot : public Depot {
public:
    // Closed. A mutex that cannot be opened stops the program ("Mutex init failed").
    BlobDepot();
    ~BlobDepot() override;
    BlobDepot(const BlobDepot&) = delete;
    BlobDepot& operator=(const BlobDepot&) = delete;

    // Opens the depot in the directory (at most 255 bytes kept); the arrays
    // and manifest take the allocator when one is given. A bad index, a slice
    // naming an unlisted blob or lying outside its blob file, a missing or
    // empty blob file and a missing manifest stop the program as data errors
    // naming the file (a slice outside its blob names the blob and the
    // asset); an empty or unloadable manifest is logged and left empty.
    void openDepot(StringView directory, YlAllocator* allocator);
    // Closes an open depot; handles still open are reported as leaked.
    void shutDepot();
    bool isDepotOpen() const;
    // The asset's slice; an unlisted asset stops the program ("Asset not found").
    const BlobSlice& getEntry(AssetID id) const;
    // The slice's stored size; 0 for an unlisted asset.
    uint64_t storedSizeHint(AssetID id) const override;
    // The blob's slot, or blobCount when the index does not list it.
    uint64_t getBlobIndex(uint64_t blobId) const;
    static BlobFileName generateBlobPath(uint64_t blobId);
    static BlobFileName generateDictionaryPath(uint64_t blobId);

    // Never 0: an unlisted asset stops the program. A handle that is 0, stale
    // or not from this depot stops every other operation ("Invalid handle").
    AssetHandle openAsset(AssetID id) override;
    void closeAsset(AssetHandle handle) override;
    // Fewer bytes than asked at the asset's end; none past it.
    uint64_t readFromAsset(AssetHandle handle, uint64_t n, void* destination) override;
    uint64_t getAssetSize(AssetHandle handle) const override;
    // Unchecked: a position past the end reads nothing.
    void seekInAsset(AssetHandle handle, int64_t position) override;
    // Points into the mapped blob file.
    const void* getBlockPtr(AssetHandle handle, int64_t position, uint64_t* n) override;

    // One open asset.
    struct OpenAsset {
        uint64_t offset;    // the slice's offset in its blob
        uint64_t size;      // the slice's storedSize
        uint64_t position;  // the handle's read position
        uint64_t blobIndex; // slot in blobs
    };

    struct Blob {
        uint64_t id;
        ByteSource* source; // an artifact source over the blob file
        uint32_t openCount; // handles open on this blob
    };

    Manifest manifest;
    HandleArrayImpl handles; // of OpenAsset
    YlAllocator* handleAllocator;
    DynArray<BlobSlice> slices; // in index order
    Blob blobs[k_maxBlobs];
    uint64_t blobCount;
    uint64_t pathLength; // not 0 exactly while open
    char path[4096];     // a path's most on Linux, its NUL included
    // Guards handles, the open counts and the positions of the shared blob sources.
    mutable YlMutex mutex;

private:
    friend class CompressedBlobDepot;

    // As openDepot; the artifact layer's pool, shared by every depot of the
    // process, is backed by artifactAllocator.
    void openDepot(StringView directory, YlAllocator* allocator, YlAllocator* artifactAllocator);
    // openAsset once the slice is found.
    AssetHandle openSlice(const BlobSlice& slice);
    // Under mutex.
    OpenAsset& record(AssetHandle handle) const;
    uint64_t read(OpenAsset& asset, uint64_t n, void* destination);

    struct AssetName {
        char text[256];
    };
    // The manifest's path of the asset, else its id in hexadecimal.
    AssetName assetName(uint64_t id) const;
};

// A blob depot whose slices may be compressed: a slice whose fourCC names a
// registered decompressor is unpacked whole, the first time the handle needs
// its bytes, into a block of the depot's named heap "CompressedBlobDepot";
// every other slice is read as stored. Each operation holds the depot's lock,
// decompression included; the blob part's lock is taken inside it.
class CompressedBlobDepot : public Depot {
public:
    // Closed.
    CompressedBlobDepot();
    ~CompressedBlobDepot() override;
    CompressedBlobDepot(const CompressedBlobDepot&) = delete;
    CompressedBlobDepot& operator=(const CompressedBlobDepot&) = delete;

    // At most 4.
    void addDecompressor(Decompressor* decompressor);
    // The first registered one with the code, or null.
    Decompressor* getDecompressor(uint32_t fourCC) const;

    // Creates the heap (heapSize bytes, 0: 32 MiB) over the allocator (null:
    // the default one) and opens the blob part in the directory with it. The
    // scheduler is kept, not used.
    void openDepot(const char* directory, YlAllocator* allocator, uint64_t heapSize,
                   TaskScheduler2* scheduler);
    // Shuts the blob part and destroys the heap with every block still in it.
    void shutDepot();

    AssetHandle openAsset(AssetID id) override;
    void closeAsset(AssetHandle handle) override;
    uint64_t readFromAsset(AssetHandle handle, uint64_t n, void* destination) override;
    // The unpacked size, known before anything is read.
    uint64_t getAssetSize(AssetHandle handle) const override;
    // The blob part's.
    uint64_t storedSizeHint(AssetID id) const override;
    void seekInAsset(AssetHandle handle, int64_t position) override;
    // Into the unpacked block, or for a stored slice into the mapped blob.
    const void* getBlockPtr(AssetHandle handle, int64_t position, uint64_t* n) override;

    // One open handle.
    struct OpenRecord {
        void* data;                 // the unpacked block; null until needed
        Decompressor* decompressor; // null for a stored slice
        AssetHandle handle;         // the blob part's handle
        uint64_t storedSize;
        uint64_t unpackedSize;
        uint64_t position; // read position of an unpacked asset
    };

    YlAllocator* heap;
    Decompressor* decompressors[4];
    uint64_t decompressorCount;
    BlobDepot blob;
    TaskScheduler2* scheduler;
    mutable YlMutex mutex;
    DynArray<OpenRecord> assets; // in opening order

private:
    // Under mutex. A handle with no record stops the program ("Invalid handle").
    OpenRecord& record(AssetHandle handle) const;
    // Unpacks a compressed slice into its block, once per handle.
    void prepare(OpenRecord& asset);
    // For a stored slice without in-place access: the whole asset in a block.
    void readWhole(OpenRecord& asset);
};

} // namespace yorla
