// The packed-depot targets' input: the index, the manifest and the blob files
// as parts of one input, written into a directory of the process's own, then
// every listed asset opened and read through the depot.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "yl_assets/blobdepot.h"
#include "yl_core/byte_stream.h"
#include "yl_core/s11n_binary.h"

namespace ylfuzz {

// Writes parts [index, manifest, blob...] as the depot's files. A manifest that
// does not load is written empty: its reader has a target of its own, and
// a refused one would leave its mapping behind on every input.
inline void writeDepotFiles(const std::vector<std::string_view>& parts) {
    using namespace yorla;
    clearScratchDirectory();
    writeScratchFile("assets.index", parts[0]);
    std::string_view manifest = parts.size() > 1 ? parts[1] : std::string_view();
    {
        BufferedSource source(manifest.data(), int64_t(manifest.size()));
        BinaryS11nToken token;
        Manifest loaded;
        bool ok = false;
        if (!guard([&] { ok = Manifest_load(source, token, loaded); }) || !ok) {
            manifest = {};
        }
    }
    writeScratchFile(k_manifestFilename, manifest);
    // The blob ids as the index lists them, read here without the reader's checks.
    std::string_view index = parts[0];
    uint32_t n = 0;
    if (index.size() >= 12) {
        memcpy(&n, index.data() + 8, 4);
    }
    uint64_t idsAt = 12 + uint64_t(n) * sizeof(BlobSlice);
    uint32_t m = 0;
    if (index.size() >= idsAt + 4) {
        memcpy(&m, index.data() + idsAt, 4);
    }
    for (uint32_t i = 0; i < m && i < k_maxBlobs && i + 2 < parts.size(); ++i) {
        uint64_t id = 0;
        if (index.size() >= idsAt + 4 + (i + 1) * 8) {
            memcpy(&id, index.data() + idsAt + 4 + i * 8, 8);
        }
        writeScratchFile(BlobDepot::generateBlobPath(id).text, parts[i + 2]);
    }
}

// Opens, measures, reads (whole, then from the middle, then in place) and
// closes every listed asset.
template <typename DepotType>
void readEveryAsset(DepotType& depot, const yorla::DynArray<yorla::BlobSlice>& slices) {
    using namespace yorla;
    // Kept across inputs: a refusal leaves through the fatal handler, past
    // any destructor here, and a local buffer of up to 16 MiB would leak
    // with each (the run's memory then grows past its limit).
    static std::vector<uint8_t> bytes;
    for (const BlobSlice& slice : slices) {
        AssetHandle handle = depot.openAsset(AssetID{slice.id});
        if (!handle.value) {
            continue;
        }
        uint64_t size = depot.getAssetSize(handle);
        bytes.resize(size < (1u << 24) ? size : (1u << 24));
        depot.readFromAsset(handle, bytes.size(), bytes.data());
        depot.seekInAsset(handle, int64_t(size / 2));
        depot.readFromAsset(handle, bytes.size() / 2, bytes.data());
        uint64_t n = 1;
        const void* block = depot.getBlockPtr(handle, 0, &n);
        if (block && n > 0) {
            bytes[0] = static_cast<const uint8_t*>(block)[n - 1];
        }
        depot.closeAsset(handle);
    }
}

} // namespace ylfuzz
