// The shell's events through the whole input path of a headless run: the
// shell's callback, the private queue, the back-end chain, the shared shell
// queue and the dispatcher, polled once per frame.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/input_dispatcher.h"
#include "input/shell_event_queue.h"
#include "input/shell_input.h"
#include "input_test_support.h"
#include "shell/yl_shell.h"
#include "shell_test_support.h"

using namespace yorla;

namespace {

// One event as the handler received it, stamped with the frame counter of that moment, so a test
// can check the order of events and also the frame that delivered each.
struct Seen {
    int64_t frame;
    InputEvent event;
};

// The application under test. It is at once the input handler, the device listener and the owner
// of the dispatcher, and its static functions serve as the shell's callbacks. Those find their App
// through userData; onResize gets no such pointer and goes through s_app instead.
struct App : InputHandler, InputDeviceListener {
    InputPlumbingConfig config{};
    bool postInitialResize = false; // as the display does when its window is made
    // Made in init and destroyed in cleanup, so it may be used only while ylShell_run is running.
    InputPlumbing* plumbing = nullptr;
    InputDispatcher dispatcher;
    // Counts finished polls. It goes up after the frame's events are dispatched, so the first poll
    // stamps its events 0 and the numbers line up with the frames named in a script.
    int64_t frame = 0;
    std::vector<Seen> seen;
    std::vector<std::pair<int64_t, uint32_t>> connects; // frame, handle
    std::vector<std::pair<int, int>> resizes;
    std::vector<std::string> failures;

    // Stores a copy of the event, so the record can be examined after the run has ended and the
    // queues are gone.
    bool onInput(const InputEvent& event, const InputDispatcher&) override {
        seen.push_back({frame, event});
        return true;
    }
    void onDeviceEvent(const InputDeviceEvent& event, const InputDispatcher&) override {
        EXPECT_EQ(event.kind, InputDeviceEventKind::Connected);
        connects.push_back({frame, event.device});
    }

    // The App whose run is in progress, null between runs. Only onResize needs it.
    static App* s_app;
    static App* self(void* userData) { return static_cast<App*>(userData); }
    // The plumbing must exist before initInput takes it. The handler and the listener are
    // registered here, ahead of the first poll, which is why the device connections are seen in
    // frame 0.
    static void init(void* userData) {
        App* app = self(userData);
        app->plumbing = input_createPlumbing(app->config);
        EXPECT_TRUE(app->dispatcher.initInput(app->plumbing).ok());
        app->dispatcher.addInputHandler(app);
        app->dispatcher.addDeviceListener(app);
        // Posted after the handler is registered and before the first poll, so the resize is the
        // first event the handler sees, in frame 0.
        if (app->postInitialResize) {
            ylSokol_postResizeEvent(ylShell_width(), ylShell_height());
        }
    }
    // One poll per frame: everything in the shared queue is dispatched before the counter moves
    // on.
    static bool frameCallback(void* userData) {
        App* app = self(userData);
        app->dispatcher.processEvents(*shell_eventQueue());
        ++app->frame;
        return true;
    }
    // Undoes init in reverse: the dispatcher lets go of the input before the plumbing it was given
    // is destroyed.
    static void cleanup(void* userData) {
        App* app = self(userData);
        app->dispatcher.shutInput();
        input_destroyPlumbing(app->plumbing);
    }
    static void event(const YlShellEvent* event, void*) { ylSokol_eventCallback(event); }
    static void fail(const char* message, void* userData) { self(userData)->failures.push_back(message); }
    static void onResize(int width, int height) { s_app->resizes.push_back({width, height}); }

