// The display factory: back-end names, which display each type creates, the
// default window flags, start sizes, mode changes and the singleton's end.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display_test_support.h"
#include "log_test_support.h"
#include "shell_metal/yl_shell_metal.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/null_display.h"
#include "yl_graphics/null_plumbing.h"
#include "yl_metal/metalbackend.h"
#include "yl_runtime/yl_leak_check.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_shell/display_factory.h"
#include "yl_shell/sokol_display.h"

using namespace yorla;
using namespace displaytest;

namespace {

// Checks the factory against two kinds of display: real ones, which it registers as the
// process-wide singleton, and a fake one whose modes and answers a test sets by hand. Creating a
// display replaces the singleton, and the shell keeps a second pointer, ylSokol_displayInstance,
// which has to follow it. The tests that open a real display for drawing do so inside a frame of a
// headless shell run, and the two that depend on process exit or loaded libraries run in a child
// process. TearDown drops the display, event callback, resize handler and input plumbing, so no
// test inherits them from another.
class DisplayFactoryTest : public ::testing::Test {
protected:
    void TearDown() override { resetShellDisplay(); }

    RecordingSlot m_log{0};
};

TEST_F(DisplayFactoryTest, ParsesTheBackEndNamesInAnyCase) {
    struct Case {
        const char* name;
        int expected; // -1: no match
    };
    // The whole name has to match, with letter case ignored. A trailing space, an extra letter or
    // digit and a shortened form all miss, as do the empty string and a null pointer.
    const Case cases[] = {
        {"METAL", 9},   {"Metal", 9},    {"metal", 9},  {"D3D12", 4}, {"d3d11", 3},    {"null", 0},
        {"OpenGL", 1},  {"opengles", 2}, {"Vulkan", 7}, {"gl", -1},   {"", -1},        {nullptr, -1},
        {"metal ", -1}, {"metals", -1},  {"meta", -1},  {"d3d", -1},  {"vulkan7", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // 0x55 is 85, which is none of the expected numbers. If a name that misses still wrote to
        // the result, the last check of the loop would see the 85 change.
        GraphicsPlumbingType type = GraphicsPlumbingType(0x55);
        EXPECT_EQ(display_parseGraphicsPlumbingName(c.name, &type), c.expected >= 0);
        EXPECT_EQ(int(type), c.expected >= 0 ? c.expected : 0x55);
    }
}

TEST_F(DisplayFactoryTest, CreatesAShellDisplayForEveryTypeButNull) {
    struct Case {
        const char* name;
        bool shell;
        int type;
    };
    // An unknown name and a null one both fall back to Metal, type 9. The null display reports
    // type 1, not the 0 its name parses to, so the type alone does not tell it from an OpenGL
    // shell display; the casts do.
    for (const Case& c : {Case{"nonsense", true, 9}, Case{nullptr, true, 9}, Case{"OPENGL", true, 1},
                          Case{"vulkan", true, 7}, Case{"null", false, 1}}) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        Display* display = display_createFromBackEndName(c.name);
        // Nothing destroys the display of the round before, so this also shows that a new display
        // takes over the singleton.
        EXPECT_EQ(Display::instance(), display);
        EXPECT_EQ(dynamic_cast<SokolDisplay*>(display) != nullptr, c.shell);
        EXPECT_EQ(dynamic_cast<NullDisplay*>(display) != nullptr, !c.shell);
        // The null case comes last on purpose of this check: the Vulkan round has just set the
        // pointer, and creating a null display has to clear it again.
        EXPECT_EQ(ylSokol_displayInstance, c.shell ? display : nullptr);
        EXPECT_EQ(int(display->plumbingType), c.type);
    }
    Display* display = display_createDefault();
    EXPECT_EQ(display->plumbingType, GraphicsPlumbingType::Metal);
    EXPECT_NE(dynamic_cast<SokolDisplay*>(display), nullptr);
    EXPECT_NE(dynamic_cast<NullDisplay*>(display_createDisplay(GraphicsPlumbingType::Null)), nullptr);
}

TEST_F(DisplayFactoryTest, ShellDisplaysShareOneBackEndAndSaySoInTheLog) {
    Display* first = display_createDisplay(GraphicsPlumbingType::Metal);
    // Kept apart from the display, because the next creation replaces the first display and its
    // pointer must not be used after that.
    GraphicsPlumbing* backEnd = first->device;
    EXPECT_NE(dynamic_cast<MetalBackEnd*>(backEnd), nullptr);
    display_createDisplay(GraphicsPlumbingType::Null);
    // A D3D11 request still gets the Metal back end made for the first display. The null display
    // in between shows that the back end outlives the display it was made for.
    Display* second = display_createDisplay(GraphicsPlumbingType::D3D11);
    EXPECT_EQ(second->device, backEnd);
    // Three displays were created but two entries are expected, so creating the null display must
    // log nothing at all.
    EXPECT_EQ(m_log.recorder.messages(), (std::vector<std::string>{"Creating display device: SokolDisplay",
                                                                   "Creating display device: SokolDisplay"}));
}

TEST_F(DisplayFactoryTest, AnOpenGLTypeOpensWithoutAGraphicsDevice) {
    // The run's graphics provider is null by default, so the shell has no device to offer when the
    // display opens.
    HeadlessRun run;
    run.onFrame = [&](int64_t) {
        Display* display = display_createDisplay(GraphicsPlumbingType::OpenGL);
        EXPECT_EQ(display_open(*display, display_getBestDisplayMode(*display), WindowFlags()),
                  display->device);
        GraphicsDesc desc;
        // Filled with 0xA5 first, so the zeros and null pointers below can come only from the
        // call. The cast to void* keeps the compiler from warning about memset on a class type.
        memset(static_cast<void*>(&desc), 0xA5, sizeof(desc));
        display->implGetGraphicsDesc(&desc);
        EXPECT_EQ(uint8_t(desc.colorFormat), 0) << "the description stays empty";
        EXPECT_EQ(uint8_t(desc.depthFormat), 0);
        EXPECT_EQ(desc.device, nullptr);
        EXPECT_EQ(desc.currentRenderPassDescriptor, nullptr);
        EXPECT_EQ(desc.currentDrawable, nullptr);
        EXPECT_EQ(display->caps().plumbingType, GraphicsPlumbingType::Metal) << "the back end's own record";
        display_destroyDisplay(display);
    };
    ASSERT_TRUE(run.run(1));
    // Searched rather than compared as a whole, because creating the display logs an entry too.
    std::vector<std::string> messages = m_log.recorder.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "No graphics device"), messages.end());
}

