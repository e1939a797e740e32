/*
 * Exercises changing a parsed document in place and drawing documents with Dear ImGui when no
 * window exists. The editing test turns element indexes into byte offsets, writes through those
 * slots and compares the resulting JSON text. The drawing tests run their widget calls between
 * NewFrame and Render, then check the logged text or the item IDs that ImGui kept. Documents are
 * created by hand here, so the tests end by destroying them.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "yl_core/document.h"
#include "document_test_support.h"
#include "yl_core/document_imgui.h"

using namespace yorla;

namespace {

// A parse failure is recorded but does not stop the test, so the caller gets a document either way
// and has to destroy it.
YlDocument* parse(const std::string& text) {
    YlDocument* document = ylDocument_create(nullptr);
    YlParser parser{text.c_str(), 1, 0, nullptr};
    EXPECT_NE(YlValue_Undefined, ylParse_jsonValue(&parser, document)) << text;
    return document;
}

// The byte offset of element i of the root array.
uint32_t elementSlot(YlDocument* document, uint32_t i) {
    YlValue* elements = nullptr;
    ylDocument_toArray(document, document->root, &elements);
    // The elements lie inside the document's data buffer, so the difference is an offset that
    // stays meaningful when the buffer moves, as a raw pointer would not. The root must be an
    // array, and i is not checked against its length.
    return uint32_t(reinterpret_cast<uint8_t*>(elements + i) - document->data);
}

TEST(DocumentEditTest, StoreBacks) {
    YlDocument* document = parse(R"([true, 1.5, "s", null, false])");
    documentSlot_setBool(*document, elementSlot(document, 0), false);
    documentSlot_setBool(*document, elementSlot(document, 4), true);
    // Leading blanks and an exponent are accepted: "  2.5e1" is stored as 25. The refused "abc" on
    // the next line leaves its slot null, as the JSON shows.
    EXPECT_TRUE(documentSlot_setNumber(*document, elementSlot(document, 1), "  2.5e1"));
    EXPECT_FALSE(documentSlot_setNumber(*document, elementSlot(document, 3), "abc"));
    documentSlot_setString(*document, elementSlot(document, 2), "new");
    EXPECT_EQ(R"([false,25,"new",null,true])", toJSON(document));

    // A long text grows the buffer; the slots are offsets and stay right.
    const std::string longText(5000, 'L');
    documentSlot_setString(*document, elementSlot(document, 3), longText.c_str());
    documentSlot_setString(*document, elementSlot(document, 4), "new");
    EXPECT_EQ(R"([false,25,"new",")" + longText + R"(","new"])", toJSON(document));
    EXPECT_EQ(documentSlot_value(*document, elementSlot(document, 2)),
              documentSlot_value(*document, elementSlot(document, 4)))
        << "strings are interned";

    // The root slot holds the document's root value itself, so this write replaces the whole array
    // with one number.
    EXPECT_TRUE(documentSlot_setNumber(*document, k_documentRootSlot, "7"));
    EXPECT_EQ("7", toJSON(document));
    documentSlot_setBool(*document, k_documentRootSlot, true);
    EXPECT_EQ(YlValue_True, documentSlot_value(*document, k_documentRootSlot));
    ylDocument_destroy(document);
}

// Dear ImGui without a back end: a context, a display size and a built font
// atlas are enough for NewFrame and Render.
class HeadlessImGui : public testing::Test {
protected:
    void SetUp() override {
        m_context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1024, 768);
        // With no file name, ImGui neither loads nor saves window settings, so earlier runs cannot
        // affect the tests.
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        // Asking for the pixels is what builds the atlas; the returned values are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    void TearDown() override { ImGui::DestroyContext(m_context); }

    // Widgets may only be submitted between NewFrame and Render. Without a Begin call they land in
    // ImGui's default window.
    template <class Draw> void frame(Draw draw) {
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }

private:
    ImGuiContext* m_context = nullptr;
};

TEST_F(HeadlessImGui, DrawsEveryValueType) {
    const std::string longText(1024, 'w');
    // These two lengths sit on either side of the edit field's limit: 1023 bytes are shown whole,
    // while 1024 bytes give an empty field.
    const std::string edgeText(1023, 'e');
    YlDocument* document =
        parse(R"({"n":null,"t":true,"f":false,"num":-3.25,"s":"text","long":")" + longText + R"(","edge":")" +
              edgeText + R"(","arr":[1,"two",[3],{"k":false}],"obj":{"inner":{"deep":[]}}})");
    // JSON text cannot express an undefined value, so this array is added through the API.
    const YlValue undefinedInside[2] = {YlValue_Undefined, YlValue_Null};
    ylDocument_objectAdd(document, document->root, "undef",
                         ylDocument_addArray(document, undefinedInside, 2));
    const std::string before = toJSON(document);

    for (int i = 0; i < 3; ++i) {
        frame([&] {
            ImGui::ShowDocument(*document);
            ImGui::EditDocument(*document);
        });
    }
    // Logging opens every tree node and records the text drawn.
    std::string logged;
    frame([&] {
        // The argument is the depth to which nodes are opened; the deepest chain here, Root, obj,
        // inner, deep, is well within 16.
        ImGui::LogToBuffer(16);
        ImGui::ShowDocument(*document);
        ImGui::EditDocument(*document);
        // The text must be copied before LogFinish, which clears the log buffer.
        logged = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
    });
    const std::string tail = R"(
    > arr
        { 1.000000 } 0
        %two
        > 2
            { 3.000000 } 0
        > 3
            [ ] k
    > obj
        > inner
            > deep
    > undef
        0: Undefined
        1: Null)";
    std::string shown =
        "> Root\n    n: Null\n    [x] t\n    [ ] f\n    { -3.250000 } num\n    s: text\n    long: " +
        longText + "\n    edge: " + edgeText + tail;
    // The tail is shared by both expected texts and differs in one line only, so %two marks where
    // each puts its own form.
    shown.replace(shown.find("%two"), 4, "1: two");
    // Editing: texts in fields, and a text too long for its field shown empty.
    std::string edited = "> Root\n    n: Null\n    [x] t\n    [ ] f\n    { -3.250000 } num\n    { text } s\n"
                         "    { } long\n    { " +
                         edgeText + " } edge" + tail;
    edited.replace(edited.find("%two"), 4, "{ two } 1");
    EXPECT_EQ(shown + "\n" + edited, logged);
    EXPECT_EQ(before, toJSON(document)) << "drawing without input changes nothing";
    ylDocument_destroy(document);

    YlDocument* empty = ylDocument_create(nullptr);
    frame([&] {
        ImGui::ShowDocument(*empty);
        ImGui::EditDocument(*empty);
    });
    ylDocument_destroy(empty);
}

TEST_F(HeadlessImGui, RootStartsCollapsed) {
    YlDocument* document = parse(R"({"a":true,"b":1})");
    ImGuiID rootNode = 0;
    ImGuiID lastItem = 0;
    frame([&] {
        ImGui::PushID(int(document->root));
        // An ImGui ID depends on the window and the ID stack, so it is computed inside the frame
        // with the same pushed root value that the drawn node uses.
        rootNode = ImGui::GetID("Object");
        ImGui::PopID();
        ImGui::ShowDocument(*document);
        lastItem = ImGui::GetItemID();
    });
    EXPECT_EQ(rootNode, lastItem) << "nothing is drawn below the collapsed Root";

    frame([&] {
        // A tree node keeps its open state in the current window's storage under its ID, so
        // storing 1 opens it without a simulated click.
        ImGui::GetStateStorage()->SetInt(rootNode, 1);
        ImGui::ShowDocument(*document);
        lastItem = ImGui::GetItemID();
    });
    EXPECT_NE(rootNode, lastItem) << "opened, its members follow it";
    ylDocument_destroy(document);
}

} // namespace
