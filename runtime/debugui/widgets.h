// Dear ImGui widgets for engine types, beside ImGui's own: the language and
// enumeration combos, a 4 x 4 matrix grid and a 2D box; and shadowed text on
// a draw list. Inside an ImGui window, main thread only.
#pragma once

#include <cstdint>

#include <imgui.h>

#include "yl_core/yl_geometry.h"
#include "yl_core/yl_math_types.h"
#include "yl_runtime/yl_system.h"

namespace yorla {

// The text at position + (1, 1) in the shadow colour (colour & 0xFF0F0F0F),
// then at the position in the colour, with the list's font and clip
// rectangle. Alpha 0 or empty text draws nothing; a null end: up to the NUL.
void imgui_drawTextShadowed(ImDrawList* drawList, Vector2 position, uint32_t colour, const char* textBegin,
                            const char* textEnd);

// Red, green and blue cut to their low four bits; alpha kept.
inline uint32_t imgui_shadowColour(uint32_t colour) {
    return colour & 0xFF0F0F0Fu;
}

// A matrix field's text read back: blanks and tabs skipped, then "%f". False,
// and the element untouched, when it does not parse or equals the element.
bool imgui_matrixFieldStore(const char* text, float& element);

// The half extent a width or height field stores: half the shown value.
inline float imgui_halfOfShown(float shown) {
    return shown * 0.5f;
}

} // namespace yorla

namespace ImGui {

// An enumeration shown in a combo: the names of the values from minValue to
// maxValue inclusive (values without a name are left out).
struct EnumWrapper {
    virtual const char* toString(int value) const = 0; // null: no name
    virtual int getValue() const = 0;
    virtual void setValue(int value) = 0;

    int32_t minValue = 0;
    int32_t maxValue = 0;

protected:
    ~EnumWrapper() = default;
};

// Width 80, the locale code of the language as preview (none outside 0 to 8),
// the nine codes as items; true when one was picked (stored in *language).
bool LanguageSelectCombo(const char* label, YlUserLanguage* language);
// True when a value was picked (passed to setValue).
bool EnumCombo(const char* label, EnumWrapper& wrapper);

// Four bordered columns, row r holding element r of each group of four;
// fields take scientific text. The columns are left open for the caller.
void Matrix(yorla::Matrix4x4& matrix);
// Four lines of four "%f" texts.
void Matrix(const yorla::Matrix4x4& matrix);

// Drag fields "center", "width" and "height" (the full extents; half of each
// is stored).
void AABB(yorla::AABB2& box);
// "%f / %f w: %f h:%f": centre, width, height.
void AABB(const yorla::AABB2& box);

} // namespace ImGui
