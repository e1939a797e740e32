/*
 * Draws shadowed text and edits engine values through ImGui fields. The widgets keep no state
 * between frames: each call reads the value, shows it, and writes back only when ImGui reports a
 * change. Both combos build their rows with the same helper, and the matrix grid hands edited text
 * to the parsing function, which decides whether the element changes. The overloads taking const
 * references print the values as text instead.
 */
#include "debugui/widgets.h"

#include <cstdio>
#include <cstring>

#include "debugui/debug_text.h"

namespace yorla {

void imgui_drawTextShadowed(ImDrawList* drawList, Vector2 position, uint32_t colour, const char* textBegin,
                            const char* textEnd) {
    // The shadow keeps the text's alpha, so at alpha 0 both passes would be invisible and neither
    // is added.
    if ((colour & IM_COL32_A_MASK) == 0) {
        return;
    }
    if (!textEnd) {
        textEnd = textBegin + strlen(textBegin);
    }
    if (textBegin == textEnd) {
        return;
    }
    // A draw list paints in the order of its calls, so the shadow goes in first and the text
    // covers it.
    drawList->AddText(ImVec2(position.x + 1.0f, position.y + 1.0f), imgui_shadowColour(colour), textBegin,
                      textEnd);
    drawList->AddText(ImVec2(position.x, position.y), colour, textBegin, textEnd);
}

bool imgui_matrixFieldStore(const char* text, float& element) {
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    float value;
    // "%f" stops at the first character that doesn't fit, so "12abc" stores 12. The comparison
    // makes the result mean "changed", not merely "parsed".
    if (sscanf(text, "%f", &value) != 1 || value == element) {
        return false;
    }
    element = value;
    return true;
}

} // namespace yorla

namespace ImGui {

namespace {

// One item under its value as identifier; the current one has the default focus.
bool comboItem(int value, const char* name, bool selected) {
    // Without the value as identifier, two values sharing a name would collide as one ImGui item.
    PushID(value);
    bool clicked = Selectable(name, selected);
    // The default focus applies to the item submitted last, so this has to follow the Selectable
    // directly.
    if (selected) {
        SetItemDefaultFocus();
    }
    PopID();
    return clicked;
}

} // namespace

bool LanguageSelectCombo(const char* label, YlUserLanguage* language) {
    bool picked = false;
    YlUserLanguage current = *language;
    // Guards the index into the string table: a language of -1 or YlUserLanguage_Count gives a
    // null preview, and no row is marked as current.
    bool known = current >= 0 && current < YlUserLanguage_Count;
    SetNextItemWidth(80.0f);
    if (BeginCombo(label, known ? YlUser_LanguageStrings[current] : nullptr)) {
        for (int value = 0; value < YlUserLanguage_Count; ++value) {
            if (comboItem(value, YlUser_LanguageStrings[value], value == current)) {
                *language = value;
                picked = true;
            }
        }
        EndCombo();
    }
    return picked;
}

bool EnumCombo(const char* label, EnumWrapper& wrapper) {
    bool picked = false;
    // Read once, so the marked row stays the same through the loop even after setValue is called.
    int current = wrapper.getValue();
    if (BeginCombo(label, wrapper.toString(current))) {
        // 64-bit steps: a range ending at INT32_MAX still ends.
        for (int64_t value = wrapper.minValue; value <= wrapper.maxValue; ++value) {
            const char* name = wrapper.toString(int(value));
            if (!name) {
                continue;
            }
            if (comboItem(int(value), name, value == current)) {
                wrapper.setValue(int(value));
                picked = true;
            }
        }
        EndCombo();
    }
    return picked;
}

void Matrix(yorla::Matrix4x4& matrix) {
    Columns(4, nullptr, true);
    for (int row = 0; row < 4; ++row) {
        for (int group = 0; group < 4; ++group) {
            // Rows are the outer loop because NextColumn fills the grid from left to right. Row 1,
            // group 2 gives 2 * 4 + 1 = 9. The index is also the identifier that keeps the sixteen
            // "##col" fields apart.
            int index = group * 4 + row;
            char text[64];
            // The text is rebuilt from the matrix every frame; while a field is being edited,
            // ImGui holds the typed text in its own buffer.
            snprintf(text, sizeof(text), "%.3f", double(matrix.m[index]));
            PushID(index);
            SetNextItemWidth(-1.0f);
            if (InputText("##col", text, sizeof(text), ImGuiInputTextFlags_CharsScientific)) {
                yorla::imgui_matrixFieldStore(text, matrix.m[index]);
            }
            PopID();
            NextColumn();
        }
    }
}

void Matrix(const yorla::Matrix4x4& matrix) {
    for (int row = 0; row < 4; ++row) {
        const float* m = matrix.m;
        yorla::imgui_textf("%f %f %f %f", double(m[row]), double(m[4 + row]), double(m[8 + row]),
                           double(m[12 + row]));
    }
}

void AABB(yorla::AABB2& box) {
    // DragFloat2 edits two floats in a row, so centre.y must directly follow centre.x in memory.
    DragFloat2("center", &box.centre.x, 1.0f, 0.0f, 0.0f, "%.3f");
    SameLine();
    // The box stores half extents, so the field edits a temporary full width. Writing back only on
    // a change leaves the stored value alone in all other frames.
    float width = box.width();
    if (DragFloat("width", &width, 1.0f, 0.0f, 0.0f, "%.3f")) {
        box.halfExtents.x = yorla::imgui_halfOfShown(width);
    }
    SameLine();
    float height = box.height();
    if (DragFloat("height", &height, 1.0f, 0.0f, 0.0f, "%.3f")) {
        box.halfExtents.y = yorla::imgui_halfOfShown(height);
    }
}

void AABB(const yorla::AABB2& box) {
    yorla::imgui_textf("%f / %f w: %f h:%f", double(box.centre.x), double(box.centre.y), double(box.width()),
                       double(box.height()));
}

} // namespace ImGui
