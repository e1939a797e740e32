// One triangle that covers the whole viewport, drawn with one or more
// textures: copies, post-processes, video frames. All triangles share one
// vertex buffer and one built-in copy shader (the texture sampled at
// (u, 1 - v)), each counted by reference. Main thread only; the counts are
// plain integers.
#pragma once

#include <cstdint>

#include "yl_core/yl_math_types.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/render_states.h"

namespace yorla {

class GraphicsPlumbing;
struct ShaderDesc;
enum class GraphicsPlumbingType : uint8_t;

struct FullscreenTriangleDesc {
    BlendState blend; // formats, blending and write masks of the pipeline
    int32_t samples;
    ShaderHandle shader; // null: the built-in copy shader
    const char* label;   // the draw's debug marker; null for none
};

class FullscreenTriangle {
public:
    Matrix4x4 matrix; // vertex uniform block 0 of every draw; identity at first
    BufferHandle vertexBuffer;
    ShaderHandle shader; // of the last createPipeline
    PipelineHandle pipeline;
    GraphicsPlumbing* device = nullptr;
    char label[32]; // at most 31 bytes, cut at a UTF-8 character

    FullscreenTriangle();
    // destroy(), but only when the triangle has its own pipeline.
    ~FullscreenTriangle();
    FullscreenTriangle(const FullscreenTriangle&) = delete;
    FullscreenTriangle& operator=(const FullscreenTriangle&) = delete;

    // The own pipeline in the back buffer's formats, one sample, built-in shader.
    PipelineHandle create(GraphicsPlumbing& device);
    PipelineHandle create(GraphicsPlumbing& device, const FullscreenTriangleDesc& desc);
    // A pipeline of the triangle's vertex layout with the description's
    // shader, blend state and samples; the caller keeps and destroys it.
    // Takes a reference to the shared vertex buffer on the first call and to
    // the built-in shader on every call that uses it. A shader or pipeline
    // that is not ready is fatal.
    PipelineHandle createPipeline(GraphicsPlumbing& device, const FullscreenTriangleDesc& desc);

    // The first two use the own pipeline. At most 12 textures, bound to the
    // fragment stage in order. With the built-in shader a zeroed fragment
    // block goes with the draw: a plain copy.
    void draw(TextureHandle texture);
    void draw(const TextureHandle* textures, uint32_t count);
    void draw(const TextureHandle* textures, uint32_t count, PipelineHandle pipeline);

    // Destroys the own pipeline and gives back the references taken.
    void destroy();
};

// The built-in copy shader's description with the code a device of the kind
// takes; its fragment block "_FragmentParams" turns on the sRGB encoding
// when its first float is not 0.
void fullscreenTriangle_builtinShaderDesc(ShaderDesc& desc, GraphicsPlumbingType type);

} // namespace yorla