// The null device draws nothing, so a run on it maps no GL, EGL or SDL
// library (their load-time work was most of such a run's start); a run on
// the GPU device loads them. Each run in a process of its own.
TEST_F(DisplayFactoryTest, OnlyTheGpuDeviceLoadsTheGraphicsLibraries) {
    // In this style the child starts the test program afresh instead of continuing from a fork. A
    // forked child would inherit the libraries that earlier tests had already mapped, and the null
    // device case could then fail for no reason of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool gpu : {false, true}) {
        EXPECT_EXIT(
            {
                HeadlessRun run;
                run.graphics = gpu ? ylShellMetal_provider() : nullptr;
                run.onFrame = [&](int64_t) {
                    // Created, opened and destroyed within each of the two frames, so the second
                    // frame also covers opening again after a destroy.
                    Display* display = display_createFromBackEndName(gpu ? "metal" : "null");
                    display_open(*display, display_getBestDisplayMode(*display), WindowFlags());
                    display_destroyDisplay(display);
                };
                bool ran = run.run(2);
                int loaded = 0;
                for (const char* library : {"libOpenGL.so.0", "libEGL.so.1", "libGLdispatch.so.0"}) {
                    // RTLD_NOLOAD gives a handle only for a library that is already mapped, so
                    // asking does not load it. The GPU run has to count 3 and the null run 0,
                    // while SDL must be absent from both.
                    loaded += dlopen(library, RTLD_NOW | RTLD_NOLOAD) != nullptr;
                }
                bool sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD) != nullptr;
                fprintf(stderr, "ran %d, GL libraries loaded %d, SDL loaded %d\n", ran, loaded, sdl);
                _exit(ran && loaded == (gpu ? 3 : 0) && !sdl ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << (gpu ? "GPU device" : "null device");
    }
}

TEST_F(DisplayFactoryTest, DestroyingClearsTheSingletonWhicheverDisplayIsGiven) {
    for (GraphicsPlumbingType type : {GraphicsPlumbingType::Metal, GraphicsPlumbingType::Null}) {
        display_createDisplay(type);
        // Lives on the stack and its destructor runs at the end of the round, so destroying must
        // act on the singleton and must not delete the display it is given.
        NullDisplay other;
        display_destroyDisplay(&other);
        EXPECT_FALSE(Display::displayCreated());
        EXPECT_EQ(ylSokol_displayInstance, nullptr);
    }
    display_destroyDisplay(nullptr); // nothing left to destroy
}

// Prints the events it hears. Made before main, it outlives the display
// that the exit objects would close.
struct LeftOpenListener : DisplayListener {
    void handleDisplayEvent(const DisplayEvent& event) override { fprintf(stderr, "event %u\n", event.type); }
};
LeftOpenListener g_leftOpenListener;

// As after the shell's clean-up: the runtime shut with a display still open.
// The exit objects leave it and the back end alone (closing would log, and
// freeing would go through the runtime), so its listener hears nothing more.
TEST_F(DisplayFactoryTest, ADisplayLeftOpenAtExitAfterTheRuntimeShutIsLeftAlone) {
    // The child ends with exit, not _exit, so that the exit objects really run. The pattern is
    // anchored at the end of the output: events from opening the window come before the marker and
    // do no harm, but a single event line after it breaks the match.
    EXPECT_EXIT(
        {
            ylLeakCheck_ignoreFromNow(); // the display is left open on purpose
            LeftOpenListener& listener = g_leftOpenListener;
            Display* display = display_createDefault();
            display->addDisplayListener(&listener);
            display->createWindow(DisplayMode(64, 64, DisplayPixelFormat::RGBA32, false, -1, -1, -1),
                                  WindowFlags());
            fprintf(stderr, "runtime shut\n");
            ylRuntime_shut();
            exit(0);
        },
        ::testing::ExitedWithCode(0), "runtime shut\\s*$");
}

// Field by field as the engine's defaults for each back-end family.
TEST_F(DisplayFactoryTest, WindowFlagsForEachFamily) {
    struct Case {
        GraphicsPlumbingType type;
        uint8_t openGL;
        int32_t openGLValue;
        uint8_t openGLBytes[2];
        uint8_t direct3D;
        int32_t direct3DValue;
        uint8_t metal;
        uint8_t vulkan;
    };
    // Each family switches on its own group and leaves the other three off, and the null type
    // switches on none. OpenGL and OpenGLES expect the same values.
    const Case cases[] = {
        {GraphicsPlumbingType::OpenGL, 1, 3, {2, 1}, 0, 0, 0, 0},
        {GraphicsPlumbingType::OpenGLES, 1, 3, {2, 1}, 0, 0, 0, 0},
        {GraphicsPlumbingType::D3D11, 0, 0, {0, 0}, 1, 10, 0, 0},
        {GraphicsPlumbingType::Vulkan, 0, 0, {0, 0}, 0, 0, 0, 1},
        {GraphicsPlumbingType::Metal, 0, 0, {0, 0}, 0, 0, 1, 0},
        {GraphicsPlumbingType::Null, 0, 0, {0, 0}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        WindowFlags flags;
        memset(static_cast<void*>(&flags), 0xA5, sizeof(flags)); // every field must be written
        display_setupWindowFlags(&flags, c.type);
        EXPECT_STREQ(flags.title, "Yorla Engine");
        EXPECT_EQ(flags.windowHandle, nullptr);
        EXPECT_EQ(std::vector<int32_t>(flags.setupValues, flags.setupValues + 4),
                  (std::vector<int32_t>{24, 0, 0, 0}));
        EXPECT_EQ(flags.setupValue, 2);
        EXPECT_EQ(flags.state, WindowState::Windowed);
        // Gathered into one list so that a mismatch prints all eight flags together. The open flag
        // and the second spare flag start at 1, the others at 0.
        const uint8_t bytes[] = {flags.openFlag, flags.spareFlag0, flags.highDPI,      flags.spareFlag1,
                                 flags.validate, flags.debug,      flags.debugSetting, flags.profile};
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{1, 0, 0, 1, 0, 0, 0, 0}));
        EXPECT_EQ(flags.openGL.enabled, c.openGL);
        EXPECT_EQ(flags.openGL.values[0], c.openGLValue);
        EXPECT_EQ(flags.openGL.values[1], 0);
        uint16_t openGLShort;
        // The two bytes are also read as one 16-bit number. On a little-endian machine the bytes 2
        // and 1 give 2 + 1 * 256 = 258, which is 0x0102.
        memcpy(&openGLShort, flags.openGL.bytes, 2);
        EXPECT_EQ(openGLShort, c.openGL ? 0x0102 : 0);
        EXPECT_EQ(flags.openGL.bytes[0], c.openGLBytes[0]);
        EXPECT_EQ(flags.direct3D.enabled, c.direct3D);
        // The adapter is -1 for each type in the table, also where Direct3D is off; the value
        // after it changes from 0 to 10 for D3D11.
        EXPECT_EQ(flags.direct3D.adapter, -1);
        EXPECT_EQ(flags.direct3D.value, c.direct3DValue);
        EXPECT_EQ(flags.metal.enabled, c.metal);
        for (void* pointer : flags.metal.pointers) {
            EXPECT_EQ(pointer, nullptr);
        }
        EXPECT_EQ(flags.vulkan.enabled, c.vulkan);
    }
}

