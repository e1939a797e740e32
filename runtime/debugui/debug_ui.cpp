/*
 * Sets up and tears down what the debug windows share through globals. debugUI_init stores the
 * engine parts, builds the input debugger and the summary in the application's allocator, and
 * optionally starts ImGui on its own heap; debugUI_shut undoes this using the stored parts, which
 * it clears last.
 */
#include "debugui/debug_ui.h"

#include <cstring>
#include <new>

#include "debugui/alloc_summary.h"
#include "debugui/debugui_internal.h"
#include "debugui/imgui_context.h"
#include "input/input_debugger.h"
#include "yl_graphics/builtin_textures.h"
#include "yl_runtime/yl_arena.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

EngineParts debugUI_engineParts{};
InputDebugger* debugUI_inputDebugger = nullptr;
AllocTrackerSummary* debugUI_allocTrackerSummary = nullptr;
YlAllocator* debugUI_imguiAllocator = nullptr;

namespace {

constexpr uint64_t k_heapSize = 1048576;

// Remembers the choice made at init, so that shutdown skips ImGui when it was not started.
bool s_imguiStarted = false;

// Running out of memory goes to the fatal handler, and callers use the block without a check. The
// memory is raw: the caller constructs or zeroes it.
void* allocateOrStop(YlAllocator* allocator, size_t size) {
    void* block = ylAllocator_alloc(allocator, size, 8);
    if (!block) {
        ylErr_callFatalHandler("", 0, "Out of memory (failed to allocate %zu bytes)", size);
    }
    return block;
}

} // namespace

void allocTrackerSummary_init(AllocTrackerSummary& summary) {
    memset(&summary, 0, sizeof(summary));
    summary.origins.capacity = AllocTrackerSummary::k_origins;
    summary.symbols.capacity = AllocTrackerSummary::k_symbols;
}

void debugUI_init(const EngineParts& parts, bool startImGui) {
    debugUI_engineParts = parts;
    YlAllocator* allocator = parts.allocator;
    debugUI_inputDebugger = new (allocateOrStop(allocator, sizeof(InputDebugger))) InputDebugger(allocator);
    debugUI_allocTrackerSummary =
        static_cast<AllocTrackerSummary*>(allocateOrStop(allocator, sizeof(AllocTrackerSummary)));
    allocTrackerSummary_init(*debugUI_allocTrackerSummary);
    if (parts.appResourceCache) {
        textureResource_loadDummyTextures(parts.appResourceCache, parts.graphics);
    }
    s_imguiStarted = startImGui;
    if (!startImGui) {
        return;
    }
    debugUI_imguiAllocator = ylMemory_createNamedHeap("ImGui", k_heapSize, allocator);
    // Set before the context starts and cleared only after it is shut. If the named heap cannot be
    // made, ImGui uses the default allocator instead.
    ylImGui_allocator = debugUI_imguiAllocator ? debugUI_imguiAllocator : ylMemory_defaultAllocator();
    imgui_startContext(parts.display, parts.inputDispatcher);
}

void debugUI_shut() {
    debugUI_inputDebugger->dispose();
    if (s_imguiStarted) {
        // ImGui has to be shut before its heap is destroyed, as its blocks live there.
        imgui_shut();
        ylMemory_destroyNamedHeap(debugUI_imguiAllocator);
        debugUI_imguiAllocator = nullptr;
        ylImGui_allocator = nullptr;
        s_imguiStarted = false;
    }
    if (debugUI_engineParts.appResourceCache) {
        textureResource_destroyDummyTextures();
    }
    YlAllocator* allocator = debugUI_engineParts.allocator;
    ylAllocator_freeSize(allocator, debugUI_allocTrackerSummary, sizeof(AllocTrackerSummary));
    debugUI_allocTrackerSummary = nullptr;
    // The object was built by placement new, so its destructor is called by hand and the memory
    // returned with the size it was allocated with.
    debugUI_inputDebugger->~InputDebugger();
    ylAllocator_freeSize(allocator, debugUI_inputDebugger, sizeof(InputDebugger));
    debugUI_inputDebugger = nullptr;
    memset(&debugUI_engineParts, 0, sizeof(debugUI_engineParts));
}

} // namespace yorla
