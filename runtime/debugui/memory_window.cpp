/*
 * Shows the memory used by the system and the allocator arenas, and groups an arena's tracked live
 * allocations by the call stack that made them. The window lists the arenas and hands the chosen
 * one to the arena panel, which fills a shared summary from the tracker's records; the origins
 * table then sorts and draws that summary. The summary also remembers which arena it describes,
 * and this serves as the window's selection from one frame to the next. Records are walked under
 * the tracker's mutex, while sorting, symbolising and drawing use the summary without it.
 */
#include <cstring>
#include <utility>

#include <imgui.h>

#include "debugui/alloc_summary.h"
#include "debugui/debug_menus.h"
#include "debugui/debug_text.h"
#include "debugui/debug_ui.h"
#include "yl_runtime/yl_arena.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_stacktrace.h"
#include "yl_runtime/yl_str.h"
#include "yl_runtime/yl_system.h"
#include "yl_runtime/yl_tracker.h"
#include "yl_runtime/yl_vmem.h"

namespace yorla {

// While set, the summary is rebuilt on every frame the arena panel is drawn, not just on Refresh
// or a change of arena.
bool autoRefresh = false;

namespace {

// Limit for the frames listed under an opened row; the frame used as the row's label is not
// counted.
constexpr uint32_t k_maxStackFrames = 16;
// Taken off a record's size before it is added to its origin, so the Size column leaves these
// bytes out.
constexpr uint64_t k_trailingGuard = 4;

YlOSInfo os{};
bool isOSDetected = false;

// Stores the arena's base and size even though there are no rows, which makes it the selected
// arena. The symbol cache is kept because it is keyed by code address and does not depend on the
// arena.
void emptySummary(AllocTrackerSummary& summary, const YlAllocArena& arena) {
    summary.arenaBase = arena.base;
    summary.arenaSize = arena.size;
    summary.origins.count = 0;
    summary.walked = 0;
    summary.total = 0;
    summary.sorted = false;
}

uint32_t sortField(const AllocTrackerSummaryEntry& entry, AllocSortColumn column) {
    switch (column) {
        case AllocSortColumn::Size:
            return entry.bytes;
        case AllocSortColumn::Count:
            return entry.count;
        case AllocSortColumn::Order:
            return entry.order;
    }
    // A value outside the enumerators gives 0 for both rows compared, so sorting by it moves
    // nothing.
    return 0;
}

// The first frame's record from the summary's symbol cache, symbolised on first use.
const YlStackFrame& firstFrame(AllocTrackerSummary& summary, void* address, YlStackFrame& temporary) {
    auto& symbols = summary.symbols;
    uint64_t key = reinterpret_cast<uintptr_t>(address);
    YlStackFrame* frame = nullptr;
    for (uint8_t i = 0; i < symbols.count && !frame; ++i) {
        if (symbols.entries[i].key == key) {
            frame = &symbols.entries[i].frame;
        }
    }
    // A new address takes the next slot while there is room. Once the cache is full, the caller's
    // temporary is used instead, so the returned reference may live only as long as that
    // temporary.
    if (!frame && symbols.count < symbols.capacity) {
        auto& entry = symbols.entries[symbols.count];
        entry.key = key;
        entry.slot = symbols.count++;
        memset(&entry.frame, 0, sizeof(entry.frame));
        frame = &entry.frame;
    }
    if (!frame) {
        memset(&temporary, 0, sizeof(temporary));
        frame = &temporary;
    }
    // A zero address marks a record that is not symbolised yet. Both the new slot and the
    // temporary are zeroed above so that this test holds for them; a filled slot skips the costly
    // lookup on later frames.
    if (frame->address == 0) {
        ylStacktrace_symbolize(&address, frame, 1);
    }
    return *frame;
}

// The row is a display position, which is also how the keys are ordered after a sort, so the key
// found here belongs to the entry drawn beside it.
void showStack(AllocTrackerSummary& summary, uint16_t row) {
    uint32_t depth = 0;
    // An unknown key leaves depth at 0, so no frame is read and the label stays "<unknown>".
    void* const* frames =
        allocSummary_stack(ylMemory_allocTrackerStackTraceCache(), summary.origins.keys[row], &depth);
    YlStackFrame temporary;
    const char* label = "<unknown>";
    if (depth > 0) {
        const YlStackFrame& first = firstFrame(summary, frames[0], temporary);
        label = first.function[0] ? first.function : label;
    }
    // The tree nodes share the label "##stack", so the row number is what tells them apart.
    ImGui::PushID(row);
    if (ImGui::TreeNodeEx("##stack", ImGuiTreeNodeFlags_SpanFullWidth, "%s", label)) {
        if (depth >= 2) {
            // Frame 0 is already the label: a depth of 5 lists 4 more frames, and a depth of 30 is
            // cut to 16.
            uint32_t n = depth - 1 < k_maxStackFrames ? depth - 1 : k_maxStackFrames;
            YlStackFrame further[k_maxStackFrames];
            // Zeroed first so that a frame the symboliser leaves unfilled has an empty name and
            // shows as "<unknown>".
            memset(further, 0, sizeof(further));
            // These frames bypass the symbol cache and are looked up again on each frame the node
            // is open.
            ylStacktrace_symbolize(frames + 1, further, n);
            for (uint32_t i = 0; i < n; ++i) {
                ImGui::TextUnformatted(further[i].function[0] ? further[i].function : "<unknown>");
                if (ImGui::IsItemHovered()) {
                    char tip[k_debugTextMax];
                    ylStr_formatSTB(tip, sizeof(tip), "%s:%d", imgui_fileNameOf(further[i].file),
                                    int(further[i].line));
                    ImGui::SetTooltip("%s", tip);
                }
            }
        }
        ImGui::TreePop();
    }
    ImGui::PopID();
}

void originsTable(AllocTrackerSummary& summary) {
    ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Sortable | ImGuiTableFlags_RowBg |
                            ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable("Origins", 4, flags)) {
        return;
    }
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Callstack", ImGuiTableColumnFlags_NoSort);
    // The column's user ID is the enum value itself, which lets the sort code below cast it
    // straight back.
    ImGui::TableSetupColumn("Size",
                            ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_PreferSortDescending,
                            100.0f, ImGuiID(AllocSortColumn::Size));
    ImGui::TableSetupColumn("Count",
                            ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_PreferSortDescending,
                            50.0f, ImGuiID(AllocSortColumn::Count));
    ImGui::TableSetupColumn("Order",
                            ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_PreferSortAscending,
                            2.0f, ImGuiID(AllocSortColumn::Order));
    ImGui::TableHeadersRow();
    ImGuiTableSortSpecs* specs = ImGui::TableGetSortSpecs();
    // Sorting is needed after a click on a header and after a refresh, which rebuilds the rows in
    // walk order and clears the sorted flag. Otherwise the order from the last sort is kept.
    if (specs && (specs->SpecsDirty || !summary.sorted) && specs->SpecsCount > 0) {
        const ImGuiTableColumnSortSpecs& primary = specs->Specs[0];
        ImGuiID column = primary.ColumnUserID;
        if (column >= 1 && column <= 3 && primary.SortDirection != ImGuiSortDirection_None) {
            allocSummary_sort(summary, AllocSortColumn(column),
                              primary.SortDirection == ImGuiSortDirection_Ascending);
            summary.sorted = true;
            specs->SpecsDirty = false;
        }
    }
    // Only the rows in view are laid out: up to 512 of them would cost more
    // than the rest of the debug UI.
    ImGuiListClipper clipper;
    clipper.Begin(summary.origins.count);
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            // Sorting moves the keys and the index, not the entries, so an entry has to be reached
            // through the index.
            const AllocTrackerSummaryEntry& entry = summary.origins.entries[summary.origins.entryIndex[row]];
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            showStack(summary, uint16_t(row));
            ImGui::TableNextColumn();
            imgui_textf("%'12u", unsigned(entry.bytes));
            ImGui::TableNextColumn();
            imgui_textf("%'6d", int(entry.count));
            ImGui::TableNextColumn();
            imgui_textf("%'d", int(entry.order));
        }
    }
    ImGui::EndTable();
}

} // namespace

