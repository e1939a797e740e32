// Shared by the text layout's own files only.
#pragma once

#include "yl_render/textmesh_types.h"

namespace yorla {

class Font;

struct TextMetrics {
    float lineHeight;    // L = s x (ascent - descent + lineGap), s = size / (ascent - descent)
    float lineAdvance;   // L + lineSpacing
    float firstBaseline; // -s x ascent
};

TextMetrics textMesh_metrics(const Font& font, const TextDesc& desc);

// A pass over [begin, end) with the pen at (0, penY).
inline TextState textMesh_state(const char* begin, const char* end, float padding, float penY) {
    return TextState{begin, end, 0, 0, 0.0f, padding, penY};
}

} // namespace yorla
