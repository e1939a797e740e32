// Textures with their sampler cache, shaders, pipelines and render buffers.
#include <algorithm>
#include <cstring>

#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/shader_desc.h"
#include "yl_metal/metalbackend.h"
#include "yl_metal/metalbackend_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"

namespace yorla {

// The code turns engine descriptors into Metal objects and keeps the results in pool records
// reached through handles. A create call takes a record from pools first, so the caller gets a
// handle even when Metal refuses the object; the outcome is left in the header state as Ready or
// Failed. The Metal objects themselves go into the shared objects pool, and the record holds just
// their ids, which the matching destroy call releases before it gives the record back. Shaders
// come before pipelines, because a pipeline looks up its shader's functions by handle. Samplers
// stand apart: they are found or made through samplerCache and shared between textures.
static void metal_logError(const char* text) {
    ylLog_formatTrace(0, YL_LOG_ERROR, k_metalLogSource, 0, "%s", text);
}

static GraphicsResourceState metal_stateOf(bool complete) {
    return complete ? GraphicsResourceState::Ready : GraphicsResourceState::Failed;
}

// ---------------------------------------------------------------- textures

// Each slice of a level starts at the level's size / slices: slices are stored
// rounded up to 4 bytes, so rows x pitch would fall short of the next one.
static void metal_uploadTexture(const CommonTexture& texture, mtl::Texture* target,
                                const TextureContent& content) {
    // Missing content is a normal case: a texture may be created without data, and then its texels
    // are simply not written.
    if (!target || !content.data) {
        return;
    }
    // Metal wants zero for bytesPerRow and bytesPerImage with PVRTC data, since those blocks are
    // not laid out in rows.
    const bool pvrtc = texelFormat_isPVRTC(texture.format);
    const bool volume = texture.type == TextureType::Volume;
    // A cube has six faces and an array has its slices, never both, so one of the two loops around
    // each level runs just once.
    const uint32_t faces = texture.type == TextureType::Cube ? 6 : 1;
    const uint32_t slices = texture.type == TextureType::Array ? texture.depthOrSlices : 1;
    const uint8_t* base = static_cast<const uint8_t*>(content.data);
    for (uint32_t face = 0; face < faces; ++face) {
        // The second bound keeps level inside content.mips when the texture claims more levels
        // than the content can describe.
        for (uint32_t level = 0; level < texture.mipCount && level < uint32_t(k_textureMaxMipLevels);
             ++level) {
            // The shift can reach zero on the short side of an oblong texture, while a level is at
            // least one texel. An 8 x 2 texture at level 2 gives 2 for the width and 2 >> 2 = 0,
            // raised to 1, for the height.
            uint64_t width = std::max(1u, texture.width >> level);
            uint64_t height = std::max(1u, texture.height >> level);
            // A volume's depth shrinks with each level as its width and height do. An array keeps
            // its full slice count at every level, so it is handled by the slice loop and uses
            // depth 1 here.
            uint64_t depth = volume ? std::max(1u, texture.depthOrSlices >> level) : 1;
            // Rows are counted by the format and not taken from the height, because
            // block-compressed formats store several texel lines in one row.
            uint64_t rows = uint64_t(textureFormat_numRows(int(height), texture.format));
            uint64_t pitch = content.getRowPitch(int(width), int(level), texture.format);
            uint64_t bytesPerRow = pvrtc ? 0 : pitch;
            uint64_t bytesPerImage = pvrtc ? 0 : rows * pitch;
            // The start is the sum of two offsets: where the level lies and where the face lies.
            // The face offset does not depend on the level, so the faces must share the same inner
            // layout.
            const uint8_t* source = base + content.mips[level].offset + content.faceOffsets[face];
            // Take three slices whose rows x pitch is 10 bytes: each is stored in 12, the level
            // size is 36, and 36 / 3 = 12 puts the last slice at byte 24 and not at 20.
            uint64_t sliceStep = content.mips[level].size / slices;
            for (uint32_t slice = 0; slice < slices; ++slice) {
                mtl::Region region = mtl::Region::make3D(0, 0, 0, width, height, depth);
                // Metal addresses cube faces and array layers through the same slice argument, so
                // the face number is passed for cubes and the slice number otherwise. The image
                // stride matters just for volumes, where one call copies several depth planes.
                target->replaceRegion(region, level, faces == 6 ? face : slice, source, bytesPerRow,
                                      volume ? bytesPerImage : 0);
                source += sliceStep;
            }
        }
    }
}

// Returns the pool id of a sampler that fits the descriptor, or 0 when Metal refuses to make one.
// The cache is searched linearly, and textures with equal keys receive the same id, so no single
// texture owns a sampler.
static int32_t metal_samplerFor(YlMetalIDPool& objects, std::vector<YlMetalSamplerKey>& cache,
                                const TextureDesc& desc, TextureType type) {
    YlMetalSamplerKey key = metal_samplerKey(desc);
    for (const YlMetalSamplerKey& entry : cache) {
        if (metal_sameSampler(entry, key)) {
            return entry.slot;
        }
    }
    mtl::SamplerDescriptor sampler;
    sampler.sAddressMode = metal_addressMode(desc.wrapU);
    sampler.tAddressMode = metal_addressMode(desc.wrapV);
    if (type == TextureType::Volume) {
        sampler.rAddressMode = metal_addressMode(desc.wrapW);
    }
    // The engine's minFilter carries two settings, which are split here: LinearMipNearest becomes
    // Linear for minification and Nearest between levels. The level filter is therefore read from
    // minFilter and not from magFilter.
    sampler.minFilter = metal_minMagFilter(desc.minFilter);
    sampler.magFilter = metal_minMagFilter(desc.magFilter);
    sampler.mipFilter = metal_mipFilter(desc.minFilter);
    sampler.lodMinClamp = desc.lodMin;
    sampler.lodMaxClamp = desc.lodMax;
    // Metal's lowest anisotropy is 1, so a descriptor left at 0 is raised to it.
    sampler.maxAnisotropy = uint32_t(std::max(1, desc.maxAnisotropy));
    sampler.normalizedCoordinates = true;
    key.slot = objects.addResource(ylMetal_device->newSamplerStateWithDescriptor(sampler));
    // A refused sampler is not remembered. Caching slot 0 would make each later texture with the
    // same key fail without another attempt.
    if (key.slot != 0) {
        cache.push_back(key);
    }
    return key.slot;
}

// Depth-like formats take an early path with a single object. Other formats get one texture per
// slot, an extra multisample target when one is needed, and a sampler. A refused object does not
// stop the work: the ids obtained so far stay in the record, so implDestroyTexture can release
// them.
TextureHandle MetalBackEnd::implCreateTexture(const TextureDesc& desc) {
    YlMetalTexture* record = nullptr;
    TextureHandle handle = pools.create<GraphicsResourceType::Texture>(&record);
    CommonTexture& common = record->common;
    // The back buffer's colour format is passed in here, and the code below reads format, size and
    // type from common, so init has to run first.
    common.init(desc, caps.backBufferColorFormat);
    if (!ylMetal_device) {
        record->header.state = uint32_t(GraphicsResourceState::Failed);
        return handle;
    }
    mtl::TextureDescriptor descriptor;
    descriptor.textureType = metal_textureType(common.type);
    descriptor.pixelFormat = metal_pixelFormat(common.format);
    // Block-compressed BC formats arrive here as Invalid and end as a failed texture. A format
    // unknown to metal_pixelFormat stops the program instead.
    if (descriptor.pixelFormat == mtl::PixelFormat::Invalid) {
        metal_logError("Unsupported texture pixel format");
        record->header.state = uint32_t(GraphicsResourceState::Failed);
        return handle;
    }
    descriptor.width = common.width;
    descriptor.height = common.height;
    descriptor.depth = common.type == TextureType::Volume ? common.depthOrSlices : 1;
    descriptor.mipmapLevelCount = common.mipCount;
    descriptor.arrayLength = common.type == TextureType::Array ? common.depthOrSlices : 1;
    descriptor.usage = mtl::TextureUsage::ShaderRead;
    // Write-combined memory suits textures that the CPU keeps writing and does not read back. In
    // Metal the resource options cover storage mode as well as cache mode, so the Private storage
    // chosen further down is set after this call.
    descriptor.setResourceOptions(common.usage == DisplayBufferUsage::Immutable
                                      ? mtl::ResourceOptions::CPUCacheModeDefaultCache
                                      : mtl::ResourceOptions::CPUCacheModeWriteCombined);
    const uint32_t samples = uint32_t(std::max(1, common.samples));
    // The descriptor is taken by value, so the caller's copy is unchanged. Metal multisample
    // textures have a single level, and this one is a plain 2D target in GPU memory that shaders
    // do not sample.
    auto multisample = [samples](mtl::TextureDescriptor d) {
        d.storageMode = mtl::StorageMode::Private;
        d.usage = mtl::TextureUsage::RenderTarget;
        d.textureType = mtl::TextureType::Type2DMultisample;
        d.depth = 1;
        d.arrayLength = 1;
        d.mipmapLevelCount = 1;
        d.sampleCount = samples;
        return d;
    };
    auto label = [&](mtl::Object* object) {
        if (object && caps.debugLabels && desc.label) {
            object->setLabel(desc.label);
        }
    };
    bool complete = true;

    // Formats in this group use depthObject alone: no slots, no sampler and no upload of
    // desc.content. With more than one sample, the texture loses its ShaderRead usage as well.
    if (caps.texelFormatSupports(common.format, 0x18)) {
        descriptor.storageMode = mtl::StorageMode::Private;
        if (samples > 1) {
            descriptor = multisample(descriptor);
        } else {
            descriptor.usage = mtl::TextureUsage::ShaderRead | mtl::TextureUsage::RenderTarget;
        }
        mtl::Ref<mtl::Texture> texture = ylMetal_device->newTextureWithDescriptor(descriptor);
        complete = bool(texture);
        label(texture.get());
        record->depthObject = objects.addResource(std::move(texture));
        record->header.state = uint32_t(metal_stateOf(complete));
        return handle;
    }

    if (common.renderTarget && samples <= 1) {
        descriptor.storageMode = mtl::StorageMode::Private;
        descriptor.usage = mtl::TextureUsage::ShaderRead | mtl::TextureUsage::RenderTarget;
    }
    for (uint32_t slot = 0; slot < common.numSlots; ++slot) {
        mtl::Ref<mtl::Texture> texture = ylMetal_device->newTextureWithDescriptor(descriptor);
        complete = complete && texture;
        // Private storage cannot be written by replaceRegion, which is one reason render targets
        // are left out. Textures that are not Immutable receive their content later through
        // updateTexture.
        if (texture && common.usage == DisplayBufferUsage::Immutable && !common.renderTarget) {
            metal_uploadTexture(common, texture.get(), desc.content);
        }
        // The label has to be set before the move on the next line, which gives the reference away
        // to the pool.
        label(texture.get());
        record->objects[slot] = objects.addResource(std::move(texture));
    }
    if (common.renderTarget && samples > 1) {
        mtl::Ref<mtl::Texture> texture = ylMetal_device->newTextureWithDescriptor(multisample(descriptor));
        complete = complete && texture;
        record->multisampleObject = objects.addResource(std::move(texture));
    }
    // The sampler is requested even if a texture above was refused; its id counts towards the
    // final state in the same way as the textures do.
    record->samplerObject = metal_samplerFor(objects, samplerCache, desc, common.type);
    complete = complete && record->samplerObject != 0;
    // Any object the layer refused makes the texture a failure.
    record->header.state = uint32_t(metal_stateOf(complete));
    return handle;
}

// Writes into the slot that nextSlot picks, so with more than one slot the new content can go to a
// different texture from the one earlier frames may still read. If the pool returns no texture for
// the id, the upload does nothing.
void MetalBackEnd::updateTexture(TextureHandle handle, const TextureContent& content) {
    YlMetalTexture& record = pools.at<GraphicsResourceType::Texture>(handle);
    uint32_t slot = record.common.nextSlot();
    metal_uploadTexture(record.common, static_cast<mtl::Texture*>(objects.get(record.objects[slot])),
                        content);
}

// The ids are read from the record, so the record itself is released last. The sampler id is left
// alone on purpose: it belongs to samplerCache, and other textures with an equal key may still be
// using it.
void MetalBackEnd::implDestroyTexture(TextureHandle handle) {
    YlMetalTexture& record = pools.at<GraphicsResourceType::Texture>(handle);
    for (uint32_t slot = 0; slot < record.common.numSlots && slot < 2; ++slot) {
        objects.releaseResource(frame, record.objects[slot]);
    }
    objects.releaseResource(frame, record.depthObject);
    objects.releaseResource(frame, record.multisampleObject);
    pools.release<GraphicsResourceType::Texture>(handle);
}

// ---------------------------------------------------------------- shaders

static mtl::Ref<mtl::Library> metal_library(const ShaderStageDesc& stage) {
    mtl::Ref<mtl::Error> error;
    mtl::Ref<mtl::Library> library =
        ylMetal_device->newLibraryWithData(stage.bytecode.data, size_t(stage.bytecode.size), &error);
    // Logging does not decide the result. The caller tests the returned library, so a message that
    // comes with a usable library does not fail the shader.
    if (error) {
        metal_logError(error->localizedDescription().c_str());
    }
    return library;
}

// The state is set to Failed at the start, so each early return leaves a valid handle to a failed
// shader. Ready is written once, after both libraries and both entry functions have been found.
ShaderHandle MetalBackEnd::implCreateShader(const ShaderDesc& desc) {
    YlMetalShader* record = nullptr;
    ShaderHandle handle = pools.create<GraphicsResourceType::Shader>(&record);
    record->common.init(desc);
    record->header.state = uint32_t(GraphicsResourceState::Failed);
    if (!ylMetal_device) {
        return handle;
    }
    const ShaderStageDesc& vertexStage = desc.stages[int(ShaderStageIndex::Vertex)];
    const ShaderStageDesc& fragmentStage = desc.stages[int(ShaderStageIndex::Fragment)];
    mtl::Ref<mtl::Library> vertexLibrary = metal_library(vertexStage);
    if (!vertexLibrary) {
        return handle;
    }
    mtl::Ref<mtl::Library> fragmentLibrary = metal_library(fragmentStage);
    if (!fragmentLibrary) {
        return handle;
    }
    mtl::Ref<mtl::Function> vertexFunction =
        vertexLibrary->newFunctionWithName(vertexStage.entryPoint ? vertexStage.entryPoint : "");
    if (!vertexFunction) {
        metal_logError("vertex shader entry function not found");
        return handle;
    }
    mtl::Ref<mtl::Function> fragmentFunction =
        fragmentLibrary->newFunctionWithName(fragmentStage.entryPoint ? fragmentStage.entryPoint : "");
    if (!fragmentFunction) {
        metal_logError("fragment shader entry function not found");
        return handle;
    }
    if (caps.debugLabels && desc.debugLabel && *desc.debugLabel) {
        vertexFunction->setLabel(desc.debugLabel);
        fragmentFunction->setLabel(desc.debugLabel);
    }
    // Until this point the four objects are held by local references, so a failure above drops
    // them and leaves no ids in the record. From here on the pool holds them, and
    // implDestroyShader must release all four.
    record->vertexLibrary = objects.addResource(std::move(vertexLibrary));
    record->vertexFunction = objects.addResource(std::move(vertexFunction));
    record->fragmentLibrary = objects.addResource(std::move(fragmentLibrary));
    record->fragmentFunction = objects.addResource(std::move(fragmentFunction));
    record->header.state = uint32_t(GraphicsResourceState::Ready);
    return handle;
}

void MetalBackEnd::implDestroyShader(ShaderHandle handle) {
    YlMetalShader& record = pools.at<GraphicsResourceType::Shader>(handle);
    objects.releaseResource(frame, record.vertexFunction);
    objects.releaseResource(frame, record.vertexLibrary);
    objects.releaseResource(frame, record.fragmentFunction);
    objects.releaseResource(frame, record.fragmentLibrary);
    pools.release<GraphicsResourceType::Shader>(handle);
}

// ---------------------------------------------------------------- pipelines

static mtl::StencilDescriptor metal_stencilFace(const StencilState& face, const DepthStencilState& state) {
    mtl::StencilDescriptor out;
    out.stencilFailureOperation = metal_stencilOperation(face.stencilFail);
    out.depthFailureOperation = metal_stencilOperation(face.depthFail);
    out.depthStencilPassOperation = metal_stencilOperation(face.pass);
    out.stencilCompareFunction = metal_compareFunction(face.compare);
    // The masks come from the shared state and not from the face, so front and back always use the
    // same read and write masks.
    out.readMask = state.stencilReadMask;
    out.writeMask = state.stencilWriteMask;
    return out;
}

// Works in two parts: plain values are stored in the record, then the two Metal state objects are
// built. As with shaders, the state starts as Failed and changes at the very end, so an early
// return needs no cleanup of its own.
PipelineHandle MetalBackEnd::implCreatePipeline(const PipelineDesc& desc) {
    YlMetalPipeline* record = nullptr;
    PipelineHandle handle = pools.create<GraphicsResourceType::Pipeline>(&record);
    record->header.state = uint32_t(GraphicsResourceState::Failed);
    record->common.init(desc, caps.backBufferColorFormat, caps.backBufferDepthFormat);
    record->shader = desc.shaderHandle;

    // Primitive type, index type, culling, winding and the stencil reference are not part of
    // Metal's pipeline state; they are given at draw or encoder time. The record keeps them as
    // plain numbers for that use.
    record->primitiveType = uint32_t(metal_primitiveType(desc.primitiveType));
    mtl::IndexType indexType{};
    // A pipeline without indices gets 0xFF as its size, and its indexType keeps the value it was
    // initialised with, because metal_indexType leaves the output alone when it returns false.
    record->indexSize = metal_indexType(desc.indexType, &indexType) ? int32_t(desc.indexType) : 0xFF;
    record->indexType = uint32_t(indexType);
    record->cullMode = uint32_t(metal_cullMode(desc.rasterizerState.cullMode));
    record->winding = uint32_t(metal_winding(desc.rasterizerState.faceWinding));
    record->stencilReference = desc.depthStencilState.stencilReference;

    // The lookup can return null, for instance when the shader handle is no longer valid. The
    // pipeline then stays Failed and no message is logged.
    const YlMetalShader* shader = pools.lookup<GraphicsResourceType::Shader>(desc.shaderHandle);
    if (!ylMetal_device || !shader) {
        return handle;
    }

    mtl::RenderPipelineDescriptor pipeline;
    pipeline.rasterizationEnabled = true;
    // Remembers which buffers the attributes refer to, so that a layout is written, and its step
    // value translated, just for those.
    bool used[VertexBufferLayout::k_maxBuffers] = {};
    const VertexBufferLayout& layout = desc.vertexLayout;
    for (uint32_t i = 0; i < layout.attributeCount && i < VertexBufferLayout::k_maxAttributes; ++i) {
        const VertexBufferLayout::Attribute& attribute = layout.attributes[i];
        pipeline.vertexDescriptor.attributes[i].format = metal_vertexFormat(attribute.format);
        pipeline.vertexDescriptor.attributes[i].offset = attribute.offset;
        // Metal's vertex stage has one buffer table for vertex data and other arguments alike.
        // Vertex buffers are moved up by 8, so engine buffer 2 is bound at 10; the layouts below
        // must use the same shift, or attributes would read from a slot with no stride.
        pipeline.vertexDescriptor.attributes[i].bufferIndex = attribute.bufferIndex + 8u;
        if (attribute.bufferIndex < VertexBufferLayout::k_maxBuffers) {
            used[attribute.bufferIndex] = true;
        }
    }
    for (uint32_t i = 0; i < VertexBufferLayout::k_maxBuffers; ++i) {
        if (used[i]) {
            mtl::VertexBufferLayoutDescriptor& out = pipeline.vertexDescriptor.layouts[i + 8];
            out.stride = layout.buffers[i].stride;
            out.stepFunction = metal_stepFunction(layout.buffers[i].stepFunction);
            out.stepRate = layout.buffers[i].stepRate;
        }
    }
    // These are borrowed pointers: the objects pool keeps its own reference to the functions.
    pipeline.vertexFunction = static_cast<mtl::Function*>(objects.get(shader->vertexFunction));
    pipeline.fragmentFunction = static_cast<mtl::Function*>(objects.get(shader->fragmentFunction));
    pipeline.sampleCount = uint32_t(std::max(1, desc.rasterizerState.sampleCount));
    pipeline.alphaToCoverageEnabled = desc.rasterizerState.alphaToCoverage != 0;
    pipeline.alphaToOneEnabled = false;
    TexelFormat depthFormat = record->common.depthFormat;
    if (depthFormat != TexelFormat::None) {
        pipeline.depthAttachmentPixelFormat = metal_pixelFormat(depthFormat);
        // Metal has one combined format here, and both attachments must name it. metal_pixelFormat
        // already returns Depth32Float_Stencil8 for the depth side, so a change there has to be
        // repeated on this line.
        if (depthFormat == TexelFormat::Depth24Stencil8) {
            pipeline.stencilAttachmentPixelFormat = mtl::PixelFormat::Depth32Float_Stencil8;
        }
    }
    for (uint32_t i = 0; i < record->common.numColorAttachments && i < uint32_t(k_maxColorAttachments); ++i) {
        TexelFormat format = record->common.colorFormats[i];
        // An invalid colour format stops the program, unlike a pipeline that Metal refuses, which
        // is logged and returned as Failed.
        if (!texelFormat_isValid(int(format))) {
            ylAssert_terminate();
        }
        const ColorState& color = desc.blendState.attachments[i];
        mtl::RenderPipelineColorAttachmentDescriptor& out = pipeline.colorAttachments[i];
        out.pixelFormat = metal_pixelFormat(format);
        out.writeMask = metal_colorWriteMask(color.writeMask);
        out.blendingEnabled = color.blend.enabled != 0;
        // The operations and factors are translated even when blending is off. The descriptor must
        // therefore hold valid values in every attachment in use, since the translations stop the
        // program on an unknown one.
        out.alphaBlendOperation = metal_blendOperation(color.blend.operationAlpha);
        out.rgbBlendOperation = metal_blendOperation(color.blend.operationRGB);
        out.destinationAlphaBlendFactor = metal_blendFactor(color.blend.destinationAlpha);
        out.destinationRGBBlendFactor = metal_blendFactor(color.blend.destinationRGB);
        out.sourceAlphaBlendFactor = metal_blendFactor(color.blend.sourceAlpha);
        out.sourceRGBBlendFactor = metal_blendFactor(color.blend.sourceRGB);
    }
    if (caps.debugLabels && desc.label) {
        pipeline.label = desc.label;
    }
    mtl::Ref<mtl::Error> error;
    mtl::Ref<mtl::RenderPipelineState> state =
        ylMetal_device->newRenderPipelineStateWithDescriptor(pipeline, &error);
    if (!state) {
        metal_logError(error ? error->localizedDescription().c_str() : "Render pipeline state not created");
        return handle;
    }
    // Stored before the depth-stencil state is attempted. If that one is refused, the pipeline is
    // Failed but still holds this id, and implDestroyPipeline releases it.
    record->pipelineState = objects.addResource(std::move(state));

    const DepthStencilState& ds = desc.depthStencilState;
    mtl::DepthStencilDescriptor depthStencil;
    depthStencil.depthCompareFunction = metal_compareFunction(ds.depthCompare);
    depthStencil.depthWriteEnabled = ds.depthWriteEnabled != 0;
    // With stencil off, both faces keep the descriptor's defaults, and the engine's stencil values
    // are neither translated nor checked.
    if (ds.stencilEnabled) {
        depthStencil.backFaceStencil = metal_stencilFace(ds.back, ds);
        depthStencil.frontFaceStencil = metal_stencilFace(ds.front, ds);
    }
    record->depthStencilState =
        objects.addResource(ylMetal_device->newDepthStencilStateWithDescriptor(depthStencil));
    // A refused depth-stencil state makes the pipeline a failure.
    record->header.state = uint32_t(metal_stateOf(record->depthStencilState != 0));
    return handle;
}

// A handle that finds no record stops the program here. The shader is not touched, because the
// pipeline stored its handle without taking ownership, and other pipelines may use it too.
void MetalBackEnd::implDestroyPipeline(PipelineHandle handle) {
    YlMetalPipeline* record = pools.lookup<GraphicsResourceType::Pipeline>(handle);
    if (!record) {
        ylAssert_terminate();
    }
    objects.releaseResource(frame, record->pipelineState);
    objects.releaseResource(frame, record->depthStencilState);
    pools.release<GraphicsResourceType::Pipeline>(handle);
}

// ---------------------------------------------------------------- render buffers

RenderBufferHandle MetalBackEnd::implCreateRenderBuffer(const RenderBufferDesc& desc) {
    YlMetalRenderBuffer* record = nullptr;
    RenderBufferHandle handle = pools.create<GraphicsResourceType::RenderBuffer>(&record);
    record->common.init(desc);
    // No Metal object is created for a render buffer, so Ready says no more than that a device
    // exists, and the destroy call has just the record to give back.
    record->header.state = uint32_t(metal_stateOf(ylMetal_device != nullptr));
    return handle;
}

void MetalBackEnd::implDestroyRenderBuffer(RenderBufferHandle handle) {
    pools.release<GraphicsResourceType::RenderBuffer>(handle);
}

} // namespace yorla
