/*
 * Runs displays over a recording graphics device and compares what happened as one ordered list of
 * strings. The test display, its listeners and the device write into the same call log, so an
 * expected list fixes the order of platform hooks, device calls and events together. Tests usually
 * clear that log just before the step they look at, because opening a display or joining an open
 * one writes to it too. Text log messages are captured apart and read from a mark taken
 * beforehand. The singleton tests work on the process-wide display instance, which has to be
 * destroyed after each of them so that the next starts with none.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "recording_device.h"
#include "yl_graphics/display.h"
#include "yl_graphics/frame_profiler.h"
#include "yl_graphics/graphics_validation_layer.h"
#include "yl_graphics/null_display.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;
using gfxtest::RecordingDevice;

namespace {

// Logs every event into the device's call log, so that the order of events
// and device calls shows.
class RecordingListener : public DisplayListener {
public:
    // Keeps both pointers as given, so the log vector and the name must outlive the listener. The
    // tests pass the device's call list and string literals.
    RecordingListener(std::vector<std::string>* log, const char* name) : m_log(log), m_name(name) {}

    void handleDisplayEvent(const DisplayEvent& event) override {
        char text[96];
        // %g prints a scale of 2 as "2" and 0 as "0", which is why the expected strings carry no
        // decimals. The payload is printed as a size for all event types, even those that carry
        // none.
        snprintf(text, sizeof text, "%s event %u %dx%d %g", m_name, event.type, event.width, event.height,
                 event.pixelScale);
        m_log->push_back(text);
        // The copy lets a test look at the raw bytes of an event after the delivery is over.
        events.push_back(event);
    }
    void listenerUnregistered() override { m_log->push_back(std::string(m_name) + " unregistered"); }

    std::vector<DisplayEvent> events;

private:
    std::vector<std::string>* m_log;
    const char* m_name;
};

// A window without behaviour. What matters to the tests is that it exists and that its handle is
// recognisable.
class TestWindow : public DisplayWindow {
public:
    bool setState(WindowState) override { return true; }
    WindowState state() const override { return WindowState::Windowed; }
    void setTitle(const char*) override {}
    void setIcon(const RGBABitmap&) override {}
    OpaqueMouseCursor* createCursor(const RGBABitmap&, int, int) override { return nullptr; }
    OpaqueMouseCursor* createSystemCursor(SystemMouseCursor) override { return nullptr; }
    void destroyCursor(OpaqueMouseCursor*) override {}
    OpaqueMouseCursor* setCursor(OpaqueMouseCursor*) override { return nullptr; }
    void setCursorPosition(int, int) override {}
    void setCursorVisible(bool) override {}
    void swapBuffers(VSync) override {}
    void processEvents(EventQueue&) override {}
    // An address that is never followed here. The open test expects to find it again in the
    // display's windowFlags.windowHandle.
    void* handle() const override { return reinterpret_cast<void*>(0x1234); }
};

// A platform display over the recording device: a window, a drawable of twice
// the window's size, and a given mode list.
class TestDisplay : public Display {
public:
    // The device must outlive the display, since destroying an open display still calls shutdown
    // on it.
    explicit TestDisplay(RecordingDevice& device, GraphicsPlumbingType type = GraphicsPlumbingType::Metal)
        : Display(&device, type), m_device(device) {}

    void implOpen(DisplayMode& mode, const WindowFlags&) override {
        m_device.log("implOpen");
        // Writing through the reference is how the platform reports its drawable. A 640x480 window
        // gets 1280x960, and the resulting pixel scale of 2 is the last number in the event
        // strings after an open.
        mode.framebufferWidth = 2 * mode.width;
        mode.framebufferHeight = 2 * mode.height;
    }
    void queryModes(DynArray<DisplayMode>& list) const override {
        // Counts how often the platform is asked, so that the caching in modes() can be seen. It
        // is mutable because the hook is const.
        ++queries;
        for (const DisplayMode& m : platformModes) {
            list.push_back(m);
        }
    }
    // Hands out a member, so the pointer is good for as long as this object and must not be
    // deleted by whoever receives it. The call is not logged, so the expected lists say nothing
    // about when the window is made.
    DisplayWindow* implCreateWindow() override { return withWindow ? &m_window : nullptr; }
    void implCreateGraphics(const GraphicsConfig&, DisplayMode&) override { m_device.log("implCreateGraphics"); }
    void implGetGraphicsDesc(GraphicsDesc* desc) const override {
        m_device.log("implGetGraphicsDesc");
        // The base fills the description first and the sample count is changed afterwards; the
        // other way round the base could overwrite it. The 4 is looked for later in what the
        // device's init received.
        Display::implGetGraphicsDesc(desc);
        desc->samples = 4;
    }

    std::vector<DisplayMode> platformModes;
    mutable int queries = 0;
    bool withWindow = true;

private:
    RecordingDevice& m_device;
    TestWindow m_window;
};

// Builds a windowed mode with depth and stencil left at -1. A refresh of -1 is unspecified and
// drops the Hz part from the printed mode. The default format prints as 32bpp, and format 67 in
// the sorting test as 64bpp.
DisplayMode mode(int32_t width, int32_t height, int32_t refresh = -1, int format = 33) {
    return DisplayMode(width, height, DisplayPixelFormat(format), false, refresh, -1, -1);
}

// Log entries are recorded, not printed; messagesSince(mark) gives those
// after the first `mark` ones.
struct DisplayFixture : ::testing::Test {
    // Members are built in this order and destroyed in reverse: log capture is in place before the
    // device exists, and the listeners go before the device whose call list they point into.
    RecordingSlot log{0, YL_LOG_DEBUG};
    RecordingDevice device;
    RecordingListener first{&device.calls, "first"};
    RecordingListener second{&device.calls, "second"};

    size_t mark() { return log.recorder.entries().size(); }
    // The mark must come from an earlier mark() call on the same recorder, as a value beyond the
    // entry count would make the iterator range invalid.
    std::vector<std::string> messagesSince(size_t from) {
        std::vector<std::string> all = log.recorder.messages();
        return std::vector<std::string>(all.begin() + long(from), all.end());
    }
};

using DisplayTest = DisplayFixture;

// Event 0 goes to the whole list before event 2 starts, so a listener can count on all others
// having heard of the opening by the time it gets the first size event.
TEST_F(DisplayTest, OpenCreatesTheWindowAndTheDeviceThenSendsEventsZeroAndTwo) {
    TestDisplay display(device);
    display.addDisplayListener(&first);
    display.addDisplayListener(&second);
    EXPECT_TRUE(device.calls.empty()); // a closed display sends nothing to new listeners
    // Cleared so that the value of 1 found afterwards must come from the single getCaps call made
    // during open.
    device.caps.filled = 0;

    WindowFlags flags;
    flags.title = "Game";
    size_t before = mark();
    GraphicsPlumbing* returned = display.open(mode(640, 480, 60), flags);
    EXPECT_EQ(returned, &device);
    EXPECT_EQ(messagesSince(before), std::vector<std::string>{"Requested video mode: 640x480, 32bpp, 60Hz"});
    // The platform hooks run before the device's init, and the caps are fetched before the first
    // event, so a listener may read them from its very first call.
    EXPECT_EQ(device.calls, (std::vector<std::string>{
                                "implOpen", "implGetGraphicsDesc", "implCreateGraphics", "init", "getCaps",
                                "first event 0 640x480 2", "second event 0 640x480 2", "first event 2 640x480 2",
                                "second event 2 640x480 2"}));
    EXPECT_TRUE(display.opened);
    EXPECT_TRUE(display.hasFocus());
    EXPECT_EQ(display.width(), 640);
    // The change implOpen made to the mode reaches the display: 2 * 480 = 960.
    EXPECT_EQ(display.mode().framebufferHeight, 960);
    EXPECT_STREQ(display.windowFlags.title, "Game");
    EXPECT_EQ(display.windowFlags.windowHandle, reinterpret_cast<void*>(0x1234));
    EXPECT_NE(display.window, nullptr);
    // Compares addresses: the display hands out the device's own caps and not a copy.
    EXPECT_EQ(&display.caps(), &device.caps);
    EXPECT_EQ(device.caps.filled, 1);

    const GraphicsConfig& config = device.initConfig;
    // Both arrays list the fields in the same order, and the loop bound of 11 is their length. A
    // field added to one needs its value in the other and a new bound.
    const int32_t limits[] = {config.numBuffers,       config.numContexts,     config.numExtraObjects,
                              config.numPipelines,     config.numRenderBuffers, config.numShaders,
                              config.numTextures,      config.reserved0,       config.numSamplerStates,
                              config.uniformBufferSize, config.reserved1};
    const int32_t expected[] = {2048, 8, 0, 1024, 32, 1024, 1024, 65536, 64, 4194304, 8388608};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(limits[i], expected[i]) << i;
    }
    EXPECT_EQ(config.allocator, ylMemory_defaultAllocator());
    EXPECT_EQ(config.displayImpl, display.impl);
    // The config points at the flags stored in the display, not at the caller's local variable, so
    // the pointer holds after the caller's flags are gone.
    EXPECT_EQ(config.windowFlags, &display.windowFlags);
    EXPECT_EQ(device.initDesc.samples, 4); // what implGetGraphicsDesc wrote
    EXPECT_EQ(device.initDesc.colorFormat, TexelFormat::Undefined);

    display.removeDisplayListener(&first);
    display.removeDisplayListener(&second);
}

// The closing event is delivered before the device is shut down, so listeners can still release
// what they hold on it.
TEST_F(DisplayTest, CloseSendsEventOneAndShutsTheDevice) {
    TestDisplay display(device);
    display.open(mode(640, 480), WindowFlags());
    display.addDisplayListener(&first);
    device.calls.clear();
    // Joining an open display brought an event 2, so both records are emptied to leave just what
    // close() sends.
    first.events.clear();
    size_t before = mark();
    display.close();
    EXPECT_EQ(messagesSince(before), std::vector<std::string>{"Closing window"});
    // The "1x0 0" is no size. The payload of event 1 is a single byte of value 1 at its start,
    // which the listener prints as width 1, height 0 and scale 0.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"first event 1 1x0 0", "shutdown"}));
    ASSERT_EQ(first.events.size(), 1u);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&first.events[0]);
    // The remaining eleven bytes are zero by initialization, so the comparison also proves that
    // nothing else was left in the payload.
    const uint8_t expected[16] = {1, 0, 0, 0, 1}; // type 1, then only the first payload byte
    EXPECT_EQ(memcmp(bytes, expected, 16), 0);
    EXPECT_FALSE(display.opened);
    EXPECT_EQ(display.width(), 0);
    // Closing puts the mode back to an empty one, with width 0 and an unspecified refresh rate.
    EXPECT_EQ(display.mode().refreshRate, -1);
    EXPECT_NE(display.window, nullptr); // kept

    device.calls.clear();
    display.close(); // closed: nothing
    EXPECT_TRUE(device.calls.empty());

    // The caps were dropped: the next open fetches them again.
    display.open(mode(320, 200), WindowFlags());
    EXPECT_EQ(device.count("getCaps"), 1);
    display.removeDisplayListener(&first);
}

TEST_F(DisplayTest, ResizeRules) {
    TestDisplay display(device);
    display.onResize(800, 600, 0, 0); // closed: nothing
    // The drawable becomes 2484x5376 by the doubling in implOpen, so the first resize below
    // matches both the window and the framebuffer size and is dropped.
    display.open(mode(1242, 2688), WindowFlags());
    display.addDisplayListener(&first);
    device.calls.clear();

    display.onResize(1242, 2688, 2484, 5376); // the same size
    EXPECT_TRUE(device.calls.empty());

    // The scale follows from the widths, 3000 / 1000 = 3, although the height ratio is 500 / 500 =
    // 1. Listeners hear of the new size before the device is told to resize its framebuffer.
    display.onResize(1000, 500, 3000, 0); // framebuffer height 0 stands for the height
    EXPECT_EQ(device.calls, (std::vector<std::string>{"first event 2 1000x500 3", "frameBufferResized 3000x500"}));
    EXPECT_EQ(display.width(), 1000);
    EXPECT_EQ(display.mode().framebufferWidth, 3000);
    EXPECT_EQ(display.mode().framebufferHeight, 500);
    EXPECT_FLOAT_EQ(display.mode().pixelScale(), 3.0f);

    device.calls.clear();
    // The window size is unchanged, but both zeros stand for the window's own size. That gives
    // 1000x500 against the stored 3000x500, and the difference in the framebuffer alone is enough
    // to send the event.
    display.onResize(1000, 500, 0, 0); // framebuffer 1000 x 500 now differs
    EXPECT_EQ(device.calls, (std::vector<std::string>{"first event 2 1000x500 1", "frameBufferResized 1000x500"}));

    device.calls.clear();
    // One zero side is enough: the height becomes 0 too although 100 was passed, and depth goes
    // back to -1. The display itself stays open.
    display.onResize(0, 100, 0, 0); // empties the mode silently
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(display.width(), 0);
    EXPECT_EQ(display.height(), 0);
    EXPECT_EQ(display.mode().depthBits, -1);
    EXPECT_TRUE(display.opened);
    display.removeDisplayListener(&first);
}

// Losing focus sends event 4 and gaining it event 3, both with an empty payload. They are
// delivered although the display was never opened.
TEST_F(DisplayTest, FocusEvents) {
    TestDisplay display(device);
    display.addDisplayListener(&first);
    display.onFocusChange(false);
    EXPECT_FALSE(display.hasFocus());
    display.onFocusChange(true);
    EXPECT_TRUE(display.hasFocus());
    EXPECT_EQ(device.calls, (std::vector<std::string>{"first event 4 0x0 0", "first event 3 0x0 0"}));
    display.removeDisplayListener(&first);
}

TEST_F(DisplayTest, ListenersAreKeptOnceInOrderAndToldWhenDropped) {
    RecordingListener third{&device.calls, "third"};
    RecordingListener stranger{&device.calls, "stranger"};
    TestDisplay display(device);
    display.addDisplayListener(&first);
    display.addDisplayListener(&second);
    display.addDisplayListener(&first); // closed: no event, no second entry
    display.addDisplayListener(&third);
    // A focus change reaches the list even on a closed display, which makes it a cheap way to read
    // out who is registered and in which order.
    display.onFocusChange(true);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"first event 3 0x0 0", "second event 3 0x0 0",
                                                      "third event 3 0x0 0"}));

    display.open(mode(64, 32), WindowFlags());
    device.calls.clear();
    // Adding a listener again on an open display works as a request for the current size. The
    // others are not disturbed.
    display.addDisplayListener(&second); // open: event 2 again, to it alone
    EXPECT_EQ(device.calls, (std::vector<std::string>{"second event 2 64x32 2"}));

    device.calls.clear();
    display.removeDisplayListener(&stranger); // never added: told anyway
    display.removeDisplayListener(&second);
    // Shows the list after the removal: the remaining two keep their order and the gap closes.
    display.onFocusChange(false);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"stranger unregistered", "second unregistered",
                                                      "first event 4 0x0 0", "third event 4 0x0 0"}));
    display.removeDisplayListener(&first);
    display.removeDisplayListener(&third);
}

// The order is event 1 to all, then shutdown, then the farewells, so listeners are still
// registered while the display closes. This runs in the base destructor, after the TestDisplay
// part is gone, so none of its overrides can take part.
TEST_F(DisplayTest, DestructorClosesAndUnregistersEveryListener) {
    {
        TestDisplay display(device);
        display.open(mode(64, 32), WindowFlags());
        display.addDisplayListener(&first);
        display.addDisplayListener(&second);
        device.calls.clear();
    }
    EXPECT_EQ(device.calls, (std::vector<std::string>{"first event 1 1x0 0", "second event 1 1x0 0", "shutdown",
                                                      "first unregistered", "second unregistered"}));
}

// A listener told of the display's end may drop another one, removing or
// destroying it: every listener left is told once and let go, so it can join
// another display afterwards.
TEST_F(DisplayTest, AListenerDroppingAnotherWhileTheDisplayGoesLeavesNoneBehind) {
    struct Case {
        const char* name;
        bool destroy; // else removed
        // A destroyed victim leaves no line of its own, while a removed one is told at once by the
        // removal, right after the dropper, and not a second time by the display.
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"destroyed", true, {"dropper unregistered", "first unregistered", "second unregistered"}},
        {"removed",
         false,
         {"dropper unregistered", "victim unregistered", "first unregistered", "second unregistered"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.calls.clear();
        std::optional<RecordingListener> victim;
        victim.emplace(&device.calls, "victim");
        class Dropper : public RecordingListener {
        public:
            using RecordingListener::RecordingListener;
            void listenerUnregistered() override {
                RecordingListener::listenerUnregistered();
                // The guard is needed because the dropper later joins and leaves another display
                // with drop emptied, and calling an empty std::function throws.
                if (drop) {
                    drop();
                }
            }
            std::function<void()> drop;
        } dropper(&device.calls, "dropper");
        {
            TestDisplay display(device);
            // Runs in the middle of the display's farewell round and captures the display by
            // reference, so the removal calls into a display that is already being destroyed.
            dropper.drop = [&] {
                if (c.destroy) {
                    victim.reset();
                } else {
                    display.removeDisplayListener(&*victim);
                }
            };
            // The dropper joins first, so the victim is still waiting for its turn when it is
            // dropped. The display stays closed, which keeps events and shutdown out of the
            // expected lists.
            display.addDisplayListener(&dropper);
            display.addDisplayListener(&*victim);
            display.addDisplayListener(&first);
            display.addDisplayListener(&second);
        }
        EXPECT_EQ(device.calls, c.told);
        // The lambda refers to a display that no longer exists, and leaving the next display would
        // run it again.
        dropper.drop = nullptr;
        TestDisplay other(device);
        DisplayListener* left[] = {&dropper, &first, &second};
        for (DisplayListener* listener : left) {
            // A listener still tied to the former display would be refused here with a fatal
            // error, so joining proves that each was let go.
            other.addDisplayListener(listener);
            other.removeDisplayListener(listener);
        }
    }
}

// A listener destroyed while registered leaves its display: the display
// neither sends it events nor tells it of its own end. The storage outlives
// the listener, so a call that still reached it would show in the log (or
// abort on the pure handler its destructor leaves behind).
TEST_F(DisplayTest, AListenerDestroyedFirstLeavesItsDisplay) {
    struct Case {
        const char* name;
        bool openFirst;
        bool removedBefore; // removed and added again before it goes
    };
    const Case cases[] = {{"closed", false, false}, {"open", true, false}, {"added again", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.calls.clear();
        {
            TestDisplay display(device);
            if (c.openFirst) {
                display.open(mode(64, 32), WindowFlags());
            }
            std::optional<RecordingListener> gone;
            gone.emplace(&device.calls, "gone");
            // The listener that will go sits between two others, so its leaving must not cost the
            // one behind it any event.
            display.addDisplayListener(&first);
            display.addDisplayListener(&*gone);
            display.addDisplayListener(&second);
            if (c.removedBefore) {
                // Leaving and joining again makes the registration anew, and destroying the
                // listener must undo the second one just as well.
                display.removeDisplayListener(&*gone);
                display.addDisplayListener(&*gone);
            }
            gone.reset();
            // Drops the lines from joining, and in the last case the one from the removal, so what
            // follows comes from after the destruction.
            device.calls.clear();
            display.onFocusChange(false);
            display.close();
        }
        // Built up in the order things happen: the focus change, the close if the display was
        // open, and the farewells from the destructor at the end of the scope. For a closed
        // display close() adds nothing.
        std::vector<std::string> expected = {"first event 4 0x0 0", "second event 4 0x0 0"};
        if (c.openFirst) {
            expected.insert(expected.end(), {"first event 1 1x0 0", "second event 1 1x0 0", "shutdown"});
        }
        expected.insert(expected.end(), {"first unregistered", "second unregistered"});
        EXPECT_EQ(device.calls, expected);
    }
}

// The other order: a listener outliving its display forgets it, and can join another.
TEST_F(DisplayTest, AListenerOutlivingItsDisplayCanJoinAnother) {
    {
        TestDisplay former(device);
        // Not removed on purpose: the display's destructor has to let the listener go by itself.
        former.addDisplayListener(&first);
    }
    TestDisplay display(device);
    display.open(mode(64, 32), WindowFlags());
    device.calls.clear();
    display.addDisplayListener(&first);
    EXPECT_EQ(device.calls, std::vector<std::string>{"first event 2 64x32 2"});
    display.removeDisplayListener(&first);

    // Removed from one display, it may join another; on two at once it may not.
    TestDisplay other(device);
    other.addDisplayListener(&first);
    // The listener stays with the display it joined first, so it is removed from that one below
    // and not from the one that refused it.
    EXPECT_FATAL(display.addDisplayListener(&first), "DisplayListener is registered with another display");
    other.removeDisplayListener(&first);
}

// A listener added during a delivery gets the next event, not this one.
TEST_F(DisplayTest, DeliveryRunsOverTheListAsItWasWhenItBegan) {
    TestDisplay display(device);
    class Adding : public DisplayListener {
    public:
        // Both pointers are uninitialized until the test sets them, which it must do before the
        // first event, because the handler follows them without a check.
        Display* display;
        DisplayListener* added;
        void handleDisplayEvent(const DisplayEvent&) override { display->addDisplayListener(added); }
    } adding;
    adding.display = &display;
    adding.added = &second;
    display.addDisplayListener(&adding);
    display.addDisplayListener(&first);
    display.onFocusChange(true);
    // The display is closed, so joining sends nothing, and the new listener is absent from this
    // delivery although it was added before `first` had its turn.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"first event 3 0x0 0"}));
    // The handler adds the same listener once more, which makes no second entry. It now stands at
    // the end of the list and hears this event last.
    display.onFocusChange(false);
    EXPECT_EQ(device.calls.back(), "second event 4 0x0 0");
    display.removeDisplayListener(&adding);
    display.removeDisplayListener(&first);
    display.removeDisplayListener(&second);
}

TEST_F(DisplayTest, SetDisplayModeOpensAClosedDisplayAndRefusesOnAnOpenOne) {
    TestDisplay display(device);
    display.addDisplayListener(&first);
    size_t before = mark();
    // Two messages come from one call: the first from opening the display, the second from the
    // mode change being reported as done.
    EXPECT_TRUE(display.setDisplayMode(mode(800, 600, 60)));
    EXPECT_EQ(messagesSince(before), (std::vector<std::string>{"Requested video mode: 800x600, 32bpp, 60Hz",
                                                               "Changed video mode: 800x600, 32bpp, 60Hz"}));
    EXPECT_TRUE(display.opened);
    EXPECT_EQ(device.count("init"), 1);
    // The mode is taken as given, the drawable size the platform set included.
    EXPECT_EQ(display.mode().framebufferWidth, 800);
    // The open had made the drawable 1600 wide by doubling. Going to the requested 800 is a
    // change, so the device is told, once.
    EXPECT_EQ(device.count("frameBufferResized"), 1);

    device.calls.clear();
    before = mark();
    // The platform hook used here cannot switch an open display, and a refusal leaves no trace: no
    // message, no event, no device call and the old size.
    EXPECT_FALSE(display.setDisplayMode(mode(1024, 768, 60)));
    EXPECT_TRUE(messagesSince(before).empty());
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(display.width(), 800);
    display.removeDisplayListener(&first);
}

// A platform that switches an open display in place may make another size
// than the one asked for (full screen takes the screen's): the log line, the
// listeners and the display name the size made.
TEST_F(DisplayTest, SetDisplayModeTakesTheModeThePlatformMade) {
    class ScreenSized : public TestDisplay {
    public:
        using TestDisplay::TestDisplay;
        // While the display is closed the inherited hook does the work of opening it. Once open,
        // the mode is rewritten through the reference, and the copying constructor keeps format
        // and refresh, which is why the log line still ends in "32bpp, 60Hz".
        bool implChangeDisplayMode(DisplayMode& asked) override {
            if (!opened) {
                return TestDisplay::implChangeDisplayMode(asked);
            }
            asked = DisplayMode(1920, 1080, asked);
            return true;
        }
    } display(device);
    ASSERT_TRUE(display.setDisplayMode(mode(800, 600, 60)));
    display.addDisplayListener(&first);
    device.calls.clear();
    const size_t before = mark();
    EXPECT_TRUE(display.setDisplayMode(mode(1024, 768, 60)));
    // There is no "Requested video mode" line this time, as the display was already open.
    EXPECT_EQ(messagesSince(before), std::vector<std::string>{"Changed video mode: 1920x1080, 32bpp, 60Hz"});
    EXPECT_EQ(display.width(), 1920);
    EXPECT_EQ(display.height(), 1080);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"first event 2 1920x1080 1", "frameBufferResized 1920x1080"}));
    display.removeDisplayListener(&first);
}

TEST_F(DisplayTest, ValidationLayerAndProfilerAreLinkedAsTheFlagsAsk) {
    struct Case {
        uint8_t validate, profile;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
        SCOPED_TRACE(std::to_string(c.validate) + std::to_string(c.profile));
        // A device for each round, so that nothing linked or recorded in one combination is seen
        // by the next.
        RecordingDevice local;
        TestDisplay display(local);
        WindowFlags flags;
        flags.validate = c.validate;
        flags.profile = c.profile;
        display.open(mode(64, 32), flags);
        EXPECT_EQ(display.validationLayer != nullptr, c.validate != 0);
        EXPECT_EQ(display.profiler != nullptr, c.profile != 0);
        if (c.validate) {
            EXPECT_TRUE(display.validationLayer->checksEnabled);
            EXPECT_EQ(display.validationLayer->next, nullptr);
        }
        // With profiling alone the layer is null, so the same comparison demands that nothing
        // follows the profiler. The cast brings the layer to the type of the link before the
        // addresses are compared.
        if (c.profile) {
            // The profiler in front of the layer.
            EXPECT_EQ(display.profiler->next, static_cast<GraphicsTracer*>(display.validationLayer));
        }
        display.close();
        // Reopened without the flags, nothing stays linked.
        display.open(mode(64, 32), WindowFlags());
        EXPECT_EQ(display.validationLayer, nullptr);
        EXPECT_EQ(display.profiler, nullptr);
    }
}

TEST_F(DisplayTest, OpenWithStateMarksTheBackEndBlock) {
    struct Case {
        GraphicsPlumbingType type;
        bool openGL, direct3D;
    };
    const Case cases[] = {
        {GraphicsPlumbingType::Null, false, false},   {GraphicsPlumbingType::OpenGL, true, false},
        {GraphicsPlumbingType::OpenGLES, true, false}, {GraphicsPlumbingType::D3D11, false, true},
        {GraphicsPlumbingType::D3D12, false, true},   {GraphicsPlumbingType::Metal, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        RecordingDevice local;
        TestDisplay display(local, c.type);
        // This overload takes no flags from the caller but builds them itself, marking the block
        // that fits the display's plumbing type.
        display.open(mode(64, 32), WindowState::Fullscreen, 0);
        const WindowFlags& flags = display.windowFlags;
        EXPECT_EQ(flags.state, WindowState::Fullscreen);
        EXPECT_EQ(flags.openFlag, 0);
        EXPECT_STREQ(flags.title, "Yorla Engine");
        EXPECT_EQ(flags.openGL.enabled, c.openGL);
        EXPECT_EQ(flags.direct3D.enabled, c.direct3D);
        // Only the flag of the block: the rest keeps its defaults.
        EXPECT_EQ(flags.openGL.values[0], 0);
        EXPECT_EQ(flags.direct3D.adapter, -1);
        // A sum of 0 means neither block is enabled, not even the Metal one for a Metal display.
        EXPECT_EQ(flags.metal.enabled + flags.vulkan.enabled, 0);
    }
}

TEST_F(DisplayTest, ModesAreQueriedOnceAndSortedLargestFirst) {
    TestDisplay display(device);
    DisplayMode a(1024, 768, DisplayPixelFormat::RGBA32, false, -1, 24, 8);
    DisplayMode b(1024, 768, DisplayPixelFormat::RGBA32, true, -1, 16, 0); // equal to a in the order
    // The order is by width, then height, then bits per pixel, then refresh rate, each descending.
    // A refresh of -1 therefore comes after 60, and 800x900 before 800x600.
    display.platformModes = {mode(640, 480), a, mode(1024, 768, 60), mode(800, 600), b, mode(800, 600, -1, 67),
                             mode(800, 900)};
    const DynArray<DisplayMode>& list = display.modes();
    std::vector<std::string> texts;
    for (const DisplayMode& m : list) {
        texts.push_back(displayModeToString(m).data);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"1024x768, 32bpp, 60Hz", "1024x768, 32bpp", "1024x768, 32bpp",
                                               "800x900, 32bpp", "800x600, 64bpp", "800x600, 32bpp",
                                               "640x480, 32bpp"}));
    EXPECT_EQ(list[1].depthBits, 24); // equal modes keep their order
    EXPECT_EQ(list[2].depthBits, 16);
    display.modes();
    // The second call was answered from the stored list, so the platform saw a single query.
    EXPECT_EQ(display.queries, 1);

    TestDisplay empty(device);
    empty.modes();
    empty.modes(); // an empty answer is asked again
    EXPECT_EQ(empty.queries, 2);
}

struct DisplaySingletonTest : DisplayFixture {
    // Runs before the fixture's members are destroyed, so a display still alive can close over a
    // living device and say farewell to living listeners.
    void TearDown() override { Display::destroyDisplay(); }
};

TEST_F(DisplaySingletonTest, InstanceFallsBackToOneNullDisplay) {
    // Removes an instance that earlier code may have left. Calling it without one is allowed, as
    // happens in the teardown of this very test.
    Display::destroyDisplay();
    EXPECT_FALSE(Display::displayCreated());
    size_t before = mark();
    Display* display = Display::instanceMutable();
    EXPECT_EQ(Display::instanceMutable(), display);
    EXPECT_EQ(Display::instance(), display);
    // Three requests were made and there is one warning, since the later ones find the instance
    // the first one created.
    EXPECT_EQ(messagesSince(before),
              std::vector<std::string>{"Display requested, but not initialized: using Null display!"});
    EXPECT_EQ(log.recorder.entries()[before].level, YL_LOG_WARNING);
    ASSERT_NE(dynamic_cast<NullDisplay*>(display), nullptr);
    EXPECT_EQ(display->plumbingType, GraphicsPlumbingType::OpenGL);
    ASSERT_EQ(display->modes().count(), 1u);
    const DisplayMode& only = display->modes()[0];
    EXPECT_STREQ(displayModeToString(only).data, "1024x768, 32bpp");
    EXPECT_EQ(only.framebufferWidth, 1024);
    EXPECT_EQ(only.depthBits + only.stencilBits, -2);
    EXPECT_EQ(only.samples, 1);
    EXPECT_FALSE(only.fullscreen);
    EXPECT_TRUE(Display::displayCreated());
    EXPECT_FALSE(Display::isCreatedAndOpen());

    // The null display opens headless over the null device.
    display->open(only, WindowFlags());
    EXPECT_TRUE(Display::isCreatedAndOpen());
    EXPECT_EQ(display->window, nullptr);
    // The caps come from the null device, while the display's own plumbing type above reads
    // OpenGL. The two need not agree.
    EXPECT_EQ(display->caps().plumbingType, GraphicsPlumbingType::Null);
    Display::destroyDisplay();
    EXPECT_FALSE(Display::displayCreated());
}

TEST_F(DisplaySingletonTest, SetInstanceFreesTheFormerDisplay) {
    TestDisplay* former = new TestDisplay(device);
    // Hands ownership over: the test does not delete the display, and the pointer is dead once
    // another instance takes its place.
    Display::setInstance(former);
    former->open(mode(64, 32), WindowFlags());
    former->addDisplayListener(&first);
    device.calls.clear();
    // Creating the null display also installs it. The former instance is destroyed in that step,
    // closing its device and letting its listener go.
    NullDisplay* null = NullDisplay::createNullDisplay();
    EXPECT_EQ(Display::instanceMutable(), null);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"first event 1 1x0 0", "shutdown", "first unregistered"}));
    EXPECT_EQ(NullDisplay(GraphicsPlumbingType::Metal).plumbingType, GraphicsPlumbingType::Metal);
}

// Prints the events it hears. Made before main, it is destroyed after the
// display that the exit objects close, which still calls it.
class ExitListener : public DisplayListener {
public:
    // Writes to stderr because that is the stream a death test compares with its pattern.
    void handleDisplayEvent(const DisplayEvent& event) override { fprintf(stderr, "event %u\n", event.type); }
};
ExitListener g_exitListener;

// At exit the instance still alive is closed: its listener hears event 1.
TEST_F(DisplaySingletonTest, ADisplayLeftOpenIsClosedAtExit) {
    // The statement runs in a child process, so neither the exit nor the installed display touches
    // the other tests. Joining the open display prints event 2 at once, and event 1 can come only
    // from the closing at exit. The log is silenced because a message printed between the two,
    // such as the one about closing the window, would break the pattern.
    EXPECT_EXIT(
        {
            ylLog_setLevel(0, YL_LOG_QUIET);
            ExitListener& listener = g_exitListener;
            Display* display = NullDisplay::createNullDisplay();
            display->open(DisplayMode(320, 240, DisplayPixelFormat::RGBA32, false, -1, -1, -1), WindowFlags());
            display->addDisplayListener(&listener);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "event 2\nevent 1\n");
}

} // namespace
