/*
 * Feeds engine input to ImGui by two paths. Events go through the handler, which records them in
 * the history and then writes keys, wheel and window size straight into ImGuiIO but queues pointer
 * changes. Gamepad input goes through the mapper into `state`, which imgui_inputFrame copies to
 * ImGui's navigation inputs once per frame, just before it drains the pointer queue. The paths
 * meet in the single ImGuiInput record behind ylImGui_input, so imgui_initInput must run after the
 * ImGui context exists and imgui_shutInput before it goes.
 */
#include "debugui/imgui_input.h"

#include <new>

#include <imgui.h>

#include "input/input_origin.h"
#include "input/key_names.h"
#include "yl_graphics/display_window.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

// Null while input is not started; the functions that can run in that state test it first.
ImGuiInput* ylImGui_input = nullptr;
// The window given to imgui_initInput, kept because the cursors it created must be destroyed
// through it. imgui_inputFrame works on the window it is passed instead.
DisplayWindow* ylImGui_window = nullptr;
// Indexed by ImGui's cursor kind. A slot that got no cursor stays null, and updateCursor then
// shows slot 0.
OpaqueMouseCursor* ylImGui_mouseCursors[k_imguiCursorSlots] = {};

namespace {

// The cursor the window had before ImGui put its own there; null while there is none to give back.
OpaqueMouseCursor* s_oldMouseCursor = nullptr;
// Kept outside the record because it is still needed to free the record after its destructor has
// run.
YlAllocator* s_inputAllocator = nullptr;

constexpr int k_keyStates = 512; // ImGui's KeysDown

// ImGui 1.86's keys and the engine's key codes.
constexpr int k_keyMap[ImGuiKey_COUNT][2] = {
    {ImGuiKey_Tab, 9},           {ImGuiKey_LeftArrow, 276}, {ImGuiKey_RightArrow, 275},
    {ImGuiKey_UpArrow, 273},     {ImGuiKey_DownArrow, 274}, {ImGuiKey_PageUp, 280},
    {ImGuiKey_PageDown, 281},    {ImGuiKey_Home, 278},      {ImGuiKey_End, 279},
    {ImGuiKey_Insert, 277},      {ImGuiKey_Delete, 127},    {ImGuiKey_Backspace, 8},
    {ImGuiKey_Space, 32},        {ImGuiKey_Enter, 13},      {ImGuiKey_Escape, 27},
    {ImGuiKey_KeyPadEnter, 271}, {ImGuiKey_A, 97},          {ImGuiKey_C, 99},
    {ImGuiKey_V, 118},           {ImGuiKey_X, 120},         {ImGuiKey_Y, 121},
    {ImGuiKey_Z, 122},
};

// Gamepad button per navigation flag; -1: fed by a range.
constexpr int k_navigationButtons[16] = {0, 1, 3, 2, 12, 13, 10, 11, -1, -1, -1, -1, 4, 5, 4, 5};
// Entry i feeds range 8 + i, which fills the slots that hold -1 in k_navigationButtons.
constexpr int k_navigationAxes[4] = {0, 0, 1, 1}; // ranges 8 to 11
constexpr int k_toggleButton = 8;                 // left stick, with the right stick held
constexpr int k_toggleHeldButton = 9;

// Engine mouse buttons to ImGui's (left, right, middle order there).
int imguiButton(int engineButton) {
    // Engine 1 becomes ImGui's 2 and engine 2 becomes 1. Values outside 1 to 4 become 0, so the
    // result stays within 0 to 4 and can index the five-entry MouseDown array unchecked.
    switch (engineButton) {
        case 1:
            return 2;
        case 2:
            return 1;
        case 3:
        case 4:
            return engineButton;
        default:
            return 0;
    }
}

// With no input record the change is dropped.
void queueMouse(const ImGuiMouseChange& change) {
    if (ylImGui_input) {
        ylImGui_input->pendingMouse.push_back(change);
    }
}

// Button -1 marks the entry as a position, which is what applyPendingMouse tests.
void queuePosition(float x, float y) {
    queueMouse({x, y, -1, false});
}

// The coordinates are filler: a button change takes effect at the last position applied before it.
void queueButton(int button, bool down) {
    queueMouse({0, 0, int8_t(button), down});
}

// Applies queued pointer changes in order up to the second change of one
// button, which waits for the next frame.
void applyPendingMouse(ImGuiIO& io) {
    DynArray<ImGuiMouseChange>& pending = ylImGui_input->pendingMouse;
    // One flag per ImGui mouse button, fresh for each frame. Example: with move, left down, left
    // up, move queued, this frame applies the first two and stops at the release; the release and
    // the last move are applied next frame, so ImGui sees the button held for one frame.
    bool changed[5] = {};
    uint32_t applied = 0;
    for (; applied < pending.count(); ++applied) {
        const ImGuiMouseChange& change = pending[applied];
        if (change.button < 0) {
            io.MousePos = ImVec2(change.x, change.y);
            continue;
        }
        if (changed[change.button]) {
            // Stopping, rather than skipping this entry, keeps later moves and other buttons
            // behind it, so a release is not applied at a position the pointer reached afterwards.
            break;
        }
        changed[change.button] = true;
        io.MouseDown[change.button] = change.down;
    }
    // Removes just what was applied; an entry that stopped the loop becomes the first one of the
    // next frame.
    pending.erase(pending.begin(), pending.begin() + applied);
}

void updateCursor(ImGuiIO& io, DisplayWindow* window) {
    // This runs before NewFrame, so the capture flag and the cursor kind are those of the previous
    // ImGui frame.
    if (io.WantCaptureMouse) {
        ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
        // Either ImGui draws the pointer itself or it wants none; in both cases the system cursor
        // would be one too many.
        if (io.MouseDrawCursor || cursor == ImGuiMouseCursor_None) {
            window->setCursorVisible(false);
            return;
        }
        // The range test comes first because ImGuiMouseCursor_None is negative and a kind past the
        // table would read beyond it.
        OpaqueMouseCursor* shown =
            cursor >= 0 && cursor < k_imguiCursorSlots ? ylImGui_mouseCursors[cursor] : nullptr;
        OpaqueMouseCursor* previous = window->setCursor(shown ? shown : ylImGui_mouseCursors[0]);
        // Saved just while nothing is held: on the following frames `previous` is a cursor set
        // here, and storing it would lose the one to restore.
        if (!s_oldMouseCursor) {
            s_oldMouseCursor = previous;
        }
        window->setCursorVisible(true);
    } else {
        window->setCursor(s_oldMouseCursor);
        // Cleared so that the next capture saves the window's cursor afresh.
        s_oldMouseCursor = nullptr;
    }
}

} // namespace

