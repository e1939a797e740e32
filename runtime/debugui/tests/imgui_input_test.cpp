// The ImGui input handler over a fake window and a dispatcher with a fake
// back end: the history, what reaches ImGui per event type, the pointer shim,
// gamepad navigation, cursors, and registration.
#include <cstring>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "debugui/imgui_input.h"
#include "debugui_test_support.h"
#include "input_test_support.h"
#include "yl_runtime/yl_time.h"

namespace {

using namespace yorla;
using debuguitest::FakeWindow;

// Runs the ImGui input layer end to end: events queued on a fake plumbing go through a dispatcher
// to ImGui's handler and then to a recording handler, so a test sees both what ImGui received and
// what was let through. The fixture's send() queues and dispatches, and frame() advances a fake
// clock and runs one ImGui frame around a body. Some tests call imgui_processEvent or
// imgui_inputFrame directly to look at a single step. Pointer and button changes wait until the
// input step, so events must be sent before the frame that is to show them. The tests share
// ylImGui_input and ImGui's io, which the fixture starts and shuts around each test.
constexpr uint8_t k_keyboard = 0x20;
constexpr uint8_t k_mouse = 0x21;
constexpr uint8_t k_touch = 0x22;
constexpr uint8_t k_pad = 0x23;

// Not reset between tests, so time keeps moving forward when several run in one process. frame()
// adds 16666667 nanoseconds, about 1/60 s.
int64_t s_ticks = 1000;
int64_t fakeTicks() {
    return s_ticks;
}

// Sees what the ImGui handler lets through.
class Downstream : public InputHandler {
public:
    bool onInput(const InputEvent& event, const InputDispatcher&) override {
        // Kept as plain numbers so that a whole sequence compares with a literal vector. The tests
        // below read 0 as KeyDown, 4 as MouseMove, 6 as GamepadButtonDown, 9 as TouchBegan, 12 as
        // TouchMoved and 14 as the resize.
        seen.push_back(int(event.type));
        return true;
    }
    std::vector<int> seen;
};

// A touch with one point: the count of 1 and bit 0 of the mask both refer to points[0], so they
// have to change together. The device is a parameter because the handler treats a touch from the
// mouse's device differently.
InputEvent touch(InputEventType type, float x, float y, uint8_t device = k_touch) {
    InputEvent event{};
    event.type = type;
    event.touch.count = 1;
    event.touch.changedMask = 1;
    event.touch.points[0] = {x, y, 7};
    event.device = InputDeviceHandle{device};
    return event;
}

InputEvent pad(InputEventType type, uint32_t button) {
    InputEvent event{};
    event.type = type;
    event.gamepad.button = GamepadButton(button);
    event.device = InputDeviceHandle{k_pad};
    return event;
}

// The value is a raw integer, not a fraction of the axis range.
InputEvent axis(uint32_t which, int32_t value) {
    InputEvent event{};
    event.type = InputEventType::GamepadAxisMoved;
    event.axis.axis = GamepadAxis(which);
    event.axis.value = value;
    event.device = InputDeviceHandle{k_pad};
    return event;
}

// Window size in points, then framebuffer size in pixels; their quotient is the display scale. No
// device is set, and the history listing test depends on that.
InputEvent resize(int w, int h, int pw, int ph) {
    return InputEvent::fromWindowResize(w, h, pw, ph);
}

class ImGuiInputTest : public debuguitest::RendererTest {
protected:
    // Brings up the renderer, then the devices and the dispatcher, then ImGui's input, which needs
    // the dispatcher to register with. The fake clock goes in first so that no tick read during
    // the start comes from the real one.
    void SetUp() override {
        time_setTickClock(fakeTicks);
        startRenderer();
        plumbing.addDevice(k_keyboard, "Keyboard", InputDeviceType::Keyboard);
        plumbing.addDevice(k_mouse, "Mouse", InputDeviceType::Mouse);
        plumbing.addDevice(k_touch, "Touchscreen", InputDeviceType::Touch);
        plumbing.addDevice(k_pad, "Pad", InputDeviceType::Gamepad);
        dispatcher.initInput(&plumbing);
        // The connections are delivered before either handler is registered, so downstream.seen
        // and ImGui's history both start empty and tests can compare them exactly.
        for (uint8_t device : {k_keyboard, k_mouse, k_touch, k_pad}) {
            plumbing.queueDevice(connected(device));
        }
        pump();
        imgui_initInput(&window, &dispatcher, ylMemory_defaultAllocator());
        // Registered after ImGui's handler, so it stands behind it and an event ImGui takes does
        // not show up in `seen`.
        dispatcher.addInputHandler(&downstream);
    }
    // Takes things down in the reverse order: ImGui's input leaves the dispatcher before the
    // dispatcher shuts. A test that calls imgui_shutInput itself has to start it again for this
    // call.
    void TearDown() override {
        imgui_shutInput();
        dispatcher.shutInput();
        time_setTickClock(nullptr);
        RendererTest::TearDown();
    }