// The count is cleared first, so a missing cache or a key past its end gives null with a count of
// 0, and callers can test the count alone.
void* const* allocSummary_stack(const YlStacktraceCache* cache, uint32_t key, uint32_t* count) {
    *count = 0;
    if (!cache || key >= cache->count) {
        return nullptr;
    }
    return ylStacktrace_getFromCache(cache, int32_t(key), count);
}

// Rebuilds the summary from the tracker's list, newest record first, merging records that share a
// stack trace key into one row. The arena must have a tracker, since it is dereferenced unchecked.
void allocSummary_refresh(AllocTrackerSummary& summary, const YlAllocArena& arena) {
    YlAllocTracker* tracker = arena.tracker;
    emptySummary(summary, arena);
    summary.total = uint64_t(ylAllocator_trackerGetNumLiveAllocations(tracker));
    auto& origins = summary.origins;
    // Held for the whole walk so that the list cannot change under it.
    ylMutex_lock(&tracker->mutex);
    for (const YlAllocRecord* record = tracker->newest; record; record = record->older) {
        ++summary.walked;
        // The walk ends here and does not skip ahead: a record that is not a debug allocation
        // stops it before its stack index is read, and a full table stops it even if the next
        // record would match an existing row.
        if (origins.count >= origins.capacity || !ylAllocator_isDebugAllocation(record)) {
            break;
        }
        uint32_t key = ylAllocator_debugTrackerGetStackTraceIndex(record);
        uint16_t row = 0;
        while (row < origins.count && origins.keys[row] != key) {
            ++row;
        }
        if (row == origins.count) {
            // A new row starts with its index equal to its position; only a later sort makes the
            // two differ.
            origins.keys[row] = key;
            origins.entryIndex[row] = row;
            origins.entries[row] = AllocTrackerSummaryEntry{0, 0, 0};
            ++origins.count;
        }
        AllocTrackerSummaryEntry& entry = origins.entries[origins.entryIndex[row]];
        // A record of 68 bytes adds 64 to its origin.
        entry.bytes += uint32_t(record->size - k_trailingGuard);
        entry.count += 1;
        // Numbers allocations from the oldest: with a total of 10, the first record walked gets 10
        // and the second 9. Later records overwrite the value, so an origin ends up with the
        // number of its oldest walked allocation.
        entry.order = uint16_t(summary.total - summary.walked + 1);
    }
    ylMutex_unlock(&tracker->mutex);
}

