// The pixel data of a texture (TextureContent: where each level and cube face
// lies in one block) and the record handed to texture creation (TextureDesc:
// shape, content, sampler settings, usage).
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_graphics/texture_format.h"

namespace yorla {

inline constexpr int k_textureMaxMipLevels = 15; // 16384 down to 1

// One level of one face: its first byte and its size.
struct MipmapBlob {
    const uint8_t* data;
    uint64_t size;
};

// A view of one texture's pixels (not owned). Layout: face by face; inside a
// face level after level; inside a level slice after slice, each slice
// rounded up to 4 bytes.
struct TextureContent {
    struct Mip {
        uint32_t offset;   // inside one face
        uint32_t size;     // all slices of the level
        uint32_t rowPitch; // 0: computed from the width
    };

    const void* data;
    Mip mips[k_textureMaxMipLevels];
    uint32_t faceOffsets[6]; // face 0 at 0

    // Fills the entries of the format's levels from `data`; only level 0 keeps
    // the format's pitch, entries past the mip count stay as they are. `size`
    // is not consulted. More than 15 levels stop the program (assertion), and
    // so does data past the 32-bit offsets: over 4 GiB, all faces counted.
    void init(const void* data, size_t size, const TextureFormat& format);
    // A valid format, data, and a non-zero size for every level.
    bool isValid(const TextureFormat& format) const;
    // The level's stored pitch, or the computed one when it is 0.
    uint64_t getRowPitch(int width, int mip, TexelFormat format) const;
    MipmapBlob getMipmapBlob(int mip, int face) const;
    const uint8_t* getMipmapData(int mip, int face) const;
    // All 15 level sizes x (1 + the number of non-zero face offsets).
    uint64_t getContentSizeInBytes() const;
};

struct TextureDesc {
    TextureContent content;
    const char* label;
    TextureFormat format;
    int32_t samples; // above 1 only for render targets
    int32_t maxAnisotropy;
    float lodMin;
    float lodMax;
    DisplayBufferUsage usage;
    SamplerFilter minFilter;
    SamplerFilter magFilter;
    SamplerWrap wrapU;
    SamplerWrap wrapV;
    SamplerWrap wrapW;
    uint8_t samplerMode; // 0..2, part of the sampler's identity; carried as a value
    bool renderTarget;
    // `content` holds one opaque block: its pointer, and its byte count as a
    // u64 in place of the first level's offset and size. No constructor sets it.
    bool rawContent;
    uint8_t spare; // 0

    // With data, the content is laid out over it; usage 2 then keeps one level.
    TextureDesc(const void* data, size_t size, const TextureFormat& format, DisplayBufferUsage usage);

    static TextureDesc fromFormat(const TextureFormat& format, DisplayBufferUsage usage);
    // An immutable 2D texture of one level.
    static TextureDesc fromPixels(const void* data, size_t size, int width, int height, TexelFormat format);
    // Linear filters, edge clamping (wrap 2), one level.
    static TextureDesc fromRenderTarget(int width, int height, TexelFormat format, int samples);
    static TextureDesc fromCubeMapRenderTarget(int width, int height, TexelFormat format, int samples);

    TextureDesc& filter(SamplerFilter min, SamplerFilter mag);
    TextureDesc& wrap(SamplerWrap u, SamplerWrap v, SamplerWrap w);
    TextureDesc& wrap(SamplerWrap all);

    // Sampler values in range; a render target only needs usage 1 and no
    // content; otherwise a valid format, content as the usage needs, one
    // sample and no depth format.
    bool isValid() const;
    // Either filter other than Nearest and NearestMipNearest.
    bool isSamplingFiltered() const;
    const void* contentPtr() const;
    // The raw block's byte count, or the format's storage size.
    uint64_t contentSizeInBytes() const;
};

} // namespace yorla
