/*
 * Draws the live state of the registered input mappers in one window and lets it be edited in
 * place. The window function advances the input debugger first, then walks its entries: an entry
 * shows its mapper's contexts, then a history table that pulls records through the exported cursor
 * function. Register and unregister calls go to the same debugger, reached through a global
 * pointer that must be set before any of these calls.
 */
#include <imgui.h>

#include "debugui/debug_text.h"
#include "debugui/debug_ui.h"
#include "debugui/imgui_input.h"
#include "debugui/inspectors.h"
#include "debugui/debug_menus.h"
#include "input/input_debugger.h"
#include "yl_runtime/yl_time.h"

namespace yorla {

namespace {

void showContext(const InputDebugTable& table, const InputContext& context) {
    InputState& state = *context.state();
    // The table and the fixed slot count both bound the loop, so names past the last slot are not
    // shown.
    int actions = table.actionCount < int(k_inputStateSlots) ? table.actionCount : int(k_inputStateSlots);
    for (int a = 0; a < actions; ++a) {
        // A negative time hides the action; 1500 is shown as "1.5s ago".
        int ms = state.millisSinceFired[a];
        if (ms >= 0) {
            imgui_textf("%s (%d): %2.1fs ago", table.actionNames[a], a, double(ms) * 0.001);
        }
    }
    int flags = table.stateCount < int(k_inputStateSlots) ? table.stateCount : int(k_inputStateSlots);
    for (int f = 0; f < flags; ++f) {
        // Flag f is bit f of the context's flag word: the box for f = 3 toggles the mask 8 in
        // place.
        ImGui::CheckboxFlags(table.stateNames[f], &state.flags, 1u << f);
    }
    for (int r = 0; r < table.rangeCount && r < int(state.rangeCount) && r < int(k_inputStateSlots); ++r) {
        ImGui::InputFloat(table.rangeNames[r], &state.ranges[r], 0.0f, 0.0f, "%.3f");
    }
}

void showHistory(InputDebugger& debugger, const InputDebugEntry& entry) {
    if (!ImGui::CollapsingHeader("History")) {
        return;
    }
    if (ImGui::Button("Clear")) {
        debugger.clearHistory();
    }
    // EndTable may only follow a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable("History", 4,
                           ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY)) {
        return;
    }
    ImGui::TableSetupColumn("Frame");
    ImGui::TableSetupColumn("Action #");
    ImGui::TableSetupColumn("Name");
    ImGui::TableSetupColumn("Context");
    ImGui::TableHeadersRow();
    // Read after the Clear button has run, so the cursor fits the history as it now stands.
    size_t cursor = debugger.history().size();
    while (const InputDebugRecord* record = debugUI_inputHistoryNext(debugger, entry.id, &cursor)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        imgui_textf("%u", unsigned(record->frame));
        ImGui::TableNextColumn();
        imgui_textf("%d", record->action);
        ImGui::TableNextColumn();
        // An action number outside the slots is still printed, but no name is looked up for it.
        bool named = record->action >= 0 && record->action < int(k_inputStateSlots);
        ImGui::TextUnformatted(named ? entry.table.actionNames[record->action] : "");
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(record->contextName ? record->contextName : "");
    }
    ImGui::EndTable();
}

} // namespace

// The cursor is one past the next record to test and is lowered before the read, so a later call
// resumes below the last match. With five records and this mapper's at 1 and 3, the cursor goes 5,
// 3, 1, then 0 with null.
const InputDebugRecord* debugUI_inputHistoryNext(const InputDebugger& debugger, int32_t mapperId,
                                                 size_t* cursor) {
    Span<const InputDebugRecord> history = debugger.history();
    while (*cursor > 0) {
        const InputDebugRecord& record = history[--*cursor];
        if (record.mapperId == mapperId) {
            return &record;
        }
    }
    return nullptr;
}

void debugUI_input(bool* open) {
    InputDebugger& debugger = *debugUI_inputDebugger;
    // Comes before the open test so that the debugger also advances while the window is closed.
    debugger.update(ylTime_clocks());
    if (!open || !*open) {
        return;
    }
    ImGui::SetNextWindowSize(ImVec2(500, 600), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Input", open)) {
        ImGui::Checkbox("Show touch points", &debugUI_showTouchPoints);
        ImGui::TextUnformatted("Input Mappers");
        Span<const InputDebugEntry> entries = debugger.entries();
        for (size_t i = 0; i < entries.size(); ++i) {
            const InputDebugEntry& entry = entries[i];
            // Entries repeat labels such as "Enabled" and "History"; the index keeps their ImGui
            // IDs apart.
            ImGui::PushID(int(i));
            if (ImGui::CollapsingHeader(entry.name, ImGuiTreeNodeFlags_DefaultOpen)) {
                ImGui::BeginGroup();
                ImGui::Checkbox("Enabled", entry.mapper->enabledField());
                for (InputContext* context : entry.mapper->contexts()) {
                    const char* name = context->name() ? context->name() : "";
                    if (ImGui::TreeNodeEx(name, ImGuiTreeNodeFlags_DefaultOpen)) {
                        showContext(entry.table, *context);
                        ImGui::TreePop();
                    }
                    ImGui::Separator();
                }
                showHistory(debugger, entry);
                ImGui::EndGroup();
            }
            ImGui::PopID();
        }
        imgui_showInputHistory();
    }
    // ImGui wants End after Begin whatever Begin returned.
    ImGui::End();
}

void debugUI_inputRegister(const char* name, InputMapper* mapper, const InputDebugTable& table) {
    debugUI_inputDebugger->registerInputMapper(name, mapper, table);
}

void debugUI_inputUnregister(const InputMapper* mapper) {
    debugUI_inputDebugger->unregisterInputMapper(mapper);
}

} // namespace yorla
