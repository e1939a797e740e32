// Depots packed by the packer library into a temporary directory, with helpers
// that patch the files afterwards, and an asset-path lookup that answers from
// the manifest a test names.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "assets_test_support.h"
#include "depotpack/depot_builder.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/manifest.h"
#include "yl_runtime/yl_error.h"

// Bytes that look like text and compress well.
inline std::vector<uint8_t> textBytes(size_t size, uint32_t seed) {
    // The phrase repeats, which makes it compress well. The seed shifts its start: with seed 7,
    // byte 0 comes from words[7], the second 'e' in the phrase, unless a digit takes its place.
    static const char words[] = "the asset layer reads packed blobs of slices; ";
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // The top five bits are zero for about one state in 32; that byte becomes a digit, which
        // keeps the text from being purely periodic.
        bytes[i] = (state >> 27) == 0 ? uint8_t('0' + (state >> 16) % 10)
                                      : uint8_t(words[(i + seed) % (sizeof(words) - 1)]);
    }
    return bytes;
}

// Bytes that do not compress.
inline std::vector<uint8_t> noiseBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    // The 7 keeps seed 0 from giving state 0, from which the shifts and xors below could produce
    // nothing but zeros.
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 7;
    for (size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = uint8_t(state);
    }
    return bytes;
}

inline uint64_t idOf(const std::string& path) {
    return yorla::AssetID::fromPath(path.c_str()).value;
}

// Answers ylErr_lookupAssetPath from the manifest set here.
struct PathLookup {
    // Static because the callback receives just an id and has no context argument. One lookup can
    // therefore be active at a time, and the manifest must outlive it.
    static inline const yorla::Manifest* manifest = nullptr;

    static const char* lookup(uint64_t id) {
        const char* path = manifest ? manifest->getCanonicalPath(id) : nullptr;
        return path ? path : "<unlisted>";
    }

    explicit PathLookup(const yorla::Manifest& m) {
        manifest = &m;
        ylErr_setAssetPathLookupCallback(lookup);
    }
    ~PathLookup() {
        // The callback is removed before the manifest it reads is cleared.
        ylErr_setAssetPathLookupCallback(nullptr);
        manifest = nullptr;
    }
};

class PackedDepot {
public:
    PackedDepot() : directory(dir / "depot") {}

    // The returned reference lets a caller adjust the asset before pack(), but holds only until
    // the next add, which may move the vector's elements.
    yorla::PackAsset& add(const std::string& path, std::vector<uint8_t> bytes,
                          const std::string& blob = "misc", bool compress = false) {
        yorla::PackAsset asset;
        asset.path = path;
        asset.type = 0x31c28e46f7bb98ed; // "text"
        asset.bytes = std::move(bytes);
        asset.blob = blob;
        asset.compress = compress;
        builder.assets.push_back(std::move(asset));
        return builder.assets.back();
    }

    const std::vector<uint8_t>& bytesOf(const std::string& path) const {
        for (const yorla::PackAsset& asset : builder.assets) {
            if (asset.path == path) {
                return asset.bytes;
            }
        }
        // Gives the returned reference something to refer to after the failure is recorded.
        static const std::vector<uint8_t> none;
        ADD_FAILURE() << "no asset " << path;
        return none;
    }

    void pack() {
        std::string error;
        // A failed ASSERT leaves pack() but not the calling test, which carries on.
        ASSERT_TRUE(builder.write(directory, &error)) << error;
    }

    std::string file(const std::string& name) const { return directory + "/" + name; }
    std::vector<uint8_t> read(const std::string& name) const { return readFile(file(name)); }

    // Rewrites the whole file with the value's bytes replaced. The range must lie inside the file,
    // so patching keeps its length.
    template <class T> void patch(const std::string& name, uint64_t offset, T value) {
        std::vector<uint8_t> bytes = read(name);
        ASSERT_LE(offset + sizeof(T), bytes.size());
        memcpy(bytes.data() + offset, &value, sizeof(T));
        writeFile(file(name), bytes);
    }

    // The index's slice i, as the packer wrote it.
    yorla::BlobSlice slice(uint32_t i) const {
        std::vector<uint8_t> bytes = read("assets.index");
        yorla::BlobSlice slice;
        // Copied rather than cast, since records start at offset 12, which is no multiple of 8.
        memcpy(&slice, bytes.data() + sliceOffset(i), sizeof(slice));
        return slice;
    }
    // Records of 56 bytes follow the first 12 bytes, so slice 1 starts at 68.
    static uint64_t sliceOffset(uint32_t i) { return 12 + 56ull * i; }

    // Must stay declared before directory, whose initializer uses it.
    TempDir dir;
    yorla::DepotBuilder builder;
    std::string directory;
};
