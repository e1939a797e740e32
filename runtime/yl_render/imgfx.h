// The immediate-mode renderer: blocks of vertices with a current colour and
// texture, three matrix stacks and a pipeline stack are recorded into a
// command list, and draw() replays the whole list through the device at
// once, uploading the vertices in one update and skipping repeated state.
// Capacities are fixed at init; full arrays drop further input silently. The
// stacks (64 deep) are not checked: callers pair pushes and pops. Main thread
// only; data handed to fragmentUniforms and marker texts must live until
// draw() has run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_core/handle.h"
#include "yl_core/string_interner.h"
#include "yl_graphics/binding_set.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/pipeline_cache.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_render/imgfx_types.h"

namespace yorla {

class IMGfx {
public:
    static constexpr int k_stackDepth = 64;

    // One pipeline handle stands for six device pipelines, by IMPrimitiveType;
    // quads use the triangle list's.
    struct PipelineRecord {
        GraphicsResourceState state; // Ready only when all six are
        PipelineHandle pipelines[k_imPrimitiveTypeCount];
    };

    GraphicsPlumbing* device = nullptr;
    IMGfxDesc desc;
    PipelineCache pipelineCache;

    int32_t maxVertices = 0;
    int32_t maxUniformBlocks = 0;
    int32_t maxCommands = 0;

    int32_t numVertices = 0;
    int32_t numVertexUniforms = 0;
    int32_t firstFragmentUniform = 0; // of the open block
    int32_t numFragmentUniforms = 0;  // of the open block
    int32_t numCommands = 0;

    // Null when their allocation failed: adding to them then does nothing.
    IMVertex* vertexArray = nullptr;
    IMVertexUniforms* vertexUniforms = nullptr;
    UniformData* fragmentUniformRecords = nullptr;
    IMCommand* commands = nullptr;

    int32_t blockFirstVertex = 0;
    int32_t blockVertexCount = 0; // vertices given, stored or not: drives the quad expansion
    IMPrimitiveType blockType = IMPrimitiveType::Points;
    // Where vertex() stored the open quad's corners A and C with their copies
    // written ahead; -1 when not.
    int32_t quadCopyA = -1;
    int32_t quadCopyC = -1;

    float currentUV[2] = {0.0f, 0.0f};
    uint32_t currentColor = 0xFFFFFFFF;
    TextureHandle currentTexture;

    uint8_t insideBlock = 0;
    uint8_t texturing = 0; // clear: blocks use the default texture
    uint8_t matricesChanged = 0;
    uint8_t debugCapability = 0; // the device's debug-label flag at init; read by nothing

    BufferHandle vertexBuffer;
    TextureHandle defaultTexture;
    ShaderHandle shader;
    BindingSet bindings; // vertex buffer 0, and fragment texture 0 of the draw replayed

    IMPipelineHandle defaultPipelineHandle;
    // Records of PipelineRecord with their generations and free list. Callers
    // that take a slot themselves stamp it with handle_setIndex, store the
    // generation, set the state to NotCreated and call initPipeline.
    HandleArrayImpl pipelines;

    int32_t pipelineStackTop = 0;
    IMPipelineHandle pipelineStack[k_stackDepth] = {};

    int32_t matrixMode = 0;                // 0 model-view, 1 projection, 2 texture
    int32_t matrixStackTop[3] = {0, 0, 0}; // by mode
    Matrix4x4 matrixStacks[3][k_stackDepth];

    StringInterner interner; // given the allocator at init; nothing adds to it

    // No device, default description, colour opaque white, counters 0.
    IMGfx();
    // shutdown() when a device is still set; then releases the interner, the
    // pipeline table and the cache's arrays.
    ~IMGfx();
    IMGfx(const IMGfx&) = delete;
    IMGfx& operator=(const IMGfx&) = delete;

    // Creates the arrays, the vertex buffer, the 8x8 white default texture,
    // the built-in shader and the default pipeline. Once. A shader that is not
    // ready is fatal ("Failed to load IMGfx shader").
    void init(const IMGfxDesc& desc, GraphicsPlumbing* device);
    // Releases everything (logging pipeline handles still live) and forgets
    // the device. Pipelines of the caller go with the cache.
    void shutdown();

