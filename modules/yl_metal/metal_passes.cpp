// Passes on the back buffer or a render buffer, and what is recorded in them:
// pipeline state, bindings, viewport, scissor and draws.
#include <cstring>

#include "yl_metal/metalbackend.h"
#include "yl_metal/metalbackend_internal.h"

namespace yorla {

// Records render passes on a Metal command buffer. beginPass builds a pass descriptor from the
// window's or from a render buffer's attachments and opens an encoder; pipeline, bindings,
// viewport, scissor and draws go into it until endPass closes it. The inPass flag is true only
// after beginPass has an encoder, so the recording calls do nothing when a pass could not open. A
// new encoder starts with no state, which is why the remembered bindings used to skip repeated
// calls are reset at each beginPass. A draw needs a pipeline applied in the same pass, and an
// indexed one also needs its index buffer bound first.
void MetalBackEnd::clearPassState() {
    currentPipeline = PipelineHandle{};
    memset(boundVertexBuffers, 0, sizeof boundVertexBuffers);
    memset(boundVertexOffsets, 0, sizeof boundVertexOffsets);
    indexBuffer = BufferHandle{};
    indexBufferOffset = 0;
    memset(boundTextures, 0, sizeof boundTextures);
    memset(boundUniforms, 0, sizeof boundUniforms);
}

static mtl::ClearColor metal_clearColor(const float (&color)[4]) {
    return mtl::ClearColor{color[0], color[1], color[2], color[3]};
}

void MetalBackEnd::beginPass(RenderBufferHandle renderBuffer, const RenderTargetCommand& command,
                             int32_t width, int32_t height) {
    clearPassState();
    // Cleared before the first early return, so a pass that fails to open drops its draws instead
    // of recording them into an old encoder.
    inPass = false;
    if (!openFrame()) {
        return;
    }
    mtl::RenderPassDescriptor pass;
    if (renderBuffer.value == k_backBufferHandle.value) {
        // The drawable is requested only while none is held, so a further back buffer pass reuses
        // the one already fetched.
        if (!drawable && drawableCallback) {
            drawable = static_cast<mtl::Drawable*>(drawableCallback());
        }
        auto* window = renderPassDescriptorCallback
                           ? static_cast<mtl::RenderPassDescriptor*>(renderPassDescriptorCallback())
                           : nullptr;
        targetWidth = width;
        targetHeight = height;
        if (!window) {
            return;
        }
        pass = *window; // store actions stay the view's own
        pass.colorAttachments[0].loadAction = metal_loadAction(command.color[0].action);
        pass.colorAttachments[0].clearColor = metal_clearColor(command.color[0].clearColor);
        pass.depthAttachment.loadAction = metal_loadAction(command.depthAction);
        pass.depthAttachment.clearDepth = command.clearDepth;
        pass.stencilAttachment.loadAction = metal_loadAction(command.stencilAction);
        pass.stencilAttachment.clearStencil = command.clearStencil;
    } else {
        // A stale render buffer handle opens no encoder, and the whole pass is skipped.
        const YlMetalRenderBuffer* record = pools.lookup<GraphicsResourceType::RenderBuffer>(renderBuffer);
        if (!record) {
            return;
        }
        const CommonRenderBuffer& common = record->common;
        // The size of the previous pass must not carry over. Color attachment 0 sets the new one,
        // or the depth texture when there are no color attachments.
        targetWidth = targetHeight = 0;
        for (uint32_t i = 0; i < common.numColorAttachments && i < 4; ++i) {
            const CommonAttachment& attachment = common.colorAttachments[i];
            const YlMetalTexture* texture = pools.lookup<GraphicsResourceType::Texture>(attachment.texture);
            if (!texture) {
                continue; // a destroyed texture is no attachment
            }
            const CommonTexture& t = texture->common;
            if (i == 0) {
                targetWidth = int32_t(t.width);
                targetHeight = int32_t(t.height);
            }
            mtl::RenderPassColorAttachmentDescriptor& out = pass.colorAttachments[i];
            out.loadAction = metal_loadAction(command.color[i].action);
            out.clearColor = metal_clearColor(command.color[i].clearColor);
            // A texture can own several objects; the pass writes the active one, the same one
            // bindResources picks for sampling.
            auto* copy = static_cast<mtl::Texture*>(objects.get(texture->objects[t.activeSlot]));
            // Metal addresses a layer of a 3D texture by depth plane and an array layer or cube
            // face by slice. Slice 3 of a Volume texture therefore becomes plane 3, and the slice
            // field is left alone.
            bool volume = t.type == TextureType::Volume;
            // Multisampled drawing goes to a separate object and is resolved into the active copy
            // when the pass ends. The mip level and slice select the place in the resolve target,
            // not in the multisampled texture.
            if (t.samples > 1) {
                out.storeAction = mtl::StoreAction::MultisampleResolve;
                out.texture = static_cast<mtl::Texture*>(objects.get(texture->multisampleObject));
                out.resolveTexture = copy;
                out.resolveLevel = attachment.mipLevel;
                (volume ? out.resolveDepthPlane : out.resolveSlice) = attachment.slice;
            } else {
                out.storeAction = mtl::StoreAction::Store;
                out.texture = copy;
                out.level = attachment.mipLevel;
                (volume ? out.depthPlane : out.slice) = attachment.slice;
            }
        }
        if (const YlMetalTexture* depth =
                pools.lookup<GraphicsResourceType::Texture>(common.depthAttachment.texture)) {
            if (common.numColorAttachments == 0) {
                targetWidth = int32_t(depth->common.width);
                targetHeight = int32_t(depth->common.height);
            }
            auto* texture = static_cast<mtl::Texture*>(objects.get(depth->depthObject));
            pass.depthAttachment.texture = texture;
            pass.depthAttachment.loadAction = metal_loadAction(command.depthAction);
            pass.depthAttachment.clearDepth = command.clearDepth;
            // This format keeps depth and stencil in one texture, so the same object is attached
            // twice; with other formats the stencil attachment stays empty.
            if (depth->common.format == TexelFormat::Depth24Stencil8) {
                pass.stencilAttachment.texture = texture;
                pass.stencilAttachment.loadAction = metal_loadAction(command.stencilAction);
                pass.stencilAttachment.clearStencil = command.clearStencil;
            }
        }
    }
    ylMetal_commandEncoder = ylMetal_commandBuffer->renderCommandEncoderWithDescriptor(pass);
    if (!ylMetal_commandEncoder) {
        return;
    }
    // From here on the recording calls take effect. The wrapper needs its target before
    // bindUniformBuffer, because the new encoder has no buffers bound yet.
    inPass = true;
    encoder->target = ylMetal_commandEncoder;
    bindUniformBuffer();
}

// May be called after a beginPass that opened nothing: the null check then skips the encoder.
// endEncoding goes through the wrapper, so its target is cleared only afterwards. Metal requires
// an encoder to be ended before the command buffer opens another or is committed.
void MetalBackEnd::endPass() {
    inPass = false;
    if (ylMetal_commandEncoder) {
        encoder->endEncoding();
        encoder->target = nullptr;
        ylMetal_commandEncoder = nullptr;
    }
}

void MetalBackEnd::applyPipelineState(PipelineHandle handle) {
    if (!inPass) {
        return;
    }
    const YlMetalPipeline* record = pools.lookup<GraphicsResourceType::Pipeline>(handle);
    // A stale handle leaves the previous pipeline in force, and later draws in the pass still use
    // it.
    if (!record || handle.value == currentPipeline.value) {
        return;
    }
    currentPipeline = handle;
    const CommonPipeline& common = record->common;
    // Metal keeps blend color, culling, winding, stencil reference and depth bias on the encoder,
    // not in the pipeline object, so they are set again with each change of pipeline.
    encoder->setBlendColor(common.blendColor[0], common.blendColor[1], common.blendColor[2],
                           common.blendColor[3]);
    encoder->setCullMode(mtl::CullMode(record->cullMode));
    encoder->setFrontFacingWinding(mtl::Winding(record->winding));
    encoder->setStencilReferenceValue(record->stencilReference);
    encoder->setDepthBias(common.depthBias, common.slopeScale, common.biasClamp);
    encoder->setRenderPipelineState(
        static_cast<mtl::RenderPipelineState*>(objects.get(record->pipelineState)));
    encoder->setDepthStencilState(
        static_cast<mtl::DepthStencilState*>(objects.get(record->depthStencilState)));
}

void MetalBackEnd::bindResources(const BindingSet& bindings) {
    if (!inPass) {
        return;
    }
    // Only remembered here, since Metal takes the index buffer as an argument of the draw;
    // implDraw looks it up.
    indexBuffer = bindings.indexBuffer;
    indexBufferOffset = bindings.indexBufferOffset;
    // Slots past the given count keep what an earlier call in this pass bound.
    for (uint32_t i = 0; i < bindings.numVertexBuffers && i < 8; ++i) {
        const YlMetalBuffer* record = pools.lookup<GraphicsResourceType::Buffer>(bindings.vertexBuffers[i]);
        // A stale handle binds nothing.
        uint32_t value = record ? bindings.vertexBuffers[i].value : 0;
        uint32_t offset = bindings.vertexBufferOffsets[i];
        // Both must match to skip the call: the same buffer moved from offset 0 to 256 is bound
        // again.
        if (value == boundVertexBuffers[i] && offset == boundVertexOffsets[i]) {
            continue;
        }
        boundVertexBuffers[i] = value;
        boundVertexOffsets[i] = offset;
        auto* buffer =
            record ? static_cast<mtl::Buffer*>(objects.get(record->objects[record->common.activeSlot]))
                   : nullptr;
        // Vertex buffer slots 0 to 7 land at Metal buffer indices 8 to 15, and the pipeline's
        // vertex layout has to use the same shift.
        encoder->setVertexBuffer(buffer, offset, i + 8);
    }
    for (int stage = 0; stage < 2; ++stage) {
        const BindingSet::StageTextures& textures = bindings.textures[stage];
        for (uint32_t i = 0; i < textures.count && i < 12; ++i) {
            const YlMetalTexture* record = pools.lookup<GraphicsResourceType::Texture>(textures.handles[i]);
            uint32_t value = record ? textures.handles[i].value : 0;
            // A stale handle counts as 0, the value of a cleared slot. It costs no call on an
            // untouched slot, but replaces an earlier live texture and its sampler with null.
            if (value == boundTextures[stage][i]) {
                continue;
            }
            boundTextures[stage][i] = value;
            mtl::Texture* texture = nullptr;
            mtl::SamplerState* sampler = nullptr;
            if (record) {
                texture = static_cast<mtl::Texture*>(objects.get(record->objects[record->common.activeSlot]));
                sampler = static_cast<mtl::SamplerState*>(objects.get(record->samplerObject));
            }
            if (stage == 0) {
                encoder->setVertexTexture(texture, i);
                encoder->setVertexSamplerState(sampler, i);
            } else {
                encoder->setFragmentTexture(texture, i);
                encoder->setFragmentSamplerState(sampler, i);
            }
        }
    }
}

void MetalBackEnd::setViewport(const Viewport& viewport) {
    if (!inPass) {
        return;
    }
    encoder->setViewport(mtl::Viewport{double(viewport.x), double(viewport.y), double(viewport.width),
                                       double(viewport.height), 0.0, 1.0});
}

void MetalBackEnd::setScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!inPass) {
        return;
    }
    // Metal does not accept a scissor rectangle that reaches outside the render target, hence the
    // clamp to the size beginPass stored.
    encoder->setScissorRect(metal_clampScissor(x, y, width, height, targetWidth, targetHeight));
}

