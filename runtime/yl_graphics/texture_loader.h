// The engine's own texture file and its loader. The file is a 60-byte
// little-endian header (TextureFileHeader) and the pixels, laid out as
// TextureContent describes them, at the header's data offset.
#pragma once

#include <atomic>
#include <cstdint>

#include "yl_assets/asset_loader.h"
#include "yl_graphics/texture.h"
#include "yl_graphics/texture_desc.h"
#include "yl_runtime/yl_allocator.h"

namespace yorla {

inline constexpr uint32_t k_textureFileMagic = 0xA7E47C8E;
inline constexpr uint32_t k_textureFileVersion = 3;

struct TextureFileHeader {
    uint32_t magic;
    uint32_t version;
    TextureFormat format;
    TextureMetadata metadata;
    uint8_t maxAnisotropy;
    SamplerFilter minFilter;
    SamplerFilter magFilter;
    SamplerWrap wrapU;
    SamplerWrap wrapV;
    SamplerWrap wrapW;
    uint8_t samplerMode;
    uint8_t unused;
    uint32_t dataOffset; // from the start of the file
    uint32_t dataSize;
};

static_assert(sizeof(TextureFileHeader) == 60);
static_assert(offsetof(TextureFileHeader, format) == 8 && offsetof(TextureFileHeader, metadata) == 32);
static_assert(offsetof(TextureFileHeader, maxAnisotropy) == 44 &&
              offsetof(TextureFileHeader, samplerMode) == 50);
static_assert(offsetof(TextureFileHeader, dataOffset) == 52 && offsetof(TextureFileHeader, dataSize) == 56);

// The per-load state the asset system hands the loader.
struct TextureLoaderState {
    TextureFileHeader header;
    uint8_t* staging; // data size rounded up to 16, 16-aligned, tail zeroed
    uint64_t stagingSize;
    TextureDesc desc; // the creation record
};

static_assert(sizeof(TextureLoaderState) == 360);

// Reads texture files into Texture records. readHeader and readAsset run on
// loading workers; the staging block lives between the two GPU steps and the
// texture is made in the second. Every problem with a file is fatal ("Texture
// asset too small", "Read error", "Invalid texture header", "Invalid texture
// header version %d"). Without GPU steps nothing is read and no record made.
class TextureLoader : public AssetLoader {
public:
    // Staging memory from `allocator` (null: the default allocator, taken at first use).
    explicit TextureLoader(YlAllocator* allocator = nullptr) : stagingAllocator(allocator) {}

    void readHeader(ByteSource& source, AssetLoaderContext& context) const override;
    void acquireGPUResources(GraphicsPlumbing& plumbing, AssetLoaderContext& context) const override;
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override;
    // An existing record is reused as it is; one that holds a GPU texture
    // keeps it (no second one is made).
    void releaseGPUResources(GraphicsPlumbing& plumbing, AssetLoaderContext& context) const override;
    void getDescription(AssetLoaderDescription& description) const override;
    ~TextureLoader() override;

    // Clears the context's state block, sets the creation defaults and marks
    // the context as holding state.
    virtual TextureLoaderState* createState(AssetLoaderContext& context) const;
    virtual void destroyState(AssetLoaderContext& context) const;

    uint64_t reserved = 0;
    mutable std::atomic<YlAllocator*> stagingAllocator;
};

} // namespace yorla
