// The game's input set-up: the back end, the dispatcher, and one mapper with
// seven named contexts, each writing its own state, that all map every
// frame. Main thread only.
#pragma once

#include "input/input_context.h"
#include "input/input_debugger.h"
#include "input/input_dispatcher.h"
#include "input/input_mapper.h"

namespace pimoandgrak {

enum GameAction : int32_t {
    Action_SkipCutscene = 0,
    Action_ExitLoadingScreen = 1,
    Action_SwitchCharacter = 2,
    Action_TogglePauseMenu = 3,
    Action_PointAtBoard = 4,
    Action_PushUI = 5,
    Action_ConfirmUI = 6,
    Action_StartPan = 7,
    Action_EndPan = 8,
    Action_StartZoom = 9,
    Action_EndZoom = 10,
};

enum GameRange : int32_t {
    Range_PointerX = 0,
    Range_PointerY = 1,
    Range_ZoomPointX = 2,
    Range_ZoomPointY = 3,
    Range_PanX = 4,
    Range_PanY = 5,
    Range_ZoomDistance = 6,
};

constexpr int k_gameActionCount = 11;
constexpr int k_gameRangeCount = 7;
extern const char* const k_gameActionNames[k_gameActionCount];
extern const char* const k_gameRangeNames[k_gameRangeCount];

enum GameInputContext : int32_t {
    Context_Play = 0,
    Context_Pause = 1,
    Context_Menu = 2,
    Context_LevelSelect = 3,
    Context_LoadingScreen = 4,
    Context_Cutscene = 5,
    Context_Camera = 6,
};

constexpr int k_gameContextCount = 7;

// A context and the state it writes.
struct GameContextState {
    explicit GameContextState(YlAllocator* allocator) : context(&state, allocator) {}

    yorla::InputState state;
    yorla::InputContext context;
};

class InputService {
public:
    // Builds the states, contexts, mapper and dispatcher; opens nothing.
    explicit InputService(YlAllocator* allocator);
    InputService(const InputService&) = delete;
    InputService& operator=(const InputService&) = delete;

    // Creates the back end (mouse-to-touch from the Development mouseTouch
    // setting, virtual devices in test mode), takes a hold on the shell event
    // queue, opens the back end into it and sets up the contexts.
    void openInputService(bool testMode);
    // Undoes openInputService; the shell queue goes with its last holder.
    void shutInputService();
    // The frame's input: the back end's events into the shell queue, their
    // dispatch and mapping.
    void updateInput();
    // Registers the mapper with the debug UI's input debugger as "Game";
    // nothing while the debug UI is not started.
    void initDebugUI();
    // Removes every debugger entry of the mapper.
    void shutDebugUI();

    yorla::InputContext& context(GameInputContext index) { return contextStates[index].context; }
    const yorla::InputState& state(GameInputContext index) const { return contextStates[index].state; }

    GameContextState contextStates[k_gameContextCount];
    yorla::InputMapper mapper;
    yorla::InputDispatcher dispatcher;
    YlAllocator* allocator;
    yorla::InputPlumbing* plumbing = nullptr;
};

// The names the input debugger shows: 11 actions, no flags, 7 ranges.
yorla::InputDebugTable inputService_debugTable();

} // namespace pimoandgrak
