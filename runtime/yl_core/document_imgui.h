// Debug views of a document as a Dear ImGui tree ("Root" at the top), one
// read-only and one that edits the values in place. Only the drawing source
// includes ImGui; this header does not. Call between NewFrame and Render.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_document.h"

namespace yorla {

// Where a value is held: a word of the document's buffer at this byte offset,
// or k_documentRootSlot for the document's root. Offsets stay valid when the
// buffer grows.
constexpr uint32_t k_documentRootSlot = 0xFFFFFFFFu;

YlValue documentSlot_value(const YlDocument& document, uint32_t slot);
// The store-backs of the editing view: a check box stores True or False, a
// number field a new number, a text field the text interned in the document.
void documentSlot_setBool(YlDocument& document, uint32_t slot, bool value);
// The text read with "%lf" after leading blanks; text that is not a number
// leaves the slot as it was (false).
bool documentSlot_setNumber(YlDocument& document, uint32_t slot, const char* text);
void documentSlot_setString(YlDocument& document, uint32_t slot, const char* text);

// Draws the value held in the slot under the label: Null and Undefined as
// text, booleans as check boxes, numbers and strings as text fields (strings
// as text when read only), arrays and objects as collapsed tree nodes with
// their elements (labelled by index) or members (labelled by key) inside.
// Read only: nothing is stored and the fields are disabled.
void imgui_implDocumentValue(YlDocument& document, const char* label, YlValue value, uint32_t slot,
                             bool readOnly);

} // namespace yorla

namespace ImGui {

void EditDocument(YlDocument& document);
void ShowDocument(const YlDocument& document);

} // namespace ImGui
