/*
 * Sets up and tears down an immediate-mode renderer, builds its device pipelines and replays a
 * recorded frame. init() must come first: it creates the arrays, vertex buffer, default texture,
 * shader and default pipeline that recording and replay rely on. Recording fills vertexArray,
 * vertexUniforms, fragmentUniformRecords and commands. draw() uploads the vertices once, walks the
 * commands in recorded order, sends pipeline, texture, vertex uniforms and scissor only when they
 * differ from what it last applied, then empties the frame with rewind(). Recorded draws hold
 * device pipeline values, not IMPipelineHandles, so replay never looks at the pipeline table.
 */
#include "yl_render/imgfx.h"

#include <cstring>

#include "yl_render/imgfx_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

constexpr uint32_t k_vertexSize = sizeof(IMVertex);

// Rounds up to a multiple of 16: 75 + 15 = 90, and clearing the low four bits gives 80; 80 stays
// 80.
uint64_t roundUp16(uint64_t bytes) {
    return (bytes + 15) & ~uint64_t(15);
}

// A failed allocation leaves the array null; callers check before adding.
template <class T> T* allocateArray(YlAllocator* allocator, uint64_t bytes, uint64_t alignment) {
    return static_cast<T*>(ylAllocator_alloc(allocator, bytes, alignment));
}

// The byte count must equal the one given at allocation, so shutdown() repeats init()'s size
// formulas. Clearing the pointer makes a second call do nothing.
template <class T> void freeArray(YlAllocator* allocator, T*& array, uint64_t bytes) {
    if (array) {
        ylAllocator_freeSize(allocator, array, bytes);
        array = nullptr;
    }
}

// Device primitive of entries 0 to 4, in creation order.
constexpr PrimitiveType k_devicePrimitives[5] = {PrimitiveType::PointList, PrimitiveType::LineList,
                                                 PrimitiveType::LineStrip, PrimitiveType::TriangleList,
                                                 PrimitiveType::TriangleStrip};

} // namespace

// The table learns its record size and alignment here, before any slot can be taken; its memory is
// reserved later, in init(), once the allocator is known.
IMGfx::IMGfx() : pipelineCache(nullptr, nullptr) {
    pipelines.init(sizeof(PipelineRecord), alignof(PipelineRecord));
}

// shutdown() clears the device, so an explicit shutdown is not repeated here. The three dispose
// calls do run a second time in that case, and also run when init() was never called.
IMGfx::~IMGfx() {
    if (device) {
        shutdown();
    }
    interner.dispose();
    pipelines.dispose(desc.allocator);
    pipelineCache.dispose();
}

