// The built-in monospace bitmap font "courier.mofo": 223 glyphs (characters
// 32 to 254) in 12 x 22 cells of a 256 x 256 single-channel atlas, generated
// at build time by tools/courier_atlas.
#pragma once

#include <cstdint>

#include "yl_assets/asset_loader.h"

namespace yorla {

class Font;
class GraphicsPlumbing;
class ResourceCache;

inline constexpr int k_courierGlyphs = 223;
inline constexpr int k_courierAtlasSize = 256;
inline constexpr int k_courierAtlasRows = 242; // 11 rows of cells; the rest of the atlas is zero

struct CourierFontData {
    uint16_t advances[k_courierGlyphs]; // pixels
    uint16_t rects[k_courierGlyphs][4]; // x0, y0, x1, y1 in atlas pixels
    uint8_t atlas[k_courierAtlasRows * k_courierAtlasSize];
};

extern const CourierFontData COURIER;

// The resource registered for the font (it holds no texture); 0 when none.
extern ResourceHandle s_courierFontHandle;

// Makes the atlas texture on `graphics`, the font (from the general heap)
// over it, and registers the "courier.mofo" texture resource in the cache.
Font* debugUI_createCourierFont(ResourceCache& cache, GraphicsPlumbing& graphics);
// Destroys the registered resource, the atlas texture on the device that made
// it, and the font.
void debugUI_destroyCourierFont(Font* font, ResourceCache& cache);

} // namespace yorla
