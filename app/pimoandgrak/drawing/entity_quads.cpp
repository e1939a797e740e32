/*
 * Feeds textured quads to the immediate-mode renderer, one for entities and one for video frames.
 * Placement comes from the matrices in force, except that the video quad brings its own
 * projection.
 */
#include "pimoandgrak/drawing/entity_drawing.h"
#include "yl_render/imgfx.h"

namespace pimoandgrak {

void entityDrawing_quad(yorla::IMGfx& gfx, bool flipH, bool flipV, yorla::RGBAPixel color) {
    // Red goes in the lowest byte and alpha in the highest: opaque red packs to 0xFF0000FF.
    const uint32_t packed =
        uint32_t(color.r) | uint32_t(color.g) << 8 | uint32_t(color.b) << 16 | uint32_t(color.a) << 24;
    static const float k_corners[4][4] = {{0, 1, 0, 0}, {0, 0, 0, 1}, {1, 0, 1, 1}, {1, 1, 1, 0}};
    gfx.begin(yorla::IMPrimitiveType::Quads);
    for (const auto& c : k_corners) {
        const float u = flipH ? 1.0f - c[2] : c[2];
        const float v = flipV ? 1.0f - c[3] : c[3];
        gfx.vertex(c[0], c[1], 0.0f, u, v, packed);
    }
    gfx.end();
}

void entityDrawing_videoQuad(yorla::IMGfx& gfx, const yorla::Matrix4x4& displayProjection) {
    gfx.matrixModeProjection();
    gfx.matrixPush();
    gfx.matrix(displayProjection);
    gfx.begin(yorla::IMPrimitiveType::Quads);
    gfx.vertex(-1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFF);
    gfx.vertex(1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0xFFFFFFFF);
    gfx.vertex(1.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0xFFFFFFFF);
    gfx.vertex(-1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFF);
    gfx.end();
    // The pop must come before the mode changes, as it restores the projection pushed above.
    // Callers are left in model-view mode.
    gfx.matrixPop();
    gfx.matrixModeModelView();
}

} // namespace pimoandgrak
