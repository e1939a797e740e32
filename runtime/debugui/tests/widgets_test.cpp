// The engine-type widgets driven through ImGui frames: shadowed text on a draw
// list, the enumeration combo's items, typing into a matrix field and editing
// a box's width.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "debugui/widgets.h"
#include "imgui_frame_support.h"

namespace {

using namespace yorla;
using debuguitest::ImGuiFrameTest;

uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return IM_COL32(r, g, b, a);
}

// Each channel comes out as its value modulo 16: 200 is 0xC8 and leaves 8, 100 is 0x64 and leaves
// 4, 50 is 0x32 and leaves 2. Multiples of 16 therefore fall to black, as the third case shows,
// while alpha passes through even at 1.
TEST(ShadowColour, KeepsAlphaAndTheLowNibbleOfEachChannel) {
    struct Case {
        uint32_t colour, shadow;
    } cases[] = {
        {rgba(200, 100, 50, 255), rgba(8, 4, 2, 255)},
        {rgba(255, 255, 255, 255), rgba(15, 15, 15, 255)},
        {rgba(16, 32, 48, 128), rgba(0, 0, 0, 128)},
        {rgba(17, 0, 241, 1), rgba(1, 0, 1, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imgui_shadowColour(c.colour), c.shadow) << std::hex << c.colour;
    }
}

class WidgetTest : public ImGuiFrameTest {
protected:
    // The vertices the shadowed text adds to the window's list, with their colours.
    std::vector<ImDrawVert> shadowed(uint32_t colour, const char* begin, const char* end) {
        std::vector<ImDrawVert> added;
        frame(inWindow([&] {
            ImDrawList* list = ImGui::GetWindowDrawList();
            // The list may already hold vertices of the window itself, so only those from this
            // index on are taken. They are copied within the frame because ImGui reuses the buffer
            // for the next one.
            int before = list->VtxBuffer.Size;
            imgui_drawTextShadowed(list, Vector2{100, 50}, colour, begin, end);
            added.assign(list->VtxBuffer.Data + before, list->VtxBuffer.Data + list->VtxBuffer.Size);
        }));
        return added;
    }
};

TEST_F(WidgetTest, ShadowedTextDrawsTheShadowOnePixelOffThenTheText) {
    const uint32_t colour = rgba(200, 100, 50, 255);
    std::vector<ImDrawVert> both = shadowed(colour, "ab", nullptr);
    // A visible glyph is a quad of four vertices, so 2 glyphs x 4 x 2 passes = 16. Vertex i of the
    // shadow pairs with vertex i + 8 of the text.
    ASSERT_EQ(both.size(), 16u) << "two glyph quads, twice";
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(both[i].col, rgba(8, 4, 2, 255)) << "shadow first, vertex " << i;
        EXPECT_EQ(both[i + 8].col, colour) << "then the text, vertex " << i;
        EXPECT_FLOAT_EQ(both[i].pos.x, both[i + 8].pos.x + 1);
        EXPECT_FLOAT_EQ(both[i].pos.y, both[i + 8].pos.y + 1);
    }

    const char text[] = "abcdef";
    // Reading on to the NUL would give six glyphs and 48 vertices instead.
    EXPECT_EQ(shadowed(colour, text, text + 2).size(), 16u) << "an end pointer cuts the text";
    EXPECT_TRUE(shadowed(rgba(200, 100, 50, 0), "ab", nullptr).empty()) << "transparent: no text, no shadow";
    EXPECT_TRUE(shadowed(colour, "", nullptr).empty());
    EXPECT_TRUE(shadowed(colour, text, text).empty());
}

// Names for 1 and 4 only, over 0 to 5.
struct SparseEnum : ImGui::EnumWrapper {
    SparseEnum() {
        minValue = 0;
        maxValue = 5;
    }
    // Null for 0, 2, 3 and 5 puts gaps at both ends of the range and in the middle.
    const char* toString(int value) const override {
        return value == 1 ? "one" : value == 4 ? "four" : nullptr;
    }
    int getValue() const override { return value; }
    void setValue(int v) override {
        value = v;
        // Counted so that the test can tell one store from a store repeated over several frames.
        ++sets;
    }
    int value = 1;
    int sets = 0;
};

TEST_F(WidgetTest, EnumComboOffersTheNamedValuesOnly) {
    SparseEnum sparse;
    bool picked = false;
    // The combo returns true only in the frame of the pick, so the results of all frames are or-ed
    // together.
    auto body = inWindow([&] { picked |= ImGui::EnumCombo("Kind", sparse); });
    frame(body);
    click(ImVec2(20, 16), body);
    frame(body); // the popup takes its size from the frame before
    // ImGui names a combo's popup by its depth in the popup stack; 00 is a combo opened from a
    // plain window.
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_TRUE(popup && popup->Active) << "the combo opened";
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // Two rows have one gap between them, so the spacing counted after the last row is taken off
    // again.
    EXPECT_NEAR(popup->ContentSize.y, 2 * line - ImGui::GetStyle().ItemSpacing.y, 1) << "two items";

    // The second item is "four": values 2 and 3 are not offered.
    ImVec2 second(popup->DC.CursorStartPos.x + 10, popup->DC.CursorStartPos.y + line + 4);
    // One line down plus 4 pixels lands inside the second row rather than on its edge.
    click(second, body);
    EXPECT_TRUE(picked);
    EXPECT_EQ(sparse.value, 4);
    EXPECT_EQ(sparse.sets, 1);
}