// Members are built in declaration order, so `state` exists before the context takes its address.
// The context keeps writing there, so the record must stay where it was built.
ImGuiInput::ImGuiInput(InputDispatcher* dispatcher, YlAllocator* allocator)
    : dispatcher(dispatcher), handler(allocator), mapper(allocator), state(), context(&state, allocator),
      navigationEnabled(false), framesStarted(false), pendingMouse(allocator) {}

YorlaImGuiInputHandler::~YorlaImGuiInputHandler() {
    history.dispose();
}

// Recording comes first and does not depend on whether ImGui takes the event, so the debug views
// also show consumed input and input from before the first frame.
bool YorlaImGuiInputHandler::onInput(const InputEvent& event, const InputDispatcher& dispatcher) {
    uint16_t origin = uint16_t(dispatcher.getInputOrigin(event));
    ImGuiInputHistoryEntry* entry = nullptr;
    for (ImGuiInputHistoryEntry& candidate : history) {
        // Device and origin together form the key, so two controls of one device keep separate
        // histories.
        if (candidate.device == event.device && candidate.origin == origin) {
            entry = &candidate;
            break;
        }
    }
    if (!entry) {
        ImGuiInputHistoryEntry fresh{};
        fresh.device = event.device;
        fresh.origin = origin;
        // The pointer into the array holds for the rest of the call, as nothing else is added to
        // it.
        entry = &history.push_back(fresh);
    }
    // A full entry loses its oldest event: events 1 to 15 move to 0 to 14, the count drops to 15
    // and the new event lands at index 15, which keeps the order oldest first.
    if (entry->count == ImGuiInputHistoryEntry::k_capacity) {
        memmove(&entry->events[0], &entry->events[1],
                sizeof(InputEvent) * (ImGuiInputHistoryEntry::k_capacity - 1));
        entry->count = ImGuiInputHistoryEntry::k_capacity - 1;
    }
    entry->events[entry->count++] = event;

    // Until frames run, nothing drains the pointer queue or uses up typed characters, so they
    // would pile up. Resizes still pass, because the first frame needs the display size and scale.
    // The event counts as not taken either way.
    if (!ylImGui_input || !ylImGui_input->framesStarted) {
        if (event.type == InputEventType::WindowResize) {
            imgui_processEvent(event);
        }
        return true;
    }
    // The sense flips here: imgui_processEvent says true when ImGui wants the event, while a
    // handler returns false to take it.
    return !imgui_processEvent(event);
}

