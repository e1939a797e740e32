/*
 * Reads assets out of packed blob files. BlobDepot loads an index of slices, checks it against the
 * blob files when the depot opens, and then serves byte ranges of those files through handles.
 * CompressedBlobDepot wraps one BlobDepot and unpacks an asset whole on first use, passing assets
 * without a decompressor straight through. Each has its own mutex; where both are needed, the
 * outer depot's is taken first and the inner one's second. Damage found while opening or unpacking
 * stops the program with a message naming the file. Records are found by handle and are valid only
 * while the lock is held.
 */
#include "yl_assets/blobdepot.h"

#include <algorithm>
#include <cstring>

#include "yl_assets/artifact.h"
#include "yl_assets/depot_internal.h"
#include "yl_core/byte_stream.h"
#include "yl_core/path.h"
#include "yl_core/s11n_binary.h"
#include "yl_runtime/yl_arena.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

static constexpr const char* k_sourceFile = "runtime/yl_assets/blobdepot";
// Above any codec's bytes unpacked from one stored byte.
static constexpr uint64_t k_maxUnpackRatio = 65536;

// Whether [position, position + n) lies inside size bytes.
static bool rangeInside(int64_t position, uint64_t n, uint64_t size) {
    // Subtracts instead of adding position and n, since a sum could wrap around. For size 100 and
    // position 90, n = 10 fits and n = 11 does not; position 100 fits only with n = 0.
    return position >= 0 && uint64_t(position) <= size && n <= size - uint64_t(position);
}

// ---- Index file -------------------------------------------------------------

bool artifact_readBlobIndex(const char* path, DynArray<BlobSlice>& slices, uint64_t* ids, uint64_t* count,
                            const char** why) {
    // Stays null as long as nothing is wrong, and so doubles as the result. On entry count is the
    // room in ids; on success it becomes the number of ids read, and on failure it is left alone.
    const char* reason = nullptr;
    MemoryMappedSource* source = artifact_open(path);
    if (!source) {
        if (why) {
            *why = "the file is missing";
        }
        return false;
    }
    // Every count is checked against the bytes left before it is read, so a
    // cut file is refused instead of read past its end.
    uint64_t size = uint64_t(source->size());
    // Zeroed because a file shorter than the header is never read into it.
    uint32_t header[3] = {};
    uint32_t n = 0;
    uint32_t m = 0;
    if (size >= sizeof(header)) {
        source->read(header, sizeof(header));
    }
    // The tests run in this order because each relies on the one before: the fields mean nothing
    // until the size is known to cover them, and the asset count is not used until magic and
    // version match.
    if (size < sizeof(header)) {
        reason = "the file is shorter than its header";
    } else if (header[0] != k_blobIndexMagic || header[1] != k_blobIndexVersion) {
        reason = "the file is not a blob index of version 3";
    } else if ((n = header[2]) == 0) {
        reason = "it lists no assets";
    } else if (size - sizeof(header) < uint64_t(n) * sizeof(BlobSlice) + sizeof(m)) {
        // The product is taken in 64 bits, so a count near the 32-bit maximum cannot wrap to a
        // small size. The 4 bytes of the blob count are included, which is why m can be read below
        // without another check.
        reason = "the file ends inside its list of assets";
    } else {
        slices.resize(n);
        source->read(slices.data(), uint64_t(n) * sizeof(BlobSlice));
        source->read(&m, sizeof(m));
        if (m > *count) {
            // Tested against the caller's room before anything is written to ids.
            reason = "it lists more blob files than a depot holds";
        } else if (size - uint64_t(source->position) < uint64_t(m) * sizeof(uint64_t)) {
            // The position is now just past m, so the rest of the file has to hold m ids of 8
            // bytes. Bytes beyond them are ignored.
            reason = "the file ends inside its list of blob files";
        } else {
            source->read(ids, uint64_t(m) * sizeof(uint64_t));
            *count = m;
        }
    }
    // Reached on every path once the file is open, so a refused index does not stay mapped.
    artifact_close(source);
    if (why) {
        *why = reason;
    }
    return reason == nullptr;
}

