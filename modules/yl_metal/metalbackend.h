// The GPU back end over the Metal-shaped layer (platform/metal): device start
// and shut-down, two frames in flight, per-frame uniform buffers, buffers,
// textures, shaders, pipelines, render buffers and passes. One device per
// process at a time; main thread only (the layer's completion handlers touch
// only the frame semaphore).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "metal/mtl_object.h"
#include "yl_graphics/common_resources.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/resource_pool.h"

namespace mtl {
class Drawable;
}

namespace yorla {

class MetalEncoder;

struct YlMetalBuffer {
    GraphicsResourceHeader header;
    CommonBuffer common;
    int32_t objects[2]; // object-table slots of the copies; 0: none
};

struct YlMetalRenderContext {
    GraphicsResourceHeader header;
};

struct YlMetalPipeline {
    GraphicsResourceHeader header;
    CommonPipeline common;
    ShaderHandle shader; // resolved at use: a record may move when its pool grows
    int32_t pipelineState;
    int32_t depthStencilState;
    uint32_t primitiveType; // the layer's values
    uint32_t indexType;
    int32_t indexSize; // bytes; 0xFF without index buffer
    uint32_t cullMode;
    uint32_t winding;
    uint32_t stencilReference;
};

struct YlMetalRenderBuffer {
    GraphicsResourceHeader header;
    CommonRenderBuffer common; // attachments by handle, resolved at each pass
};

struct YlMetalShader {
    GraphicsResourceHeader header;
    CommonShader common;
    int32_t vertexLibrary;
    int32_t vertexFunction;
    int32_t fragmentLibrary;
    int32_t fragmentFunction;
    int32_t unused[2]; // no compute stage
};

struct YlMetalTexture {
    GraphicsResourceHeader header;
    CommonTexture common;
    int32_t objects[2];
    int32_t depthObject;
    int32_t multisampleObject;
    int32_t samplerObject; // shared through the sampler cache; 0 for depth textures
};

struct YlMetalResourceTypes : GraphicsResourceHandles {
    using Buffer = YlMetalBuffer;
    using RenderContext = YlMetalRenderContext;
    using Pipeline = YlMetalPipeline;
    using RenderBuffer = YlMetalRenderBuffer;
    using Shader = YlMetalShader;
    using Texture = YlMetalTexture;
};

// The object table: the back end's records keep slot numbers, the table keeps
// the objects. Released slots are emptied three committed frames later. Slot 0
// is never handed out. An empty free stack doubles the table.
class YlMetalIDPool {
public:
    struct Release {
        uint32_t frame;
        int32_t slot;
    };

    std::vector<mtl::Ref<mtl::Object>> objects; // empty ref: free slot
    int32_t capacity = 0;
    int32_t numFree = 0;
    int32_t* freeSlots = nullptr;
    int32_t releaseHead = 0;
    int32_t releaseTail = 0;
    Release* releases = nullptr;
    YlAllocator* allocator = nullptr;

    // Capacity 2 x (2 buffers + 2 pipelines + extra + 4 shaders + 5 textures).
    void init(const GraphicsConfig& config);
    int32_t allocateSlot();
    void freeSlot(int32_t slot);
    // Null gives 0; otherwise the table keeps a reference.
    int32_t addResource(mtl::Ref<mtl::Object> object);
    // Slot 0 is ignored; the slot is emptied by collectGarbage(frame + 3).
    void releaseResource(uint32_t frame, int32_t slot);
    void collectGarbage(uint32_t frame);
    void dispose();
    mtl::Object* get(int32_t slot) const { return slot > 0 ? objects[size_t(slot)].get() : nullptr; }

private:
    void grow();
};

struct YlMetalSamplerKey {
    uint8_t minFilter, magFilter, wrapU, wrapV, wrapW, samplerMode;
    int32_t maxAnisotropy;
    int32_t minLod; // x 1000, truncated
    int32_t maxLod; // clamped to 0..1000, x 1000, truncated
    int32_t slot;   // of the sampler state; not part of the key
};

class MetalBackEnd : public GraphicsPlumbing {
public:
    MetalBackEnd();
    ~MetalBackEnd() override;