    // Delivers the events through the dispatcher.
    void send(std::initializer_list<InputEvent> events) {
        // The whole list is queued before one pump, so its events arrive together with no frame
        // between them. The tap test needs this for its press and release.
        for (const InputEvent& event : events) {
            plumbing.queueEvent(event);
        }
        pump();
    }
    void pump() { dispatcher.processEvents(queue); }

    // One ImGui frame, 1/60 s after the last, over `frameWindow`; `body` runs inside it.
    template <class Body> void frame(Body body) {
        s_ticks += 16666667;
        // Opens the ImGui frame, so `body` may call ImGui, and Render below closes it. The clock
        // has already moved, so this frame sees the new time.
        imgui_frame(frameWindow);
        body();
        ImGui::Render();
    }
    void frame() {
        frame([] {});
    }
    // A frame with a window over (0, 0)-(200, 200), so that a pointer there is ImGui's.
    void frameWithWindow() {
        frame([] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(200, 200));
            ImGui::Begin("Panel");
            ImGui::End();
        });
    }
    // Frames running, a 640 x 480 display and the pointer over ImGui's window.
    void startFramesOverWindow(float scale = 1.0f) {
        // Pixel size and pointer position both grow with the scale, so the pointer is at (50, 50)
        // points whatever it is: a scale of 2 gives 1280 x 960 pixels and a pointer at pixel (100,
        // 100).
        send({resize(640, 480, int(640 * scale), int(480 * scale))});
        // Needed before the mouse event: until a first frame has run, the handler passes pointer
        // events on without keeping them.
        frame();
        send({mouseEvent(InputEventType::MouseMove, int(50 * scale), int(50 * scale), 255, k_mouse)});
        // Two frames, because ImGui looks for the hovered window at the start of a frame among
        // those it already knows. The first creates the panel, the second finds the pointer over
        // it and sets WantCaptureMouse.
        frameWithWindow();
        frameWithWindow();
        ASSERT_TRUE(ImGui::GetIO().WantCaptureMouse);
    }

    FakeWindow window;
    DisplayWindow* frameWindow = nullptr; // the cursor tests call the input step themselves
    FakePlumbing plumbing{"fake", nullptr};
    InputDispatcher dispatcher;
    EventQueue queue{4096};
    Downstream downstream;
};

