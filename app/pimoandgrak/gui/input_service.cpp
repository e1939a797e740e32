// The game's contexts and their mappings, and the service's life.
#include "pimoandgrak/gui/input_service.h"

#include "debugui/debug_ui.h"
#include "input/input_plumbing.h"
#include "input/shell_event_queue.h"
#include "pimoandgrak/program/settings_types.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

namespace pimoandgrak {

using yorla::InputContext;
using yorla::KeyCode;
using yorla::MouseAxis;
using yorla::MouseButton;
using yorla::TouchAxis;

// Indexed by the GameAction value, so the order must follow the enum: entry 4, "PointAtBoard",
// belongs to Action_PointAtBoard. A new action needs its name at the same position and a higher
// count.
const char* const k_gameActionNames[k_gameActionCount] = {
    "SkipCutscene", "ExitLoadingScreen", "SwitchCharacter", "TogglePauseMenu", "PointAtBoard", "PushUI",
    "ConfirmUI",    "StartPan",          "EndPan",          "StartZoom",       "EndZoom"};
const char* const k_gameRangeNames[k_gameRangeCount] = {"PointerX", "PointerY", "ZoomPointX", "ZoomPointY",
                                                        "PanX",     "PanY",     "ZoomDistance"};

namespace {

// Indexed by GameInputContext; openInputService gives context i the name at i.
const char* const k_contextNames[k_gameContextCount] = {"Play",           "Pause",    "Menu",  "LevelSelect",
                                                        "Loading Screen", "Cutscene", "Camera"};

constexpr KeyCode k_keyTab{9};
constexpr KeyCode k_keyReturn{13};
constexpr KeyCode k_keyEscape{27};
constexpr KeyCode k_keySpace{32};

// Mouse and touch write the same two ranges, so a reader of the state need not know which device
// moved the pointer.
void mapPointer(InputContext& context) {
    context.mapMouseAxisToRange(Range_PointerX, MouseAxis::X)
        .mapMouseAxisToRange(Range_PointerY, MouseAxis::Y)
        .mapTouchPositionToRange(Range_PointerX, TouchAxis::X)
        .mapTouchPositionToRange(Range_PointerY, TouchAxis::Y);
}

// Press and release are separate actions, for mouse and touch alike. Play maps the same four
// itself, among its board actions.
void mapMenu(InputContext& context) {
    mapPointer(context);
    context.mapMouseClickToAction(Action_PushUI, MouseButton::Left)
        .mapMouseButtonReleaseToAction(Action_ConfirmUI, MouseButton::Left)
        .mapTouchPressToAction(Action_PushUI)
        .mapTouchReleaseToAction(Action_ConfirmUI);
}

// The same input may be mapped in several contexts, as each writes its own state: one press of
// Escape is TogglePauseMenu in Play and in Pause, and SkipCutscene in Cutscene. Which meaning
// counts is up to the reader, by the state it looks at.
void mapContexts(InputService& service) {
    InputContext& play = service.context(Context_Play);
    mapPointer(play);
    // A left click raises both PointAtBoard and PushUI, so a click on a button is also a board
    // click until the GUI takes it back. By touch the two differ: PushUI comes with the press,
    // PointAtBoard with a tap.
    play.mapMouseClickToAction(Action_PointAtBoard, MouseButton::Left)
        .mapMouseClickToAction(Action_SwitchCharacter, MouseButton::Right)
        .mapKeyPressToAction(Action_SwitchCharacter, k_keyTab)
        .mapKeyPressToAction(Action_TogglePauseMenu, k_keyEscape)
        .mapMouseClickToAction(Action_PushUI, MouseButton::Left)
        .mapMouseButtonReleaseToAction(Action_ConfirmUI, MouseButton::Left)
        .mapTouchTapToAction(Action_PointAtBoard)
        .mapTouchPressToAction(Action_PushUI)
        .mapTouchReleaseToAction(Action_ConfirmUI)
        .mapTouchDragStartToAction(Action_StartPan)
        .mapMultiTouchGestureStartToAction(Action_StartZoom);

    service.context(Context_Pause).mapKeyPressToAction(Action_TogglePauseMenu, k_keyEscape);

    mapMenu(service.context(Context_Menu));

    InputContext& levelSelect = service.context(Context_LevelSelect);
    mapMenu(levelSelect);
    // Level select maps just the start of a pan or zoom; the end and the distances are mapped in
    // the Camera context.
    levelSelect.mapTouchDragStartToAction(Action_StartPan).mapMultiTouchGestureStartToAction(Action_StartZoom);

    service.context(Context_LoadingScreen)
        .mapMouseClickToAction(Action_ExitLoadingScreen)
        .mapTouchReleaseToAction(Action_ExitLoadingScreen);

    // A left click or a single tap does not skip; touch needs a double tap.
    service.context(Context_Cutscene)
        .mapMouseClickToAction(Action_SkipCutscene, MouseButton::Middle)
        .mapMouseClickToAction(Action_SkipCutscene, MouseButton::Right)
        .mapKeyPressToAction(Action_SkipCutscene, k_keySpace)
        .mapKeyPressToAction(Action_SkipCutscene, k_keyReturn)
        .mapKeyPressToAction(Action_SkipCutscene, k_keyEscape)
        .mapTouchDoubleTapToAction(Action_SkipCutscene);

    // PanX and PanY have two sources, the drag's movement and the movement of the pinch's centre,
    // so the view can also be panned while zooming. A tap ends a pan just as the end of a drag
    // does.
    service.context(Context_Camera)
        .mapTouchDragStartToAction(Action_StartPan)
        .mapTouchDragEndToAction(Action_EndPan)
        .mapTouchTapToAction(Action_EndPan)
        .mapMultiTouchGestureStartToAction(Action_StartZoom)
        .mapMultiTouchGestureEndToAction(Action_EndZoom)
        .mapPinchGestureZoomToRange(Range_ZoomDistance)
        .mapPinchGestureCenterToRange(Range_ZoomPointX, TouchAxis::X)
        .mapPinchGestureCenterToRange(Range_ZoomPointY, TouchAxis::Y)
        .mapPinchGestureCenterDeltaToRange(Range_PanX, TouchAxis::X)
        .mapPinchGestureCenterDeltaToRange(Range_PanY, TouchAxis::Y)
        .mapTouchDragDeltaToRange(Range_PanX, TouchAxis::X)
        .mapTouchDragDeltaToRange(Range_PanY, TouchAxis::Y);
}

} // namespace

yorla::InputDebugTable inputService_debugTable() {
    yorla::InputDebugTable table{};
    for (int i = 0; i < k_gameActionCount; ++i) {
        table.actionNames[i] = k_gameActionNames[i];
    }
    for (int i = 0; i < k_gameRangeCount; ++i) {
        table.rangeNames[i] = k_gameRangeNames[i];
    }
    table.actionCount = k_gameActionCount;
    table.rangeCount = k_gameRangeCount;
    return table;
}

// GameContextState has no default constructor, so an added context needs an entry of its own here.
// Its context holds the address of the state beside it, so an element must not be copied or moved
// elsewhere. The initialisers read the allocator parameter, not the member, which is set last.
InputService::InputService(YlAllocator* allocator)
    : contextStates{GameContextState(allocator), GameContextState(allocator), GameContextState(allocator),
                 GameContextState(allocator), GameContextState(allocator), GameContextState(allocator),
                 GameContextState(allocator)},
      mapper(allocator), dispatcher(allocator), allocator(allocator) {}

void InputService::openInputService(bool testMode) {
    yorla::InputPlumbingConfig config{nullptr, g_developmentSettings.mouseTouch, testMode, testMode};
    if (testMode) {
        ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Running in test mode");
    }
    plumbing = yorla::input_createPlumbing(config);
    // The service's own hold; the dispatcher takes another while its back end is open.
    shell_open(allocator);
    // Needs the plumbing created above and comes after the shell queue is opened, which
    // shutInputService mirrors by closing the dispatcher first.
    dispatcher.initInput(plumbing);
    mapContexts(*this);
    for (int i = 0; i < k_gameContextCount; ++i) {
        InputContext& c = context(GameInputContext(i));
        c.setName(k_contextNames[i]);
        // The mapper is given the context's address, so the context has to stay in place until
        // shutInputService removes it.
        mapper.addContext(&c);
    }
    for (int i = 0; i < k_gameContextCount; ++i) {
        // With mouse-to-touch the mouse arrives as touches, but for the
        // buttons it makes no touch of (a right click alone).
        context(GameInputContext(i)).setDeviceTypeIncluded(yorla::InputDeviceType::Mouse,
                                                           !g_developmentSettings.mouseTouch);
        // The two switches are opposites: with mouseTouch on, the mouse is excluded but its
        // mouse-only buttons are included, so a right click still reaches SwitchCharacter in Play;
        // with it off, the mouse is included as a whole.
        context(GameInputContext(i)).setMouseOnlyButtonsIncluded(g_developmentSettings.mouseTouch);
    }
    // Comes last, so the mapper receives events only once its contexts are mapped, named and
    // filtered.
    dispatcher.addInputHandler(&mapper);
}

// Runs against the order of opening: the mapper stops receiving events before its contexts go, and
// the plumbing is destroyed after the dispatcher that was given it has shut.
void InputService::shutInputService() {
    dispatcher.removeInputHandler(&mapper);
    for (int i = k_gameContextCount - 1; i >= 0; --i) {
        mapper.removeContext(&context(GameInputContext(i)));
    }
    dispatcher.shutInput();
    shell_shut();
    yorla::input_destroyPlumbing(plumbing);
    plumbing = nullptr;
}

// The order matters: events must be collected into the queue before they are dispatched to the
// mapper, and mapped after that, or the states would lag behind the frame's input. Without a shell
// queue the states are left as they are.
void InputService::updateInput() {
    yorla::EventQueue* queue = shell_eventQueue();
    if (!queue) {
        return;
    }
    dispatcher.collectEvents(*queue);
    dispatcher.dispatchEvents(*queue);
    mapper.mapInputEvents();
}

void InputService::initDebugUI() {
    if (yorla::debugUI_inputDebugger) {
        // The debugger gets the mapper's address, which shutDebugUI passes again to find the
        // entries, so that call belongs before the service is destroyed.
        yorla::debugUI_inputDebugger->registerInputMapper("Game", &mapper, inputService_debugTable());
    }
}

void InputService::shutDebugUI() {
    if (yorla::debugUI_inputDebugger) {
        yorla::debugUI_inputDebugger->unregisterInputMapper(&mapper);
    }
}

} // namespace pimoandgrak
