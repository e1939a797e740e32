/*
 * Serves each asset from a file of its own: the id becomes a path under the root, the file is
 * mapped, and the mapped source is kept in a handle slot. open has to run first, since it sets the
 * root and enters the artifact layer that close leaves. Later calls find the slot by the handle's
 * index and generation under the mutex. The read position lives in the mapped source, so each
 * handle moves independently.
 */
#include "yl_assets/filesystemdepot.h"

#include <cstring>

#include "yl_assets/artifact.h"
#include "yl_assets/depot_internal.h"
#include "yl_core/byte_stream.h"
#include "yl_core/path.h"
#include "yl_core/s11n_binary.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"

namespace yorla {

static constexpr const char* k_sourceFile = "runtime/yl_assets/filesystemdepot";
static constexpr uint64_t k_artifactPathLength = 17;
// A root of at most 255 bytes, '/', the artifact path and the NUL.
static constexpr uint64_t k_fullPathSize = sizeof(FileSystemDepot::path) + 1 + k_artifactPathLength;

// ---- Artifact paths ---------------------------------------------------------

static uint64_t emptyText(char* buffer, uint64_t size) {
    // With size 0 there is no byte to write, and buffer must not be touched.
    if (size != 0) {
        buffer[0] = 0;
    }
    return 0;
}

uint64_t depot_generateArtifactPath(AssetID id, char* buffer, uint64_t size) {
    static const char digits[] = "0123456789abcdef";
    if (size < k_artifactPathLength + 1) {
        return emptyText(buffer, size);
    }
    uint64_t value = id.value;
    // Fills from the end, taking the lowest four bits each time; index 2 gets the separator and
    // uses up no digit. For 0x1200000000000abc, c goes to 16, b to 15 and a to 14, and the last
    // two steps put 2 at 1 and 1 at 0, giving "12/00000000000abc".
    for (int i = 16; i >= 0; --i) {
        if (i == 2) {
            buffer[i] = '/';
            continue;
        }
        buffer[i] = digits[value & 15];
        value >>= 4;
    }
    buffer[k_artifactPathLength] = 0;
    return k_artifactPathLength;
}

uint64_t depot_generateFullArtifactPath(AssetID id, const char* root, char* buffer, uint64_t size) {
    uint64_t rootLength = strlen(root);
    // The root, '/', the artifact path and the NUL; a root that does not fit
    // must not leave a path that starts at the file-system root.
    if (size < 2 + k_artifactPathLength || rootLength > size - 2 - k_artifactPathLength) {
        // Testing size on its own first keeps the subtraction from wrapping. With size 30 a root
        // of 11 bytes just fits (11 + 1 + 17 + 1), and one of 12 ends here.
        return emptyText(buffer, size);
    }
    memcpy(buffer, root, rootLength);
    buffer[rootLength] = '/';
    // Cannot fail: the check above leaves at least 18 bytes after the separator.
    depot_generateArtifactPath(id, buffer + rootLength + 1, size - rootLength - 1);
    return rootLength + 1 + k_artifactPathLength;
}

// ---- FileSystemDepot --------------------------------------------------------

FileSystemDepot::FileSystemDepot() : pathLength(0), path{}, handleAllocator(nullptr) {
    // The array is untyped, so this item size has to match the type that openAsset stores and
    // record casts to.
    handles.init(sizeof(OpenAsset), alignof(OpenAsset));
    depot_openMutex(&mutex);
}

FileSystemDepot::~FileSystemDepot() {
    close();
    ylMutex_shut(&mutex);
}

void FileSystemDepot::open(StringView root, YlAllocator* allocator) {
    pathLength = root.size < sizeof(path) ? root.size : sizeof(path) - 1;
    memcpy(path, root.data, pathLength);
    path[pathLength] = 0;
    ylLog_formatTrace(0, YL_LOG_INFO, k_sourceFile, __LINE__, "Opening file system depot at %s",
                      Path(path).toNative().data);
    if (allocator) {
        handleAllocator = allocator;
        // Set before the load below fills the manifest.
        manifest.setAllocator(allocator);
    }
    artifact_init(allocator);

    DynString manifestPath = (Path(path) / Path(k_manifestFilename)).toNative();
    MemoryMappedSource* source = artifact_open(manifestPath.data);
    if (!source) {
        // The depot is open all the same: openAsset finds files by path and does not consult the
        // manifest.
        return;
    }
    if (source->size() == 0) {
        ylLog_formatTrace(0, YL_LOG_ERROR, k_sourceFile, __LINE__, "Ignoring empty manifest %s",
                          manifestPath.data);
    } else {
        BinaryS11nToken token;
        if (!detail::SerializeManifest::load(*source, token, manifest)) {
            ylLog_formatTrace(0, YL_LOG_ERROR, k_sourceFile, __LINE__, "Error loading manifest %s",
                              manifestPath.data);
        }
    }
    artifact_close(source);
}

void FileSystemDepot::close() {
    handles.dispose(handleAllocator);
    manifest.dispose();
    // Already 0 after an earlier close, so the destructor does not leave the artifact layer a
    // second time.
    if (pathLength != 0) {
        artifact_shut();
    }
    pathLength = 0;
}

// The reference points into the handle array, which may move when it grows, so it is good only
// while the caller holds the mutex.
FileSystemDepot::OpenAsset& FileSystemDepot::record(AssetHandle handle) const {
    return *static_cast<OpenAsset*>(handles.dereference(handle.index(), handle.generation()));
}

AssetHandle FileSystemDepot::openAsset(AssetID id) {
    char file[k_fullPathSize];
    if (depot_generateFullArtifactPath(id, path, file, sizeof(file)) == 0) {
        return AssetHandle{};
    }
    MemoryMappedSource* source = artifact_open(file);
    if (!source) {
        return AssetHandle{};
    }
    // Taken only after the file is mapped, so other threads' reads do not wait for the file
    // system; just the handle array needs guarding.
    DepotLock lock(&mutex);
    return depot_acquireHandle(handles, &handleAllocator, OpenAsset{source, uint64_t(source->size()), id});
}

void FileSystemDepot::closeAsset(AssetHandle handle) {
    DepotLock lock(&mutex);
    OpenAsset& asset = record(handle);
    // record has checked the handle by now, so a stale one closes nothing. The source goes before
    // the slot, because asset refers into that slot.
    artifact_close(asset.source);
    handles.release(handle.index(), handle.generation(), &handleAllocator);
}

uint64_t FileSystemDepot::readFromAsset(AssetHandle handle, uint64_t n, void* destination) {
    DepotLock lock(&mutex);
    OpenAsset& asset = record(handle);
    uint64_t position = uint64_t(asset.source->position);
    uint64_t k = position >= asset.size ? 0 : asset.size - position;
    k = n < k ? n : k;
    asset.source->read(destination, k);
    // With size 100 and position 90, a request for 20 copies 10 and then reports the error.
    // DepotSource trims its requests to the rest beforehand.
    if (k < n) {
        ylErr_callDataErrorHandler("%s: %s (%llx)", "Asset read error", ylErr_lookupAssetPath(asset.id.value),
                                   (unsigned long long)asset.id.value);
    }
    return k;
}

uint64_t FileSystemDepot::getAssetSize(AssetHandle handle) const {
    DepotLock lock(&mutex);
    return record(handle).size;
}

void FileSystemDepot::seekInAsset(AssetHandle handle, int64_t position) {
    DepotLock lock(&mutex);
    // Seek and read lock separately, so threads sharing a handle must themselves keep a seek
    // together with its read.
    record(handle).source->seek(position);
}

const void* FileSystemDepot::getBlockPtr(AssetHandle handle, int64_t position, uint64_t* n) {
    // The check and the fetch read the handle array, which openAsset on
    // another thread may be growing.
    DepotLock lock(&mutex);
    // The lock ends with the return, but the bytes stay mapped until closeAsset; the pointer must
    // not be used after that.
    return record(handle).source->getBlockPtr(position, n);
}

} // namespace yorla