TEST_F(ImGuiInputTest, HistoryKeepsTheSixteenNewestEventsPerDeviceAndOrigin) {
    // The fake plumbing answers origin queries with this value.
    plumbing.origin = InputOrigin(153);
    for (uint32_t code = 1; code <= 17; ++code) {
        send({keyEvent(InputEventType::KeyDown, code, k_keyboard)});
    }
    // The key release carries the mouse's device to get a third entry: entries are told apart by
    // device and origin, not by the type of event.
    send({touch(InputEventType::TouchBegan, 1, 2), keyEvent(InputEventType::KeyUp, 5, k_mouse)});
    const DynArray<ImGuiInputHistoryEntry>& history = ylImGui_input->handler.history;
    ASSERT_EQ(history.count(), 3u);
    EXPECT_EQ(history[0].device.value, k_keyboard);
    EXPECT_EQ(history[0].origin, 153);
    ASSERT_EQ(history[0].count, 16u);
    for (uint32_t i = 0; i < 16; ++i) {
        // Code 1 fell out when code 17 arrived, so slot 0 holds code 2 and slot 15 holds code 17,
        // oldest first.
        EXPECT_EQ(uint32_t(history[0].events[i].key.key), i + 2) << "the first event was dropped";
    }
    EXPECT_EQ(history[1].device.value, k_touch);
    EXPECT_EQ(history[1].origin, 0) << "touches have no origin";
    EXPECT_EQ(history[1].count, 1u);
    EXPECT_EQ(history[2].device.value, k_mouse);
    EXPECT_EQ(history[2].count, 1u);
    // Origins are asked only for keys and buttons.
    EXPECT_EQ(plumbing.originQueries.size(), 18u);
    EXPECT_EQ(plumbing.originQueries.back(), (FakePlumbing::OriginQuery{k_mouse, 1, 5}));
}

TEST_F(ImGuiInputTest, BeforeTheFirstFrameEverythingPassesAndOnlyResizesReachImGui) {
    ImGuiIO& io = ImGui::GetIO();
    // No frame() comes before this send, which is the condition under test.
    send({keyEvent(InputEventType::KeyDown, 97, k_keyboard),
          mouseEvent(InputEventType::MouseMove, 5, 6, 255, k_mouse), touch(InputEventType::TouchBegan, 3, 4),
          pad(InputEventType::GamepadButtonDown, 0), resize(320, 200, 640, 400)});
    EXPECT_EQ(downstream.seen, (std::vector<int>{0, 4, 9, 6, 14}));
    EXPECT_FALSE(io.KeysDown[97]);
    EXPECT_EQ(io.InputQueueCharacters.Size, 0);
    // Nothing is held back either, so the early mouse move and touch do not turn up late in the
    // first frame.
    EXPECT_TRUE(ylImGui_input->pendingMouse.empty());
    EXPECT_EQ(io.DisplaySize.x, 320.0f);
    EXPECT_EQ(io.DisplaySize.y, 200.0f);
    // Pixels divided by points: 640 / 320 and 400 / 200.
    EXPECT_EQ(io.DisplayFramebufferScale.x, 2.0f);
    EXPECT_EQ(io.DisplayFramebufferScale.y, 2.0f);
}

TEST_F(ImGuiInputTest, KeysReachTheKeyStatesAndTypeTheirCharacters) {
    ImGuiIO& io = ImGui::GetIO();
    // Codes 32 to 122 type themselves, with 122 and 123 on either side of the upper limit. Codes
    // 256 to 265 type the digits 0 to 9 and 266 to 270 and 272 type signs, while 8, 271, 273 and
    // 304 set their key state without typing.
    const struct {
        uint32_t code;
        unsigned character; // 0: none
    } cases[] = {{32, ' '},  {48, '0'},  {65, 'A'},  {97, 'a'},  {122, 'z'}, {123, 0},
                 {8, 0},     {256, '0'}, {265, '9'}, {266, '.'}, {267, '/'}, {268, '*'},
                 {269, '-'}, {270, '+'}, {271, 0},   {272, '='}, {273, 0},   {304, 0}};
    for (const auto& c : cases) {
        // Emptied by hand, because no ImGui frame runs in this loop to use up the characters.
        io.InputQueueCharacters.resize(0);
        imgui_processEvent(InputEvent::fromKey(KeyCode{c.code}, InputEventType::KeyDown));
        EXPECT_TRUE(io.KeysDown[c.code]) << c.code;
        if (c.character) {
            ASSERT_EQ(io.InputQueueCharacters.Size, 1) << c.code;
            EXPECT_EQ(io.InputQueueCharacters[0], c.character) << c.code;
        } else {
            EXPECT_EQ(io.InputQueueCharacters.Size, 0) << c.code;
        }
        io.InputQueueCharacters.resize(0);
        imgui_processEvent(InputEvent::fromKey(KeyCode{c.code}, InputEventType::KeyUp));
        EXPECT_FALSE(io.KeysDown[c.code]) << c.code;
        EXPECT_EQ(io.InputQueueCharacters.Size, 0) << "releases type nothing";
    }
}

