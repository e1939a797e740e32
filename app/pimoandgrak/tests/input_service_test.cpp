// The game's input service over the shell's back end: shell events posted as
// the shell delivers them, then one frame of input.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "input/input_plumbing.h"
#include "input/shell_event_queue.h"
#include "input/shell_input.h"
#include "log_test_support.h"
#include "pimoandgrak/gui/input_service.h"
#include "settings_fixture.h"
#include "shell/yl_shell.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_thread.h"

using namespace pimoandgrak;
using yorla::InputActionOrigin;
using yorla::InputRangeKind;

namespace {

// Zero-initialising leaves numTouches at 0, so an event from here is neither a press nor a touch
// until mouse() or touch() adds the rest. The position lies inside the 640 x 480 framebuffer.
YlShellEvent shellEvent(YlShellEventType type) {
    YlShellEvent event{};
    event.type = type;
    event.mouseButton = YlShellMouseButton::none;
    event.mouseX = 100.0f;
    event.mouseY = 50.0f;
    event.framebufferWidth = 640;
    event.framebufferHeight = 480;
    return event;
}

// A press and a release built here share one position, so a click never looks like a drag.
YlShellEvent mouse(YlShellEventType type, YlShellMouseButton which) {
    YlShellEvent event = shellEvent(type);
    event.mouseButton = which;
    return event;
}

// Began and ended events carry identical touch data, so a pair of them reads as one finger that
// did not move.
YlShellEvent touch(YlShellEventType type) {
    YlShellEvent event = shellEvent(type);
    event.numTouches = 1;
    event.touches[0] = YlShellTouchPoint{7, 100.0f, 50.0f, true};
    return event;
}

class InputServiceTest : public SettingsTest {
protected:
    // A shell queue still present here means that a test left a service open. Checking it before
    // the base class tears down blames the test that forgot shutInputService() and not a later
    // one.
    void TearDown() override {
        EXPECT_EQ(shell_eventQueue(), nullptr);
        SettingsTest::TearDown();
    }

    // Posts the events, runs one frame of input and returns the actions fired
    // in the context.
    static std::vector<int> frame(InputService& service, GameInputContext context,
                                  std::initializer_list<YlShellEvent> events) {
        // All events go in before the single updateInput(), so they count as one frame. An empty
        // list still runs a frame.
        for (const YlShellEvent& event : events) {
            ylSokol_eventCallback(&event);
        }
        service.updateInput();
        std::vector<int> fired;
        // Scanning by action number makes the result ascending and free of duplicates, whatever
        // the order of the mappings. A left press in Play therefore gives {4, 5}, although several
        // mappings lead to 4.
        for (int action = 0; action < k_gameActionCount; ++action) {
            if (service.state(context).actionTriggered(action)) {
                fired.push_back(action);
            }
        }
        return fired;
    }
};

using Action = std::tuple<int, InputActionOrigin, int>; // action, origin, code
using Range = std::tuple<int, InputRangeKind>;

} // namespace