// ---- BlobDepot --------------------------------------------------------------

BlobDepot::BlobDepot() : handleAllocator(nullptr), blobs{}, blobCount(0), pathLength(0), path{} {
    // The pool only learns its record size here; handleAllocator may still be replaced by
    // openDepot before the first handle is made.
    handles.init(sizeof(OpenAsset), alignof(OpenAsset));
    depot_openMutex(&mutex);
}

// shutDepot returns at once for a depot that is not open, so the handle pool is disposed here as
// well.
BlobDepot::~BlobDepot() {
    shutDepot();
    ylMutex_shut(&mutex);
    handles.dispose(handleAllocator);
}

// Id 0 is the shared "misc.blob". Any other id is itself the packed name, decoded to at most 12
// characters plus a terminator. The copied lengths, 10 and 6, include the terminator.
BlobFileName BlobDepot::generateBlobPath(uint64_t blobId) {
    BlobFileName name;
    if (blobId == 0) {
        memcpy(name.text, "misc.blob", 10);
        return name;
    }
    uint64_t length = ylHash_cc12Decode(blobId, name.text, 13);
    memcpy(name.text + length, ".blob", 6);
    return name;
}

// Overwrites the last five characters, ".blob", and keeps the terminator already there:
// "misc.blob" has 9 characters, so the copy starts at 4 and gives "misc.dict".
BlobFileName BlobDepot::generateDictionaryPath(uint64_t blobId) {
    BlobFileName name = generateBlobPath(blobId);
    memcpy(name.text + strlen(name.text) - 5, ".dict", 5);
    return name;
}

void BlobDepot::openDepot(StringView directory, YlAllocator* allocator) {
    openDepot(directory, allocator, allocator);
}