TEST_F(ImGuiInputTest, ShiftWithATypesALowerCaseA) {
    ImGuiIO& io = ImGui::GetIO();
    // 304 is a shift key. The character comes from the key code alone, so shift changes the
    // modifier state but not the letter.
    imgui_processEvent(InputEvent::fromKey(KeyCode{304}, InputEventType::KeyDown));
    imgui_processEvent(InputEvent::fromKey(KeyCode{97}, InputEventType::KeyDown));
    EXPECT_TRUE(io.KeyShift);
    ASSERT_EQ(io.InputQueueCharacters.Size, 1);
    EXPECT_EQ(io.InputQueueCharacters[0], 'a');
}

TEST_F(ImGuiInputTest, KeyCodesFrom512OnAreIgnored) {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char after[sizeof(io.NavInputs)];
    // NavInputs follows KeysDown in ImGuiIO, so a write at index 512 would land in it. Comparing
    // the raw bytes before and after shows such a write.
    memcpy(after, io.NavInputs, sizeof(after));
    // 511 is the last valid index and 512 the first ignored one. 0xFFFFFFFF is -1 as a signed int,
    // so a signed comparison against 512 alone would let it in.
    for (uint32_t code : {511u, 512u, 600u, 0xFFFFFFFFu}) {
        imgui_processEvent(InputEvent::fromKey(KeyCode{code}, InputEventType::KeyDown));
    }
    EXPECT_TRUE(io.KeysDown[511]);
    EXPECT_EQ(memcmp(after, io.NavInputs, sizeof(after)), 0) << "nothing written past the key states";
}

TEST_F(ImGuiInputTest, ModifierKeysFollowTheirState) {
    ImGuiIO& io = ImGui::GetIO();
    // The member pointer lets one loop check four different flags. Two codes share each flag, and
    // each pair is pressed and released before the next, so a flag left set would show.
    const struct {
        uint32_t code;
        bool ImGuiIO::*modifier;
    } cases[] = {{303, &ImGuiIO::KeyShift}, {304, &ImGuiIO::KeyShift}, {305, &ImGuiIO::KeyCtrl},
                 {306, &ImGuiIO::KeyCtrl},  {307, &ImGuiIO::KeyAlt},   {308, &ImGuiIO::KeyAlt},
                 {311, &ImGuiIO::KeySuper}, {312, &ImGuiIO::KeySuper}};
    for (const auto& c : cases) {
        imgui_processEvent(InputEvent::fromKey(KeyCode{c.code}, InputEventType::KeyDown));
        EXPECT_TRUE(io.*c.modifier) << c.code;
        imgui_processEvent(InputEvent::fromKey(KeyCode{c.code}, InputEventType::KeyUp));
        EXPECT_FALSE(io.*c.modifier) << c.code;
    }
    // These two codes lie between the alt and super pairs and must set no modifier. The loop above
    // released its keys, so a flag set here could come from nowhere else.
    for (uint32_t meta : {309u, 310u}) {
        imgui_processEvent(InputEvent::fromKey(KeyCode{meta}, InputEventType::KeyDown));
    }
    EXPECT_FALSE(io.KeyShift || io.KeyCtrl || io.KeyAlt || io.KeySuper);
}