TEST_F(InputServiceTest, ContextsNamesAndMappingsInOrder) {
    using O = InputActionOrigin;
    using K = InputRangeKind;
    // Mouse and touch feed the same two range numbers, so whoever reads range 0 or 1 need not know
    // the device.
    const std::vector<Range> pointer = {{0, K::MouseX}, {1, K::MouseY}, {0, K::TouchX}, {1, K::TouchY}};
    const std::vector<Action> menu = {{5, O::MouseButtonDown, 0}, {6, O::MouseButtonUp, 0},
                                      {5, O::TouchBegan, -1},     {6, O::TouchEnded, -1}};
    std::vector<Action> levelSelect = menu;
    // The vectors are compared element by element, so the additions must follow the menu's
    // mappings in this order.
    levelSelect.push_back({7, O::DragStarted, -1});
    levelSelect.push_back({9, O::MultiTouchStarted, -1});
    struct Expected {
        const char* name;
        std::vector<Action> actions;
        std::vector<Range> ranges;
    };
    // The rows stand in the order of GameInputContext, because the index into this table is also
    // cast to that enum below. A context added in the middle of the enum needs its row at the same
    // place.
    const Expected expected[k_gameContextCount] = {
        {"Play",
         {{4, O::MouseButtonDown, 0},
          {2, O::MouseButtonDown, 2},
          {2, O::KeyDown, 9},
          {3, O::KeyDown, 27},
          {5, O::MouseButtonDown, 0},
          {6, O::MouseButtonUp, 0},
          {4, O::Tap, -1},
          {5, O::TouchBegan, -1},
          {6, O::TouchEnded, -1},
          {7, O::DragStarted, -1},
          {9, O::MultiTouchStarted, -1}},
         pointer},
        {"Pause", {{3, O::KeyDown, 27}}, {}},
        {"Menu", menu, pointer},
        {"LevelSelect", levelSelect, pointer},
        {"Loading Screen", {{1, O::MouseButtonDown, -1}, {1, O::TouchEnded, -1}}, {}},
        {"Cutscene",
         {{0, O::MouseButtonDown, 1},
          {0, O::MouseButtonDown, 2},
          {0, O::KeyDown, 32},
          {0, O::KeyDown, 13},
          {0, O::KeyDown, 27},
          {0, O::DoubleTap, -1}},
         {}},
        {"Camera",
         {{7, O::DragStarted, -1},
          {8, O::DragEnded, -1},
          {8, O::Tap, -1},
          {9, O::MultiTouchStarted, -1},
          {10, O::MultiTouchEnded, -1}},
         {{6, K::PinchZoom},
          {2, K::PinchCenterX},
          {3, K::PinchCenterY},
          {4, K::PinchCenterDeltaX},
          {5, K::PinchCenterDeltaY},
          {4, K::DragDeltaX},
          {5, K::DragDeltaY}}},
    };

    InputService service(nullptr);
    service.openInputService(false);
    // An ASSERT, because the loop indexes contexts() up to k_gameContextCount and would run past
    // the end of a shorter list.
    ASSERT_EQ(service.mapper.contexts().size(), size_t(k_gameContextCount));
    for (int i = 0; i < k_gameContextCount; ++i) {
        const yorla::InputContext& context = *service.mapper.contexts()[i];
        SCOPED_TRACE(expected[i].name);
        // Compares addresses: the mapper must hold the service's own context objects, registered
        // in enum order.
        EXPECT_EQ(&context, &service.context(GameInputContext(i)));
        EXPECT_STREQ(context.name(), expected[i].name);
        std::vector<Action> actions;
        for (const yorla::InputActionMapping& m : context.actionMappings()) {
            actions.push_back({m.action, m.origin, m.code});
        }
        EXPECT_EQ(actions, expected[i].actions);
        std::vector<Range> ranges;
        for (const yorla::InputRangeMapping& m : context.rangeMappings()) {
            ranges.push_back({m.range, m.kind});
        }
        EXPECT_EQ(ranges, expected[i].ranges);
        EXPECT_TRUE(context.flagMappings().empty());
        // With mouseTouch off, bit 2 of the mask is set in each context. The next test expects the
        // same bit clear once mouse clicks are turned into touches.
        EXPECT_TRUE(context.deviceTypeMask() & (1u << 2));
    }
    service.shutInputService();
    EXPECT_TRUE(service.mapper.contexts().empty());
    EXPECT_EQ(service.plumbing, nullptr);
}

