// Text drawn through the immediate-mode renderer: glyph quads as IMGfx
// vertices of one colour.
#pragma once

#include <cstdint>

#include "yl_core/string_view.h"
#include "yl_render/textmesh.h"

namespace yorla {

class IMGfx;

// Four vertices per glyph into the open block (a quads block makes them two
// triangles).
class IMGfxCharacterCallback : public DefaultCharacterCallback {
public:
    IMGfxCharacterCallback(const Font& font, IMGfx& gfx, uint32_t color, Vector2* centreOut = nullptr,
                           Vector2* halfExtentsOut = nullptr)
        : DefaultCharacterCallback(font, centreOut, halfExtentsOut), gfx(&gfx), color(color) {}

    void buildGlyph(int index, const TextGlyph& glyph, const TextDesc& desc) override;

    IMGfx* gfx;
    uint32_t color; // red in the low byte
};

// The text in white as one quads block. The caller selects the font's
// texture before.
void IMGfx_text(IMGfx& gfx, const Font& font, StringView text, const TextDesc& desc);

} // namespace yorla