TEST_F(ImGuiInputTest, KeyMapHoldsImGuisKeysAsEngineCodes) {
    // ImGui looks a key up as KeysDown[KeyMap[key]], so the map has to hold the same codes
    // imgui_processEvent uses as indices. A wrong entry breaks that key in ImGui although its
    // state is recorded.
    const int expected[][2] = {
        {ImGuiKey_Tab, 9},           {ImGuiKey_LeftArrow, 276}, {ImGuiKey_RightArrow, 275},
        {ImGuiKey_UpArrow, 273},     {ImGuiKey_DownArrow, 274}, {ImGuiKey_PageUp, 280},
        {ImGuiKey_PageDown, 281},    {ImGuiKey_Home, 278},      {ImGuiKey_End, 279},
        {ImGuiKey_Insert, 277},      {ImGuiKey_Delete, 127},    {ImGuiKey_Backspace, 8},
        {ImGuiKey_Space, 32},        {ImGuiKey_Enter, 13},      {ImGuiKey_Escape, 27},
        {ImGuiKey_KeyPadEnter, 271}, {ImGuiKey_A, 97},          {ImGuiKey_C, 99},
        {ImGuiKey_V, 118},           {ImGuiKey_X, 120},         {ImGuiKey_Y, 121},
        {ImGuiKey_Z, 122},
    };
    for (const auto& pair : expected) {
        EXPECT_EQ(ImGui::GetIO().KeyMap[pair[0]], pair[1]) << pair[0];
    }
    EXPECT_TRUE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad);
    EXPECT_TRUE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_HasGamepad);
}

TEST_F(ImGuiInputTest, MouseButtonsMapOntoImGuisOrder) {
    ImGuiIO& io = ImGui::GetIO();
    // ImGui counts left, right, middle, so engine buttons 1 and 2 swap places. Numbers from 5 on
    // have no slot in ImGui's five and fall back to button 0.
    const struct {
        uint8_t engine;
        int imgui;
    } cases[] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 4}, {5, 0}, {7, 0}};
    for (const auto& c : cases) {
        imgui_processEvent(mouseEvent(InputEventType::MouseButtonDown, 0, 0, c.engine, k_mouse));
        // The press is only pending until the input step copies it to io.MouseDown. The null
        // window leaves cursors out of it.
        imgui_inputFrame(nullptr);
        // Looks at all five buttons, so a press that also sets a second one fails.
        for (int b = 0; b < 5; ++b) {
            EXPECT_EQ(io.MouseDown[b], b == c.imgui) << int(c.engine) << " " << b;
        }
        imgui_processEvent(mouseEvent(InputEventType::MouseButtonUp, 0, 0, c.engine, k_mouse));
        imgui_inputFrame(nullptr);
        EXPECT_FALSE(io.MouseDown[c.imgui]);
    }
}

TEST_F(ImGuiInputTest, ATapWithinOneFrameClicksOnce) {
    send({resize(640, 480, 640, 480)});
    frame();
    // Press and release both arrive before the next frame. Applied together they would cancel out
    // and ImGui would see no click, so the release has to wait for the frame after.
    send({touch(InputEventType::TouchBegan, 30, 40), touch(InputEventType::TouchEnded, 30, 40)});
    int clicks = 0;
    bool downInFirst = false;
    frame([&] {
        clicks += ImGui::IsMouseClicked(0);
        downInFirst = ImGui::IsMouseDown(0);
    });
    EXPECT_EQ(ImGui::GetIO().MousePos.x, 30.0f);
    EXPECT_EQ(ImGui::GetIO().MousePos.y, 40.0f);
    bool releasedInSecond = false;
    frame([&] {
        clicks += ImGui::IsMouseClicked(0);
        releasedInSecond = ImGui::IsMouseReleased(0);
    });
    // A third frame shows that the press is not delivered again.
    frame([&] { clicks += ImGui::IsMouseClicked(0); });
    EXPECT_TRUE(downInFirst);
    EXPECT_TRUE(releasedInSecond);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ImGuiInputTest, TouchesMoveThePointerUnlessTheyComeFromAMouse) {
    ImGuiIO& io = ImGui::GetIO();
    send({resize(640, 480, 640, 480)});
    frame();
    send({touch(InputEventType::TouchMoved, 11, 12)});
    imgui_inputFrame(nullptr);
    EXPECT_EQ(io.MousePos.x, 11.0f);
    EXPECT_EQ(io.MousePos.y, 12.0f);
    EXPECT_FALSE(io.MouseDown[0]) << "a move presses nothing";

    // The same kind of touch from the mouse's device has to leave the pointer at x = 11, where the
    // touchscreen put it, and press nothing.
    send({touch(InputEventType::TouchBegan, 90, 91, k_mouse),
          touch(InputEventType::TouchMoved, 92, 93, k_mouse)});
    imgui_inputFrame(nullptr);
    EXPECT_EQ(io.MousePos.x, 11.0f);
    EXPECT_FALSE(io.MouseDown[0]);
    EXPECT_EQ(downstream.seen.back(), 12) << "not wanted by ImGui: passed on";
}

