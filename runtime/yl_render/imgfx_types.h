// The records of the immediate-mode renderer: the vertex, the primitive of a
// block, the creation parameters, the pipeline handle and the recorded
// command. Plain values; the renderer is in imgfx.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_core/handle.h"
#include "yl_core/yl_math_types.h"
#include "yl_graphics/texel_format.h"
#include "yl_runtime/yl_allocator.h"

namespace yorla {

class GraphicsPlumbing;

// One vertex as stored and uploaded; colour red in bits 0-7 (bytes R, G, B, A).
struct IMVertex {
    float x, y, z;
    float u, v;
    uint32_t color;
};

static_assert(sizeof(IMVertex) == 24 && offsetof(IMVertex, u) == 12 && offsetof(IMVertex, color) == 20,
              "uploaded as the pipelines' vertex layout");

enum class IMPrimitiveType : int32_t {
    Points = 0,
    Lines = 1,
    LineStrip = 2,
    Triangles = 3,
    TriangleStrip = 4,
    Quads = 5, // every four vertices stored as the triangles (A, B, C) and (A, C, D)
};

inline constexpr int k_imPrimitiveTypeCount = 6;

struct IMGfxDesc {
    YlAllocator* allocator = nullptr; // of every array; null: the default allocator
    int32_t maxVertices = 65536;
    int32_t maxCommands = 16384; // also the vertex-uniform blocks and fragment-uniform records; at least 1
    int32_t maxPipelines = 64;   // a reservation, not a limit
    int32_t numSamples = 1;
    TexelFormat colorFormat = TexelFormat::Undefined; // Undefined: the device's colour format
    TexelFormat depthFormat = TexelFormat::Undefined; // None: no depth test
    uint8_t spare = 0;                                // copied, read by nothing
};

using IMPipelineHandle = HandleT<unsigned int, 16, 16, TagIMPipelineHandle>;

using IMCallbackFn = void (*)(GraphicsPlumbing&, void*);

enum class IMCommandKind : uint32_t {
    Draw = 0,
    Viewport = 1,
    Scissor = 2,
    Marker = 3,
    Callback = 4,
};

struct IMDrawCommand {
    uint32_t pipeline; // device pipeline handle
    uint32_t texture;  // texture handle
    int32_t firstVertex;
    int32_t vertexCount;
    int32_t vertexUniform; // index of its vertex-uniform block
    int32_t firstFragmentUniform;
    int32_t numFragmentUniforms;
};

// A viewport or a scissor rectangle, clamped to 0..16384 when recorded.
struct IMRectCommand {
    int32_t x, y, width, height;
    uint8_t flag;
};

struct IMCallbackCommand {
    IMCallbackFn function;
    void* user;
};

struct IMCommand {
    IMCommandKind kind;
    union {
        IMDrawCommand draw;
        IMRectCommand rect;
        const char* marker; // not copied
        IMCallbackCommand callback;
    };
};

// The vertex-uniform block of the built-in shader and of every pipeline on
// the renderer's layout: vertex stage, slot 0, 128 bytes.
struct IMVertexUniforms {
    Matrix4x4 mvpMatrix; // top of projection x top of model-view
    Matrix4x4 textureMatrix;
};

static_assert(sizeof(IMVertexUniforms) == 128);

} // namespace yorla
