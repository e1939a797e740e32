// Dear ImGui fed by the engine's input: a handler on the dispatcher that keeps
// a short history per device and origin, translates each event into ImGui's
// input and consumes it when ImGui wants it; a mapper with the "ImGui" context
// that turns gamepad buttons and sticks into ImGui's navigation once per
// frame; and the window's mouse cursor. Main thread only.
#pragma once

#include <cstdint>

#include "input/input_context.h"
#include "input/input_dispatcher.h"
#include "input/input_mapper.h"
#include "yl_core/dynarray.h"

namespace yorla {

class DisplayWindow;
struct OpaqueMouseCursor;

struct ImGuiInputHistoryEntry {
    static constexpr uint32_t k_capacity = 16;

    InputDeviceHandle device;
    uint16_t origin;               // InputOrigin; 0 for events without one
    InputEvent events[k_capacity]; // oldest first
    uint64_t count;
};

class YorlaImGuiInputHandler : public InputHandler {
public:
    explicit YorlaImGuiInputHandler(YlAllocator* allocator) : history(allocator) {}
    // Keeps the event in its history entry, then hands it to ImGui once frames
    // run (only resizes before that). False when ImGui takes it.
    bool onInput(const InputEvent& event, const InputDispatcher& dispatcher) override;
    ~YorlaImGuiInputHandler() override;

    // One entry per (device, origin) in order of first appearance; never removed.
    DynArray<ImGuiInputHistoryEntry> history;
};

// A pointer change waiting for the next frame: ImGui 1.86 reads the mouse as
// a state, so a press and release within one frame are spread over two.
struct ImGuiMouseChange {
    float x, y;    // position changes
    int8_t button; // -1: a position change
    bool down;
};

struct ImGuiInput {
    InputDispatcher* dispatcher;
    YorlaImGuiInputHandler handler;
    InputMapper mapper;
    InputState state;
    InputContext context; // "ImGui", writes into `state`
    bool navigationEnabled;
    bool framesStarted;                      // set by the first imgui_inputFrame
    DynArray<ImGuiMouseChange> pendingMouse; // in arrival order

    ImGuiInput(InputDispatcher* dispatcher, YlAllocator* allocator);
};

inline constexpr int k_imguiCursorSlots = 9; // ImGui's cursor kinds 0 to 8

extern ImGuiInput* ylImGui_input;
extern DisplayWindow* ylImGui_window;
extern OpaqueMouseCursor* ylImGui_mouseCursors[k_imguiCursorSlots];

// Registers the mapper, then the handler, with the dispatcher; fills ImGui's
// key map and navigation flags; with a window, its IME handle and cursors 0-6.
// The current ImGui context must exist.
void imgui_initInput(DisplayWindow* window, InputDispatcher* dispatcher, YlAllocator* allocator);
// Unregisters and frees the record; destroys the nine cursor slots.
void imgui_shutInput();
// Feeds one event to ImGui; true when ImGui wants that kind of input. Key
// codes of 512 and above reach no key state.
bool imgui_processEvent(const InputEvent& event);
// Before ImGui::NewFrame: the mapper, the navigation toggle and inputs, the
// queued pointer changes (one change per button per frame) and the cursor.
void imgui_inputFrame(DisplayWindow* window);
// Debug views over the history; need a current ImGui frame.
void imgui_showInputHistory();
void imgui_showTouchPoints();

// The origin's name, or "<Invalid InputOrigin>" above 188.
const char* enumToString(InputOrigin origin);

} // namespace yorla