void imgui_initInput(DisplayWindow* window, InputDispatcher* dispatcher, YlAllocator* allocator) {
    // The record holds 16-byte aligned members.
    void* block =
        ylAllocator_alloc(allocator, sizeof(ImGuiInput), alignof(ImGuiInput) > 8 ? alignof(ImGuiInput) : 8);
    if (!block) {
        ylErr_callFatalHandler("", 0, "Out of memory (failed to allocate %zu bytes)", sizeof(ImGuiInput));
    }
    ImGuiInput* input = new (block) ImGuiInput(dispatcher, allocator);
    s_inputAllocator = allocator;

    InputContext& c = input->context;
    c.setName("ImGui");
    for (int flag = 0; flag < 16; ++flag) {
        // The flag number is ImGui's navigation input index, which lets imgui_inputFrame read flag
        // i for NavInputs[i]. The -1 slots get no button and are read as ranges.
        if (k_navigationButtons[flag] >= 0) {
            c.mapGamepadButtonToFlag(flag, GamepadButton(k_navigationButtons[flag]));
        }
    }
    for (int i = 0; i < 4; ++i) {
        c.mapGamepadAxisToRange(8 + i, GamepadAxis(k_navigationAxes[i]));
    }
    // Action 0 is the navigation toggle that imgui_inputFrame tests.
    c.mapGamepadButtonComboToAction(0, GamepadButton(k_toggleButton), GamepadButton(k_toggleHeldButton));

    dispatcher->addInputHandler(&input->mapper);
    dispatcher->addInputHandler(&input->handler);
    input->mapper.addContext(&input->context);
    ylImGui_input = input;
    ylImGui_window = window;

    ImGuiIO& io = ImGui::GetIO();
    // Writes the engine's codes into ImGui's map, so KeysDown can be indexed directly by engine
    // key code.
    for (const auto& key : k_keyMap) {
        io.KeyMap[key[0]] = key[1];
    }
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;

    if (window) {
        io.ImeWindowHandle = window->handle();
        // Creates kinds 0 up to the last SystemMouseCursor value used here; the enum value doubles
        // as the ImGui cursor index.
        for (int kind = 0; kind <= int(SystemMouseCursor::ResizeNorthWestSouthEast); ++kind) {
            ylImGui_mouseCursors[kind] = window->createSystemCursor(SystemMouseCursor(kind));
        }
        // Slot 0 is the fallback for the other kinds, so cursor support is announced only if it
        // exists.
        if (ylImGui_mouseCursors[0]) {
            io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
        }
    }
}

void imgui_shutInput() {
    if (ImGuiInput* input = ylImGui_input) {
        // Both handlers leave the dispatcher before the record goes, in the reverse of the order
        // they were added, since the dispatcher was given pointers into it.
        input->dispatcher->removeInputHandler(&input->handler);
        input->dispatcher->removeInputHandler(&input->mapper);
        // The mapper was given the address of `context`, which is declared after it and so is
        // destroyed before it; it is disposed while the context still exists.
        input->mapper.dispose();
        input->~ImGuiInput();
        ylAllocator_free(s_inputAllocator, input);
        ylImGui_input = nullptr;
        s_inputAllocator = nullptr;
    }
    // Apart from the record: with no window at start there are no cursors to destroy.
    if (ylImGui_window) {
        for (OpaqueMouseCursor*& cursor : ylImGui_mouseCursors) {
            ylImGui_window->destroyCursor(cursor);
            cursor = nullptr;
        }
        ylImGui_window = nullptr;
    }
    s_oldMouseCursor = nullptr;
}