// A bubble sort over the display order. Keys and index entries are swapped together so that they
// keep naming the same origin, and equal values stay in place. Sizes 10, 30, 20 sorted descending
// become 30, 20, 10 in the first pass.
void allocSummary_sort(AllocTrackerSummary& summary, AllocSortColumn column, bool ascending) {
    auto& origins = summary.origins;
    // Adding to the pass, not subtracting from the count, makes zero rows or one row end the loop
    // at once.
    for (uint16_t pass = 0; pass + 1 < origins.count; ++pass) {
        for (uint16_t i = 0; i + 1 < origins.count - pass; ++i) {
            uint32_t a = sortField(origins.entries[origins.entryIndex[i]], column);
            uint32_t b = sortField(origins.entries[origins.entryIndex[i + 1]], column);
            if (ascending ? a > b : a < b) {
                std::swap(origins.keys[i], origins.keys[i + 1]);
                std::swap(origins.entryIndex[i], origins.entryIndex[i + 1]);
            }
        }
    }
}

void debugUI_memoryArena(const YlAllocArena& arena) {
    AllocTrackerSummary& summary = *debugUI_allocTrackerSummary;
    imgui_textf("%s arena:", arena.name);
    // The size is compared as well as the base, so an arena that has grown or shrunk is summarised
    // afresh.
    bool differs = arena.base != summary.arenaBase || arena.size != summary.arenaSize;
    if (!arena.tracker) {
        // Drops the rows of the arena shown before and records this one, so that it stays selected
        // on the next frame although it has nothing to list.
        if (differs) {
            emptySummary(summary, arena);
        }
        imgui_textColouredf(DebugUI_ColorWarning, "%s",
                            "Memory tracking not available, run with --trackmemory to enable");
        return;
    }
    bool refresh = ImGui::Button("Refresh");
    ImGui::SameLine();
    ImGui::Checkbox("Auto", &autoRefresh);
    if (differs || refresh || autoRefresh) {
        allocSummary_refresh(summary, arena);
    }
    // Read from the tracker now, while the table holds the last refresh, so the two can differ
    // until the next one.
    imgui_textf("%$$zuB in %zu allocations", size_t(arena.tracker->totalBytes),
                size_t(ylAllocator_trackerGetNumLiveAllocations(arena.tracker)));
    // True when the walk stopped before the oldest allocation.
    if (summary.walked < summary.total) {
        imgui_textColouredf(DebugUI_ColorWarning, "Displaying most recent %zu out of %zu allocations",
                            size_t(summary.walked), size_t(summary.total));
    }
    originsTable(summary);
}