void BlobDepot::openDepot(StringView directory, YlAllocator* allocator, YlAllocator* artifactAllocator) {
    // pathLength is also the mark of an open depot: shutDepot does nothing and isDepotOpen is
    // false while it is 0.
    pathLength = directory.size < sizeof(path) ? directory.size : sizeof(path) - 1;
    memcpy(path, directory.data, pathLength);
    path[pathLength] = 0;
    // With a null allocator the containers keep the one they already have. It has to be set before
    // the index is read, as that fills slices.
    if (allocator) {
        handleAllocator = allocator;
        *slices.allocatorField() = allocator;
        manifest.setAllocator(allocator);
    }
    // Must come before the first artifact_open; shutDepot makes the matching call after the last
    // close.
    artifact_init(artifactAllocator);

    char indexPath[sizeof(path) + 16];
    str_format(indexPath, "%s/assets.index", path);
    uint64_t ids[k_maxBlobs];
    uint64_t count = k_maxBlobs;
    const char* why = nullptr;
    if (!artifact_readBlobIndex(indexPath, slices, ids, &count, &why)) {
        // The data error handler does not return, so the code after each such call can rely on the
        // condition having held.
        ylErr_callDataErrorHandler("Invalid asset blob index: %s (%s)", indexPath, why);
    }

    // A slice in a blob file the index does not list: a changed byte of the
    // index, which would otherwise be met as a missing blob file of a name
    // the packer never made, or only when the asset is read.
    for (const BlobSlice& slice : slices) {
        // Once this holds for all slices, getBlobIndex finds a blob for each of them and its
        // result can be used as an index without a test.
        if (!std::any_of(ids, ids + count, [&](uint64_t id) { return id == slice.blobId; })) {
            ylErr_callDataErrorHandler(
                "Invalid asset blob index: %s (asset %016llx is in a blob file it does not list)", indexPath,
                (unsigned long long)slice.id);
        }
    }

    blobCount = count;
    for (uint64_t i = 0; i < blobCount; ++i) {
        Blob& blob = blobs[i];
        blob.id = ids[i];
        blob.openCount = 0;
        BlobFileName name = generateBlobPath(blob.id);
        Path blobPath = Path(path) / Path(name.text);
        // The sources stay open until shutDepot; every handle into the same blob shares one of
        // them.
        blob.source = artifact_open(blobPath.text.data);
        if (!blob.source) {
            ylErr_callDataErrorHandler("Failed to open blob file: %s", blobPath.text.data);
        }
        if (blob.source->size() == 0) {
            ylErr_callDataErrorHandler("Empty blob file: %s", blobPath.text.data);
        }
    }

    Path manifestPath = Path(directory) / Path(k_manifestFilename);
    MemoryMappedSource* source = artifact_open(manifestPath.text.data);
    if (!source) {
        ylErr_callDataErrorHandler("Couldn't open '%s'", manifestPath.text.data);
    }
    if (source->size() == 0) {
        // An empty or unreadable manifest is logged but does not stop the program: assets are
        // found by id through the index, and only their path names are lost.
        ylLog_formatTrace(0, YL_LOG_ERROR, k_sourceFile, __LINE__, "Ignoring empty manifest %s",
                          manifestPath.text.data);
    } else {
        // A stop while reading names the file.
        ylDbg_fileScopePush(manifestPath.text.data);
        BinaryS11nToken token;
        if (!detail::SerializeManifest::load(*source, token, manifest)) {
            ylLog_formatTrace(0, YL_LOG_ERROR, k_sourceFile, __LINE__, "Error loading manifest %s",
                              manifestPath.text.data);
        }
        ylDbg_fileScopePop();
    }
    artifact_close(source);

    // The packer never writes a slice outside the blob it is in; reading one
    // would read past the mapping. A blob file cut short or a changed offset
    // or size in the index: the message names both files and the asset.
    for (const BlobSlice& slice : slices) {
        // Runs after the manifest is loaded so that the message can give the asset's path. An
        // example: a slice at 900 of 200 bytes in a blob of 1000 bytes is reported as bytes 900 to
        // 1100 of 1000.
        uint64_t blob = getBlobIndex(slice.blobId);
        uint64_t size = uint64_t(blobs[blob].source->size());
        if (!rangeInside(int64_t(slice.offset), slice.storedSize, size)) {
            Path blobPath = Path(path) / Path(generateBlobPath(slice.blobId).text);
            ylErr_callDataErrorHandler("Blob file %s is too short for asset %s: bytes %llu to %llu of %llu (the file "
                                       "or the index %s is damaged)",
                                       blobPath.text.data, assetName(slice.id).text, (unsigned long long)slice.offset,
                                       (unsigned long long)(slice.offset + slice.storedSize), (unsigned long long)size,
                                       indexPath);
        }
    }
}

// Returned by value, so the text stays valid for as long as the caller keeps the result. An id the
// manifest does not list is written as 16 hex digits.
BlobDepot::AssetName BlobDepot::assetName(uint64_t id) const {
    AssetName name;
    const char* listed = manifest.getCanonicalPath(AssetID(id));
    if (listed) {
        str_format(name.text, "%s", listed);
    } else {
        str_format(name.text, "%016llx", (unsigned long long)id);
    }
    return name;
}

// May be called again on a closed depot. The sources are closed before artifact_shut, which ends
// the artifact system they were opened through. Afterwards all handles of this depot are invalid.
void BlobDepot::shutDepot() {
    if (pathLength == 0) {
        return;
    }
    handles.dispose(handleAllocator);
    slices.dispose();
    manifest.dispose();
    for (uint64_t i = 0; i < blobCount; ++i) {
        artifact_close(blobs[i].source);
        blobs[i].source = nullptr;
    }
    blobCount = 0;
    artifact_shut();
    pathLength = 0;
    path[0] = 0;
}

