// Whether a drawn label shows its glyphs: inside each glyph's quad the drawn
// brightness has to follow the glyph's coverage in the font texture, and
// glyphs of different characters have to give different masks. A label
// drawn as filled boxes fails both. No device or window: the caller brings
// the picture (read back from a GPU device or from an X server) and the
// quads the label's glyphs were drawn in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glyphcheck {

// 8-bit channels, rows top first.
struct Image {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;   // bytes per row
    int32_t channels = 4; // bytes per pixel; brightness is the mean of the first three (or the one)
};

// One glyph as drawn: its quad in picture pixels and the rectangle of the
// coverage image it shows, in texels (rows top first); (s0, t0) is drawn at
// (x0, y0) and (s1, t1) at (x1, y1), so a mirrored axis has s1 < s0.
struct GlyphQuad {
    float x0, y0, x1, y1;
    float s0, t0, s1, t1;
    uint32_t codepoint;
};

constexpr int k_maskSide = 12;

struct GlyphScore {
    // Pearson correlation of the drawn brightness with the coverage over the
    // picture pixels whose centres lie in the quad; 0 when either is flat
    // (a solid box) or fewer than 4 pixels lie in it.
    double correlation = 0.0;
    int samples = 0;
    // k_maskSide x k_maskSide cells over the quad: 1 where the drawn
    // brightness is above the middle of the quad's darkest and brightest.
    std::vector<uint8_t> mask;
};

struct LabelScore {
    std::vector<GlyphScore> glyphs;
    double lowest = 0.0; // the lowest glyph correlation; 0 without glyphs
    // Every two glyphs of different code points differ in at least
    // k_minMaskDifference of their cells; false with fewer than two such glyphs.
    bool distinct = false;
};

constexpr double k_minMaskDifference = 0.08;

// Scores the quads (whitespace quads with no coverage are the caller's to
// leave out). `coverageChannel` picks the coverage image's channel.
LabelScore glyphCheck_score(const Image& picture, const Image& coverage, int coverageChannel,
                            const std::vector<GlyphQuad>& quads);

// A label's glyphs as one program laid them out for another to score: the
// quads' corners as fractions of the picture's width and height (so they
// fit a picture of any size with the same shape), and the coverage channel.
struct GlyphLayout {
    std::vector<GlyphQuad> quads;
    int32_t coverageWidth = 0;
    int32_t coverageHeight = 0;
    std::vector<uint8_t> coverage; // one byte a texel, rows top first
};

bool glyphCheck_writeLayout(const std::string& path, const GlyphLayout& layout);
// False with the reason in `error` for a missing, short or malformed file.
bool glyphCheck_readLayout(const std::string& path, GlyphLayout* layout, std::string* error);

} // namespace glyphcheck
