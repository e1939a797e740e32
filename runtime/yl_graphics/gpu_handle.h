// Handles of GPU resources: a 16-bit slot index in the device's pool of that
// kind and a 16-bit generation above it. 0 names no resource.
#pragma once

#include <cstdint>

#include "yl_core/handle.h"

namespace yorla {

using BufferHandle = HandleT<uint32_t, 16, 16, TagBufferHandle>;
using RenderContextHandle = HandleT<uint32_t, 16, 16, TagRenderContextHandle>;
using PipelineHandle = HandleT<uint32_t, 16, 16, TagPipelineHandle>;
using RenderBufferHandle = HandleT<uint32_t, 16, 16, TagRenderBufferHandle>;
using ShaderHandle = HandleT<uint32_t, 16, 16, TagShaderHandle>;
using TextureHandle = HandleT<uint32_t, 16, 16, TagTextureHandle>;

// The render buffer that beginPass takes for the window's drawable; never a pool slot.
inline constexpr RenderBufferHandle k_backBufferHandle{0xFFFFFFFFu};

} // namespace yorla
