// The attachments of an off-screen render buffer: up to four colour textures
// and a depth-stencil texture, each at a mip level and slice.
#pragma once

#include <cstdint>

#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/texture_format.h"

namespace yorla {

struct AttachmentDesc {
    TextureHandle texture;
    int32_t mipLevel;
    int32_t slice; // array slice, volume depth slice or cube face

    // Whether the slice exists in a texture of that type: never for 1D, 0 for
    // 2D, below sliceCount for volumes and arrays, below 6 for cubes. The mip
    // level is not checked. A type outside 1..5 stops the program (assertion).
    bool isValid(TextureType textureType, int32_t sliceCount) const;
};

struct RenderBufferDesc {
    AttachmentDesc colorAttachments[4];
    uint32_t numColorAttachments;
    AttachmentDesc depthAttachment; // no texture: no depth attachment
    const char* label;

    // No colour attachment, no depth attachment, the empty label.
    RenderBufferDesc();

    // {texture, mip 0, slice 0}; at most four, not checked.
    RenderBufferDesc& attachColor(TextureHandle texture);
    RenderBufferDesc& attachDepth(TextureHandle texture);
    // Every colour attachment has a texture, a mip level 0..15 and a slice of
    // at least 0; no colour attachment is valid too. The depth is not checked.
    bool isValid() const;
};

} // namespace yorla