TEST_F(ImGuiInputTest, PointerPositionsArePointsAtAnyScale) {
    ImGuiIO& io = ImGui::GetIO();
    // Twice as many pixels as points, so events in pixels are halved: (200, 100) becomes (100,
    // 50), and the touch at (300, 60) becomes (150, 30).
    send({resize(640, 480, 1280, 960)});
    frame();
    send({mouseEvent(InputEventType::MouseMove, 200, 100, 255, k_mouse)});
    imgui_inputFrame(nullptr);
    EXPECT_EQ(io.MousePos.x, 100.0f);
    EXPECT_EQ(io.MousePos.y, 50.0f);
    send({touch(InputEventType::TouchMoved, 300, 60)});
    imgui_inputFrame(nullptr);
    EXPECT_EQ(io.MousePos.x, 150.0f);
    EXPECT_EQ(io.MousePos.y, 30.0f);
}

TEST_F(ImGuiInputTest, EventsImGuiWantsAreTaken) {
    startFramesOverWindow(2.0f);
    // The set-up has already sent events downstream, so only what comes after this count is
    // compared.
    size_t before = downstream.seen.size();
    send({mouseEvent(InputEventType::MouseButtonDown, 100, 100, 0, k_mouse),
          touch(InputEventType::TouchMoved, 100, 100), InputEvent::fromMouseScroll(0, 2),
          resize(640, 480, 1280, 960)});
    EXPECT_EQ(std::vector<int>(downstream.seen.begin() + long(before), downstream.seen.end()),
              std::vector<int>{14})
        << "only the resize passes";
    // Read with no frame since the send, because ImGui clears the wheel when a frame ends.
    EXPECT_EQ(ImGui::GetIO().MouseWheel, 2.0f);
}

TEST_F(ImGuiInputTest, TheStickComboTogglesNavigationAndThenGamepadEventsAreTaken) {
    ImGuiIO& io = ImGui::GetIO();
    send({resize(640, 480, 640, 480)});
    frame();
    size_t before = downstream.seen.size();
    // Buttons 9 and 8 together are the combo. Both presses still pass downstream, since navigation
    // is off when they are delivered; the toggle shows after the next frame.
    send({pad(InputEventType::GamepadButtonDown, 9), pad(InputEventType::GamepadButtonDown, 8)});
    EXPECT_EQ(downstream.seen.size(), before + 2) << "navigation off: passed on";
    frame();
    EXPECT_TRUE(ylImGui_input->navigationEnabled);

    before = downstream.seen.size();
    send({pad(InputEventType::GamepadButtonDown, 0), pad(InputEventType::GamepadButtonDown, 13),
          axis(0, 1000), axis(1, -2000)});
    EXPECT_EQ(downstream.seen.size(), before) << "taken while navigation is on";
    bool checked = false;
    frame([&] {
        // The mapper sits before the handler, so it saw what the handler took.
        EXPECT_EQ(io.NavInputs[ImGuiNavInput_Activate], 1.0f);
        EXPECT_EQ(io.NavInputs[ImGuiNavInput_Cancel], 0.0f);
        EXPECT_EQ(io.NavInputs[ImGuiNavInput_DpadRight], 1.0f);
        EXPECT_EQ(io.NavInputs[ImGuiNavInput_LStickLeft], 1000.0f);
        EXPECT_EQ(io.NavInputs[ImGuiNavInput_LStickRight], 1000.0f);
        EXPECT_EQ(io.NavInputs[ImGuiNavInput_LStickUp], -2000.0f);
        EXPECT_EQ(io.NavInputs[ImGuiNavInput_LStickDown], -2000.0f);
        checked = true;
    });
    EXPECT_TRUE(checked);

    // Button 9 is still held from the first combo, so releasing and pressing 8 is enough to
    // complete it again.
    send({pad(InputEventType::GamepadButtonUp, 8), pad(InputEventType::GamepadButtonDown, 8)});
    frame();
    EXPECT_FALSE(ylImGui_input->navigationEnabled) << "a second combo turns it off";
}

