// Texture atlases: named rectangles of one texture. The atlas file's blob
// (entries, their name hashes and the names) stays in one block; entries are
// found by name, hashes compared first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_assets/asset_id.h"
#include "yl_assets/asset_loader.h"
#include "yl_core/ref_counted.h"
#include "yl_core/string_view.h"
#include "yl_runtime/yl_allocator.h"

namespace yorla {

class ByteSource;
class Texture;

struct TextureAtlasEntry {
    uint32_t nameOffset; // in the names block
    uint32_t nameLength;
    uint32_t x, y; // texture pixels from the top-left corner
    uint32_t width, height;
    uint32_t extra[5]; // the atlas users' own words, kept as they are

    float widthToHeightRatio() const;
};

static_assert(sizeof(TextureAtlasEntry) == 44);

class TextureAtlas : public RefCounted {
public:
    static constexpr uint64_t k_assetType = 0x31c29021f74b7de2;

    // Releases the blob (with its size) when an allocator is set.
    ~TextureAtlas() override;

    // The first entry whose hash and name bytes match, or null.
    const TextureAtlasEntry* getEntry(const char* name) const;
    const TextureAtlasEntry* getEntry(StringView name) const;
    // MurmurHash64A, seed 0, of [begin, end); a null end runs to the NUL.
    static uint64_t hashString(const char* begin, const char* end);
    // Adopts a blob in memory (released through `allocator` when set). A blob
    // whose entries, hashes or names do not fit it stops the program ("Read error").
    void loadTextureAtlas(void* blobData, size_t size, YlAllocator* blobAllocator);

    Texture* texture = nullptr; // set when dependencies resolve; may stay null
    YlAllocator* allocator = nullptr;
    void* blob = nullptr;
    uint64_t blobSize = 0;
    TextureAtlasEntry* entries = nullptr;
    uint64_t entryCount = 0;
    const char* names = ""; // not zero-terminated
    uint64_t namesSize = 0;
    const uint64_t* hashes = nullptr;
    uint64_t hashCount = 0;
};

// Reads an atlas file: 8 unread bytes, the u64 texture id, then the blob,
// read into one block from `allocator`. Short reads stop the program ("Read
// error"), as does a size beyond a signed 64-bit count ("File too large for
// buffer on this platform").
void textureAtlas_load(TextureAtlas* atlas, AssetID* textureAsset, ByteSource& source,
                       YlAllocator* allocator);

// The atlas loader, made with `allocator`.
AssetLoader* textureAtlas_createLoader(YlAllocator* allocator);

} // namespace yorla

// Reads atlases into cache records; the texture is the one the manifest
// lists under the texture type, when it is loaded.
class TextureAtlasLoader : public yorla::AssetLoader {
public:
    // The per-load state.
    struct State {
        yorla::TextureAtlas* atlas;
        yorla::AssetID textureAsset;
    };

    void readAsset(yorla::ByteSource& source, yorla::AssetLoaderContext& context) const override;
    void resolveDependencies(yorla::AssetLoaderContext& context) const override;
    void getDescription(yorla::AssetLoaderDescription& description) const override;
};
