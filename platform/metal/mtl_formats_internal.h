// Private to the layer: what it knows of each pixel format and how GL stores
// it.
#pragma once

#include "metal/mtl_gl_internal.h"
#include "metal/mtl_types.h"

#include <cstdint>

namespace mtl::detail {

struct FormatInfo {
    PixelFormat format;
    const char* name;
    GLenum internalFormat; // 0: no GL texture (PVRTC)
    GLenum transferFormat; // upload and read-back
    GLenum transferType;
    uint32_t bytesPerBlock; // bytes per texel for uncompressed formats
    uint32_t blockWidth;
    uint32_t blockHeight;
    bool colorRenderable;
    bool hasDepth;
    bool hasStencil;
    bool pvrtc;
    bool astc;
};

const FormatInfo* formatInfo(PixelFormat format); // null for values the layer does not know

inline uint64_t mipSize(uint64_t size, uint64_t level) {
    uint64_t s = level < 64 ? size >> level : 0;
    return s ? s : 1;
}

} // namespace mtl::detail