// Runs the same clicks through two services, one opened with mouseTouch off and one with it on.
// The first is shut and destroyed before the setting changes, so the second starts fresh.
TEST_F(InputServiceTest, MouseClicksWithAndWithoutMouseTouch) {
    using M = YlShellMouseButton;
    using T = YlShellEventType;
    {
        InputService service(nullptr);
        service.openInputService(false);
        EXPECT_EQ(frame(service, Context_Play, {mouse(T::mouseDown, M::left)}), (std::vector<int>{4, 5}));
        EXPECT_EQ(frame(service, Context_Play, {mouse(T::mouseUp, M::left)}), (std::vector<int>{6}));
        // Any button leaves the loading screen, the right one too.
        EXPECT_EQ(frame(service, Context_LoadingScreen, {mouse(T::mouseDown, M::right)}), (std::vector<int>{1}));
        EXPECT_EQ(frame(service, Context_Cutscene, {mouse(T::mouseDown, M::middle)}), (std::vector<int>{0}));
        service.shutInputService();
    }
    // Set before openInputService(), since the masks are checked straight after opening, before
    // any frame has run.
    s_developmentSettings.mouseTouch = true;
    InputService service(nullptr);
    service.openInputService(false);
    for (int i = 0; i < k_gameContextCount; ++i) {
        EXPECT_FALSE(service.context(GameInputContext(i)).deviceTypeMask() & (1u << 2)) << i;
    }
    // The filter places touches inside the window it was told of.
    ylSokol_postResizeEvent(640, 480);
    // An empty frame, so that the resize has been through updateInput() before the first click has
    // to be placed in the window.
    frame(service, Context_Play, {});
    // The click arrives as a touch: the press, not the mouse-click board action.
    EXPECT_EQ(frame(service, Context_Play, {mouse(T::mouseDown, M::left)}), (std::vector<int>{5}));
    // Ending one touch is a single tap at most, and the cut-scene's only touch mapping is
    // DoubleTap, so nothing fires.
    EXPECT_EQ(frame(service, Context_Cutscene, {mouse(T::mouseUp, M::left)}), (std::vector<int>{}));
    // The right button alone is no touch: it skips the cut-scene as it does without touches.
    EXPECT_EQ(frame(service, Context_Cutscene, {mouse(T::mouseDown, M::right)}), (std::vector<int>{0}));
    // Lets go of the right button before shutting down; what fires here is not checked.
    frame(service, Context_Cutscene, {mouse(T::mouseUp, M::right)});
    service.shutInputService();
}

// The four frames run back to back with no wait, which makes the second tap follow closely. Action
// 0 must come from the end of the second touch: neither the first touch nor its release may fire
// it.
TEST_F(InputServiceTest, DoubleTapSkipsACutsceneSingleTapDoesNot) {
    using T = YlShellEventType;
    InputService service(nullptr);
    service.openInputService(false);
    std::vector<int> single;
    single = frame(service, Context_Cutscene, {touch(T::touchesBegan)});
    EXPECT_EQ(single, std::vector<int>{});
    std::vector<int> up = frame(service, Context_Cutscene, {touch(T::touchesEnded)});
    EXPECT_EQ(up, std::vector<int>{});
    // A second tap soon after.
    frame(service, Context_Cutscene, {touch(T::touchesBegan)});
    EXPECT_EQ(frame(service, Context_Cutscene, {touch(T::touchesEnded)}), std::vector<int>{0});
    service.shutInputService();
}

// The queue appears with the first service opened and goes with the last one shut. Shutting the
// service that was opened first must not pull the queue away from the other.
TEST_F(InputServiceTest, TwoServicesShareOneShellQueue) {
    // Must exist before openInputService(true), which logs the test-mode message that the last
    // line expects as the first one recorded.
    RecordingSlot log(0);
    InputService first(nullptr);
    InputService second(nullptr);
    first.openInputService(true);
    yorla::EventQueue* queue = shell_eventQueue();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->capacity(), 19456u);
    second.openInputService(false);
    EXPECT_EQ(shell_eventQueue(), queue);
    first.shutInputService();
    EXPECT_EQ(shell_eventQueue(), queue);
    second.shutInputService();
    EXPECT_EQ(shell_eventQueue(), nullptr);
    EXPECT_EQ(log.recorder.messages()[0], "Running in test mode");
}
