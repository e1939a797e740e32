/*
 * Draws a document as a tree of Dear ImGui widgets and, unless it is read only, stores edits back
 * into it. One value is drawn at a time; arrays and objects go through drawContainer, which
 * recurses for each entry. A value travels with its slot, the byte offset in the document's buffer
 * where it is stored, or a marker for the root, and edits are written through that slot. Adding a
 * number or string can move the buffer, so pointers into it must not be kept across an edit.
 */
#include "yl_core/document_imgui.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "yl_runtime/yl_str.h"

namespace yorla {

namespace {

constexpr size_t k_numberField = 64;
constexpr size_t k_textField = 1024;

void storeValue(YlDocument& document, uint32_t slot, YlValue value) {
    // The root is held in the document itself and not in its buffer, so its slot must not be used
    // as an offset.
    if (slot == k_documentRootSlot) {
        ylDocument_setRoot(&document, value);
    } else {
        memcpy(document.data + slot, &value, sizeof(value));
    }
}

// The slots of an array's elements or an object's values start here.
uint32_t firstSlot(const YlDocument& document, const YlValue* slots) {
    return uint32_t(reinterpret_cast<const uint8_t*>(slots) - document.data);
}

void drawContainer(YlDocument& document, const char* label, YlValue value, bool readOnly) {
    const bool isArray = ylValue_type(value) == YL_TYPE_ARRAY;
    // TreePop may be called only when TreeNode returned true, so a closed node leaves here and its
    // entries are not visited.
    if (!ImGui::TreeNode(isArray ? "Array" : "Object", "%s", label)) {
        return;
    }
    YlValue* keys = nullptr;
    YlValue* values = nullptr;
    const uint32_t count = isArray ? ylDocument_toArray(&document, value, &values)
                                   : ylDocument_toObject(&document, value, &keys, &values);
    // Offsets, not pointers: an edit below may move the buffer.
    const uint32_t valueBlock = count ? firstSlot(document, values) : 0;
    const uint32_t keyBlock = count && keys ? firstSlot(document, keys) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Each slot takes 4 bytes: with the values starting at offset 96, entry 3 is at 108.
        const uint32_t slot = valueBlock + 4 * i;
        char index[16];
        const char* memberLabel = index;
        if (isArray) {
            ylStr_format(index, sizeof(index), "%d", int(i));
        } else {
            memberLabel = ylDocument_toString(&document, documentSlot_value(document, keyBlock + 4 * i));
        }
        // The value is read from its slot only now, so it comes from the buffer as it stands after
        // edits to earlier entries.
        imgui_implDocumentValue(document, memberLabel, documentSlot_value(document, slot), slot, readOnly);
    }
    ImGui::TreePop();
}

} // namespace

YlValue documentSlot_value(const YlDocument& document, uint32_t slot) {
    if (slot == k_documentRootSlot) {
        return document.root;
    }
    YlValue value;
    memcpy(&value, document.data + slot, sizeof(value));
    return value;
}

void documentSlot_setBool(YlDocument& document, uint32_t slot, bool value) {
    storeValue(document, slot, value ? YlValue_True : YlValue_False);
}

bool documentSlot_setNumber(YlDocument& document, uint32_t slot, const char* text) {
    double number = 0;
    // Text that does not start with a number, such as an empty field or a lone minus sign, changes
    // nothing; for "12abc" the 12 is stored.
    if (sscanf(ylStr_skipWhitespace(text), "%lf", &number) != 1) {
        return false;
    }
    // The number is added before storeValue forms its address from document.data, which the adding
    // may change.
    storeValue(document, slot, ylDocument_addNumber(&document, number));
    return true;
}

void documentSlot_setString(YlDocument& document, uint32_t slot, const char* text) {
    storeValue(document, slot, ylDocument_addString(&document, text));
}

void imgui_implDocumentValue(YlDocument& document, const char* label, YlValue value, uint32_t slot,
                             bool readOnly) {
    // The tree nodes use the fixed IDs "Array" and "Object"; the value pushed here keeps
    // containers with different values apart.
    ImGui::PushID(int(value));
    switch (ylValue_type(value)) {
        case YL_TYPE_UNDEFINED:
            ImGui::Text("%s: Undefined", label);
            break;
        case YL_TYPE_NULL:
            ImGui::Text("%s: Null", label);
            break;
        case YL_TYPE_TRUE:
        case YL_TYPE_FALSE: {
            bool checked = value == YlValue_True;
            ImGui::BeginDisabled(readOnly);
            if (ImGui::Checkbox(label, &checked) && !readOnly) {
                documentSlot_setBool(document, slot, checked);
            }
            ImGui::EndDisabled();
            break;
        }
        case YL_TYPE_NUMBER: {
            char text[k_numberField];
            ylStr_format(text, sizeof(text), "%.6f", ylDocument_toNumber(&document, value));
            ImGui::BeginDisabled(readOnly);
            const ImGuiInputTextFlags flags =
                ImGuiInputTextFlags_CharsScientific | ImGuiInputTextFlags_AutoSelectAll;
            // Stored only when the field reports a change: the text is rounded to six decimals, so
            // writing it back each time would lose digits of an untouched number.
            if (ImGui::InputText(label, text, sizeof(text), flags) && !readOnly) {
                documentSlot_setNumber(document, slot, text);
            }
            ImGui::EndDisabled();
            break;
        }
        case YL_TYPE_STRING: {
            // This points into the buffer, as label may do, so both are used before the edit is
            // stored and not after it.
            const char* string = ylDocument_toString(&document, value);
            if (readOnly) {
                ImGui::Text("%s: %s", label, string);
                break;
            }
            char text[k_textField];
            if (ylStr_copy(text, sizeof(text), string) == 0) {
                text[0] = 0; // too long for the field: shown empty
            }
            if (ImGui::InputText(label, text, sizeof(text))) {
                documentSlot_setString(document, slot, text);
            }
            break;
        }
        default:
            drawContainer(document, label, value, readOnly);
            break;
    }
    ImGui::PopID();
}

} // namespace yorla

namespace ImGui {

void EditDocument(YlDocument& document) {
    yorla::imgui_implDocumentValue(document, "Root", document.root, yorla::k_documentRootSlot, false);
}

void ShowDocument(const YlDocument& document) {
    // Read only: nothing is stored through the document.
    yorla::imgui_implDocumentValue(const_cast<YlDocument&>(document), "Root", document.root,
                                   yorla::k_documentRootSlot, true);
}

} // namespace ImGui
