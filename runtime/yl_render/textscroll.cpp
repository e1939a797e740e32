/*
 * Lays text out as glyph sprites in a batch and draws that batch into an off-screen texture at a
 * vertical offset. init comes first, since it sets the projection, the batch's device and the
 * target. build then fills the batch through a callback, scroll turns elapsed time into
 * translation[1], and draw joins that with the projection and renders one pass. Scrolling changes
 * only the translation, so it touches no vertex.
 */
#include "yl_render/textscroll.h"

#include <cfloat>
#include <cmath>

#include "yl_assets/resource_cache.h"
#include "yl_graphics/font.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/render_buffer_desc.h"
#include "yl_graphics/texture_desc.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

void SpriteBatchCharacterCallback::buildGlyph(int, const TextGlyph& g, const TextDesc& desc) {
    SpriteVertex* v = spriteBatch->addVertices(4, font->texture);
    const float s = desc.scale;
    // v runs against y: the upper corners (y1) take v0 and the lower ones (y0) take v1. Swapping
    // either pair alone would turn each glyph upside down.
    const SpriteVertex corners[4] = {
        {g.x0 * s, g.y1 * s, desc.depth, 0xFFFFFFFFu, g.u0, g.v0},
        {g.x0 * s, g.y0 * s, desc.depth, 0xFFFFFFFFu, g.u0, g.v1},
        {g.x1 * s, g.y0 * s, desc.depth, 0xFFFFFFFFu, g.u1, g.v1},
        {g.x1 * s, g.y1 * s, desc.depth, 0xFFFFFFFFu, g.u1, g.v0},
    };
    for (int i = 0; i < 4; ++i) {
        v[i] = corners[i];
    }
}

void TextScroll::init(int width, int targetHeight, GraphicsPlumbing* device, const ResourceCache* cache) {
    resources = cache;
    height = targetHeight;
    const float w = float(width), h = float(targetHeight);
    projection = Matrix4x4{};
    projection.m[0] = 2.0f / w;
    projection.m[5] = 2.0f / h;
    projection.m[10] = -1.0f;
    projection.m[12] = -1.0f;
    projection.m[13] = -1.0f;
    projection.m[15] = 1.0f;
    // Puts the batch's x = 0 in the middle of the target: 2 / w * w / 2 - 1 = 0 after projection.
    translation[0] = w / 2.0f;
    translation[1] = 0.0f;
    translation[2] = 0.0f;
    translation[3] = 1.0f;

    SpriteBatchDesc desc;
    desc.colorFormat = TexelFormat::RGBA32_sRGB;
    desc.depthFormat = TexelFormat::None;
    spriteBatch.init(desc, device);

    TextureFormat shape =
        TextureFormat::from2D(uint32_t(width), uint32_t(targetHeight), TexelFormat::RGBA32_sRGB, 1);
    shape.rowPitch = uint32_t(width) * 4;
    TextureDesc target(nullptr, 0, shape, DisplayBufferUsage::Immutable);
    target.filter(SamplerFilter::Linear, SamplerFilter::Linear).wrap(SamplerWrap::ClampToEdge);
    target.samplerMode = 1;
    target.renderTarget = true;
    target.maxAnisotropy = 1;
    target.lodMin = 0.0f;
    target.lodMax = FLT_MAX;
    target.label = "";
    // The texture has to exist before the render buffer, which takes its handle as the colour
    // attachment.
    texture = device->implCreateTexture(target);

    RenderBufferDesc buffer;
    buffer.attachColor(texture);
    renderBuffer = device->implCreateRenderBuffer(buffer);
}

void TextScroll::build(StringView text, const TextDesc& desc, ResourceHandle fontHandle,
                       SpriteBatchCharacterCallback& callback) {
    uint64_t type = 0;
    ylMutex_lock(&resources->mutex);
    void* data = resources->implGetResourceInstance(fontHandle, &type);
    ylMutex_unlock(&resources->mutex);
    if (type != Font::k_assetType || !data) {
        // Laying out over no font would read through a null pointer.
        ylLog_formatTrace(0, YL_LOG_ERROR, nullptr, 0, "Text scroll: resource %x is no font",
                          fontHandle.value);
        return;
    }
    const Font& font = *static_cast<const Font*>(data);
    // Whatever the callback was constructed with is replaced, so the sprites and the measured
    // extents land in this object. The callback keeps these pointers after the call.
    callback.font = &font;
    callback.centreOut = &centre;
    callback.halfExtentsOut = &halfExtents;
    callback.spriteBatch = &spriteBatch;
    textMesh_build(font, text, desc, callback);
}

void TextScroll::draw() {
    GraphicsPlumbing* device = spriteBatch.device;
    // The projection followed by the translation: its fourth column becomes
    // the projection applied to the translation.
    Matrix4x4 matrix = projection;
    for (int row = 0; row < 4; ++row) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) {
            // Matrices are stored by column, so m[4 * k + row] is column k. For y with a height of
            // 200 and an offset of 50, the sum is 0.01 * 50 - 1 = -0.5.
            sum += projection.m[4 * k + row] * translation[k];
        }
        matrix.m[12 + row] = sum;
    }

    RenderTargetCommand command{};
    for (RenderTargetCommand::ColorEntry& entry : command.color) {
        entry = {RenderTargetAction::Clear, {0.0f, 0.0f, 0.0f, 0.0f}};
    }
    command.depthAction = RenderTargetAction::Clear;
    command.clearDepth = 1.0f;
    command.stencilAction = RenderTargetAction::Clear;
    command.clearStencil = 0;
    device->beginPass(renderBuffer, command, 0, 0);
    device->setDebugMarker("TextScroll");
    spriteBatch.draw(matrix);
    device->setDebugMarker(nullptr);
    device->endPass();
}

void TextScroll::scroll(long long microseconds) {
    // Microseconds per pixel: a speed of 50 gives a step of 20000, so one second moves the text by
    // 50.
    const float step = 1000000.0f / speed;
    // A speed of 0 (or one so slow the step does not fit) would convert an
    // infinity or an out-of-range value to an integer.
    if (!(std::fabs(step) < 9.2e18f)) {
        translation[1] = 0.0f;
        return;
    }
    const long long divisor = (long long)step;
    // Integer division moves the text in whole pixels: 39999 microseconds at a step of 20000 give
    // 1. A speed above 1000000 makes the divisor 0, hence the test.
    translation[1] = divisor == 0 ? 0.0f : float(microseconds / divisor);
}

void TextScroll::shutdown() {
    GraphicsPlumbing* device = spriteBatch.device;
    if (device) {
        // The device is reached through the batch, so both objects go before the batch shuts down,
        // and the render buffer goes before the texture attached to it.
        device->implDestroyRenderBuffer(renderBuffer);
        device->implDestroyTexture(texture);
    }
    renderBuffer = {};
    texture = {};
    spriteBatch.shutdown();
}

bool TextScroll::ok() const {
    return spriteBatch.device != nullptr;
}

void TextScroll::setAllocator(YlAllocator* allocator) {
    spriteBatch.setAllocator(allocator);
}

void TextScroll::dispose() {
    spriteBatch.dispose();
}

} // namespace yorla
