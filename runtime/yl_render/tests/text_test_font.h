// A font built in code for the text layout tests: ascent 8, descent -2, line
// gap 2, so that at size 10 the scale is 1 and a line is 12 high. Glyphs at
// size 10 (pixels, offsets, advance):
//   A  6 x 8, x offset 1, top 8 above the baseline, advance 8, u 0..0.25
//   B  5 x 7, x offset 0, top 7 above, advance 6, u 0.25..0.5
//   C  4 x 6, x offset 2, top 6 above, advance 7, u 0.5..0.75
//   space  0 x 0, advance 4
//   |  0 x 8 (no width), top 8 above, advance 2
//   é  (two bytes) 6 x 8 like A, advance 8
// v runs from 1 at the glyph tops to 0.5 at their bottoms. N has two
// entries: size 16 (8 wide, advance 10) and size 32 (16 wide, advance 20).
// The font has no default size: a missing glyph is 12 high before scaling.
#pragma once

#include "yl_graphics/font.h"

namespace texttest {

inline void buildTestFont(yorla::Font& font) {
    using yorla::FontGlyph;
    font.ascent = 8;
    font.descent = -2;
    font.lineGap = 2;
    font.addCharacters(10, "ABC |\xC3\xA9", nullptr);
    font.addGlyph('A', 10, FontGlyph{0.0f, 1.0f, 0.25f, 0.5f, 6, 8, 1.0f, -8.0f, 8.0f});
    font.addGlyph('B', 10, FontGlyph{0.25f, 1.0f, 0.5f, 0.5f, 5, 7, 0.0f, -7.0f, 6.0f});
    font.addGlyph('C', 10, FontGlyph{0.5f, 1.0f, 0.75f, 0.5f, 4, 6, 2.0f, -6.0f, 7.0f});
    font.addGlyph(' ', 10, FontGlyph{0.75f, 1.0f, 0.75f, 1.0f, 0, 0, 0.0f, 0.0f, 4.0f});
    font.addGlyph('|', 10, FontGlyph{0.75f, 1.0f, 0.75f, 0.5f, 0, 8, 0.0f, -8.0f, 2.0f});
    font.addGlyph(0xE9, 10, FontGlyph{0.0f, 1.0f, 0.25f, 0.5f, 6, 8, 1.0f, -8.0f, 8.0f});
    font.addCharacters(16, "N", nullptr);
    font.addCharacters(32, "N", nullptr);
    font.addGlyph('N', 16, FontGlyph{0.0f, 0.5f, 0.5f, 0.0f, 8, 8, 0.0f, -8.0f, 10.0f});
    font.addGlyph('N', 32, FontGlyph{0.5f, 0.5f, 1.0f, 0.0f, 16, 16, 0.0f, -16.0f, 20.0f});
}

} // namespace texttest