void debugUI_memory(bool* open) {
    if (!open || !*open) {
        return;
    }
    ImGui::SetNextWindowSize(ImVec2(500, 600), ImGuiCond_FirstUseEver);
    if (!ImGui::Begin("Memory", open)) {
        // End is owed even when Begin returns false for a collapsed window.
        ImGui::End();
        return;
    }
    // The query runs on the first drawn frame only; later frames show the stored figures.
    if (!isOSDetected) {
        ylMachine_detectOS(&os);
        isOSDetected = true;
    }
    imgui_textf("System memory: %zu/%zu MiB free", size_t(os.freeMemory >> 20),
                size_t(os.physicalMemory >> 20));
    uint64_t bytes = 0;
    uint32_t live = 0, total = 0;
    ylMemory_pageStats(&bytes, &live, &total);
    imgui_textf("Mapped: %$$zuB in %zu live regions (%zu total)", size_t(bytes), size_t(live), size_t(total));
    ImGui::TextUnformatted("Allocator arenas");
    const AllocTrackerSummary& summary = *debugUI_allocTrackerSummary;
    int32_t count = 0;
    YlAllocArena* arenas = ylAllocator_arenas(&count);
    // Without an array the count is forced to 0, so neither loop below touches the pointer.
    if (!arenas) {
        count = 0;
    }
    // The selection is found again by base address on each frame, so it follows the arena if its
    // index changes.
    int32_t chosen = -1;
    for (int32_t i = 0; i < count && chosen < 0; ++i) {
        if (arenas[i].base == summary.arenaBase) {
            chosen = i;
        }
    }
    if (ImGui::BeginTable("Arenas", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders)) {
        ImGui::TableSetupColumn("Name");
        ImGui::TableSetupColumn("Address");
        ImGui::TableSetupColumn("Size");
        ImGui::TableSetupColumn("Allocated");
        ImGui::TableHeadersRow();
        int32_t clicked = -1;
        for (int32_t i = 0; i < count; ++i) {
            const YlAllocArena& arena = arenas[i];
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // Spanning the columns makes the whole row clickable, not just the name.
            if (ImGui::Selectable(arena.name ? arena.name : "", i == chosen,
                                  ImGuiSelectableFlags_SpanAllColumns)) {
                clicked = i;
            }
            ImGui::TableNextColumn();
            imgui_textf("%p", reinterpret_cast<void*>(arena.base));
            ImGui::TableNextColumn();
            imgui_textf("%$$zuB", size_t(arena.size));
            ImGui::TableNextColumn();
            // The tracker's total is preferred to the heap's. With neither, the amount is unknown
            // and shown as "?", which a plain 0 would hide.
            bool known = arena.tracker || arena.heap;
            uint64_t allocated = arena.tracker ? arena.tracker->totalBytes
                                 : arena.heap  ? arena.heap->allocated
                                               : 0;
            if (!known) {
                ImGui::TextUnformatted("?");
            } else if (allocated > arena.size) {
                // Red marks an arena whose allocated bytes exceed its size.
                imgui_textColouredf(ImVec4(1, 0, 0, 1), "%$$zuB", size_t(allocated));
            } else {
                imgui_textf("%$$zuB", size_t(allocated));
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
        // A click takes effect in the same frame; the arena panel then stores the new arena in the
        // summary, which keeps it chosen.
        if (clicked >= 0) {
            chosen = clicked;
        }
    }
    if (chosen >= 0) {
        ImGui::Spacing();
        debugUI_memoryArena(arenas[chosen]);
    }
    ImGui::End();
}

} // namespace yorla
