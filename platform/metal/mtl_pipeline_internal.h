// Private to the layer: render pipeline states (linked programs, vertex
// arrays, blending) and depth-stencil states.
#pragma once

#include "metal/mtl_device_internal.h"
#include "metal/mtl_gl_internal.h"

#include <cstdint>
#include <vector>

namespace mtl::detail {

struct UniformBlockUse {
    uint32_t binding; // < 8: vertex buffer index; else fragment index binding - 8
    uint32_t size;
};

struct TextureUnitUse {
    uint32_t unit; // < 12: fragment index; else vertex index unit - 12
};

struct BlendState {
    bool enabled = false;
    GLenum rgbEquation = GL_FUNC_ADD;
    GLenum alphaEquation = GL_FUNC_ADD;
    GLenum srcRGB = GL_ONE;
    GLenum dstRGB = GL_ZERO;
    GLenum srcAlpha = GL_ONE;
    GLenum dstAlpha = GL_ZERO;
    uint8_t mask = 0xF; // GL order: bit 0 red ... bit 3 alpha
    bool operator==(const BlendState&) const = default;
};

class PipelineImpl final : public DeviceObject<RenderPipelineState> {
public:
    using DeviceObject::DeviceObject;
    ~PipelineImpl() override;

    struct Layout {
        uint32_t bufferIndex;
        uint64_t stride;
        bool perInstance;
        uint64_t stepRate;
        uint64_t bytesNeeded; // end of the furthest attribute in one element
    };

    GLuint program = 0;
    GLuint vao = 0;
    std::vector<Layout> layouts;
    std::vector<UniformBlockUse> blocks;
    std::vector<TextureUnitUse> units;
    BlendState blend[k_colorAttachmentCount];
    PixelFormat colorFormats[k_colorAttachmentCount] = {};
    PixelFormat depthFormat = PixelFormat::Invalid;
    PixelFormat stencilFormat = PixelFormat::Invalid;
    uint32_t sampleCount = 1;
    bool alphaToCoverage = false;
    bool alphaToOne = false;
    bool rasterizationEnabled = true;

    // Device thread: what the vertex array currently holds.
    struct VaoBinding {
        uint64_t serial = 0;
        uint64_t offset = 0;
    };
    VaoBinding vaoBindings[k_bufferIndexCount];
    uint64_t vaoIndexSerial = 0;
};

template <> struct ImplOf<RenderPipelineState> { using type = PipelineImpl; };

struct StencilFaceState {
    GLenum func = GL_ALWAYS;
    GLenum stencilFail = GL_KEEP;
    GLenum depthFail = GL_KEEP;
    GLenum pass = GL_KEEP;
    GLuint readMask = 0xFFFFFFFF;
    GLuint writeMask = 0xFFFFFFFF;
    bool operator==(const StencilFaceState&) const = default;
};

struct DepthStencilFields {
    bool depthTest = false;
    GLenum depthFunc = GL_ALWAYS;
    bool depthWrite = false;
    bool stencilTest = false;
    StencilFaceState front;
    StencilFaceState back;
};

// Holds no GL name, but a committed command buffer may still name it: deleted
// after the queued work like the others.
class DepthStencilImpl final : public DeviceObject<DepthStencilState>, public DepthStencilFields {
public:
    using DeviceObject::DeviceObject;
};

template <> struct ImplOf<DepthStencilState> { using type = DepthStencilImpl; };

} // namespace mtl::detail
