/*
 * Creates and destroys one texture per video plane through the plumbing.
 */
#include "yl_graphics/yuv_texture.h"

#include "yl_graphics/graphics_plumbing.h"

namespace yorla {

void YUVTexture::create(const VPXFrameFormat& frameFormat, GraphicsPlumbing* plumbing) {
    uint64_t count = frameFormat.planeCount >= 4 ? 4 : 3;
    // Cleared up front, so that without a fourth plane destroy finds a null handle and skips it.
    planes[3] = TextureHandle{};
    for (uint64_t i = 0; i < count; ++i) {
        TextureFormat format = frameFormat.planes[i];
        format.mipCount = 1;
        TextureDesc desc(nullptr, 0, format, DisplayBufferUsage::Dynamic);
        planes[i] = plumbing->implCreateTexture(desc);
    }
}

void YUVTexture::destroy(GraphicsPlumbing* plumbing) {
    for (int i = 0; i < 4; ++i) {
        // The first three handles are passed on even when null.
        if (i < 3 || !planes[i].isNull()) {
            plumbing->implDestroyTexture(planes[i]);
        }
        planes[i] = TextureHandle{};
    }
}

} // namespace yorla