bool BlobDepot::isDepotOpen() const {
    return pathLength != 0;
}

// Searches the list from the front and stops the program if the id is missing. The reference
// points into slices, so it holds until the depot is shut.
const BlobSlice& BlobDepot::getEntry(AssetID id) const {
    for (const BlobSlice& slice : slices) {
        if (slice.id == id.value) {
            return slice;
        }
    }
    ylErr_callDataErrorHandler("%s: %s (%llx)", "Asset not found", ylErr_lookupAssetPath(id.value),
                               (unsigned long long)id.value);
}

// Unlike getEntry, an unknown id is no error here and gives 0.
uint64_t BlobDepot::storedSizeHint(AssetID id) const {
    for (const BlobSlice& slice : slices) {
        if (slice.id == id.value) {
            return slice.storedSize;
        }
    }
    return 0;
}

// Returns blobCount, one past the last valid index, when the id is not listed.
uint64_t BlobDepot::getBlobIndex(uint64_t blobId) const {
    for (uint64_t i = 0; i < blobCount; ++i) {
        if (blobs[i].id == blobId) {
            return i;
        }
    }
    return blobCount;
}

// The caller must hold the mutex, and the reference must not be used after it is released: another
// thread may open or close assets and change the pool.
BlobDepot::OpenAsset& BlobDepot::record(AssetHandle handle) const {
    return *static_cast<OpenAsset*>(handles.dereference(handle.index(), handle.generation()));
}

AssetHandle BlobDepot::openAsset(AssetID id) {
    return openSlice(getEntry(id));
}

AssetHandle BlobDepot::openSlice(const BlobSlice& slice) {
    // Looked up before locking, since slices and blob ids do not change while the depot is open.
    // The lock is for the handle pool and the open counts.
    uint64_t blob = getBlobIndex(slice.blobId);
    DepotLock lock(&mutex);
    ++blobs[blob].openCount;
    return depot_acquireHandle(handles, &handleAllocator, OpenAsset{slice.offset, slice.storedSize, 0, blob});
}

void BlobDepot::closeAsset(AssetHandle handle) {
    DepotLock lock(&mutex);
    OpenAsset& asset = record(handle);
    // Done before the release, because asset lies in the record that the release gives up.
    --blobs[asset.blobIndex].openCount;
    handles.release(handle.index(), handle.generation(), &handleAllocator);
}

// The caller holds the mutex. The count is cut to what the asset has left: at position 90 of 100,
// a request for 20 reads 10, and a position at or past the end reads 0.
uint64_t BlobDepot::read(OpenAsset& asset, uint64_t n, void* destination) {
    uint64_t k = asset.position >= asset.size ? 0 : asset.size - asset.position;
    k = n < k ? n : k;
    ByteSource* source = blobs[asset.blobIndex].source;
    uint64_t start = asset.offset + asset.position;
    // The source is shared by all assets of the blob, so its own position says nothing about this
    // one and is set before each read.
    source->seek(int64_t(start));
    // A second limit, by the end of the blob file itself. The position moves on by the bytes
    // really read, which is also what the caller gets back.
    uint64_t left = uint64_t(source->size()) > start ? uint64_t(source->size()) - start : 0;
    k = k < left ? k : left;
    source->read(destination, k);
    asset.position += k;
    return k;
}

uint64_t BlobDepot::readFromAsset(AssetHandle handle, uint64_t n, void* destination) {
    DepotLock lock(&mutex);
    return read(record(handle), n, destination);
}

uint64_t BlobDepot::getAssetSize(AssetHandle handle) const {
    DepotLock lock(&mutex);
    return record(handle).size;
}

void BlobDepot::seekInAsset(AssetHandle handle, int64_t position) {
    DepotLock lock(&mutex);
    record(handle).position = uint64_t(position);
}