// An event is fed to ImGui whether or not ImGui wants it, so a key released after capture ends
// still clears its state. The result reflects the capture flags set by the last NewFrame.
bool imgui_processEvent(const InputEvent& event) {
    ImGuiIO& io = ImGui::GetIO();
    switch (event.type) {
        case InputEventType::KeyDown:
        case InputEventType::KeyUp: {
            bool down = event.type == InputEventType::KeyDown;
            uint32_t code = uint32_t(event.key.key);
            // Larger codes would write past the end of KeysDown. They still go on to the character
            // and modifier steps.
            if (code < k_keyStates) {
                io.KeysDown[code] = down;
            }
            // Keypad Enter types nothing.
            char character = code == 271 ? 0 : keyCode_getASCII(event.key.key);
            if (down && character) {
                // The cast keeps a character above 127 from being sign-extended into a huge code
                // point.
                io.AddInputCharacter(uint8_t(character));
            }
            switch (code) {
                case 303:
                case 304:
                    io.KeyShift = down;
                    break;
                case 305:
                case 306:
                    io.KeyCtrl = down;
                    break;
                case 307:
                case 308:
                    io.KeyAlt = down;
                    break;
                case 311:
                case 312:
                    io.KeySuper = down;
                    break;
                default:
                    break;
            }
            return io.WantCaptureKeyboard;
        }
        case InputEventType::MouseButtonDown:
        case InputEventType::MouseButtonUp:
            // Queued instead of written to MouseDown, so a click that starts and ends between two
            // frames is not lost.
            queueButton(imguiButton(int(event.mouse.button)), event.type == InputEventType::MouseButtonDown);
            return io.WantCaptureMouse;
        case InputEventType::MouseMove:
            // Pixels to ImGui's points, as for touches.
            queuePosition(float(event.mouse.x) / io.DisplayFramebufferScale.x,
                          float(event.mouse.y) / io.DisplayFramebufferScale.y);
            return io.WantCaptureMouse;
        case InputEventType::MouseScroll:
            // Adds up, so several scroll events before a frame count together; ImGui zeroes the
            // wheel when the frame ends.
            io.MouseWheel += event.scroll.dy;
            return io.WantCaptureMouse;
        case InputEventType::GamepadButtonDown:
        case InputEventType::GamepadButtonUp:
        case InputEventType::GamepadAxisMoved:
            // Nothing is written here, as the mapper supplies the gamepad values. The event is
            // claimed while navigation is switched on.
            return ylImGui_input && ylImGui_input->navigationEnabled;
        case InputEventType::TouchBegan:
        case InputEventType::TouchEnded:
        case InputEventType::TouchCancelled:
        case InputEventType::TouchMoved: {
            bool fromMouse = ylImGui_input && ylImGui_input->dispatcher &&
                             ylImGui_input->dispatcher->getDeviceType(event.device) == InputDeviceType::Mouse;
            // A touch that comes from a mouse device is left out, since the mouse events drive the
            // pointer themselves.
            if (!fromMouse) {
                // The first touch point acts as the pointer. Its position is queued ahead of the
                // button, so a press lands where the finger is and not at the previous position.
                queuePosition(event.touch.points[0].x / io.DisplayFramebufferScale.x,
                              event.touch.points[0].y / io.DisplayFramebufferScale.y);
                if (event.type != InputEventType::TouchMoved) {
                    queueButton(0, event.type == InputEventType::TouchBegan);
                }
            }
            return io.WantCaptureMouse;
        }
        case InputEventType::WindowResize: {
            const ResizeEventData& r = event.resize;
            // A window of no size (minimised) keeps the scale it had: 0 / 0
            // would make every later position NaN.
            io.DisplaySize = ImVec2(float(r.width > 0 ? r.width : 0), float(r.height > 0 ? r.height : 0));
            // Example: 1600 by 1200 pixels over a window of 800 by 600 gives a scale of 2, and a
            // pointer at pixel 300 is then queued at 150.
            if (r.width > 0 && r.height > 0 && r.pixelWidth > 0 && r.pixelHeight > 0) {
                io.DisplayFramebufferScale =
                    ImVec2(float(r.pixelWidth) / float(r.width), float(r.pixelHeight) / float(r.height));
            }
            return false;
        }
        default:
            return false;
    }
}

