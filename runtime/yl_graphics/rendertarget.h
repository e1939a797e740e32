// Off-screen render targets: up to five attachment textures (colour, and at
// most one depth) and the render buffer that binds them for a pass, rebuilt
// at a new size with the same formats by resize. Main thread only.
#pragma once

#include <cstdint>

#include "yl_core/span.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/render_buffer_desc.h"
#include "yl_graphics/texture_desc.h"

namespace yorla {

class GraphicsPlumbing;
struct DisplayCaps;

inline constexpr int k_maxRenderTargetAttachments = 5;

// Each attachment is a colour attachment unless its texel format is a depth
// format (10 to 12). At most 4 colour and 1 depth; callers keep to it.
struct RenderTargetDesc {
    TextureDesc attachments[k_maxRenderTargetAttachments];
    uint64_t count;
    const char* label; // becomes the render buffer's label

    // Five default descriptions (usage 0, shape all zero), count 0, the empty label.
    RenderTargetDesc();

    // One attachment, a copy of the description.
    static RenderTargetDesc fromColor(const TextureDesc& textureDesc);
    // One attachment, TextureDesc::fromRenderTarget of the arguments.
    static RenderTargetDesc fromColor(int width, int height, TexelFormat format, int samples);
    // The back buffer's colour and depth formats from the caps, one sample,
    // label "Back buffer".
    static RenderTargetDesc fromBackBuffer(int width, int height, const DisplayCaps& caps);
};

struct RenderTargetAttachment {
    TextureHandle texture;
    TexelFormat format;
    SamplerFilter minFilter;
    SamplerFilter magFilter;

    static RenderTargetAttachment from(TextureHandle texture, const TextureDesc& textureDesc);
    // A 2D render-target description of one level in this format and these
    // filters: usage 1, wraps 2, sampler mode 1, the other sampler defaults.
    TextureDesc toTextureDesc(int width, int height, int samples) const;
};

struct RenderTarget {
    RenderBufferHandle renderBuffer;
    RenderTargetAttachment colorAttachments[4];
    uint64_t numColorAttachments = 0;
    RenderTargetAttachment depthAttachment{{}, TexelFormat::None, SamplerFilter::Nearest, SamplerFilter::Nearest};
    int32_t width = 0; // of the attachments
    int32_t height = 0;
    int32_t samples = 1;

    // Creates the attachments in order (the last decides size and samples)
    // and the render buffer. A render buffer that is not ready is logged at
    // error level; everything made is destroyed and the target comes back
    // without handles.
    static RenderTarget from(GraphicsPlumbing& device, const RenderTargetDesc& desc);
    // One texture per description: depth formats become the render buffer's
    // depth attachment, the rest colour attachments in order. The textures are
    // known afterwards only through the render buffer's description.
    static RenderBufferHandle createRenderBuffer(RenderBufferDesc& renderBufferDesc,
                                                 Span<const TextureDesc> textureDescs, GraphicsPlumbing& device);
    // Rebuilds the target at the new size with the same formats, filters and
    // samples; the new render buffer has the empty label.
    void resize(GraphicsPlumbing& device, int width, int height);
    // Destroys the render buffer and the textures and forgets them.
    void destroy(GraphicsPlumbing& device);
};

} // namespace yorla