// A window that records the states it is given.
struct StateWindow : SokolWindow {
    // Notes the request even when the answer is a refusal, and leaves the window's own state as it
    // was.
    bool setState(WindowState state) override {
        states.push_back(int(state));
        return answer;
    }
    std::vector<int> states;
    bool answer = true;
};

// A display over the null device with modes, a desktop mode and mode
// switches of the test's choosing, counting the platform calls.
class FakeDisplay : public Display {
public:
    FakeDisplay() : Display(&s_graphicsPlumbing, GraphicsPlumbingType::Null) {}
    // Closing has to happen here. By the time the base destructor runs, stateWindow is gone and
    // virtual calls no longer reach the overrides of this class.
    ~FakeDisplay() override { close(); }

    void implOpen(DisplayMode&, const WindowFlags&) override { ++opens; }
    void queryModes(DynArray<DisplayMode>& modes) const override {
        for (const DisplayMode& mode : listed) {
            modes.push_back(mode);
        }
    }
    // Without a desktop mode the caller's mode is left untouched, so the result has to be checked
    // first.
    bool getDesktopDisplayMode(DisplayMode& mode) const override {
        if (hasDesktop) {
            mode = desktop;
        }
        return hasDesktop;
    }
    // Counts the attempt before answering. When the test does not accept the change, the base
    // class decides, which gives the refusal that the mode change test relies on.
    bool implChangeDisplayMode(DisplayMode& mode) override {
        ++changes;
        return acceptChange || Display::implChangeDisplayMode(mode);
    }
    // The window is a member of this display, so whoever receives the pointer must not delete it.
    DisplayWindow* implCreateWindow() override { return &stateWindow; }