// On entry n is the number of bytes wanted; on success it becomes the number available up to the
// asset's end. For 20 bytes at 30 of a 100-byte asset it comes back as 70. On failure the result
// is null and n is 0. The read position does not change.
const void* BlobDepot::getBlockPtr(AssetHandle handle, int64_t position, uint64_t* n) {
    DepotLock lock(&mutex);
    OpenAsset& asset = record(handle);
    if (!rangeInside(position, *n, asset.size)) {
        *n = 0;
        return nullptr;
    }
    // A copy, because the source may change it to a count of its own that reaches beyond this
    // asset into its neighbours.
    uint64_t available = *n;
    const uint8_t* bytes =
        blobs[asset.blobIndex].source->getBlockPtr(int64_t(asset.offset) + position, &available);
    if (!bytes) {
        *n = 0;
        return nullptr;
    }
    *n = asset.size - uint64_t(position);
    return bytes;
}

// ---- CompressedBlobDepot ----------------------------------------------------

static constexpr uint64_t k_defaultHeapSize = 0x2000000;
static constexpr uint64_t k_minTemporarySize = 64;

CompressedBlobDepot::CompressedBlobDepot()
    : heap(nullptr), decompressors{}, decompressorCount(0), scheduler(nullptr), assets(nullptr) {
    depot_openMutex(&mutex);
}

CompressedBlobDepot::~CompressedBlobDepot() {
    shutDepot();
    ylMutex_shut(&mutex);
}

void CompressedBlobDepot::addDecompressor(Decompressor* decompressor) {
    // Depots keep only the pointer, so the decompressor has to live longer than the depot does.
    decompressors[decompressorCount++] = decompressor;
}

// The first one added with the code wins. Null means that no decompressor claims the code, and
// such an asset is served as stored.
Decompressor* CompressedBlobDepot::getDecompressor(uint32_t fourCC) const {
    for (uint64_t i = 0; i < decompressorCount; ++i) {
        if (decompressors[i]->fourCC() == fourCC) {
            return decompressors[i];
        }
    }
    return nullptr;
}

void CompressedBlobDepot::openDepot(const char* directory, YlAllocator* allocator, uint64_t heapSize,
                                    TaskScheduler2* taskScheduler) {
    // A heap size of 0 chooses 0x2000000 bytes, 32 MiB. The heap holds the open records, the inner
    // depot's tables and the unpacked assets, so it must exist before any of them.
    heap =
        ylMemory_createNamedHeap("CompressedBlobDepot", heapSize ? heapSize : k_defaultHeapSize, allocator);
    *assets.allocatorField() = heap;
    assets.reserve(16);
    scheduler = taskScheduler;
    // The artifact pool is shared by every depot and may outlive this one, so
    // it must not live in this depot's heap.
    blob.openDepot(StringView(directory), heap, allocator);
}

// The inner depot and the record list live in the heap and are released first; the heap goes last.
// Unpacked data of assets still open goes with it, so no pointer from getBlockPtr may be used
// afterwards.
void CompressedBlobDepot::shutDepot() {
    blob.shutDepot();
    assets.dispose();
    ylMemory_destroyNamedHeap(heap);
    heap = nullptr;
}

// The caller holds the mutex. Opening or closing any asset can move the records, so the reference
// must not outlast the lock. The cast lets the const getters share this search with the methods
// that change a record.
CompressedBlobDepot::OpenRecord& CompressedBlobDepot::record(AssetHandle handle) const {
    for (const OpenRecord& asset : assets) {
        if (asset.handle == handle) {
            return const_cast<OpenRecord&>(asset);
        }
    }
    ylErr_callFatalHandler("", 0, "Invalid handle");
}