    // A new handle with its six device pipelines.
    IMPipelineHandle createPipeline(const PipelineDesc& desc);
    // (Re)builds the six device pipelines of a live handle on the renderer's
    // vertex layout, formats and samples; the built-in shader when the
    // description has none. A stale handle is fatal ("Invalid handle").
    void initPipeline(IMPipelineHandle handle, const PipelineDesc& desc);
    // Frees the slot without checking the handle: destroy only live handles,
    // once. The device pipelines stay in the cache until shutdown.
    void destroyPipeline(IMPipelineHandle handle);
    // A stale handle is fatal ("Invalid handle").
    PipelineHandle getPipeline(IMPipelineHandle handle, IMPrimitiveType type) const;
    // The top of the pipeline stack; end() checks it.
    void loadPipeline(IMPipelineHandle handle);
    void defaultPipeline();
    void pushPipeline();
    void popPipeline();

    // Empties the frame (vertices, uniform blocks, fragment records, commands).
    void rewind();
    // Current state to its defaults: uv (0, 0), white, texturing off, the
    // default texture and pipeline, identity on the three tops, model-view
    // mode. Stack depths stay.
    void defaults();
    // 0 selects the default texture.
    void texture(TextureHandle handle);
    void textureEnable(bool enabled);
    // Each channel x 255, rounded to nearest even, clamped; alpha 255.
    void color3(float r, float g, float b);
    // A record {data, size, fragment stage, slot 0} for the open block; dropped
    // when the records are used up.
    void fragmentUniforms(const void* data, size_t size);
    // Rectangles clamped to 0..16384 (right and bottom from the unclamped
    // x + w and y + h).
    void viewport(int x, int y, int w, int h, bool flag);
    void scissor(int x, int y, int w, int h, bool flag);
    // Does nothing in this engine.
    void pushDebugMarker(const char* text);
    // Does nothing in this engine.
    void popDebugMarker();
    void callback(IMCallbackFn function, void* user);

    void begin(IMPrimitiveType type) {
        quadCopyA = quadCopyC = -1;
        insideBlock = 1;
        blockFirstVertex = numVertices;
        blockVertexCount = 0;
        blockType = type;
    }
    // Inline: sprites call it four times each. In a quads block the copies
    // of corners A and C are also written ahead, from the values given, into
    // the slots they take once D arrives: reading a vertex back right after
    // it was stored would wait for the store.
    void vertex(float x, float y, float z, float u, float v, unsigned color) {
        const int32_t n = numVertices;
        if (blockType != IMPrimitiveType::Quads) {
            if (vertexArray && n < maxVertices) {
                vertexArray[n] = IMVertex{x, y, z, u, v, color};
                numVertices = n + 1;
            } else {
                vertexNearCapacity(IMVertex{x, y, z, u, v, color});
            }
        } else {
            const int32_t corner = blockVertexCount & 3;
            if (corner == 3 && quadCopyA == n - 3 && quadCopyC == n - 1 && n <= maxVertices - 3) {
                vertexArray[n + 2] = IMVertex{x, y, z, u, v, color}; // A and C are in place already
                numVertices = n + 3;
            } else if (corner != 3 && vertexArray && n < maxVertices) {
                vertexArray[n] = IMVertex{x, y, z, u, v, color};
                numVertices = n + 1;
                // Ahead only where D's step will find room for all three.
                if (corner == 0 && n <= maxVertices - 6) {
                    vertexArray[n + 3] = IMVertex{x, y, z, u, v, color};
                    quadCopyA = n;
                } else if (corner == 2 && quadCopyA == n - 2 && n <= maxVertices - 4) {
                    vertexArray[n + 2] = IMVertex{x, y, z, u, v, color};
                    quadCopyC = n;
                }
            } else {
                vertexNearCapacity(IMVertex{x, y, z, u, v, color});
            }
        }
        ++blockVertexCount;
    }
    // Outside quads blocks all n or none are stored.
    void vertices(const IMVertex* source, size_t n);
    // Closes the block and records it as a new Draw or by extending the last.
    // A stale pipeline on the stack is fatal ("Invalid handle"). Inline, as
    // vertex() is: sprites close one block each.
    void end() {
        insideBlock = 0;
        const int32_t firstRecord = firstFragmentUniform;
        const int32_t recordCount = numFragmentUniforms;
        firstFragmentUniform += recordCount;
        numFragmentUniforms = 0;
        if (blockFirstVertex == numVertices) {
            return; // nothing stored since begin
        }
        const bool changed = matricesChanged;
        if (changed) {
            writeVertexUniforms();
        }
        const IMPipelineHandle handle = pipelineStack[pipelineStackTop];
        const uint32_t index = handle.index();
        if (handle.generation() == 0 || index >= pipelines.slotCount() ||
            pipelines.generationAt(index) != handle.generation()) {
            stalePipeline(handle);
        }
        const uint32_t pipeline =
            static_cast<const PipelineRecord*>(pipelines.items.data)[index].pipelines[int(blockType)].value;
        const uint32_t textureValue = texturing ? currentTexture.value : defaultTexture.value;
        const int32_t stored = numVertices - blockFirstVertex;
        const int32_t vertexUniform = numVertexUniforms - 1;
        IMCommand* previous = prevCommand();
        // The range check keeps a draw from growing over the vertices of a
        // block whose command was dropped for lack of room.
        if (previous && previous->kind == IMCommandKind::Draw && previous->draw.texture == textureValue &&
            previous->draw.pipeline == pipeline && previous->draw.numFragmentUniforms == 0 &&
            recordCount == 0 && blockType != IMPrimitiveType::LineStrip &&
            blockType != IMPrimitiveType::TriangleStrip && !changed &&
            previous->draw.firstVertex + previous->draw.vertexCount == blockFirstVertex &&
            previous->draw.vertexUniform == vertexUniform) {
            previous->draw.vertexCount += stored;
            return;
        }
        appendDraw(IMDrawCommand{pipeline, textureValue, blockFirstVertex, stored, vertexUniform, firstRecord,
                                 recordCount});
    }

