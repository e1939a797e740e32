/*
 * Builds the debug font at run time from the tables in COURIER: the atlas bytes pass through a
 * scratch buffer into a texture, the glyph rectangles become texture coordinates, and both end up
 * in one heap-allocated Font. Creation leaves the device and the resource handle in globals that
 * destruction reads back, so the pair serves one font at a time.
 */
#include "debugui/courier.h"

#include <cfloat>
#include <cstring>

#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/font.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/texture.h"
#include "yl_graphics/texture_desc.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

ResourceHandle s_courierFontHandle{};

namespace {

constexpr const char* k_courierName = "courier.mofo";
// The whole square texture at one byte per texel, 256 * 256, although the atlas table holds only
// 242 rows.
constexpr uint32_t k_scratchBytes = 65536;
constexpr int k_lineHeight = 22;

GraphicsPlumbing* s_courierDevice = nullptr; // the device that made the atlas texture

} // namespace

Font* debugUI_createCourierFont(ResourceCache& cache, GraphicsPlumbing& graphics) {
    Font* font = new Font(nullptr);

    YlAllocator* scratch = ylMemory_scratchAllocator();
    auto* pixels = static_cast<uint8_t*>(ylAllocator_alloc(scratch, k_scratchBytes, 16));
    if (!pixels) {
        ylErr_callFatalHandler("", 0, "Out of memory (failed to allocate %zu bytes)", size_t(k_scratchBytes));
    }
    memcpy(pixels, COURIER.atlas, sizeof(COURIER.atlas));
    // The copy covers 242 * 256 = 61952 bytes; the remaining 3584, the 14 last rows, must be
    // cleared here or the texture would get whatever the scratch block held.
    memset(pixels + sizeof(COURIER.atlas), 0, k_scratchBytes - sizeof(COURIER.atlas));
    TextureFormat shape =
        TextureFormat::from2D(k_courierAtlasSize, k_courierAtlasSize, TexelFormat::Luminance8, 1);
    shape.rowPitch = k_courierAtlasSize;
    TextureDesc desc(pixels, k_scratchBytes, shape, DisplayBufferUsage::Immutable);
    desc.label = nullptr;
    desc.maxAnisotropy = 1;
    desc.lodMin = 0.0f;
    desc.lodMax = FLT_MAX;
    desc.filter(SamplerFilter::LinearMipLinear, SamplerFilter::Linear).wrap(SamplerWrap::Repeat);
    TextureHandle texture = graphics.implCreateTexture(desc);
    // Freeing here relies on implCreateTexture being done with the pixels when it returns.
    ylAllocator_free(scratch, pixels);
    s_courierDevice = &graphics;

    DynArray<FontGlyph> glyphs;
    glyphs.resize(k_courierGlyphs);
    for (int i = 0; i < k_courierGlyphs; ++i) {
        const uint16_t* r = COURIER.rects[i];
        float size = float(k_courierAtlasSize);
        // Pixels become 0 to 1 coordinates with v flipped: x = 12 gives 12 / 256 = 0.046875, y =
        // 22 gives 1 - 22 / 256 = 0.9140625.
        glyphs[uint32_t(i)] = FontGlyph{float(r[0]) / size,
                                        1.0f - float(r[1]) / size,
                                        float(r[2]) / size,
                                        1.0f - float(r[3]) / size,
                                        COURIER.advances[i],
                                        k_lineHeight,
                                        0.0f,
                                        -float(k_lineHeight),
                                        float(COURIER.advances[i])};
    }
    // Glyph i stands for character 32 + i, so the last code is 32 + 223 - 1 = 254.
    font->load(glyphs, 32, 32 + k_courierGlyphs - 1, k_lineHeight);
    font->name = StringView(k_courierName);
    font->size = k_lineHeight;
    font->texture = texture;
    font->textureMetadata[0] = k_courierAtlasSize;
    font->textureMetadata[1] = k_courierAtlasSize;

    TextureResource::createResource(k_courierName, cache, &graphics);
    s_courierFontHandle = cache.lookupResource(Manifest::hashPath(k_courierName));
    glyphs.dispose();
    return font;
}

// The font must not be null, and the cache must be the one given at creation, as the stored handle
// came from it. A zero texture or handle is skipped.
void debugUI_destroyCourierFont(Font* font, ResourceCache& cache) {
    if (s_courierDevice && font->texture.value) {
        s_courierDevice->implDestroyTexture(font->texture);
    }
    font->texture = TextureHandle{};
    if (s_courierFontHandle.value) {
        cache.destroyResources(&s_courierFontHandle, 1);
    }
    s_courierFontHandle = ResourceHandle{};
    s_courierDevice = nullptr;
    delete font;
}

} // namespace yorla