AssetHandle CompressedBlobDepot::openAsset(AssetID id) {
    DepotLock lock(&mutex);
    const BlobSlice& slice = blob.getEntry(id);
    Decompressor* decompressor = getDecompressor(slice.fourCC);
    // No codec unpacks a byte into more than 64 KiB (zstd's most is 32 KiB):
    // a larger unpacked size is a changed byte of the index, whose block
    // would otherwise end the program as out of memory.
    if (decompressor && slice.unpackedSize / k_maxUnpackRatio > slice.storedSize) {
        // Dividing avoids a product that could overflow. With 1 stored byte, 131071 unpacked bytes
        // still pass, as the division gives 1, while 131072 gives 2 and is refused.
        ylErr_callDataErrorHandler("Invalid asset blob index: %s/assets.index (asset %s unpacks to %llu bytes from "
                                   "%llu)",
                                   blob.path, blob.assetName(slice.id).text, (unsigned long long)slice.unpackedSize,
                                   (unsigned long long)slice.storedSize);
    }
    // Uses the entry already found instead of searching a second time. The inner handle is also
    // the handle of this depot, which ties the two records together.
    AssetHandle handle = blob.openSlice(slice);
    // Nothing is unpacked yet: data stays null until prepare is first called for the asset.
    assets.push_back({nullptr, decompressor, handle, slice.storedSize, slice.unpackedSize, 0});
    return handle;
}

void CompressedBlobDepot::closeAsset(AssetHandle handle) {
    DepotLock lock(&mutex);
    // The block is freed before the erase, since the erase ends the record the reference points
    // to.
    OpenRecord& asset = record(handle);
    if (asset.data) {
        ylAllocator_freeSize(heap, asset.data, asset.unpackedSize);
    }
    assets.erase(&asset, &asset + 1);
    blob.closeAsset(handle);
}

static void* heapBlock(YlAllocator* heap, uint64_t size) {
    // A zero-byte asset still gets a block: data marks an unpacked asset.
    void* block = ylAllocator_alloc(heap, size ? size : 1, 16);
    if (!block) {
        // Does not return, so callers never have to test the result for null.
        ylMemory_outOfMemory(size);
    }
    return block;
}

// Unpacks an asset on its first read or block request and returns at once after that. The caller
// holds this depot's mutex, so two threads cannot unpack the same asset twice. Assets without a
// decompressor are left alone.
void CompressedBlobDepot::prepare(OpenRecord& asset) {
    if (!asset.decompressor || asset.data) {
        return;
    }
    void* temporary = nullptr;
    uint64_t temporarySize = 0;
    const uint8_t* packed;
    // Copied out under the inner lock, because the slice record may not be used once the lock is
    // released but the error message below needs the blob's name.
    uint64_t blobIndex;
    {
        DepotLock blobLock(&blob.mutex);
        BlobDepot::OpenAsset& slice = blob.record(asset.handle);
        blobIndex = slice.blobIndex;
        uint64_t n = asset.storedSize;
        packed = blob.blobs[slice.blobIndex].source->getBlockPtr(int64_t(slice.offset), &n);
        if (!packed) {
            // The source offers no direct pointer, so the packed bytes are copied to a temporary
            // block of at least 64 bytes.
            temporarySize = asset.storedSize > k_minTemporarySize ? asset.storedSize : k_minTemporarySize;
            temporary = heapBlock(heap, temporarySize);
            // The read starts from the front of the slice, and the position is put back so that
            // the inner handle looks untouched.
            uint64_t position = slice.position;
            slice.position = 0;
            blob.read(slice, asset.storedSize, temporary);
            slice.position = position;
            packed = static_cast<const uint8_t*>(temporary);
        }
    }
    // Unpacking runs without the inner lock, so other users of the blob depot are not held up by
    // it.
    asset.data = heapBlock(heap, asset.unpackedSize);
    DecompressResult result =
        asset.decompressor->decompressBlock(asset.data, asset.unpackedSize, packed, asset.storedSize);
    // A short result would serve bytes nobody wrote.
    if (result.status == DecompressorStatus::Success && result.size != asset.unpackedSize) {
        result.status = DecompressorStatus::Error;
    }
    if (result.status != DecompressorStatus::Success) {
        // Built from the blob's id, so the message names the file that holds the bytes.
        Path blobPath = Path(blob.path) / Path(BlobDepot::generateBlobPath(blob.blobs[blobIndex].id).text);
        // The bytes or the index's offset, sizes or decompressor code.
        ylErr_callDataErrorHandler("Decompression failed: %s (the blob file %s or the index %s/assets.index is "
                                   "damaged)",
                                   enumToString(result.status), blobPath.text.data, blob.path);
    }
    if (temporary) {
        ylAllocator_freeSize(heap, temporary, temporarySize);
    }
}