    // Slots for callers that write records themselves; null when full or missing.
    IMVertex* nextVertex(int n); // all n or nothing
    // The next slot of a quads block after the corner copies; the block's
    // vertex count is the caller's to advance.
    IMVertex* nextQuadVertex();
    IMVertexUniforms* nextVertexUniform();
    UniformData* nextUniformData(); // counted into the open block
    IMCommand* nextCommand();
    IMCommand* prevCommand() { return numCommands > 0 && commands ? &commands[numCommands - 1] : nullptr; }

    void matrixModeModelView();
    void matrixModeProjection();
    void matrixModeTexture();
    void matrixPush();
    void matrixPop();
    void matrixIdentity();
    void matrix(const float (&m)[16]); // column-major
    void matrix(const Matrix4x4& m);
    void matrixMultiply(const Matrix4x4& m); // top = top x m
    void translate(float x, float y, float z);
    // Radians about (x, y, z); an axis shorter than 0.0001 leaves the top as it is.
    void rotate(float angle, float x, float y, float z);
    void scale(float x, float y, float z);
    // The GL-style projection (z to -1..1), replacing the top.
    void perspective(Radian fovY, float aspect, float near, float far);

    // Replays the frame through the device and empties it; a frame without
    // vertices or without commands is kept as it is.
    void draw();

private:
    IMPipelineHandle acquirePipelineSlot();
    Matrix4x4& top();
    // vertex() where the array may not hold every step: each step checks by itself.
    void vertexNearCapacity(const IMVertex& given);
    // end()'s steps out of line: the next uniform block from the tops (the
    // flag cleared), the fatal stop, a new Draw command when there is room.
    void writeVertexUniforms();
    [[noreturn]] void stalePipeline(IMPipelineHandle handle) const;
    void appendDraw(const IMDrawCommand& draw);
    void appendVertex(const IMVertex& v);
    void appendQuadVertex(const IMVertex& v);
    void appendRect(IMCommandKind kind, int x, int y, int w, int h, bool flag);
};

// One triangle over the whole target in the colour, with the current
// pipeline and texture; leaves the matrix mode at projection.
void imgfx_fullscreen(IMGfx& gfx, const Color4& color);

} // namespace yorla
