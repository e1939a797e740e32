// The shell's display and window without a GPU: its one mode, the graphics
// description, replacing a display, and the shell's events and resizes
// reaching the input queue and the display in a headless run.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display_test_support.h"
#include "log_test_support.h"
#include "input/shell_input.h"
#include "input_test_support.h"
#include "shell_test_support.h"
#include "yl_metal/metalbackend.h"
#include "yl_shell/entry.h"
#include "yl_shell/sokol_display.h"

// Test programs that link the shell's program entry define the entry record.
yorla::YorlaEntry yorla::entry_instance{};

using namespace yorla;
using namespace displaytest;

namespace {

// Each test must start without a shell display and leave none behind, because the display
// instance, the event callback and the input queue are shared by the whole process.
class SokolDisplayTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body but still run TearDown, so a
    // display left by one test is reset before the next.
    void SetUp() override { ASSERT_EQ(ylSokol_displayInstance, nullptr); }
    void TearDown() override { resetShellDisplay(); }

    // The private input queue, emptied.
    static std::vector<Entry> queued() {
        // A fresh YlSokolInput can hand over events queued earlier, so the queue does not belong
        // to one input object. Reading it empties it: a second call returns only what arrived in
        // between.
        EventQueue queue(1024);
        YlSokolInput().dispatchEvents(queue);
        return drain(queue);
    }

    // The first size is in points and the second in framebuffer pixels. The type is checked both
    // on the queue entry and on the event inside it.
    static void expectResize(const Entry& entry, int32_t w, int32_t h, int32_t pixelW, int32_t pixelH) {
        EXPECT_EQ(entry.type, int(InputEventType::WindowResize));
        EXPECT_EQ(entry.event.type, InputEventType::WindowResize);
        EXPECT_EQ(entry.event.resize.width, w);
        EXPECT_EQ(entry.event.resize.height, h);
        EXPECT_EQ(entry.event.resize.pixelWidth, pixelW);
        EXPECT_EQ(entry.event.resize.pixelHeight, pixelH);
        EXPECT_TRUE(entry.event.device.isNull());
    }

    RecordingSlot m_log{0}; // the display's info entries
    // Displays are given this object's address. Fixture members are destroyed only after TearDown,
    // so it is still there when the display is reset.
    MetalBackEnd m_backEnd;
    // Outlive the display, which TearDown destroys: a test that stops early
    // leaves them registered.
    RecordingListener listener;
    // Kept apart from the other listener so that the close of a replaced display can be told from
    // events of its successor.
    RecordingListener firstListener;
};

// 320 x 200 is none of the framebuffer sizes checked here, so a display that wrote its own size
// into the mode would be noticed.
const DisplayMode k_anyMode(320, 200, DisplayPixelFormat::RGBA32, false, -1, -1, -1);

TEST_F(SokolDisplayTest, ListsOneFullScreenModeAtTheFramebufferSize) {
    struct Case {
        bool inShell;
        int32_t width, height;
    };
    // Outside a run the shell reports its 1 x 1 minimum.
    for (const Case& c : {Case{false, 1, 1}, Case{true, 2532, 1170}}) {
        SCOPED_TRACE(c.width);
        // A failed ASSERT leaves only this lambda, before modes[0] is read from an empty array,
        // and the loop goes on to the next case.
        auto check = [&] {
            SokolDisplay display(&m_backEnd, GraphicsPlumbingType::Metal);
            DynArray<DisplayMode> modes;
            display.queryModes(modes);
            ASSERT_EQ(modes.count(), 1u);
            const DisplayMode& mode = modes[0];
            EXPECT_EQ(uint8_t(mode.pixelFormat), 33);
            // The mode's size is in pixels, not points: 2532 x 1170 here, where a resize event for
            // the same framebuffer gives 844 x 390.
            EXPECT_EQ(mode.width, c.width);
            EXPECT_EQ(mode.height, c.height);
            EXPECT_EQ(mode.framebufferWidth, c.width);
            EXPECT_EQ(mode.framebufferHeight, c.height);
            EXPECT_EQ(mode.refreshRate, -1);
            EXPECT_EQ(mode.depthBits, -1);
            EXPECT_EQ(mode.stencilBits, -1);
            EXPECT_EQ(mode.samples, 1);
            EXPECT_TRUE(mode.fullscreen);
        };
        if (!c.inShell) {
            check();
            continue;
        }
        HeadlessRun run;
        run.width = c.width;
        run.height = c.height;
        run.onFrame = [&](int64_t) { check(); };
        ASSERT_TRUE(run.run(1));
    }
}