TEST_F(ImGuiInputTest, CursorFollowsImGuiWhileItHasThePointer) {
    // Cursors are created when the input starts, so the missing kind takes effect only through the
    // restart that follows.
    window.missingKinds = {3};
    imgui_shutInput();
    imgui_initInput(&window, &dispatcher, ylMemory_defaultAllocator());
    // After the restart ImGui's handler is the later one in the chain, and `downstream` returns
    // true for each event. It is removed so that the mouse move reaches ImGui.
    dispatcher.removeInputHandler(&downstream);
    startFramesOverWindow();
    window.current = window.cursor(9); // the application's own cursor
    // Kind 3 could not be created and kinds 7 and 8 have no cursor, so these three fall back to
    // cursor 0. -1 is ImGui's "no cursor", which hides the window's.
    const struct {
        int imguiCursor;
        const char* shown; // null: hidden
    } cases[] = {{0, "0"}, {1, "1"}, {3, "0"}, {6, "6"}, {7, "0"}, {8, "0"}, {-1, nullptr}};
    for (const auto& c : cases) {
        frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(200, 200));
            ImGui::Begin("Panel");
            ImGui::End();
            // ImGui goes back to the arrow at the start of each frame, so the cursor is set in
            // each one and read by the input step after it.
            ImGui::SetMouseCursor(c.imguiCursor);
        });
        window.calls.clear();
        imgui_inputFrame(&window);
        std::vector<std::string> expected =
            c.shown ? std::vector<std::string>{std::string("setCursor ") + c.shown, "setCursorVisible 1"}
                    : std::vector<std::string>{"setCursorVisible 0"};
        EXPECT_EQ(window.calls, expected) << c.imguiCursor;
    }

    // The pointer leaves ImGui's window: the application's cursor comes back.
    send({mouseEvent(InputEventType::MouseMove, 400, 400, 255, k_mouse)});
    frame();
    frame();
    window.calls.clear();
    imgui_inputFrame(&window);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"setCursor app"}));
    window.calls.clear();
    imgui_inputFrame(&window);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"setCursor null"})) << "forgotten once given back";

    // ImGui drawing the cursor itself hides the window's.
    send({mouseEvent(InputEventType::MouseMove, 50, 50, 255, k_mouse)});
    frameWithWindow();
    frameWithWindow();
    ImGui::GetIO().MouseDrawCursor = true;
    window.calls.clear();
    imgui_inputFrame(&window);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"setCursorVisible 0"}));
    // MouseDrawCursor is still on, so this also shows that the flag comes first: the window gets
    // no call, not even the one that hides its cursor.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    window.calls.clear();
    imgui_inputFrame(&window);
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(ImGuiInputTest, StartAndShutRegisterAndReleaseEverything) {
    ImGuiIO& io = ImGui::GetIO();
    EXPECT_EQ(io.ImeWindowHandle, window.handle());
    EXPECT_TRUE(io.BackendFlags & ImGuiBackendFlags_HasMouseCursors);
    // Kinds 0 to 6 have a window cursor; the slots after them stay null and are still passed to
    // destroyCursor on shutdown, which makes nine calls.
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(ylImGui_mouseCursors[k], window.cursor(k));
    }
    EXPECT_EQ(ylImGui_mouseCursors[7], nullptr);
    EXPECT_STREQ(ylImGui_input->context.name(), "ImGui");

    window.calls.clear();
    imgui_shutInput();
    EXPECT_EQ(ylImGui_input, nullptr);
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"destroyCursor 0", "destroyCursor 1", "destroyCursor 2",
                                        "destroyCursor 3", "destroyCursor 4", "destroyCursor 5",
                                        "destroyCursor 6", "destroyCursor null", "destroyCursor null"}));
    size_t before = downstream.seen.size();
    send({keyEvent(InputEventType::KeyDown, 97, k_keyboard)});
    EXPECT_EQ(downstream.seen.size(), before + 1) << "no handler of ours is left in the chain";

    // Without slot 0 ImGui is not told it has cursors.
    io.BackendFlags = 0;
    window.missingKinds = {0};
    // Also leaves the input running for TearDown to shut.
    imgui_initInput(&window, &dispatcher, ylMemory_defaultAllocator());
    EXPECT_FALSE(io.BackendFlags & ImGuiBackendFlags_HasMouseCursors);
}