// Fills data for an uncompressed asset whose source gives no direct pointer. Only getBlockPtr uses
// this copy; readFromAsset still goes to the blob, since the asset has no decompressor. The blob's
// read position is therefore saved and restored around the read.
void CompressedBlobDepot::readWhole(OpenRecord& asset) {
    asset.data = heapBlock(heap, asset.unpackedSize);
    DepotLock blobLock(&blob.mutex);
    BlobDepot::OpenAsset& slice = blob.record(asset.handle);
    uint64_t position = slice.position;
    slice.position = 0;
    blob.read(slice, asset.unpackedSize, asset.data);
    slice.position = position;
}

uint64_t CompressedBlobDepot::readFromAsset(AssetHandle handle, uint64_t n, void* destination) {
    DepotLock lock(&mutex);
    OpenRecord& asset = record(handle);
    prepare(asset);
    if (!asset.decompressor) {
        // The position of an uncompressed asset lives in the inner depot's record, that of a
        // compressed one in this depot's. seekInAsset makes the same choice, and the two must stay
        // in step.
        return blob.readFromAsset(handle, n, destination);
    }
    return depot_copyOut(asset.data, asset.unpackedSize, &asset.position, n, destination);
}

uint64_t CompressedBlobDepot::getAssetSize(AssetHandle handle) const {
    DepotLock lock(&mutex);
    // The size after unpacking, known from the index without unpacking anything; storedSizeHint
    // gives the packed size instead.
    return record(handle).unpackedSize;
}

uint64_t CompressedBlobDepot::storedSizeHint(AssetID id) const {
    return blob.storedSizeHint(id);
}

void CompressedBlobDepot::seekInAsset(AssetHandle handle, int64_t position) {
    DepotLock lock(&mutex);
    OpenRecord& asset = record(handle);
    if (asset.decompressor) {
        asset.position = uint64_t(position);
    } else {
        blob.seekInAsset(handle, position);
    }
}

const void* CompressedBlobDepot::getBlockPtr(AssetHandle handle, int64_t position, uint64_t* n) {
    DepotLock lock(&mutex);
    OpenRecord& asset = record(handle);
    prepare(asset);
    if (!asset.data) {
        // Kept because the inner call sets n to 0 when it fails.
        uint64_t wanted = *n;
        const void* bytes = blob.getBlockPtr(handle, position, n);
        // A null result has two causes. A range outside the asset is the caller's answer and is
        // returned as it is; a range inside it means the source has no direct access, and the
        // asset is copied. Later calls find data set and skip this branch.
        if (bytes || !rangeInside(position, wanted, asset.unpackedSize)) {
            return bytes;
        }
        // The blob gives no in-place access: serve the asset from a block.
        readWhole(asset);
        *n = wanted;
    }
    // Serves compressed assets and copied ones alike, with the same contract as the inner depot: n
    // becomes the bytes left up to the end. The pointer stays valid until the asset is closed.
    if (!rangeInside(position, *n, asset.unpackedSize)) {
        *n = 0;
        return nullptr;
    }
    *n = asset.unpackedSize - uint64_t(position);
    return static_cast<const uint8_t*>(asset.data) + position;
}

} // namespace yorla