TEST_F(SokolDisplayTest, OnlyMetalFillsTheGraphicsDescription) {
    HeadlessRun run;
    run.onFrame = [&](int64_t) {
        for (GraphicsPlumbingType type :
             {GraphicsPlumbingType::Metal, GraphicsPlumbingType::OpenGL, GraphicsPlumbingType::Null}) {
            SCOPED_TRACE(int(type));
            SokolDisplay display(&m_backEnd, type);
            GraphicsDesc before;
            // The pattern tells a member that was set to zero or null from one that was never
            // written: an untouched colorFormat would read 0xA5, not 0. The cast avoids the
            // compiler warning about memset on a class type.
            memset(static_cast<void*>(&before), 0xA5, sizeof(before));
            GraphicsDesc desc = before;
            display.implGetGraphicsDesc(&desc);
            EXPECT_EQ(uint8_t(desc.colorFormat), 0) << "empty until opened";
            EXPECT_EQ(desc.device, nullptr);

            DisplayMode mode = k_anyMode;
            display.createWindow(mode, WindowFlags());
            EXPECT_EQ(display.mode().width, 320) << "the mode is left as it is";
            // Restores the pattern, so that values from the first call cannot pass for results of
            // the second.
            desc = before;
            display.implGetGraphicsDesc(&desc);
            EXPECT_EQ(desc.samples, before.samples) << "not one of the five members";
            const bool metal = type == GraphicsPlumbingType::Metal;
            EXPECT_EQ(uint8_t(desc.colorFormat), metal ? 6 : 0);
            EXPECT_EQ(uint8_t(desc.depthFormat), metal ? 12 : 0);
            EXPECT_EQ(desc.device, metal ? ylShell_graphicsDevice() : nullptr);
            // Compares the function addresses: the description carries the shell's functions
            // themselves, not a descriptor or drawable fetched once.
            EXPECT_EQ(desc.currentRenderPassDescriptor,
                      metal ? ylShell_currentRenderPassDescriptor : nullptr);
            EXPECT_EQ(desc.currentDrawable, metal ? ylShell_currentDrawable : nullptr);
        }
        // Throws away the resizes queued by the createWindow calls above, so that none is left for
        // a test that counts entries.
        queued();
    };
    ASSERT_TRUE(run.run(1));
}