void IMGfx::init(const IMGfxDesc& description, GraphicsPlumbing* plumbing) {
    device = plumbing;
    desc = description;
    // Settled before anything is allocated, because shutdown() frees through desc.allocator.
    if (!desc.allocator) {
        desc.allocator = ylMemory_defaultAllocator();
    }
    YlAllocator* allocator = desc.allocator;

    pipelines.reserve(uint32_t(desc.maxPipelines), &desc.allocator);
    pipelineCache = PipelineCache(device, allocator);
    pipelineCache.reserve(6 * uint32_t(desc.maxPipelines));
    interner.setAllocator(allocator);
    const DisplayCaps* caps = device->getCaps();
    debugCapability = caps->debugLabels;

    maxVertices = desc.maxVertices;
    // end() writes at most one uniform block and then tries to add a draw, so it needs no more
    // blocks than there are commands. These maxima must not change until shutdown(), which
    // computes the freed sizes from them.
    maxUniformBlocks = desc.maxCommands;
    maxCommands = desc.maxCommands;
    // Rounded up because draw() uploads a length rounded to 16 bytes, and that read must stay
    // inside the array.
    vertexArray = allocateArray<IMVertex>(allocator, roundUp16(uint64_t(maxVertices) * k_vertexSize), 64);
    vertexUniforms =
        allocateArray<IMVertexUniforms>(allocator, uint64_t(maxUniformBlocks) * sizeof(IMVertexUniforms), 16);
    fragmentUniformRecords =
        allocateArray<UniformData>(allocator, uint64_t(maxCommands) * sizeof(UniformData), 8);
    commands = allocateArray<IMCommand>(allocator, uint64_t(maxCommands) * sizeof(IMCommand), 8);

    BufferDesc vertexDesc =
        BufferDesc::fromVertex(k_vertexSize, DisplayBufferUsage::Stream, uint32_t(maxVertices));
    vertexDesc.label = "IMGfx vertex buffer";
    device->implCreateBuffers(&vertexDesc, 1, &vertexBuffer);
    // The vertex buffer stays in slot 0 from here on; replay changes only the fragment texture in
    // this set.
    bindings.clear();
    bindings.addVertexBuffer(vertexBuffer, 0);

    uint8_t whiteTexels[8 * 8 * 4]; // read during the creating call only
    memset(whiteTexels, 0xFF, sizeof(whiteTexels));
    TextureDesc textureDesc =
        TextureDesc::fromPixels(whiteTexels, sizeof(whiteTexels), 8, 8, TexelFormat::RGBA32_sRGB);
    textureDesc.filter(SamplerFilter::Nearest, SamplerFilter::Nearest);
    textureDesc.label = "IMGfx default texture";
    defaultTexture = device->implCreateTexture(textureDesc);
    currentTexture = defaultTexture;

    ShaderDesc shaderDesc = imgfx_builtinShaderDesc(caps->plumbingType);
    shader = device->implCreateShader(shaderDesc);
    GraphicsResourceState shaderState = GraphicsResourceState::NotCreated;
    device->queryResourceStates(GraphicsResourceType::Shader, &shader, sizeof(shader), &shaderState);
    // Checked before the first pipeline is built, since initPipeline() falls back on this shader.
    if (shaderState != GraphicsResourceState::Ready) {
        ylErr_callFatalHandler("", 0, "Failed to load IMGfx shader");
    }

    PipelineDesc pipelineDesc;
    // This choice only decides whether the default pipeline turns its depth test and writes off.
    // initPipeline() passes desc.depthFormat itself to the device pipelines.
    TexelFormat depth =
        desc.depthFormat != TexelFormat::Undefined ? desc.depthFormat : caps->backBufferDepthFormat;
    if (depth == TexelFormat::None) {
        pipelineDesc.depthCompare(CompareFunc::Always).depthWriteEnabled(false);
    }
    defaultPipelineHandle = createPipeline(pipelineDesc);

    // Order matters: defaults() writes to the tops of the stacks, so the depths must be zero
    // first, and it needs the default texture and pipeline created above.
    rewind();
    pipelineStackTop = 0;
    matrixStackTop[0] = matrixStackTop[1] = matrixStackTop[2] = 0;
    defaults();
}

// Needs a device that is still alive, as the buffer, texture and shader are destroyed through it;
// the device pointer is cleared last.
void IMGfx::shutdown() {
    YlAllocator* allocator = desc.allocator;
    freeArray(allocator, vertexArray, roundUp16(uint64_t(maxVertices) * k_vertexSize));
    freeArray(allocator, vertexUniforms, uint64_t(maxUniformBlocks) * sizeof(IMVertexUniforms));
    freeArray(allocator, fragmentUniformRecords, uint64_t(maxCommands) * sizeof(UniformData));
    freeArray(allocator, commands, uint64_t(maxCommands) * sizeof(IMCommand));

    // The renderer's own handle goes first, so that the report of live pipelines below does not
    // count it.
    if (defaultPipelineHandle.value) {
        pipelines.release(defaultPipelineHandle.index(), defaultPipelineHandle.generation(), &desc.allocator);
        defaultPipelineHandle = {};
    }
    // Reports the caller's pipelines still live.
    pipelines.dispose(allocator);
    pipelineCache.dispose();
    interner.dispose();
    device->implDestroyBuffers(&vertexBuffer, 1);
    device->implDestroyTexture(defaultTexture);
    device->implDestroyShader(shader);
    vertexBuffer = {};
    defaultTexture = {};
    shader = {};
    device = nullptr;
}

// ---------------------------------------------------------------- pipelines

