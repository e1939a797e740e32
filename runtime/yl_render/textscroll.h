// Text laid out into a sprite batch, and a block of such text rendered into
// an off-screen texture of its own with a vertical scroll driven by time.
// Main thread only, like the device.
#pragma once

#include <cstdint>

#include "yl_assets/asset_loader.h"
#include "yl_core/string_view.h"
#include "yl_core/yl_math_types.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_render/spritebatch.h"
#include "yl_render/textmesh.h"

namespace yorla {

class ResourceCache;

// Each glyph as one white sprite on the font's texture: corners upper-left,
// lower-left, lower-right, upper-right, scaled, at the description's depth.
class SpriteBatchCharacterCallback : public DefaultCharacterCallback {
public:
    SpriteBatchCharacterCallback(const Font& font, SpriteBatch* spriteBatch, Vector2* centreOut = nullptr,
                                 Vector2* halfExtentsOut = nullptr)
        : DefaultCharacterCallback(font, centreOut, halfExtentsOut), spriteBatch(spriteBatch) {}

    void buildGlyph(int index, const TextGlyph& glyph, const TextDesc& desc) override;

    SpriteBatch* spriteBatch;
};

class TextScroll {
public:
    // The sprite batch, the width x height target texture and its render buffer.
    void init(int width, int height, GraphicsPlumbing* device, const ResourceCache* resources);
    // Lays the text out into the batch with the font of the handle (looked up
    // under the cache's lock; a stale handle stops the program). A handle of
    // another type lays out nothing and logs an error. The owner rewinds the
    // batch first.
    void build(StringView text, const TextDesc& desc, ResourceHandle font,
               SpriteBatchCharacterCallback& callback);
    // A pass on the target cleared to transparent black, the batch drawn at
    // the scroll offset.
    void draw();
    // Offset = microseconds / trunc(10^6 / speed) in 64-bit integers; 0 when
    // that divisor is 0, not finite or beyond 64 bits.
    void scroll(long long microseconds);
    void shutdown();
    // Whether the batch has a device.
    bool ok() const;
    void setAllocator(YlAllocator* allocator);
    void dispose();

    Matrix4x4 projection{};    // x' = 2x / width - 1, y' = 2y / height - 1, z' = -z
    float translation[4] = {}; // width / 2, the scroll offset, 0, 1
    const ResourceCache* resources = nullptr;
    SpriteBatch spriteBatch;
    RenderBufferHandle renderBuffer{};
    TextureHandle texture{};
    int32_t height = 0;
    float speed = 0.0f; // pixels per second, set by the owner
    Vector2 centre{};
    Vector2 halfExtents{};
};

} // namespace yorla