// The window is used without any display. setState returns true although state() stays Windowed,
// so its result does not show that the state changed.
TEST_F(SokolDisplayTest, TheWindowDoesNothingButReportTheFramebuffer) {
    SokolWindow window;
    EXPECT_TRUE(window.setState(WindowState::Fullscreen));
    EXPECT_EQ(window.state(), WindowState::Windowed) << "the shell keeps the state";
    EXPECT_EQ(window.createSystemCursor(SystemMouseCursor::TextInput), nullptr);
    EXPECT_EQ(window.setCursor(nullptr), nullptr);
    EXPECT_EQ(window.handle(), nullptr);
    EventQueue events(64);
    window.processEvents(events); // no display: nothing to tell
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(SokolDisplayTest, ASecondDisplayReplacesTheFirstOnce) {
    SokolDisplay* first = SokolDisplay::createSokolDisplay(&m_backEnd, GraphicsPlumbingType::Metal);
    EXPECT_EQ(Display::instance(), first);
    EXPECT_EQ(ylSokol_displayInstance, first);
    EXPECT_EQ(entry_sokolEventCallback, ylSokol_eventCallback);
    // Fatal, because the handler is called through this pointer below.
    ASSERT_NE(ylSokol_resizeHandler, nullptr);
    // Registered before createWindow, yet only the close is recorded later: creating a window
    // queues an input event and tells the listeners nothing.
    first->addDisplayListener(&firstListener);
    EXPECT_EQ(first->createWindow(k_anyMode, WindowFlags()), &first->shellWindow);

    // The first display is closed and its listener unregistered within this call, so the first
    // pointer is not used after it.
    SokolDisplay* second = SokolDisplay::createSokolDisplay(&m_backEnd, GraphicsPlumbingType::Metal);
    EXPECT_EQ(firstListener.unregistered, 1);
    ASSERT_EQ(firstListener.events.size(), 1u);
    EXPECT_EQ(firstListener.events[0].type, 1u) << "closed once";
    EXPECT_EQ(Display::instance(), second);
    EXPECT_EQ(ylSokol_displayInstance, second);

    // The hand-off and the window reach the new display.
    second->addDisplayListener(&listener);
    second->createWindow(k_anyMode, WindowFlags());
    // Three paths reach the same listener: the resize handler, the display's own method and the
    // window's processEvents. The last compares the framebuffer, 1 x 1 outside a run, with the 500
    // x 250 taken just before, and reports the difference.
    ylSokol_resizeHandler(300, 100);
    second->onWindowResize(&second->shellWindow, 500, 250);
    EventQueue unused(64);
    second->shellWindow.processEvents(unused);
    EXPECT_EQ(listener.events,
              (std::vector<DisplayEvent>{{2, 300, 100, 1.0f}, {2, 500, 250, 1.0f}, {2, 1, 1, 1.0f}}));
    second->removeDisplayListener(&listener);
    // Each window creation queued one resize of the framebuffer.
    std::vector<Entry> entries = queued();
    // Two entries only: the first window's resize survives the replacement, and the three direct
    // resizes above add nothing to the queue.
    ASSERT_EQ(entries.size(), 2u);
    expectResize(entries[0], 1, 1, 1, 1);
    expectResize(entries[1], 1, 1, 1, 1);
}

// A step is delivered before the frame callback of the same number, so a key at frame 0 arrives
// before anything that callback creates.
YlShellScriptStep keyStep(int64_t frame, uint32_t key) {
    YlShellScriptStep step = eventStep(frame, YlShellEventType::keyDown);
    step.event.keyCode = key;
    return step;
}

TEST_F(SokolDisplayTest, ShellEventsReachTheInputQueueAndResizesTheDisplay) {
    HeadlessRun run;
    run.script = {keyStep(0, 'a'), keyStep(1, 'b'), resizeStep(2, 2532, 1170)};
    std::vector<Entry> entries;
    std::vector<DisplayEvent> beforeProcessing;
    run.onFrame = [&](int64_t frame) {
        if (frame == 0) {
            // 'a' came before any display: dropped.
            SokolDisplay* display = SokolDisplay::createSokolDisplay(&m_backEnd, GraphicsPlumbingType::Metal);
            display->addDisplayListener(&listener);
            display->createWindow(display->modes()[0], WindowFlags());
        }
        if (frame == 2) {
            // Copied before processEvents runs, so that the later comparison shows whether the
            // window reported the same size a second time.
            beforeProcessing = listener.events;
            EventQueue unused(64);
            Display::instanceMutable()->window->processEvents(unused);
            entries = queued();
            Display::instanceMutable()->removeDisplayListener(&listener);
        }
    };
    ASSERT_TRUE(run.run(3));
    EXPECT_EQ(beforeProcessing, (std::vector<DisplayEvent>{{2, 2532, 1170, 1.0f}}))
        << "from the shell's resize";
    EXPECT_EQ(listener.events, beforeProcessing) << "the window finds the size already taken";
    // The window's creation in frame 0, 'b' in frame 1 and the resize in frame 2, in order of
    // arrival; 'a' is missing.
    ASSERT_EQ(entries.size(), 3u);
    // 640 x 480 at scale 3: 213.3 x 160 points.
    expectResize(entries[0], 213, 160, 640, 480);
    EXPECT_EQ(entries[1].event.type, InputEventType::KeyDown);
    EXPECT_EQ(entries[1].event.key.key, KeyCode('b'));
    expectResize(entries[2], 844, 390, 2532, 1170);
}

TEST_F(SokolDisplayTest, AResizeAfterTheDisplayIsDestroyedOnlyQueuesItsEvent) {
    HeadlessRun run;
    // Set for frame 2 so that it arrives after the callback of frame 1 has destroyed the display.
    run.script = {resizeStep(2, 2532, 1170)};
    std::vector<Entry> entries;
    run.onFrame = [&](int64_t frame) {
        if (frame == 0) {
            SokolDisplay* display = SokolDisplay::createSokolDisplay(&m_backEnd, GraphicsPlumbingType::Metal);
            display->createWindow(display->modes()[0], WindowFlags());
        }
        if (frame == 1) {
            Display::destroyDisplay();
            EXPECT_EQ(ylSokol_displayInstance, nullptr);
        }
        if (frame == 2) {
            entries = queued();
        }
    };
    ASSERT_TRUE(run.run(3));
    // Destroying the display does not empty the queue: entry 0 is still the resize from
    // createWindow, and entry 1 is the scripted one, 2532 / 3 = 844 by 1170 / 3 = 390 points.
    ASSERT_EQ(entries.size(), 2u);
    expectResize(entries[1], 844, 390, 2532, 1170);
}

} // namespace
