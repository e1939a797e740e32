/*
 * Mirrors the device's resources in arrays indexed by handle index and checks later calls against
 * those records. Creation hooks store the description with the current context, update hooks stamp
 * the record with the frame number, and destroy hooks clear just the handle. Applying a pipeline
 * selects the record which the binding, uniform and draw checks read until the pass ends. init
 * must come before any creation hook, because the arrays and interned strings live in its heap;
 * getCaps must come before a creation whose undefined formats are to be filled in.
 */
#include <cstring>

#include "yl_graphics/graphics_validation_layer.h"
#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_arena.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"

namespace yorla {

namespace {

constexpr const char* k_sourceFile = "runtime/yl_graphics/graphicsvalidationlayer";
constexpr uint64_t k_heapSize = 67108864;

// Reads the whole text, so that a bad pointer faults here rather than later in the driver.
void checkLabel(const char* label) {
    if (label) {
        ylMemory_readVolatileString(label);
    }
}

// Every primitive type but the point list.
bool isDrawablePrimitive(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::TriangleList:
    case PrimitiveType::LineList:
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::LineStrip:
    case PrimitiveType::TriangleFan:
        return true;
    default:
        return false;
    }
}

// An empty block passes. Types 1 and 8 are accepted, while 0 and 9 reach the fatal handler.
void checkUniformTypes(const UniformBlock& block) {
    for (uint16_t i = 0; i < block.numElements; ++i) {
        int type = static_cast<int>(block.elements[i].type);
        if (type < 1 || type > 8) {
            ylErr_callFatalHandler("", 0, "Invalid uniform component type");
        }
    }
}

// Compares the index with the count alone: with 4 records, index 3 gives the last one and index 4
// gives null. The pointer holds only until the array grows, so it must not be kept across a
// creation without a new lookup.
template <class Record, class Handle> Record* recordAt(DynArray<Record>& records, Handle handle) {
    return handle.index() < records.count() ? records.get(handle.index()) : nullptr;
}

template <class Record, class Handle> const Record* recordAt(const DynArray<Record>& records, Handle handle) {
    return handle.index() < records.count() ? &records[handle.index()] : nullptr;
}

// The slot of the handle's index, zero-filling any gap up to it.
template <class Record, class Handle> Record* slotFor(DynArray<Record>& records, Handle handle) {
    uint32_t index = handle.index();
    if (index >= records.count()) {
        uint32_t old = records.count();
        // With 4 records and index 6, the array grows to 7 and slots 4, 5 and 6 are cleared. The
        // old count has to be read before the resize, or the start of the new part would be lost.
        records.resize(index + 1);
        memset(static_cast<void*>(records.get(old)), 0, sizeof(Record) * (index + 1 - old));
    }
    return records.get(index);
}

// Destroyed records keep their data; only the handle goes.
template <class Record, class Handle> void forget(DynArray<Record>& records, Handle handle, uint64_t* live) {
    // A handle past the array changes nothing, the live counter included.
    if (Record* record = recordAt(records, handle)) {
        record->handle = Handle{};
        --*live;
    }
}

template <class Record> DynArray<Record> reservedArray(YlAllocator* heap, int32_t count) {
    DynArray<Record> records(heap);
    // The test also keeps a negative count from turning into a huge unsigned one: -1 would ask for
    // 4294967295 records. Without a reservation the array still grows in slotFor.
    if (count > 0) {
        records.reserve(static_cast<uint32_t>(count));
    }
    return records;
}

} // namespace

const GraphicsValidationLayer::BufferRecord* GraphicsValidationLayer::getResource(BufferHandle handle) const {
    return recordAt(buffers, handle);
}

const GraphicsValidationLayer::PipelineRecord* GraphicsValidationLayer::getResource(PipelineHandle handle) const {
    return recordAt(pipelines, handle);
}

const GraphicsValidationLayer::RenderBufferRecord*
GraphicsValidationLayer::getResource(RenderBufferHandle handle) const {
    return recordAt(renderBuffers, handle);
}

const GraphicsValidationLayer::ShaderRecord* GraphicsValidationLayer::getResource(ShaderHandle handle) const {
    return recordAt(shaders, handle);
}

const GraphicsValidationLayer::TextureRecord* GraphicsValidationLayer::getResource(TextureHandle handle) const {
    return recordAt(textures, handle);
}