IMPipelineHandle IMGfx::acquirePipelineSlot() {
    // The table hands out a bare index. The handle made from it carries a generation, which has to
    // be stored in the table as well, since end() compares the two before using the record.
    uint32_t index = pipelines.acquire(&desc.allocator, IMPipelineHandle::k_slotLimit);
    IMPipelineHandle handle;
    handle_setIndex(handle, int(index));
    static_cast<uint32_t*>(pipelines.generations.data)[index] = handle.generation();
    static_cast<PipelineRecord*>(pipelines.items.get(index))->state = GraphicsResourceState::NotCreated;
    return handle;
}

IMPipelineHandle IMGfx::createPipeline(const PipelineDesc& pipelineDesc) {
    IMPipelineHandle handle = acquirePipelineSlot();
    initPipeline(handle, pipelineDesc);
    return handle;
}

// Works on a copy and overwrites the vertex layout, index type, formats, sample count and cull
// mode, whatever the caller set. The record is rewritten in place, so the handle stays valid,
// while draws already recorded keep the device pipelines they were given.
void IMGfx::initPipeline(IMPipelineHandle handle, const PipelineDesc& pipelineDesc) {
    PipelineDesc d = pipelineDesc;
    // Three floats of position take bytes 0 to 11, two floats of uv 12 to 19 and the packed colour
    // 20 to 23. These offsets must follow the fields of IMVertex.
    d.vertexLayout = VertexBufferLayout{};
    d.vertexLayout.attribute(VertexAttributeFormat::Float3, 0, 0)
        .attribute(VertexAttributeFormat::Float2, 12, 0)
        .attribute(VertexAttributeFormat::UNorm8x4, 20, 0);
    d.vertexLayout.buffers[0].stride = k_vertexSize;
    if (d.shaderHandle.value == 0) {
        d.shaderHandle = shader;
    }
    d.index(IndexType::None)
        .blendFormat(desc.colorFormat, desc.depthFormat)
        .numSamples(desc.numSamples)
        .cullMode(CullMode::None);
    // Without a depth buffer there is nothing to test or write, so the caller's depth settings are
    // overridden.
    if (desc.depthFormat == TexelFormat::None) {
        d.depthCompare(CompareFunc::Always).depthWriteEnabled(false);
    }

    PipelineRecord* record =
        static_cast<PipelineRecord*>(pipelines.dereference(handle.index(), handle.generation()));
    // Only the primitive differs between the five. The loop index is also the IMPrimitiveType
    // value that end() later uses to pick an entry, so the order of the table and of the enum must
    // agree.
    for (int i = 0; i < 5; ++i) {
        d.primitive(k_devicePrimitives[i]);
        record->pipelines[i] = pipelineCache.createPipeline(d);
    }
    // A quads block is stored as two triangles per quad, so it draws with the triangle list.
    record->pipelines[int(IMPrimitiveType::Quads)] = record->pipelines[int(IMPrimitiveType::Triangles)];

    GraphicsResourceState states[k_imPrimitiveTypeCount];
    device->queryResourceStates(GraphicsResourceType::Pipeline, record->pipelines, sizeof(record->pipelines),
                                states);
    // Takes the first state that is not Ready, in entry order; the record counts as Ready only if
    // the loop finds none.
    record->state = GraphicsResourceState::Ready;
    for (GraphicsResourceState state : states) {
        if (state != GraphicsResourceState::Ready) {
            record->state = state;
            break;
        }
    }
}

// Draws already recorded with this handle still replay, because they hold the device pipeline's
// value and the cache keeps that pipeline.
void IMGfx::destroyPipeline(IMPipelineHandle handle) {
    pipelines.release(handle.index(), handle.generation(), &desc.allocator);
}

PipelineHandle IMGfx::getPipeline(IMPipelineHandle handle, IMPrimitiveType type) const {
    const PipelineRecord* record =
        static_cast<const PipelineRecord*>(pipelines.dereference(handle.index(), handle.generation()));
    return record->pipelines[int(type)];
}

// Affects the block that is open as well as later ones, since end() reads the top of the stack,
// not begin().
void IMGfx::loadPipeline(IMPipelineHandle handle) {
    pipelineStack[pipelineStackTop] = handle;
}

