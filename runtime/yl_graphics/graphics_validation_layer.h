// A tracer that keeps its own copy of every created resource's description in
// a private 64 MiB heap, follows passes, pipelines and bindings, and stops the
// program or logs on a few kinds of misuse. Checks run only while
// checksEnabled is set. Main thread only; the init thread is remembered, not
// compared.
#pragma once

#include <cstdint>

#include "yl_core/dynarray.h"
#include "yl_core/string_interner.h"
#include "yl_graphics/graphics_tracer.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/shader_desc.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

class GraphicsValidationLayer : public GraphicsTracer {
public:
    struct BufferRecord {
        BufferHandle handle; // 0 once destroyed
        BufferDesc desc;
        RenderContextHandle context;
        uint32_t appendEnd;
        uint32_t lastUpdateFrame;
        uint32_t lastAppendFrame;
        uint32_t dataSize; // the description's size, then that of the last update or append end
    };
    struct PipelineRecord {
        PipelineHandle handle;
        PipelineDesc desc; // formats 0 replaced by the back buffer's, label interned
        RenderContextHandle context;
        bool usesVertexBuffer[k_maxVertexBuffers];
    };
    struct RenderBufferRecord {
        RenderBufferHandle handle;
        RenderBufferDesc desc;
        RenderContextHandle context;
    };
    struct ShaderRecord {
        ShaderHandle handle;
        ShaderDesc desc; // source texts interned
        RenderContextHandle context;
        uint64_t hash;
        bool appliedUniforms[k_shaderStageCount][k_maxUniformBlocks];
        bool stored; // false in the gaps of the array
    };
    struct TextureRecord {
        TextureHandle handle;
        TextureDesc desc; // a render target's format 0 replaced by the back buffer's
        RenderContextHandle context;
        uint32_t lastUpdateFrame;
        bool hasContent;
    };

    bool checksEnabled = true;
    RenderBufferHandle currentRenderBuffer;
    PipelineHandle currentPipeline;
    PipelineRecord* currentPipelineRecord = nullptr; // null outside a pass or before a pipeline
    RenderContextHandle currentContext;
    YlAllocator* heap = nullptr;
    // Indexed by handle index, grown to the highest index seen.
    DynArray<BufferRecord> buffers;
    uint64_t liveBuffers = 0;
    DynArray<PipelineRecord> pipelines;
    uint64_t livePipelines = 0;
    DynArray<RenderBufferRecord> renderBuffers;
    uint64_t liveRenderBuffers = 0;
    DynArray<ShaderRecord> shaders;
    uint64_t liveShaders = 0;
    DynArray<TextureRecord> textures;
    uint64_t liveTextures = 0;
    StringInterner strings;
    BindingSet boundResources;
    const DisplayCaps* caps = nullptr;
    uint32_t frame = 0;
    uint32_t lastPresentedFrame = 0;
    YlThreadHandle deviceThread{};
    bool initialised = false;
    bool resourcesBound = false;
    bool backBufferUsed = false;
    bool inPass = false;

    // The layer's record at the handle's index; the handle itself is not
    // compared (a destroyed record is returned too). Null past the array.
    const BufferRecord* getResource(BufferHandle handle) const;
    const PipelineRecord* getResource(PipelineHandle handle) const;
    const RenderBufferRecord* getResource(RenderBufferHandle handle) const;
    const ShaderRecord* getResource(ShaderHandle handle) const;
    const TextureRecord* getResource(TextureHandle handle) const;

    // Creates the heap "GraphicsValidationLayer" over the config's allocator
    // and the record arrays in it; postShutdown releases all of it.
    void init(const GraphicsConfig& config) override;
    void postShutdown() override;
    void preCreateBuffers(const BufferDesc* descs, uint32_t count) override;
    void postCreateBuffer(const BufferDesc& desc, BufferHandle buffer) override;
    void destroyBuffer(BufferHandle buffer) override;
    void postUpdateBuffer(BufferHandle buffer, const void* data, uint32_t size) override;
    void postAppendBuffer(BufferHandle buffer, const void* data, uint32_t size, uint64_t offset) override;
    void activateContext(RenderContextHandle context) override;
    void preCreatePipeline(const PipelineDesc& desc) override;
    // A failed creation is logged with the pipeline's and its shader's labels.
    void postCreatePipeline(const PipelineDesc& desc, PipelineHandle pipeline, GraphicsResourceState state) override;
    void destroyPipeline(PipelineHandle pipeline) override;
    // Fatal "Invalid uniform component type" for an element type outside 1..8.
    void preCreateShader(const ShaderDesc& desc) override;
    // Warns when a shader of the same hash was created before, destroyed or not.
    void postCreateShader(const ShaderDesc& desc, ShaderHandle shader) override;
    void destroyShader(ShaderHandle shader) override;
    void preCreateRenderBuffer(const RenderBufferDesc& desc) override;
    void postCreateRenderBuffer(const RenderBufferDesc& desc, RenderBufferHandle renderBuffer) override;
    void destroyRenderBuffer(RenderBufferHandle renderBuffer) override;
    void preCreateTexture(const TextureDesc& desc) override;
    void postCreateTexture(const TextureDesc& desc, TextureHandle texture) override;
    void destroyTexture(TextureHandle texture) override;
    void postUpdateTexture(TextureHandle texture) override;
    void preApplyPipelineState(PipelineHandle pipeline) override;
    // Stops the program when an immutable vertex buffer feeds a point list
    // (or another primitive outside 9, 10, 17, 18, 33) without index buffer.
    void preBindResources(const BindingSet& bindings) override;
    // Marks the slot applied and checks the block's element types (fatal).
    // Without a current pipeline there is nothing to check.
    void preUpdateUniforms(ShaderStageIndex stage, int32_t slot, const void* data, uint32_t size) override;
    // Fatal "Instancing unsupported" for instances above 1 without caps bit 0;
    // an indexed pipeline's primitive must be 9, 10, 17, 18 or 33.
    void preDraw(int32_t first, int32_t count, int32_t instances) override;
    void beginPass(RenderBufferHandle renderBuffer, const RenderTargetCommand& command, int32_t width,
                   int32_t height) override;
    void endPass() override;
    void postCommitFrame() override;
    void prePresent(VSync vsync) override;
    void getCaps(const DisplayCaps* caps) override;
};

} // namespace yorla