void MetalBackEnd::implDraw(int32_t first, int32_t count, int32_t instances) {
    if (!inPass) {
        return;
    }
    // Without a pipeline applied in this pass there is nothing to draw with.
    const YlMetalPipeline* pipeline = pools.lookup<GraphicsResourceType::Pipeline>(currentPipeline);
    if (!pipeline) {
        return;
    }
    mtl::PrimitiveType type = mtl::PrimitiveType(pipeline->primitiveType);
    // An index size of 0xFF marks a pipeline that draws without indices; first then counts
    // vertices.
    if (pipeline->indexSize == 0xFF) {
        encoder->drawPrimitives(type, uint64_t(first), uint64_t(count), uint64_t(instances));
        return;
    }
    const YlMetalBuffer* index = pools.lookup<GraphicsResourceType::Buffer>(indexBuffer);
    if (!index) {
        return; // a stale index buffer: skipped
    }
    auto* buffer = static_cast<mtl::Buffer*>(objects.get(index->objects[index->common.activeSlot]));
    // Here first counts indices and is scaled to bytes: with a buffer offset of 128, 2-byte
    // indices and first = 6, the draw starts at byte 140. The sum is done in 64 bits so that large
    // offsets do not wrap.
    uint64_t offset = uint64_t(indexBufferOffset) + uint64_t(pipeline->indexSize) * uint64_t(first);
    encoder->drawIndexedPrimitives(type, uint64_t(count), mtl::IndexType(pipeline->indexType), buffer, offset,
                                   uint64_t(instances));
}

} // namespace yorla
