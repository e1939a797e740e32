/*
 * Creates, rebuilds and destroys off-screen render targets through a GraphicsPlumbing device. A
 * RenderTargetDesc lists the textures; RenderTarget::from creates each one, sorts it into colour
 * or depth by its texel format, and then creates the render buffer over them. The target records
 * each texture's format and filters, which is what lets resize write a new description, destroy
 * the old resources and call from again. The target has no destructor that frees them, so its
 * owner must call destroy.
 */
#include "yl_graphics/rendertarget.h"

#include "yl_graphics/display_caps.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_runtime/yl_log.h"

namespace yorla {

RenderTargetDesc::RenderTargetDesc()
    : attachments{
          TextureDesc(nullptr, 0, TextureFormat{}, DisplayBufferUsage(0)),
          TextureDesc(nullptr, 0, TextureFormat{}, DisplayBufferUsage(0)),
          TextureDesc(nullptr, 0, TextureFormat{}, DisplayBufferUsage(0)),
          TextureDesc(nullptr, 0, TextureFormat{}, DisplayBufferUsage(0)),
          TextureDesc(nullptr, 0, TextureFormat{}, DisplayBufferUsage(0)),
      },
      count(0), label("") {}

RenderTargetDesc RenderTargetDesc::fromColor(const TextureDesc& textureDesc) {
    RenderTargetDesc desc;
    desc.attachments[0] = textureDesc;
    desc.count = 1;
    return desc;
}

RenderTargetDesc RenderTargetDesc::fromColor(int width, int height, TexelFormat format, int samples) {
    return fromColor(TextureDesc::fromRenderTarget(width, height, format, samples));
}

RenderTargetDesc RenderTargetDesc::fromBackBuffer(int width, int height, const DisplayCaps& caps) {
    RenderTargetDesc desc;
    desc.attachments[0] = TextureDesc::fromRenderTarget(width, height, caps.backBufferColorFormat, 1);
    desc.attachments[1] = TextureDesc::fromRenderTarget(width, height, caps.backBufferDepthFormat, 1);
    desc.count = 2;
    desc.label = "Back buffer";
    return desc;
}

RenderTargetAttachment RenderTargetAttachment::from(TextureHandle texture, const TextureDesc& textureDesc) {
    return {texture, textureDesc.format.texelFormat, textureDesc.minFilter, textureDesc.magFilter};
}

TextureDesc RenderTargetAttachment::toTextureDesc(int width, int height, int samples) const {
    TextureDesc desc = TextureDesc::fromRenderTarget(width, height, format, samples);
    return desc.filter(minFilter, magFilter).wrap(SamplerWrap::Clamp);
}

RenderTarget RenderTarget::from(GraphicsPlumbing& device, const RenderTargetDesc& desc) {
    RenderTarget target;
    RenderBufferDesc renderBufferDesc;
    renderBufferDesc.label = desc.label;
    for (uint64_t i = 0; i < desc.count; ++i) {
        const TextureDesc& attachment = desc.attachments[i];
        // Size and samples are overwritten on each pass, so attachments are expected to agree on
        // them. An empty description leaves 0 x 0 with one sample.
        target.width = int32_t(attachment.format.width);
        target.height = int32_t(attachment.format.height);
        target.samples = attachment.samples;
        TextureHandle texture = device.implCreateTexture(attachment);
        TexelFormat format = attachment.format.texelFormat;
        if (texelFormat_isDepth(format)) {
            renderBufferDesc.attachDepth(texture);
            // Depth is recorded with nearest filters whatever the description asked for, so a
            // later resize rebuilds it with nearest too.
            target.depthAttachment = {texture, format, SamplerFilter::Nearest, SamplerFilter::Nearest};
        } else {
            renderBufferDesc.attachColor(texture);
            target.colorAttachments[target.numColorAttachments++] = RenderTargetAttachment::from(texture, attachment);
        }
    }
    target.renderBuffer = device.implCreateRenderBuffer(renderBufferDesc);
    GraphicsResourceState state;
    device.queryResourceStates(GraphicsResourceType::RenderBuffer, &target.renderBuffer, sizeof(target.renderBuffer),
                               &state);
    // Any state other than Ready counts as failure.
    if (state == GraphicsResourceState::Ready) {
        return target;
    }
    // destroy works from the handles and the count recorded in the loop above, so it also releases
    // the textures made for the failed render buffer. Width, height and samples keep their values.
    target.destroy(device);
    ylLog_formatTrace(0, YL_LOG_ERROR, "runtime/yl_graphics/rendertarget", 113, "Failed to create render target");
    return target;
}

RenderBufferHandle RenderTarget::createRenderBuffer(RenderBufferDesc& renderBufferDesc,
                                                    Span<const TextureDesc> textureDescs,
                                                    GraphicsPlumbing& device) {
    // Attachments are added to whatever renderBufferDesc already holds, and its label is kept.
    // With several depth formats the last one takes the depth slot. The result is returned without
    // a check that it is ready.
    for (const TextureDesc& textureDesc : textureDescs) {
        TextureHandle texture = device.implCreateTexture(textureDesc);
        if (texelFormat_isDepth(textureDesc.format.texelFormat)) {
            renderBufferDesc.attachDepth(texture);
        } else {
            renderBufferDesc.attachColor(texture);
        }
    }
    return device.implCreateRenderBuffer(renderBufferDesc);
}

void RenderTarget::resize(GraphicsPlumbing& device, int newWidth, int newHeight) {
    // The description must be complete before destroy runs, because destroy resets the colour
    // count and the depth format it is read from. Colours go in first and in order, so each keeps
    // its slot: two colours and a depth give count 3, with the depth last.
    RenderTargetDesc desc;
    for (uint64_t i = 0; i < numColorAttachments; ++i) {
        desc.attachments[desc.count++] = colorAttachments[i].toTextureDesc(newWidth, newHeight, samples);
    }
    if (!depthAttachment.texture.isNull()) {
        desc.attachments[desc.count++] = depthAttachment.toTextureDesc(newWidth, newHeight, samples);
    }
    // The old textures are gone before the new ones are made, so their contents are not carried
    // over and handles copied out earlier no longer refer to this target. If creation fails, the
    // target is left without handles.
    destroy(device);
    *this = from(device, desc);
}

void RenderTarget::destroy(GraphicsPlumbing& device) {
    // The render buffer goes before the textures it binds. Clearing each handle and the count
    // afterwards means that a second call finds nothing left to destroy.
    if (!renderBuffer.isNull()) {
        device.implDestroyRenderBuffer(renderBuffer);
    }
    renderBuffer = {};
    for (uint64_t i = 0; i < numColorAttachments; ++i) {
        device.implDestroyTexture(colorAttachments[i].texture);
        colorAttachments[i].texture = {};
    }
    numColorAttachments = 0;
    if (!depthAttachment.texture.isNull()) {
        device.implDestroyTexture(depthAttachment.texture);
    }
    // A fresh target supplies the default depth record: an empty handle, format None and nearest
    // filters.
    depthAttachment = RenderTarget().depthAttachment;
}

} // namespace yorla
