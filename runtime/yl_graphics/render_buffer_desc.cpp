/*
 * Fills and checks the attachment list of a render buffer. The attach calls return the description
 * itself so that they can be chained; each colour call takes the next slot, while a second depth
 * call replaces the first.
 */
#include "yl_graphics/render_buffer_desc.h"

#include "yl_runtime/yl_error.h"

namespace yorla {

bool AttachmentDesc::isValid(TextureType textureType, int32_t sliceCount) const {
    switch (textureType) {
        case TextureType::Texture1D:
            return false;
        case TextureType::Texture2D:
            return slice == 0;
        case TextureType::Volume:
        case TextureType::Array:
            return slice < sliceCount;
        case TextureType::Cube:
            return slice < 6;
        default:
            ylAssert_terminate();
    }
}

RenderBufferDesc::RenderBufferDesc() : numColorAttachments(0), depthAttachment{{}, 0, 0}, label("") {}

RenderBufferDesc& RenderBufferDesc::attachColor(TextureHandle texture) {
    colorAttachments[numColorAttachments++] = {texture, 0, 0};
    return *this;
}

RenderBufferDesc& RenderBufferDesc::attachDepth(TextureHandle texture) {
    depthAttachment = {texture, 0, 0};
    return *this;
}

bool RenderBufferDesc::isValid() const {
    for (uint32_t i = 0; i < numColorAttachments; ++i) {
        const AttachmentDesc& attachment = colorAttachments[i];
        // The unsigned cast lets one comparison reject both ends: level 16 is too high, and -1
        // becomes 4294967295. Slots from numColorAttachments on are not read, since the
        // constructor leaves their mip level and slice unset.
        if (attachment.texture.isNull() || static_cast<uint32_t>(attachment.mipLevel) > 15 ||
            attachment.slice < 0) {
            return false;
        }
    }
    return true;
}

} // namespace yorla