// The heap comes first because the arrays and the interner are bound to it in the lines that
// follow.
void GraphicsValidationLayer::init(const GraphicsConfig& config) {
    heap = ylMemory_createNamedHeap("GraphicsValidationLayer", k_heapSize, config.allocator);
    buffers = reservedArray<BufferRecord>(heap, config.numBuffers);
    pipelines = reservedArray<PipelineRecord>(heap, config.numPipelines);
    renderBuffers = reservedArray<RenderBufferRecord>(heap, config.numRenderBuffers);
    shaders = reservedArray<ShaderRecord>(heap, config.numShaders);
    textures = reservedArray<TextureRecord>(heap, config.numTextures);
    liveBuffers = livePipelines = liveRenderBuffers = liveShaders = liveTextures = 0;
    strings.setAllocator(heap);
    currentRenderBuffer = RenderBufferHandle{};
    currentPipeline = PipelineHandle{};
    currentPipelineRecord = nullptr;
    currentContext = RenderContextHandle{};
    inPass = resourcesBound = backBufferUsed = false;
    // Counting starts at 1, so a 0 in a record's lastUpdateFrame or lastAppendFrame means that it
    // has not happened yet.
    frame = 1;
    deviceThread = ylThread_current();
    initialised = true;
}

// The arrays and strings give back their memory while the heap still exists; destroying the heap
// first would leave them releasing into nothing. currentPipelineRecord is cleared because it
// points into the pipelines array.
void GraphicsValidationLayer::postShutdown() {
    buffers.dispose();
    pipelines.dispose();
    renderBuffers.dispose();
    shaders.dispose();
    textures.dispose();
    currentPipelineRecord = nullptr;
    strings.dispose();
    ylMemory_destroyNamedHeap(heap);
    heap = nullptr;
    initialised = false;
}

void GraphicsValidationLayer::preCreateBuffers(const BufferDesc* descs, uint32_t count) {
    if (!checksEnabled) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        checkLabel(descs[i].label);
    }
}

// Assigns the whole record, so a reused slot keeps no append end or frame stamp from its former
// buffer.
void GraphicsValidationLayer::postCreateBuffer(const BufferDesc& desc, BufferHandle buffer) {
    *slotFor(buffers, buffer) = BufferRecord{buffer, desc, currentContext, 0, 0, 0, desc.size};
    ++liveBuffers;
}

void GraphicsValidationLayer::destroyBuffer(BufferHandle buffer) {
    forget(buffers, buffer, &liveBuffers);
}

void GraphicsValidationLayer::postUpdateBuffer(BufferHandle buffer, const void*, uint32_t size) {
    if (BufferRecord* record = recordAt(buffers, buffer)) {
        record->dataSize = size;
        record->lastUpdateFrame = frame;
    }
}

void GraphicsValidationLayer::postAppendBuffer(BufferHandle buffer, const void*, uint32_t size, uint64_t offset) {
    if (BufferRecord* record = recordAt(buffers, buffer)) {
        // The sum is taken in 64 bits and then narrowed. An append of 64 bytes placed at offset
        // 256 sets both appendEnd and dataSize to 320.
        record->appendEnd = static_cast<uint32_t>(offset + size);
        record->lastAppendFrame = frame;
        record->dataSize = record->appendEnd;
    }
}

// Resources created from now on are recorded under this context; existing records keep theirs.
void GraphicsValidationLayer::activateContext(RenderContextHandle context) {
    currentContext = context;
}

void GraphicsValidationLayer::preCreatePipeline(const PipelineDesc& desc) {
    if (checksEnabled) {
        checkLabel(desc.label);
    }
}

// A failed pipeline is logged and then recorded and counted like any other, so its handle can
// still be looked up and destroyed.
void GraphicsValidationLayer::postCreatePipeline(const PipelineDesc& desc, PipelineHandle pipeline,
                                                 GraphicsResourceState state) {
    if (state == GraphicsResourceState::Failed) {
        // The shader may have no record, or a record without a label; both end as an empty name in
        // the message.
        const ShaderRecord* shader = recordAt(shaders, desc.shaderHandle);
        const char* shaderLabel = shader && shader->desc.debugLabel ? shader->desc.debugLabel : "";
        ylLog_formatTrace(0, YL_LOG_ERROR, k_sourceFile, __LINE__, "Pipeline '%s' creation failed: shader '%s'",
                          desc.label ? desc.label : "", shaderLabel);
    }
    // Zeroed so that the usesVertexBuffer flags start false; the loop over the attributes only
    // ever sets them.
    PipelineRecord record{};
    record.handle = pipeline;
    record.desc = desc;
    record.context = currentContext;
    // Until getCaps has delivered a record there is nothing to substitute, and undefined formats
    // stay as they are.
    if (caps) {
        for (ColorState& attachment : record.desc.blendState.attachments) {
            if (attachment.format == TexelFormat::Undefined) {
                attachment.format = caps->backBufferColorFormat;
            }
        }
        if (record.desc.blendState.depthFormat == TexelFormat::Undefined) {
            record.desc.blendState.depthFormat = caps->backBufferDepthFormat;
        }
    }
    // The record points at the interned text rather than at the caller's string, which need not
    // outlive the call.
    if (desc.label) {
        record.desc.label = strings.intern(desc.label);
    }
    const VertexBufferLayout& layout = desc.vertexLayout;
    // Attributes that share a buffer set the same flag: buffer indices 0, 0 and 1 mark buffers 0
    // and 1. An index beyond the flag array is skipped.
    for (uint32_t i = 0; i < layout.attributeCount && i < VertexBufferLayout::k_maxAttributes; ++i) {
        if (layout.attributes[i].bufferIndex < k_maxVertexBuffers) {
            record.usesVertexBuffer[layout.attributes[i].bufferIndex] = true;
        }
    }
    *slotFor(pipelines, pipeline) = record;
    ++livePipelines;
    // Growing the array may have moved the current pipeline's record.
    if (currentPipelineRecord) {
        currentPipelineRecord = recordAt(pipelines, currentPipeline);
    }
}