TEST_F(WidgetTest, LanguageComboPicksALocale) {
    // A valid start other than the locale picked below, so the final check can't pass without a
    // store.
    YlUserLanguage language = 7;
    bool picked = false;
    float width = 0;
    auto body = inWindow([&] {
        picked |= ImGui::LanguageSelectCombo("##Lang", &language);
        width = ImGui::GetItemRectSize().x;
    });
    frame(body);
    EXPECT_EQ(width, 80.0f);
    click(ImVec2(20, 16), body);
    frame(body); // the popup takes its size from the frame before
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_TRUE(popup && popup->Active);
    const float line = ImGui::GetTextLineHeightWithSpacing();
    EXPECT_NEAR(popup->ContentSize.y, 9 * line - ImGui::GetStyle().ItemSpacing.y, 1) << "nine locales";
    EXPECT_FALSE(picked) << "opening picks nothing";
    // Two whole lines down is the third row, which is index 2.
    ImVec2 third(popup->DC.CursorStartPos.x + 10, popup->DC.CursorStartPos.y + 2 * line + 4);
    click(third, body);
    EXPECT_TRUE(picked);
    EXPECT_EQ(language, 2) << "de_DE";
}

TEST(MatrixField, StoresWhatParsesAndDiffers) {
    struct Case {
        const char* text;
        bool stored;
    } cases[] = {
        {"1e3", true}, {" \t-2.5e-1", true}, {"42", true},     {"abc", false},
        {"", false},   {"  ", false},        {"7.000", false}, // what the field already holds
    };
    for (const Case& c : cases) {
        // The element starts afresh at 7 for each case, so an earlier store can't leak into the
        // next one.
        float element = 7.0f;
        EXPECT_EQ(imgui_matrixFieldStore(c.text, element), c.stored) << c.text;
        float expected = c.stored ? float(strtod(c.text, nullptr)) : 7.0f;
        EXPECT_EQ(element, expected) << c.text;
    }
}

TEST_F(WidgetTest, TypingIntoAMatrixFieldChangesThatElementOnly) {
    Matrix4x4 m;
    // Each element holds its own index, so a write to the wrong one shows up as a wrong number.
    for (int i = 0; i < 16; ++i) {
        m.m[i] = float(i);
    }
    const Matrix4x4 before = m;
    float columnX = 0, columnWidth = 0;
    auto body = inWindow([&] {
        ImGui::Matrix(m);
        // The column geometry has to be read while the four columns are still open; after
        // Columns(1) it no longer describes them.
        columnX = ImGui::GetColumnOffset(2);
        columnWidth = ImGui::GetColumnWidth(2);
        ImGui::Columns(1);
    });
    // This frame fills columnX and columnWidth, which the click position below depends on.
    frame(body);
    // Row 1 (element 1 of each group), column 2: element 9.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Skips the window padding and one whole row, then goes half a field down to reach the middle
    // of row 1.
    float y = style.WindowPadding.y + ImGui::GetFrameHeightWithSpacing() + ImGui::GetFrameHeight() / 2;
    click(ImVec2(columnX + columnWidth / 2, y), body);
    replaceText("1e3", body);
    frame(body);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m.m[i], i == 9 ? float(strtod("1e3", nullptr)) : before.m[i]) << "element " << i;
    }
}

TEST_F(WidgetTest, ABoxWidthStoresHalfAsTheHalfExtent) {
    // Centre (1, 2) and half extents (5, 3), so the fields show a width of 10 and a height of 6.
    AABB2 box{{1, 2}, {5, 3}};
    auto body = inWindow([&] { ImGui::AABB(box); });
    frame(body);
    // The box widget pushes no identifier of its own, so the label hashed in the window's scope
    // gives the field's ID.
    ImGuiID width = ImGui::FindWindowByName("Test")->GetID("width");
    float y = ImGui::GetStyle().WindowPadding.y + ImGui::GetFrameHeight() / 2;
    ImVec2 at;
    ASSERT_TRUE(hoverItem(width, ImVec2(0, y), ImVec2(600, y), body, &at));
    // Ctrl+click turns an ImGui drag field into a text field; a plain click would only start a
    // drag.
    ImGui::GetIO().KeyCtrl = true;
    click(at, body);
    ImGui::GetIO().KeyCtrl = false;
    ImGui::GetIO().AddInputCharactersUTF8("20");
    frame(body);
    frame(body);
    // The typed 20 is a full width, so 20 * 0.5 = 10 is stored; the other three values must keep
    // their start values.
    EXPECT_EQ(box.halfExtents.x, 10.0f);
    EXPECT_EQ(box.halfExtents.y, 3.0f);
    EXPECT_EQ(box.centre.x, 1.0f);
    EXPECT_EQ(box.centre.y, 2.0f);
}

} // namespace
