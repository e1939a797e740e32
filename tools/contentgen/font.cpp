// The game's font: DejaVu Sans Bold at 48 pixels, codes 32-255, rasterised
// through the glyph atlas into a texture and a font chunk that names it.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <type_traits>

#include "contentgen/contentgen_internal.h"
#include "yl_core/byte_stream.h"
#include "yl_core/s11n_binary.h"
#include "yl_graphics/font.h"
#include "yl_graphics/texture.h"
#include "yl_render/glyphatlas.h"

namespace pimoandgrak {

namespace {

// Room to spare: 224 codes at 48 pixels plus 8 of padding, taken as cells of 56 by 56, fill 18
// columns and 13 rows, about 728 texel rows of 1024. A larger size, padding or code range eats
// into that.
constexpr int k_atlasSide = 1024;
constexpr int k_pixelSize = 48;
constexpr int k_firstCode = 32, k_lastCode = 255;
// Empty texels between glyphs. The game grows each glyph's quad by the font
// outline width (3.5 texels by default) and its outline pass reads a few
// texels further; with bilinear filtering and the first mip levels on top,
// a narrower gap draws slivers of the neighbours around every letter.
constexpr int k_glyphPadding = 8;

// The quad of the glyph drawn last: pixel and atlas rectangles.
struct Capture {
    float x0, y0, x1, y1, s0, t0, s1, t1;
    // Stays false for a code that draws no quad, such as the space; the rectangle above then still
    // holds the previous glyph's values.
    bool seen;
};

// Draw callback of the atlas; user is the Capture given in the descriptor. Positions and texcoords
// are x, y pairs, and six vertices make the two triangles of one quad. Taking the smallest and
// largest of each coordinate gives the rectangle whatever order the corners come in.
void captureQuad(void* user, const float* positions, const float* texcoords, const uint32_t*, int count) {
    auto* capture = static_cast<Capture*>(user);
    if (count < 6) {
        return;
    }
    // Seeding from the first vertex keeps zeros or the last glyph's bounds out of the minimum and
    // maximum.
    capture->x0 = capture->x1 = positions[0];
    capture->y0 = capture->y1 = positions[1];
    capture->s0 = capture->s1 = texcoords[0];
    capture->t0 = capture->t1 = texcoords[1];
    for (int i = 1; i < 6; ++i) {
        capture->x0 = std::min(capture->x0, positions[2 * i]);
        capture->x1 = std::max(capture->x1, positions[2 * i]);
        capture->y0 = std::min(capture->y0, positions[2 * i + 1]);
        capture->y1 = std::max(capture->y1, positions[2 * i + 1]);
        capture->s0 = std::min(capture->s0, texcoords[2 * i]);
        capture->s1 = std::max(capture->s1, texcoords[2 * i]);
        capture->t0 = std::min(capture->t0, texcoords[2 * i + 1]);
        capture->t1 = std::max(capture->t1, texcoords[2 * i + 1]);
    }
    capture->seen = true;
}

// The records' layouts as the font loader reads them.
const yorla::PODElement k_podFontGlyphElements[] = {
    {4, yorla::PODElement::Float, 32},
    {2, yorla::PODElement::Unsigned, 32},
    {3, yorla::PODElement::Float, 32},
};
// Nine 32-bit values per record. The glyph array goes to writePOD with only this to describe it,
// so a change to FontGlyph has to be repeated here.
const yorla::PODDescription k_podFontGlyph = {3, k_podFontGlyphElements};
const yorla::PODElement k_podFontCharacterElements[] = {{3, yorla::PODElement::Signed, 32}};
const yorla::PODDescription k_podFontCharacter = {1, k_podFontCharacterElements};

// Size and signedness come from T, so callers spell it out: k_lastCode is an int and would
// otherwise be written as signed.
template <class T> void writeValue(yorla::ByteSink& sink, yorla::S11nToken& token, T value, const char* name) {
    yorla::s11nIntArray(sink, token, &value, 1, sizeof(T), std::is_signed_v<T>, name);
}

// Two bytes reach up to code 0x7FF, enough for k_lastCode. Code 0xE9 becomes 0xC3 0xA9: 0xE9 >> 6
// is 3, and its low six bits are 0x29. The buffer needs three bytes with the terminator.
void putUtf8(int code, char* out) {
    if (code < 0x80) {
        out[0] = char(code);
        out[1] = 0;
    } else {
        out[0] = char(0xC0 | (code >> 6));
        out[1] = char(0x80 | (code & 0x3F));
        out[2] = 0;
    }
}

} // namespace

bool contentGen_addFont(AssetSet& assets, const std::string& ttfPath, std::string* error) {
    std::ifstream file(ttfPath, std::ios::binary);
    std::vector<uint8_t> ttf((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        ttf.clear();
    }
    // A file that cannot be opened and an empty one both end here. ENOENT stands in when errno is
    // 0, so the message still names an error.
    if (ttf.empty()) {
        *error = "cannot read the font " + ttfPath + ": " + strerror(errno ? errno : ENOENT);
        return false;
    }
    Capture capture{};
    yorla::GlyphAtlasDesc desc{k_atlasSide, k_atlasSide, yorla::k_glyphAtlasTopLeft, &capture, {}, k_glyphPadding};
    desc.callbacks.draw = captureQuad;
    yorla::GlyphAtlas* atlas = yorla::glyphAtlas_create(desc);
    // A failed creation also gives -1, so one test covers both failures.
    int font = atlas ? yorla::glyphAtlas_addFont(atlas, "DejaVuSans-Bold", ttf.data(), int(ttf.size())) : -1;
    if (font < 0) {
        yorla::glyphAtlas_delete(atlas);
        *error = "the font " + ttfPath + " is no TrueType font";
        return false;
    }
    yorla::glyphAtlas_setFont(atlas, font);
    yorla::glyphAtlas_setSize(atlas, float(k_pixelSize));
    // With the pen at 0, 0, left and baseline alignment make the captured corner the glyph's
    // offset from the pen, with negative y above the baseline.
    yorla::glyphAtlas_setAlignment(atlas, yorla::k_glyphAlignLeft | yorla::k_glyphAlignBaseline);

    yorla::DynArray<yorla::FontGlyph> glyphs;
    int ascent = 0, descent = 0;
    // A record is added for blank codes too, so position follows code: 'A', 65, is entry 33.
    // Skipping one would shift those after it.
    for (int code = k_firstCode; code <= k_lastCode; ++code) {
        char text[4];
        putUtf8(code, text);
        capture.seen = false;
        // The lines below rely on captureQuad having run by the time this returns.
        float advance = yorla::glyphAtlas_drawText(atlas, 0, 0, text, nullptr);
        yorla::FontGlyph glyph{};
        glyph.xAdvance = advance;
        if (capture.seen) {
            // The atlas gives texture coordinates already over its side.
            // Its rows count down from the top; the font's v counts up.
            glyph.u0 = capture.s0;
            // A top edge at t 0.25 becomes v 0.75, so v0 is the larger of the two.
            glyph.v0 = 1.0f - capture.t0;
            glyph.u1 = capture.s1;
            glyph.v1 = 1.0f - capture.t1;
            glyph.width = uint32_t(capture.x1 - capture.x0);
            glyph.height = uint32_t(capture.y1 - capture.y0);
            glyph.xOffset = capture.x0;
            glyph.yOffset = capture.y0;
            // Pixel y grows downward, hence the sign change: a quad from -35 to 10 gives ascent 35
            // and descent -10.
            ascent = std::max(ascent, int(-capture.y0));
            descent = std::min(descent, int(-capture.y1));
        }
        glyphs.add(&glyph, 1);
    }
    int width = 0, height = 0;
    const uint8_t* texels = yorla::glyphAtlas_texels(atlas, &width, &height);
    // White, premultiplied by the coverage.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        // Coverage 128 becomes 128 in all four channels, which is white already multiplied by its
        // alpha.
        memset(&rgba[4 * i], texels[i], 4);
    }
    // The texels have been copied into rgba, so the atlas is no longer needed.
    yorla::glyphAtlas_delete(atlas);

    // The texture asset, the id in the font chunk and the font asset's own list all use this one
    // string, which keeps them pointing at the same texture.
    const std::string texturePath = "textures/font_dejavu_bold_48.tex";
    assets.add({texturePath, yorla::Texture::k_assetType, contentGen_textureFile(width, height, rgba), {}, "fonts"});

    yorla::Font record;
    record.load(glyphs, k_firstCode, k_lastCode, k_pixelSize);
    yorla::StringSink sink;
    yorla::BinaryS11nToken token;
    // The writes up to s11nChunkEnd form the chunk's body; their order and widths must match what
    // the font loader reads.
    uint32_t marker = yorla::s11nChunkBegin(yorla::Font::k_assetType, sink, token);
    // 15 is the length of the name without its terminator.
    token.writeString(sink, "DejaVuSans-Bold", 15, "name");
    writeValue<uint64_t>(sink, token, contentGen_id(texturePath).value, "texture");
    writeValue<uint32_t>(sink, token, k_firstCode, "firstCharacter");
    writeValue<uint32_t>(sink, token, k_lastCode, "lastCharacter");
    writeValue<int32_t>(sink, token, k_pixelSize, "size");
    writeValue<int32_t>(sink, token, ascent, "ascent");
    writeValue<int32_t>(sink, token, descent, "descent");
    writeValue<int32_t>(sink, token, 0, "lineGap");
    uint32_t glyphCount = uint32_t(record.glyphs.count());
    writeValue<uint32_t>(sink, token, glyphCount, "glyphCount");
    token.writePOD(sink, record.glyphs.data(), glyphCount, k_podFontGlyph, "glyphs");
    uint32_t characterCount = uint32_t(record.characters.count());
    writeValue<uint32_t>(sink, token, characterCount, "characterCount");
    token.writePOD(sink, record.characters.data(), characterCount, k_podFontCharacter, "characters");
    writeValue<uint32_t>(sink, token, 0, "ttfSize"); // glyphs come from the atlas only
    yorla::s11nChunkEnd(marker, sink, token);
    yorla::StringView bytes = sink.string();
    assets.add({"fonts/dejavu_bold_48.font", yorla::Font::k_assetType,
                std::vector<uint8_t>(bytes.data, bytes.data + bytes.size), {texturePath}, "fonts"});
    return true;
}

} // namespace pimoandgrak
