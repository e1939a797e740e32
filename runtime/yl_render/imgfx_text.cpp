/*
 * Draws text by having textMesh_build hand glyphs to a callback that emits their corners into the
 * quads block IMGfx_text has opened.
 */
#include "yl_render/imgfx_text.h"

#include "yl_render/imgfx.h"

namespace yorla {

void IMGfxCharacterCallback::buildGlyph(int, const TextGlyph& g, const TextDesc& desc) {
    const float s = desc.scale;
    // The corners run round the rectangle, so the triangles (A, B, C) and (A, C, D) cover it.
    gfx->vertex(g.x0 * s, g.y1 * s, desc.depth, g.u0, g.v0, color);
    gfx->vertex(g.x0 * s, g.y0 * s, desc.depth, g.u0, g.v1, color);
    gfx->vertex(g.x1 * s, g.y0 * s, desc.depth, g.u1, g.v1, color);
    gfx->vertex(g.x1 * s, g.y1 * s, desc.depth, g.u1, g.v0, color);
}

void IMGfx_text(IMGfx& gfx, const Font& font, StringView text, const TextDesc& desc) {
    IMGfxCharacterCallback callback(font, gfx, 0xFFFFFFFFu);
    gfx.begin(IMPrimitiveType::Quads);
    textMesh_build(font, text, desc, callback);
    gfx.end();
}

} // namespace yorla