    // Plays the script in a headless window of 640 by 480 for the given number of frames. The
    // results are read from the members once this returns. A script step needs a frame number
    // below frames to be polled, since counting starts at 0.
    bool run(const YlShellScriptStep* script, size_t count, int64_t frames, float scale) {
        YlShellDesc desc{};
        desc.init = init;
        desc.frame = frameCallback;
        desc.cleanup = cleanup;
        desc.event = event;
        desc.fail = fail;
        desc.userData = this;
        desc.width = 640;
        desc.height = 480;
        desc.highDpi = true;
        desc.headless.enabled = true;
        desc.headless.frameCount = frames;
        desc.headless.scale = scale;
        desc.headless.script = script;
        desc.headless.scriptCount = count;
        // Set before the resize handler is installed, because onResize dereferences it without a
        // check.
        s_app = this;
        ylSokol_resizeHandler = onResize;
        bool ran = ylShell_run(&desc);
        // The handler is a global, so it is taken out again before this App goes away; otherwise
        // the next test would start with a callback that dereferences a null s_app.
        ylSokol_resizeHandler = nullptr;
        s_app = nullptr;
        return ran;
    }
};
App* App::s_app = nullptr;

YlShellScriptStep mouse(int64_t frame, YlShellEventType type, YlShellMouseButton button, float x, float y) {
    YlShellScriptStep step = eventStep(frame, type);
    step.event.mouseButton = button;
    step.event.mouseX = x;
    step.event.mouseY = y;
    return step;
}

// One touch event as it should arrive. Bit i of mask stands for points[i], so mask 2 says that the
// second listed point changed.
struct ExpectedTouch {
    int64_t frame;
    InputEventType type;
    uint16_t mask;
    struct Point {
        float x;
        float y;
        // The identifiers are not known in advance, so the table names fingers by letter and the
        // test maps the letters to the identifiers it has seen.
        char finger; // 'A' or 'B'
    };
    std::vector<Point> points;
};

using FingerAction = YlShellFingerAction;
using T = InputEventType;

TEST(InputEndToEnd, ShellTouchesResizeAndClicksReachTheHandlersInOrder) {
    const YlShellScriptStep script[] = {
        fingerStep(1, FingerAction::down, 0, 100, 100),
        fingerStep(1, FingerAction::down, 1, 200, 200),
        fingerStep(2, FingerAction::move, 1, 210, 220),
        fingerStep(2, FingerAction::up, 0, 100, 100),
        fingerStep(3, FingerAction::up, 1, 210, 220),
        resizeStep(4, 2532, 1170),
        mouse(5, YlShellEventType::mouseDown, YlShellMouseButton::right, 10.7f, 20.2f),
        mouse(5, YlShellEventType::mouseUp, YlShellMouseButton::right, 10.7f, 20.2f),
    };
    App app;
    // Six frames are numbered 0 to 5, just enough to poll the clicks scripted for frame 5.
    ASSERT_TRUE(app.run(script, std::size(script), 6, 3.0f));
    EXPECT_TRUE(app.failures.empty());
    // Three devices connect in the first poll, before any scripted input. 0x21 is the one that the
    // mouse events below carry.
    EXPECT_EQ(app.connects, (std::vector<std::pair<int64_t, uint32_t>>{{0, 0x20}, {0, 0x21}, {0, 0x22}}));
    EXPECT_EQ(app.resizes, (std::vector<std::pair<int, int>>{{2532, 1170}}));

    // A lifted finger is still listed in the event that ends it: the fourth row holds both points
    // with mask 1 for A. After that B moves to index 0, so its own end has mask 1 as well,
    // although its begin and move had mask 2.
    const ExpectedTouch touches[] = {
        {1, T::TouchBegan, 1, {{100, 100, 'A'}}},
        {1, T::TouchBegan, 2, {{100, 100, 'A'}, {200, 200, 'B'}}},
        {2, T::TouchMoved, 2, {{100, 100, 'A'}, {210, 220, 'B'}}},
        {2, T::TouchEnded, 1, {{100, 100, 'A'}, {210, 220, 'B'}}},
        {3, T::TouchEnded, 1, {{210, 220, 'B'}}},
    };
    // Five touches, one resize and two mouse button events make 8. This must stop the test on a
    // mismatch, as the code below indexes up to seen[7].
    ASSERT_EQ(app.seen.size(), std::size(touches) + 3);
    // A is read from the first event, B from the second point of the second event. All later
    // points are held to these two, which proves that a finger keeps its identifier when its index
    // changes.
    uint64_t fingerA = app.seen[0].event.touch.points[0].id;
    uint64_t fingerB = app.seen[1].event.touch.points[1].id;
    EXPECT_NE(fingerA, fingerB);
    for (size_t i = 0; i < std::size(touches); ++i) {
        SCOPED_TRACE(i);
        const ExpectedTouch& expected = touches[i];
        const Seen& seen = app.seen[i];
        EXPECT_EQ(seen.frame, expected.frame);
        EXPECT_EQ(seen.event.type, expected.type);
        EXPECT_EQ(seen.event.device, k_shellTouchscreen);
        EXPECT_EQ(seen.event.touch.changedMask, expected.mask);
        // Stops here on a mismatch, because the loop below indexes expected.points by the same p.
        ASSERT_EQ(seen.event.touch.count, expected.points.size());
        for (size_t p = 0; p < expected.points.size(); ++p) {
            EXPECT_EQ(seen.event.touch.points[p].x, expected.points[p].x);
            EXPECT_EQ(seen.event.touch.points[p].y, expected.points[p].y);
            uint64_t id = seen.event.touch.points[p].id;
            EXPECT_EQ(id, expected.points[p].finger == 'A' ? fingerA : fingerB);
        }
    }
    const Seen& resized = app.seen[5];
    EXPECT_EQ(resized.frame, 4);
    // The script gives the size in pixels; with a scale of 3 the event also carries 2532 / 3 = 844
    // and 1170 / 3 = 390.
    EXPECT_TRUE(sameBytes(resized.event, InputEvent::fromWindowResize(844, 390, 2532, 1170)));
    // The scripted position 10.7, 20.2 arrives as whole numbers, 10 and 20. The 2 is the right
    // button.
    InputEvent down = mouseEvent(T::MouseButtonDown, 10, 20, 2, 0x21);
    InputEvent up = mouseEvent(T::MouseButtonUp, 10, 20, 2, 0x21);
    EXPECT_EQ(app.seen[6].frame, 5);
    EXPECT_TRUE(sameBytes(app.seen[6].event, down));
    EXPECT_TRUE(sameBytes(app.seen[7].event, up));

    // The run must leave nothing behind: both the shared queue and the buffer of the private one
    // are gone after cleanup.
    EXPECT_EQ(shell_eventQueue(), nullptr);
    EXPECT_EQ(ylSokol_inputEventQueue.ring()->buffer, nullptr);
}

TEST(InputEndToEnd, WithMouseTouchAPressMoveAndReleaseAlsoArriveAsTouches) {
    const YlShellScriptStep script[] = {
        mouse(1, YlShellEventType::mouseDown, YlShellMouseButton::left, 50, 60),
        mouse(2, YlShellEventType::mouseMove, YlShellMouseButton::none, 70, 90),
        mouse(3, YlShellEventType::mouseUp, YlShellMouseButton::left, 70, 90),
    };
    App app;
    app.config.mouseTouch = true;
    app.postInitialResize = true;
    ASSERT_TRUE(app.run(script, std::size(script), 4, 1.0f));
    EXPECT_EQ(input_defaultInputDeviceType, InputDeviceType::Touch);
    EXPECT_EQ(app.connects, (std::vector<std::pair<int64_t, uint32_t>>{{0, 0x20}, {0, 0x21}, {0, 0x22}}));

    struct Expected {
        int64_t frame;
        InputEventType type;
        uint8_t device;
        float x; // the touch's position, for touch events
        float y;
    };
    // Each mouse event comes through first and its touch follows in the same frame, both with
    // device 0x21. The resize belongs to no device and has 0.
    const Expected expected[] = {
        {0, T::WindowResize, 0, 0, 0},    {1, T::MouseButtonDown, 0x21, 0, 0},
        {1, T::TouchBegan, 0x21, 50, 60}, {2, T::MouseMove, 0x21, 0, 0},
        {2, T::TouchMoved, 0x21, 70, 90}, {3, T::MouseButtonUp, 0x21, 0, 0},
        {3, T::TouchEnded, 0x21, 70, 90},
    };
    ASSERT_EQ(app.seen.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const InputEvent& event = app.seen[i].event;
        EXPECT_EQ(app.seen[i].frame, expected[i].frame);
        EXPECT_EQ(event.type, expected[i].type);
        EXPECT_EQ(event.device.value, expected[i].device);
        // The touch fields are checked for touch events alone, as other types use the same leading
        // bytes of the record for other data.
        if (input_deviceTypeOfEvent(event.type) == InputDeviceType::Touch) {
            EXPECT_EQ(event.touch.count, 1);
            EXPECT_EQ(event.touch.changedMask, 1);
            EXPECT_EQ(event.touch.points[0].x, expected[i].x);
            EXPECT_EQ(event.touch.points[0].y, expected[i].y);
            // 1 ^ 0x21 is 0x20. The same value is expected on press, move and release, so the
            // three read as one finger.
            EXPECT_EQ(uint64_t{event.touch.points[0].id}, 1u ^ 0x21u);
        }
    }
    // With a scale of 1 both pairs of sizes are equal.
    EXPECT_TRUE(sameBytes(app.seen[0].event, InputEvent::fromWindowResize(640, 480, 640, 480)));
}

} // namespace
