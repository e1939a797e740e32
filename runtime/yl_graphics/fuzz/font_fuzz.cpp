// libFuzzer target: fonts (with their atlas texture, loaded first), then
// measured as the game lays out text. Parts: the font, the texture file, and
// the texture's asset path (the font names its texture by the path's id).
#include "fuzz_support.h"
#include "reading_device.h"
#include "yl_core/string_view.h"
#include "yl_graphics/font.h"
#include "yl_graphics/font_loader.h"
#include "yl_graphics/texture.h"
#include "yl_graphics/texture_loader.h"

using namespace yorla;

namespace {

void use(ResourceCache&, void* data, void*) {
    const Font& font = *static_cast<Font*>(data);
    const char* text = "Level 12: Pimo & Grak\nGr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac";
    for (int pixelSize : {font.size, 12, 48}) {
        font.textWidthInPixels(StringView(text), pixelSize, 1.0f);
        font.textHeightInPixels(StringView(text), pixelSize, 1.0f);
        for (int codepoint : {int('A'), int(' '), 0xfc, 0x20ac, font.firstCharacter, font.lastCharacter}) {
            int glyph = font.getNearestGlyphIndex(codepoint, pixelSize);
            font.glyphWidthInPixels(glyph);
            font.glyphHeightInPixels(glyph);
            font.characterXAdvance(glyph);
            float mapping[8];
            font.getMapping(glyph, mapping);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FontLoader loader;
    ylfuzz::loadWithTexture(loader, Font::k_assetType, "fonts/font.font", data, size, "fonts/font.tex", use);
    return 0;
}