TEST_F(ImGuiInputTest, TouchPointsAreCircledAtTheirPointPositions) {
    // The touch comes before the first frame, when it does not move ImGui's pointer, yet it is
    // circled. At scale 2, pixel (200, 100) is point (100, 50).
    send({resize(640, 480, 1280, 960), touch(InputEventType::TouchBegan, 200, 100)});
    frame();
    ImDrawList* list = nullptr;
    frame([&] {
        imgui_showTouchPoints();
        list = ImGui::GetForegroundDrawList();
    });
    ASSERT_NE(list, nullptr);
    // Makes sure something was drawn, since the distance check below would pass on an empty list.
    ASSERT_GT(list->VtxBuffer.Size, 48);
    for (const ImDrawVert& v : list->VtxBuffer) {
        float dx = v.pos.x - 100.0f;
        float dy = v.pos.y - 50.0f;
        EXPECT_LE(dx * dx + dy * dy, 17.0f * 17.0f);
    }
}

TEST_F(ImGuiInputTest, HistoryListsEachDeviceSlotWithItsOriginNames) {
    plumbing.origin = InputOrigin(153); // "KeyboardA"
    send({keyEvent(InputEventType::KeyDown, 97, k_keyboard)});
    plumbing.origin = InputOrigin(1); // "PS4ButtonCross"
    send({pad(InputEventType::GamepadButtonDown, 0), resize(64, 48, 64, 48)});
    std::string text;
    frame([&] {
        ImGui::Begin("History");
        ImGui::LogToBuffer();
        imgui_showInputHistory();
        // Copied before LogFinish, which empties the log buffer.
        text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
    });
    // Slots 0 to 3 hold the four devices; the resize has no device, so it
    // shows under every empty slot (28 of them) as origin 0. ImGui's log
    // leaves out the empty lines of the empty slots.
    std::string expected = "Keyboard\nKeyboardA\nMouse\nTouchscreen\nPad\nPS4ButtonCross";
    for (int slot = 4; slot < 32; ++slot) {
        expected += "\nUnknown";
    }
    EXPECT_EQ(text, expected);
}

// Needs no fixture, as the names depend on no ImGui or input state. 188 is the last valid origin
// and 189 the first invalid one; -1 checks the negative side.
TEST(ImGuiInputNames, OriginsByNameAndTheInvalidOnes) {
    EXPECT_STREQ(enumToString(InputOrigin(0)), "Unknown");
    EXPECT_STREQ(enumToString(InputOrigin(1)), "PS4ButtonCross");
    EXPECT_STREQ(enumToString(InputOrigin(70)), "Xbox360ButtonA");
    EXPECT_STREQ(enumToString(InputOrigin(188)), "Keyboard9");
    EXPECT_STREQ(enumToString(InputOrigin(189)), "<Invalid InputOrigin>");
    EXPECT_STREQ(enumToString(InputOrigin(-1)), "<Invalid InputOrigin>");
}

} // namespace