// A current pipeline destroyed during a pass can still be checked, since currentPipelineRecord
// goes on pointing at the data left in its slot.
void GraphicsValidationLayer::destroyPipeline(PipelineHandle pipeline) {
    forget(pipelines, pipeline, &livePipelines);
}

void GraphicsValidationLayer::preCreateShader(const ShaderDesc& desc) {
    if (!checksEnabled) {
        return;
    }
    checkLabel(desc.debugLabel);
    // Runs ahead of the device's own creation, so a bad element type stops here first. Both limits
    // apply to the block loop, which keeps it inside the array even if the stated count is larger.
    for (const ShaderStageDesc& stage : desc.stages) {
        for (uint8_t block = 0; block < stage.numUniformBlocks && block < k_maxUniformBlocks; ++block) {
            checkUniformTypes(stage.uniformBlocks[block]);
        }
    }
}

void GraphicsValidationLayer::postCreateShader(const ShaderDesc& desc, ShaderHandle shader) {
    uint64_t hash = desc.hash();
    // The search must come before the new record is stored, or the shader would match itself.
    // Testing `stored` keeps a zero-filled gap from matching a hash of 0, and one match is enough
    // for the warning.
    for (const ShaderRecord& record : shaders) {
        if (record.stored && record.hash == hash) {
            ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0, "Shader already created: %s",
                              desc.debugLabel ? desc.debugLabel : "");
            break;
        }
    }
    ShaderRecord* record = slotFor(shaders, shader);
    // slotFor clears only slots it adds, so a reused slot would otherwise keep the appliedUniforms
    // marks of its former shader.
    memset(static_cast<void*>(record), 0, sizeof(*record));
    record->handle = shader;
    record->desc = desc;
    // Only the record's copy is redirected to interned text; the caller's description stays
    // unchanged.
    for (ShaderStageDesc& stage : record->desc.stages) {
        if (stage.sourceCode.text) {
            stage.sourceCode.text = strings.intern(stage.sourceCode.text, stage.sourceCode.length);
        }
    }
    record->context = currentContext;
    record->hash = hash;
    record->stored = true;
    ++liveShaders;
}

void GraphicsValidationLayer::destroyShader(ShaderHandle shader) {
    forget(shaders, shader, &liveShaders);
}

void GraphicsValidationLayer::preCreateRenderBuffer(const RenderBufferDesc& desc) {
    if (checksEnabled) {
        checkLabel(desc.label);
    }
}

void GraphicsValidationLayer::postCreateRenderBuffer(const RenderBufferDesc& desc, RenderBufferHandle renderBuffer) {
    *slotFor(renderBuffers, renderBuffer) = RenderBufferRecord{renderBuffer, desc, currentContext};
    ++liveRenderBuffers;
}

void GraphicsValidationLayer::destroyRenderBuffer(RenderBufferHandle renderBuffer) {
    forget(renderBuffers, renderBuffer, &liveRenderBuffers);
}

void GraphicsValidationLayer::preCreateTexture(const TextureDesc& desc) {
    if (checksEnabled) {
        checkLabel(desc.label);
    }
}

void GraphicsValidationLayer::postCreateTexture(const TextureDesc& desc, TextureHandle texture) {
    // An immutable texture counts as filled from the start; any other gets hasContent from
    // postUpdateTexture.
    TextureRecord record{texture, desc, currentContext, 0, desc.usage == DisplayBufferUsage::Immutable};
    if (desc.renderTarget && record.desc.format.texelFormat == TexelFormat::Undefined && caps) {
        record.desc.format.texelFormat = caps->backBufferColorFormat;
    }
    *slotFor(textures, texture) = record;
    ++liveTextures;
}