    std::vector<DisplayMode> listed;
    bool hasDesktop = false;
    DisplayMode desktop;
    bool acceptChange = false;
    int opens = 0;
    int changes = 0;
    StateWindow stateWindow;
};

DisplayMode mode(int32_t width, int32_t height, int32_t rate = -1, bool fullscreen = false) {
    return DisplayMode(width, height, DisplayPixelFormat::RGBA32, fullscreen, rate, -1, -1);
}

TEST_F(DisplayFactoryTest, DefaultResolution) {
    struct Case {
        const char* name;
        DisplayResolution request;
        int32_t desktopWidth, desktopHeight; // 0: no desktop mode
        int32_t width, height;
    };
    // The first pair is the full screen size and the second the window size, followed by the
    // aspect ratio and the full screen switch.
    const DisplayResolution windowed16x9{0, 0, 0, 0, 16, 9, false};
    // On 1920x1080 the height is 1080 * 2/3 = 720 and the width 720 * 16/9 = 1280. A desktop 1295
    // wide leaves 15 pixels, one too few, so the width leads instead: 1295 * 2/3 gives 863, and
    // 863 * 9/16 gives 485, both rounded down. With a zero in the aspect ratio the side that would
    // be divided by it comes out as 0.
    const Case cases[] = {
        {"two thirds of the height (the f32 factor: 1080 gives 720)", windowed16x9, 1920, 1080, 1280, 720},
        {"too wide: two thirds of the width", windowed16x9, 1000, 1080, 666, 374},
        {"exactly 16 pixels to spare", windowed16x9, 1296, 1080, 1280, 720},
        {"one pixel short of 16 to spare", windowed16x9, 1295, 1080, 863, 485},
        {"a given window size", {0, 0, 800, 500, 16, 9, false}, 1920, 1080, 800, 500},
        {"half a window size", {0, 0, 800, 0, 16, 9, false}, 1920, 1080, 1280, 720},
        {"full screen, an unlisted size", {800, 601, 0, 0, 16, 9, true}, 1920, 1080, 1920, 1080},
        {"full screen, a listed size", {800, 600, 0, 0, 16, 9, true}, 1920, 1080, 800, 600},
        {"full screen, no size", {0, 0, 640, 480, 16, 9, true}, 1920, 1080, 1920, 1080},
        {"no desktop mode: the largest listed", {0, 0, 0, 0, 0, 0, true}, 0, 0, 2560, 1440},
        {"a zero aspect height", {0, 0, 0, 0, 16, 0, false}, 1920, 1080, 0, 720},
        {"a zero aspect width, too narrow", {0, 0, 0, 0, 0, 9, false}, 10, 1080, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisplay display;
        // The largest mode stands in the middle, so taking the first or the last entry would not
        // pass for finding the largest.
        display.listed = {mode(800, 600), mode(2560, 1440), mode(1280, 720)};
        display.hasDesktop = c.desktopWidth != 0;
        display.desktop = mode(c.desktopWidth, c.desktopHeight);
        // Both start at -1 because 0 is a real expected result in the zero aspect cases.
        int width = -1, height = -1;
        display_getDefaultResolution(&width, &height, c.request, display);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST_F(DisplayFactoryTest, BestModeAndValidResolutions) {
    FakeDisplay display;
    // The usable mode is neither first nor last, and the modes with a zero side must not win once
    // the list is sorted.
    display.listed = {mode(0, 600), mode(1024, 768, 60), mode(0, 0)};
    EXPECT_EQ(display_getBestDisplayMode(display).width, 1024) << "the first of the sorted list";
    EXPECT_EQ(display_getSafeDisplayMode(display).refreshRate, 60);
    display.hasDesktop = true;
    display.desktop = mode(1920, 1080);
    EXPECT_EQ(display_getBestDisplayMode(display).width, 1920);
    EXPECT_EQ(display_getSafeDisplayMode(display).height, 1080);

    struct Case {
        int width, height;
        bool valid;
    };
    // A size is valid when both sides are listed together and neither is zero: 0x600 and 0x0 are
    // in the list and still fail. 1920x1080 fails too, as the desktop mode does not count as
    // listed.
    for (const Case& c : {Case{1024, 768, true}, Case{0, 600, false}, Case{0, 0, false}, Case{1024, 0, false},
                          Case{1024, 767, false}, Case{768, 1024, false}, Case{1920, 1080, false}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(display_isValidResolution(display, c.width, c.height), c.valid);
    }
}

TEST_F(DisplayFactoryTest, ChangingTheDisplayMode) {
    const DisplayMode current = mode(1024, 768, 60);
    struct Case {
        const char* name;
        bool open;
        DisplayMode next;
        bool acceptChange;
        bool result;
        int changes, opens;
        std::vector<uint32_t> events;
    };
    // In the event lists 0 stands for opened, 1 for closed and 2 for resized. A refused switch
    // therefore reads 1, 0, 2. The opens include the one made while setting up, so 1 means the
    // display was never reopened.
    const Case cases[] = {
        {"the current mode", true, current, false, false, 0, 1, {}},
        // Full screen asked for at the window's size is a change of its own
        // (the size stays, so no listener hears of a resize).
        {"full screen alone", true, mode(1024, 768, 60, true), true, true, 1, 1, {}},
        {"switched in place", true, mode(1024, 600, 60), true, true, 1, 1, {2}},
        {"refused: closed and reopened", true, mode(1024, 768, 30), false, true, 1, 2, {1, 0, 2}},
        {"closed: opened", false, current, false, true, 0, 1, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisplay display;
        if (c.open) {
            display_open(display, current, WindowFlags());
        }
        RecordingListener listener;
        display.addDisplayListener(&listener);
        // Drops whatever adding the listener delivered, so the types compared below come from the
        // mode change alone.
        listener.events.clear();
        display.acceptChange = c.acceptChange;
        ResourceCache cache(nullptr, nullptr, nullptr);
        EXPECT_EQ(display_changeDisplayMode(display, c.next, WindowFlags(), cache), c.result);
        EXPECT_EQ(display.changes, c.changes);
        EXPECT_EQ(display.opens, c.opens);
        std::vector<uint32_t> types;
        for (const DisplayEvent& event : listener.events) {
            types.push_back(event.type);
        }
        EXPECT_EQ(types, c.events);
        EXPECT_TRUE(display.opened);
        EXPECT_EQ(display.mode().height, c.result ? c.next.height : current.height);
        // The listener is destroyed before the display, whose destructor closes it. Left
        // registered, it would be told of that close after its own end.
        display.removeDisplayListener(&listener);
    }
}

TEST_F(DisplayFactoryTest, TogglingFullScreenAsksTheWindow) {
    FakeDisplay display;
    ResourceCache resources(nullptr, nullptr, nullptr);
    ResourceCache* cache = &resources;
    EXPECT_FALSE(display_toggleFullscreen(display, true, *cache)) << "no window yet";
    display.createWindow(mode(640, 480), WindowFlags());
    EXPECT_TRUE(display_toggleFullscreen(display, true, *cache));
    // The window's answer is the result of the toggle, so a refusal comes back as false.
    display.stateWindow.answer = false;
    EXPECT_FALSE(display_toggleFullscreen(display, false, *cache));
    // Full screen asks for state 1 and windowed for 0. The refused request is in the list, while
    // the first call had no window to ask.
    EXPECT_EQ(display.stateWindow.states, (std::vector<int>{1, 0}));

    // The shell's window takes every state.
    Display* shell = display_createDefault();
    shell->createWindow(mode(640, 480), WindowFlags());
    EXPECT_TRUE(display_toggleFullscreen(*shell, true, *cache));
    // The toggle succeeded, yet the shell's window goes on reporting that it is windowed.
    EXPECT_EQ(shell->window->state(), WindowState::Windowed);
}

} // namespace