void imgui_inputFrame(DisplayWindow* window) {
    ImGuiInput* input = ylImGui_input;
    ImGuiIO& io = ImGui::GetIO();
    if (input) {
        // From here on onInput passes on every event type, not just resizes.
        input->framesStarted = true;
        // Has to come before `state` is read, as it is what brings the flags, ranges and actions
        // up to date.
        input->mapper.mapInputEvents();
        const InputState& state = input->state;
        // The toggle is handled before the inputs are copied, so a switch takes effect in this
        // same frame.
        if (state.actionCount > 0 && state.actionTriggered(0)) {
            input->navigationEnabled = !input->navigationEnabled;
        }
        // While navigation is off nothing is written; ImGui clears NavInputs at the end of each
        // frame, so no old value lingers.
        if (input->navigationEnabled) {
            for (int i = 0; i < 16; ++i) {
                if (k_navigationButtons[i] >= 0) {
                    io.NavInputs[i] = state.getFlag(i) ? 1.0f : 0.0f;
                } else {
                    io.NavInputs[i] = state.rangeCount > uint32_t(i) ? state.ranges[i] : 0.0f;
                }
            }
        }
        applyPendingMouse(io);
    }
    // ImGuiConfigFlags_NoMouseCursorChange leaves the cursor entirely to the program.
    if (window && !(io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange)) {
        updateCursor(io, window);
    }
}

const char* enumToString(InputOrigin origin) {
    int value = int(origin);
    // The check guards the offset table. The name returned points into one shared block of text,
    // so the caller must not free it.
    if (value < 0 || value >= k_inputOriginCount) {
        return "<Invalid InputOrigin>";
    }
    return input_originNames + input_originNameOffsets[value];
}

void imgui_showInputHistory() {
    ImGuiInput* input = ylImGui_input;
    if (!input) {
        return;
    }
    Span<const uint32_t> handles = input->dispatcher->deviceHandles();
    for (uint32_t slot = 0; slot < handles.size(); ++slot) {
        InputDeviceHandle device{uint8_t(handles[slot])};
        // A slot whose handle is 0 has no name to ask for and gives an empty line.
        const char* name = device.value ? input->dispatcher->getDeviceName(device) : nullptr;
        ImGui::TextUnformatted(name ? name : "");
        for (const ImGuiInputHistoryEntry& entry : input->handler.history) {
            if (entry.device == device) {
                ImGui::TextUnformatted(enumToString(InputOrigin(entry.origin)));
            }
        }
    }
}

void imgui_showTouchPoints() {
    ImGuiInput* input = ylImGui_input;
    if (!input) {
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    ImDrawList* drawList = ImGui::GetForegroundDrawList();
    for (const ImGuiInputHistoryEntry& entry : input->handler.history) {
        for (uint64_t e = 0; e < entry.count; ++e) {
            const InputEvent& event = entry.events[e];
            // Relies on the touch types being consecutive in the enum, with TouchBegan first and
            // TouchMoved last.
            if (event.type < InputEventType::TouchBegan || event.type > InputEventType::TouchMoved) {
                continue;
            }
            // Draws the recorded events and not just the current touches, so up to 16 past events
            // per entry show as a trail of overlapping circles.
            for (int p = 0; p < event.touch.count && p < k_inputMaxTouchPoints; ++p) {
                ImVec2 at(event.touch.points[p].x / io.DisplayFramebufferScale.x,
                          event.touch.points[p].y / io.DisplayFramebufferScale.y);
                drawList->AddCircleFilled(at, 16.0f, IM_COL32(64, 64, 64, 64), 48);
                // One unit thick around radius 15.5, the outline covers 15 to 16 and so ends flush
                // with the filled disc.
                drawList->AddCircle(at, 15.5f, IM_COL32(64, 64, 64, 127), 48, 1.0f);
            }
        }
    }
}

} // namespace yorla