void GraphicsValidationLayer::destroyTexture(TextureHandle texture) {
    forget(textures, texture, &liveTextures);
}

void GraphicsValidationLayer::postUpdateTexture(TextureHandle texture) {
    if (TextureRecord* record = recordAt(textures, texture)) {
        record->lastUpdateFrame = frame;
        record->hasContent = true;
    }
}

// An index past the array leaves currentPipelineRecord null, and the later checks then skip.
// Bindings do not carry over to a new pipeline, so resourcesBound is reset even with checks off.
void GraphicsValidationLayer::preApplyPipelineState(PipelineHandle pipeline) {
    if (checksEnabled) {
        currentPipelineRecord = recordAt(pipelines, pipeline);
    }
    currentPipeline = pipeline;
    resourcesBound = false;
}

void GraphicsValidationLayer::preBindResources(const BindingSet& bindings) {
    const PipelineRecord* pipeline = currentPipelineRecord;
    // Indexed pipelines are left to preDraw. A point list without indices whose attribute reads an
    // immutable buffer 0 stops here; the same pipeline with an index type passes here and stops at
    // its draw.
    if (checksEnabled && pipeline && pipeline->desc.indexType == IndexType::None) {
        const VertexBufferLayout& layout = pipeline->desc.vertexLayout;
        for (uint32_t i = 0; i < layout.attributeCount && i < VertexBufferLayout::k_maxAttributes; ++i) {
            uint8_t position = layout.attributes[i].bufferIndex;
            const BufferRecord* buffer =
                position < k_maxVertexBuffers ? recordAt(buffers, bindings.vertexBuffers[position]) : nullptr;
            if (buffer && buffer->desc.usage == DisplayBufferUsage::Immutable &&
                !isDrawablePrimitive(pipeline->desc.primitiveType)) {
                ylAssert_terminate();
            }
        }
    }
    boundResources = bindings;
    resourcesBound = true;
}

void GraphicsValidationLayer::preUpdateUniforms(ShaderStageIndex stage, int32_t slot, const void*, uint32_t) {
    if (!checksEnabled || !currentPipelineRecord) {
        return;
    }
    int stageIndex = static_cast<int>(stage);
    ShaderRecord* shader = recordAt(shaders, currentPipelineRecord->desc.shaderHandle);
    // The stage and slot index fixed arrays below, so values outside them are ignored without a
    // report.
    if (!shader || stageIndex < 0 || stageIndex >= k_shaderStageCount || slot < 0 || slot >= k_maxUniformBlocks) {
        return;
    }
    // The mark belongs to the shader, so pipelines sharing it share the mark, which lasts until
    // postCreateShader fills the slot again.
    shader->appliedUniforms[stageIndex][slot] = true;
    checkUniformTypes(shader->desc.stages[stageIndex].uniformBlocks[slot]);
}

void GraphicsValidationLayer::preDraw(int32_t, int32_t, int32_t instances) {
    if (!checksEnabled) {
        return;
    }
    // Missing caps count as no support: 2 instances before getCaps are fatal, while 0 or 1 pass.
    if (instances > 1 && !(caps && (caps->features & 1))) {
        ylErr_callFatalHandler("", 0, "Instancing unsupported");
    }
    const PipelineRecord* pipeline = currentPipelineRecord;
    if (pipeline && pipeline->desc.indexType != IndexType::None && !isDrawablePrimitive(pipeline->desc.primitiveType)) {
        ylAssert_terminate();
    }
}

void GraphicsValidationLayer::beginPass(RenderBufferHandle renderBuffer, const RenderTargetCommand&, int32_t,
                                        int32_t) {
    // The flag outlasts the pass: a later pass into another render buffer leaves it set, and
    // postCommitFrame clears it.
    if (renderBuffer.value == k_backBufferHandle.value) {
        backBufferUsed = true;
    }
    currentRenderBuffer = renderBuffer;
    inPass = true;
}

void GraphicsValidationLayer::endPass() {
    // The next pass must apply a pipeline of its own before the uniform and binding checks have a
    // record to work on.
    currentPipelineRecord = nullptr;
    currentRenderBuffer = RenderBufferHandle{};
    currentPipeline = PipelineHandle{};
    inPass = false;
}

void GraphicsValidationLayer::postCommitFrame() {
    // Updates after this point are stamped with the next number: 1 before the first commit, 2
    // after it.
    ++frame;
    backBufferUsed = false;
}

void GraphicsValidationLayer::prePresent(VSync) {
    lastPresentedFrame = frame;
}

// Keeps the pointer, which the format defaults and the instancing check read later. Records
// already made are not revisited.
void GraphicsValidationLayer::getCaps(const DisplayCaps* deviceCaps) {
    caps = deviceCaps;
}

} // namespace yorla