    // GraphicsDesc::device is an mtl::Device*; the callbacks give the window's
    // mtl::RenderPassDescriptor* and mtl::Drawable*. Without a device it logs
    // "No graphics device" and every creation fails (state 3).
    void init(const GraphicsConfig& config) override;
    // Waits for the frames in flight and releases every object.
    void shutdown() override;
    void updateTexture(TextureHandle texture, const TextureContent& content) override;
    void applyPipelineState(PipelineHandle pipeline) override;
    void bindResources(const BindingSet& bindings) override;
    void beginPass(RenderBufferHandle renderBuffer, const RenderTargetCommand& command, int32_t width,
                   int32_t height) override;
    void endPass() override;
    void commitFrame() override;
    void queryResourceStates(GraphicsResourceType type, const void* handles, uint64_t byteSize,
                             GraphicsResourceState* states) const override;
    void resetPipelineState(RenderPipelineResetMode mode) override;
    void setViewport(const Viewport& viewport) override;
    void setScissor(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void present(VSync vsync) override;
    const DisplayCaps* getCaps() override;
    void setDebugMarker(const char* text) override;

    void implCreateBuffers(const BufferDesc* descs, uint32_t count, BufferHandle* handles) override;
    void implDestroyBuffers(const BufferHandle* handles, uint32_t count) override;
    void implUpdateBuffer(BufferHandle buffer, const void* data, uint32_t size) override;
    uint64_t implAppendBuffer(BufferHandle buffer, const void* data, uint32_t size) override;
    PipelineHandle implCreatePipeline(const PipelineDesc& desc) override;
    void implDestroyPipeline(PipelineHandle pipeline) override;
    RenderBufferHandle implCreateRenderBuffer(const RenderBufferDesc& desc) override;
    void implDestroyRenderBuffer(RenderBufferHandle renderBuffer) override;
    ShaderHandle implCreateShader(const ShaderDesc& desc) override;
    void implDestroyShader(ShaderHandle shader) override;
    TextureHandle implCreateTexture(const TextureDesc& desc) override;
    void implDestroyTexture(TextureHandle texture) override;
    // The frame's uniform buffer starts small and grows (a new buffer, twice
    // the size, bound for the rest of the frame) up to the configured size;
    // writes past that, or past the end of a buffer, are refused with an error
    // entry instead of overrunning it.
    void implApplyUniforms(ShaderStageIndex stage, int32_t slot, const void* data, uint32_t size) override;
    void implDraw(int32_t first, int32_t count, int32_t instances) override;

    GraphicsResourcePool<YlMetalResourceTypes> pools;
    DisplayCaps caps{};
    YlAllocator* allocator = nullptr;
    uint32_t frame = 0;
    uint32_t uniformBufferIndex = 0;
    int32_t targetWidth = 0;
    int32_t targetHeight = 0;
    uint64_t uniformBufferSize = 0;     // the most one uniform buffer grows to
    uint64_t uniformBufferCapacity = 0; // the bytes of the frame's current one
    uint64_t uniformOffset = 0;
    uint8_t* uniformData = nullptr;
    bool inPass = false;

    // Pass caches, cleared by every beginPass; by handle value.
    PipelineHandle currentPipeline;
    uint32_t boundVertexBuffers[8] = {};
    uint32_t boundVertexOffsets[8] = {};
    BufferHandle indexBuffer;
    uint32_t indexBufferOffset = 0;
    uint32_t boundTextures[2][12] = {}; // vertex, fragment
    struct BoundUniforms {
        uint64_t offset;
        uint32_t size; // 0: nothing applied to the slot in this pass
    };
    BoundUniforms boundUniforms[2][8] = {}; // vertex, fragment; in the frame's current uniform buffer

    YlMetalIDPool objects;
    std::vector<YlMetalSamplerKey> samplerCache;
    void* (*renderPassDescriptorCallback)() = nullptr;
    void* (*drawableCallback)() = nullptr;
    mtl::Ref<mtl::Drawable> drawable;
    std::unique_ptr<MetalEncoder> ownEncoder; // forwards to the layer
    MetalEncoder* encoder = nullptr;          // where encoder calls go: ownEncoder or a test's seam

private:
    void clearPassState();
    void bindUniformBuffer();
    bool growUniformBuffer(uint64_t needed);
    bool openFrame();
    void beginBackBufferPass(const RenderTargetCommand& command, int32_t width, int32_t height);
    void beginRenderBufferPass(RenderBufferHandle handle, const RenderTargetCommand& command);
    void uploadTexture(YlMetalTexture& record, uint32_t slot, const TextureContent& content);
};

// Images the graphics layer has swapped into windows in this process, counted
// at the swap itself: whatever path presented them. Any thread.
uint64_t metal_windowImagesPresented();

} // namespace yorla