void IMGfx::defaultPipeline() {
    pipelineStack[pipelineStackTop] = defaultPipelineHandle;
}

// The new level starts as a copy, so a later load replaces only the copy and popPipeline()
// uncovers the old entry. With 64 entries, the top index may be at most 62 before a push.
void IMGfx::pushPipeline() {
    pipelineStack[pipelineStackTop + 1] = pipelineStack[pipelineStackTop];
    ++pipelineStackTop;
}

void IMGfx::popPipeline() {
    --pipelineStackTop;
}

// ---------------------------------------------------------------- replay

namespace {

// What replay has applied to the device since the last reset, kept to leave out repeated calls.
struct ReplayState {
    uint32_t pipeline;
    uint32_t texture;
    int32_t vertexUniform;
    IMRectCommand scissor;

    void reset() {
        pipeline = 0;
        texture = 0;
        // A draw recorded while no uniform block existed also carries -1, so it matches this value
        // and nothing is read from the array.
        vertexUniform = -1;
        // Recorded rectangles have x clamped to 0..16384, so this one equals none of them and the
        // first scissor is always sent.
        scissor = {0x7FFFFFFF, 0x7FFFFFFF, -1, -1, 0};
    }
};

// The flag takes part too: two rectangles with the same numbers but different flags count as
// different.
bool sameRect(const IMRectCommand& a, const IMRectCommand& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.flag == b.flag;
}

} // namespace

void IMGfx::draw() {
    if (numVertices == 0 || numCommands == 0) {
        return;
    }
    // Uploaded before the loop because the draws address this buffer by firstVertex. One update
    // covers the vertices of the whole frame.
    device->implUpdateBuffer(vertexBuffer, vertexArray,
                             uint32_t(roundUp16(uint64_t(numVertices) * k_vertexSize)));

    ReplayState state;
    state.reset();
    for (int32_t i = 0; i < numCommands; ++i) {
        const IMCommand& command = commands[i];
        switch (command.kind) {
            case IMCommandKind::Draw: {
                const IMDrawCommand& d = command.draw;
                if (d.pipeline != state.pipeline) {
                    device->applyPipelineState(PipelineHandle{d.pipeline});
                    state.pipeline = d.pipeline;
                    // Forgetting the texture and uniforms makes the two checks below apply them
                    // again after a pipeline switch, even if their values did not change.
                    state.texture = 0;
                    state.vertexUniform = -1;
                }
                if (d.texture != state.texture) {
                    bindings.textures[int(ShaderStageIndex::Fragment)].handles[0] = TextureHandle{d.texture};
                    device->bindResources(bindings);
                    state.texture = d.texture;
                }
                if (d.vertexUniform != state.vertexUniform) {
                    device->implApplyUniforms(ShaderStageIndex::Vertex, 0, &vertexUniforms[d.vertexUniform],
                                              sizeof(IMVertexUniforms));
                    state.vertexUniform = d.vertexUniform;
                }
                if (d.numFragmentUniforms > 0) {
                    const UniformData& u = fragmentUniformRecords[d.firstFragmentUniform];
                    device->implApplyUniforms(u.stage, u.slot, u.data, u.size);
                }
                device->implDraw(d.firstVertex, d.vertexCount, 1);
                break;
            }
            case IMCommandKind::Viewport: {
                const IMRectCommand& r = command.rect;
                // Viewports are not compared with the previous one; each recorded command reaches
                // the device.
                device->setViewport(Viewport{r.x, r.y, r.width, r.height});
                break;
            }
            case IMCommandKind::Scissor:
                if (!sameRect(command.rect, state.scissor)) {
                    const IMRectCommand& r = command.rect;
                    device->setScissor(r.x, r.y, r.width, r.height);
                    state.scissor = r;
                }
                break;
            case IMCommandKind::Marker:
                device->setDebugMarker(command.marker);
                break;
            case IMCommandKind::Callback:
                command.callback.function(*device, command.callback.user);
                // The callback may have changed any device state.
                state.reset();
                break;
            default:
                break;
        }
    }
    // Block numbering restarts at 0, so rewind() also marks the matrices as changed and the next
    // frame writes its own first uniform block.
    rewind();
}

} // namespace yorla
