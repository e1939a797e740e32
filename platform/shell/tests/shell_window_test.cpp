// The windowed path over SDL's dummy video driver: no display server is
// needed, and events pushed into SDL's queue come out as the platform's would.
#include "shell/yl_shell.h"
#include "shell/yl_shell_internal.h"

#include "shell_test_support.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <gtest/gtest.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/extensions/XInput2.h>
#endif

#include <climits>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace {

struct Plan {
    std::vector<std::vector<SDL_Event>> frames; // pushed during frame i, seen before frame i + 1
    std::vector<std::string> droppedPaths;
    std::string pastedText;
    SDL_Window* window = nullptr;
    std::vector<std::pair<int32_t, int32_t>> resizes;
    YlShellGraphicsConfig config{};
    int presents = 0;
    int destroys = 0;
    std::vector<std::string> starts; // the layer's start hooks in call order
    bool resizeWindowAtFrame1 = false;
    const char* clipboardAtFrame3 = nullptr; // the clipboard needs the video subsystem
    std::vector<bool> visible;               // the window's visibility at each frame
    bool rawEvents = false;                  // the server's own events passed on, as the shell asks on X
    bool releasesWatched = false;            // as on a server that sends no release for a held key
    std::deque<SDL_SysWMmsg> rawMessages;    // where the pushed raw events point
    int inputExtension = 0;                  // the input extension's opcode, as the server tells it
    std::deque<XIDeviceEvent> rawTouches;    // the details of the pushed touches of the extension
    // The shell's clock (ylShell_clockNanos) from frame i's pushes to the
    // reading of what they pushed, where the test drives it.
    std::vector<int64_t> readAt;
};

Plan* s_plan = nullptr;
int64_t s_clock = 0; // the shell's clock where the test drives it

void pushPlanned(ShellRecorder* r) {
    const size_t frame = static_cast<size_t>(r->frames - 1);
    s_plan->visible.push_back(ylShell_isWindowVisible());
    if (s_plan->rawEvents) {
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    if (s_plan->releasesWatched) {
        shell_internal::current()->droppedRelease.watched = true;
    }
    if (s_plan->inputExtension != 0) {
        shell_internal::current()->inputExtension = s_plan->inputExtension;
    }
    if (frame < s_plan->readAt.size()) {
        s_clock = s_plan->readAt[frame];
    }
    if (frame < s_plan->frames.size()) {
        for (SDL_Event e : s_plan->frames[frame]) {
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        }
    }
    if (s_plan->clipboardAtFrame3 && frame == 3) {
        ASSERT_EQ(SDL_SetClipboardText(s_plan->clipboardAtFrame3), 0) << SDL_GetError();
    }
    if (s_plan->resizeWindowAtFrame1 && frame == 1) {
        SDL_SetWindowSize(s_plan->window, 800, 600);
    }
}

void recordEvent(const YlShellEvent* event, void* userData) {
    if (event->type == YlShellEventType::filesDropped) {
        for (int32_t i = 0; i < ylShell_droppedFileCount(); ++i) {
            s_plan->droppedPaths.emplace_back(ylShell_droppedFilePath(i));
        }
    }
    if (event->type == YlShellEventType::clipboardPasted) {
        s_plan->pastedText = ylShell_clipboardText();
    }
    ShellRecorder::event(event, userData);
}

YlShellGraphicsProvider windowProvider() {
    YlShellGraphicsProvider p{};
    p.prepareForWindow = [](void*) {
        s_plan->starts.push_back(SDL_WasInit(SDL_INIT_VIDEO) ? "prepare after video start" : "prepare");
    };
    p.windowFlags = [](void*, const YlShellGraphicsConfig*) {
        s_plan->starts.push_back("flags");
        return uint32_t(0);
    };
    p.createHeadless = [](void*, const YlShellGraphicsConfig*, YlShellGraphicsResult*) {
        s_plan->starts.push_back("headless");
        return true;
    };
    p.createForWindow = [](void*, void* window, const YlShellGraphicsConfig* config,
                           YlShellGraphicsResult* result) {
        s_plan->starts.push_back("window");
        s_plan->window = static_cast<SDL_Window*>(window);
        s_plan->config = *config;
        return true;
    };
    p.resize = [](void*, int32_t w, int32_t h) { s_plan->resizes.emplace_back(w, h); };
    p.present = [](void*) { ++s_plan->presents; };
    p.destroy = [](void*) { ++s_plan->destroys; };
    return p;
}

class ShellWindow : public ::testing::Test {
protected:
    void SetUp() override {
        const char* previous = std::getenv("SDL_VIDEODRIVER");
        hadDriver = previous != nullptr;
        savedDriver = previous ? previous : "";
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        s_plan = &plan;
        recorder.onFrame = pushPlanned;
    }
    void TearDown() override {
        shell_internal::setClock(nullptr);
        if (hadDriver) {
            setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
        } else {
            unsetenv("SDL_VIDEODRIVER");
        }
        s_plan = nullptr;
    }

    YlShellDesc windowDesc() {
        YlShellDesc desc = recorder.headlessDesc(0);
        desc.headless.enabled = false;
        desc.event = recordEvent;
        desc.width = 320;
        desc.height = 200;
        recorder.quitAfterFrames = static_cast<int64_t>(plan.frames.size());
        return desc;
    }

    Plan plan;
    ShellRecorder recorder;
    bool hadDriver = false;
    std::string savedDriver;
};

SDL_Event motion(Uint32 which, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event button(Uint32 type, Uint8 which, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event wheel(float x, float y, Uint32 direction) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseX = x;
    e.wheel.preciseY = y;
    e.wheel.direction = direction;
    return e;
}

SDL_Event key(Uint32 type, SDL_Keycode sym, Uint8 repeat = 0, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

SDL_Event text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof(e.text.text));
    return e;
}

SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

SDL_Event windowEvent(Uint8 which) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = which;
    return e;
}

SDL_Event drop(Uint32 type, const char* file = nullptr) {
    SDL_Event e{};
    e.type = type;
    e.drop.file = file ? SDL_strdup(file) : nullptr; // the receiver frees it
    return e;
}

using T = YlShellEventType;

TEST_F(ShellWindow, PlatformInputArrivesTranslated) {
    plan.frames = {
        {
            motion(0, 10, 20),
            motion(SDL_TOUCH_MOUSEID, 99, 99), // a touch pretending to be the mouse
            button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 11, 21),
            button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 11, 21), // not one of the three buttons
            button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 12, 22),
            wheel(0.0f, 1.5f, SDL_MOUSEWHEEL_FLIPPED),
            key(SDL_KEYDOWN, SDLK_a),
            key(SDL_KEYDOWN, SDLK_a, 1), // held: no repeated press
            key(SDL_KEYUP, SDLK_a),
            key(SDL_KEYDOWN, SDLK_F16), // no engine code
            text("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF!"),
        },
        {
            finger(SDL_FINGERDOWN, 0, 0.5f, 0.25f), finger(SDL_FINGERDOWN, 5, 0.25f, 0.5f),
            finger(SDL_FINGERMOTION, 5, 0.75f, 0.5f),
            windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), // cancels both touches
            windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED),
            finger(SDL_FINGERUP, 5, 0.75f, 0.5f), // already cancelled
        },
        {
            windowEvent(SDL_WINDOWEVENT_MINIMIZED),
            windowEvent(SDL_WINDOWEVENT_RESTORED),
            windowEvent(SDL_WINDOWEVENT_RESTORED), // not iconified any more
            windowEvent(SDL_WINDOWEVENT_ENTER),
            windowEvent(SDL_WINDOWEVENT_LEAVE),
        },
        {
            drop(SDL_DROPBEGIN),
            drop(SDL_DROPFILE, "/tmp/one file.txt"),
            drop(SDL_DROPFILE, "/tmp/two.txt"),
            drop(SDL_DROPCOMPLETE),
            key(SDL_KEYDOWN, SDLK_v, 0, KMOD_LCTRL),
        },
    };
    plan.clipboardAtFrame3 = "pasted words";
    YlShellDesc desc = windowDesc();

    ASSERT_TRUE(ylShell_run(&desc)) << (recorder.failures.empty() ? "" : recorder.failures[0]);

    std::vector<T> types;
    for (const YlShellEvent& e : recorder.events) {
        types.push_back(e.type);
        EXPECT_EQ(e.framebufferWidth, 320);
        EXPECT_EQ(e.framebufferHeight, 200);
    }
    const std::vector<T> expected = {
        T::mouseMove,  T::mouseDown,    T::mouseUp,      T::mouseScroll,     T::keyDown,
        T::keyUp,      T::character,    T::character,    T::character,       T::character,
        T::character,  T::touchesBegan, T::touchesBegan, T::touchesMoved,    T::touchesCancelled,
        T::unfocused,  T::focused,      T::iconified,    T::restored,        T::mouseEnter,
        T::mouseLeave, T::filesDropped, T::keyDown,      T::clipboardPasted,
    };
    ASSERT_EQ(types, expected);
    const auto& ev = recorder.events;
    EXPECT_FLOAT_EQ(ev[0].mouseX, 10.0f);
    EXPECT_FLOAT_EQ(ev[0].mouseY, 20.0f);
    EXPECT_EQ(ev[1].mouseButton, YlShellMouseButton::left);
    EXPECT_FLOAT_EQ(ev[1].mouseX, 11.0f);
    EXPECT_EQ(ev[2].mouseButton, YlShellMouseButton::right);
    EXPECT_FLOAT_EQ(ev[3].scrollY, -1.5f); // a flipped wheel is turned back
    EXPECT_FLOAT_EQ(ev[3].mouseX, 12.0f);
    EXPECT_EQ(ev[4].keyCode, 97u);
    EXPECT_EQ(ev[5].keyCode, 97u);
    const uint32_t characters[] = {'a', 0xE9, 0x20AC, 0x1F600, '!'};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ev[6 + i].charCode, characters[i]) << i;
    }
    // Fingers come in pixels, both listed, each with its own identifier.
    ASSERT_EQ(ev[12].numTouches, 2);
    EXPECT_FLOAT_EQ(ev[12].touches[0].x, 160.0f);
    EXPECT_FLOAT_EQ(ev[12].touches[0].y, 50.0f);
    EXPECT_FLOAT_EQ(ev[13].touches[1].x, 240.0f);
    EXPECT_NE(ev[12].touches[0].identifier, ev[12].touches[1].identifier);
    EXPECT_NE(ev[12].touches[0].identifier, 0u);
    ASSERT_EQ(ev[14].numTouches, 2);
    EXPECT_TRUE(ev[14].touches[0].changed && ev[14].touches[1].changed);
    EXPECT_EQ(plan.droppedPaths, (std::vector<std::string>{"/tmp/one file.txt", "/tmp/two.txt"}));
    EXPECT_EQ(ev[22].keyCode, 118u);
    EXPECT_EQ(plan.pastedText, "pasted words");
    EXPECT_EQ(recorder.calls.front(), "init");
    EXPECT_EQ(recorder.calls.back(), "cleanup");
    EXPECT_EQ(recorder.frames, 5);
}

#if defined(SDL_VIDEO_DRIVER_X11)
// The server's key event as SDL's X11 driver passes it on before its own events of it.
SDL_Event rawKey(int type, unsigned keycode) {
    SDL_SysWMmsg& message = s_plan->rawMessages.emplace_back();
    SDL_VERSION(&message.version);
    message.subsystem = SDL_SYSWM_X11;
    message.msg.x11.event.type = type;
    message.msg.x11.event.xkey.keycode = keycode;
    SDL_Event e{};
    e.type = SDL_SYSWMEVENT;
    e.syswm.msg = &message;
    return e;
}

// The server's input event of that time, as SDL's X11 driver passes it on
// before its own events of it; `sent` by another client.
SDL_Event rawInput(int type, Time time, bool sent = false) {
    SDL_SysWMmsg& message = s_plan->rawMessages.emplace_back();
    SDL_VERSION(&message.version);
    message.subsystem = SDL_SYSWM_X11;
    XEvent& raw = message.msg.x11.event;
    raw.type = type;
    raw.xany.send_event = sent;
    switch (type) {
        case KeyPress:
        case KeyRelease:
            raw.xkey.time = time;
            break;
        case ButtonPress:
        case ButtonRelease:
            raw.xbutton.time = time;
            break;
        case MotionNotify:
            raw.xmotion.time = time;
            break;
        default:
            break;
    }
    SDL_Event e{};
    e.type = SDL_SYSWMEVENT;
    e.syswm.msg = &message;
    return e;
}

constexpr int64_t k_ms = 1000000;
// The shell's clock as it takes the first and the second frame's events.
constexpr int64_t k_firstRead = 7000 * k_ms;
constexpr int64_t k_secondRead = k_firstRead + 10 * k_ms;

int64_t drivenClock() {
    return s_clock;
}

// The shell's clock driven by the test: k_firstRead, then k_secondRead.
void driveClock(Plan* plan) {
    plan->readAt = {k_firstRead, k_secondRead};
    s_clock = k_firstRead - 20 * k_ms;
    shell_internal::setClock(drivenClock);
}

// Events carry the times the server gave their input, on the shell's clock:
// a release the server stamped in the press's millisecond has the press's
// time, though it was read a frame later, as one behind a stalled frame is;
// a key 4 ms later is 4 ms later. An event with no raw event of its kind
// just before it, or one another client sent, has the time it was read. The
// shell's clock is driven: its reads of the two frames' events 10 ms apart.
TEST_F(ShellWindow, InputEventsCarryTheServersTimesOfThem) {
    plan.rawEvents = true;
    plan.frames = {
        {
            rawInput(ButtonPress, 5000),
            button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 10),
            rawInput(MotionNotify, 5000),
            motion(0, 12, 10),
        },
        {
            rawInput(MotionNotify, 5000, true),
            motion(0, 13, 10),
            rawInput(ButtonRelease, 5000),
            button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 13, 10),
            rawInput(PropertyNotify, 0),
            key(SDL_KEYDOWN, SDLK_a),
            rawInput(KeyPress, 5004),
            key(SDL_KEYDOWN, SDLK_b),
        },
    };
    driveClock(&plan);
    YlShellDesc desc = windowDesc();

    ASSERT_TRUE(ylShell_run(&desc)) << (recorder.failures.empty() ? "" : recorder.failures[0]);

    std::vector<std::pair<T, int64_t>> input;
    for (const YlShellEvent& e : recorder.events) {
        if (e.type == T::mouseDown || e.type == T::mouseUp || e.type == T::mouseMove || e.type == T::keyDown) {
            input.emplace_back(e.type, e.time);
        }
    }
    const std::vector<std::pair<T, int64_t>> expected = {
        {T::mouseDown, k_firstRead},          // the press, read at once
        {T::mouseMove, k_firstRead},          // the move in the press's millisecond
        {T::mouseMove, k_secondRead},         // the move another client sent: when it was read
        {T::mouseUp, k_firstRead},            // the release in the press's millisecond, read a frame later
        {T::keyDown, k_secondRead},           // a key without its raw event: when it was read
        {T::keyDown, k_firstRead + 4 * k_ms}, // a key 4 ms after the press
    };
    EXPECT_EQ(input, expected);
}

// On a server that sends no release for a held key, SDL's X11 driver drops a
// release followed within 2 ms by the key's press, wherever that press lies
// in its queue, and marks the press a repeat: the server's events show the
// release, and the press is one, also with other events of the server (a
// property's change, another key's) between the two.
TEST_F(ShellWindow, APressRightAfterAReleaseSdlDroppedIsAPress) {
    constexpr unsigned k_escape = 9; // the server's keycode
    plan.rawEvents = true;
    plan.releasesWatched = true;
    plan.frames = {{
        // Held: the server's presses come as SDL's repeats.
        rawKey(KeyPress, k_escape),
        key(SDL_KEYDOWN, SDLK_ESCAPE),
        rawKey(KeyPress, k_escape),
        key(SDL_KEYDOWN, SDLK_ESCAPE, 1),
        // Let go of and pressed again at once: SDL reports no release.
        rawKey(KeyRelease, k_escape),
        rawKey(KeyPress, k_escape),
        key(SDL_KEYDOWN, SDLK_ESCAPE, 1),
        rawKey(KeyPress, k_escape),
        key(SDL_KEYDOWN, SDLK_ESCAPE, 1),
        // A release SDL reports, then a press.
        rawKey(KeyRelease, k_escape),
        key(SDL_KEYUP, SDLK_ESCAPE),
        rawKey(KeyPress, k_escape),
        key(SDL_KEYDOWN, SDLK_ESCAPE),
        // A release, then another key's press: no release SDL dropped.
        rawKey(KeyRelease, k_escape),
        key(SDL_KEYUP, SDLK_ESCAPE),
        rawKey(KeyPress, 38),
        key(SDL_KEYDOWN, SDLK_a),
        rawKey(KeyPress, 38),
        key(SDL_KEYDOWN, SDLK_a, 1),
        // Escape held; let go of and pressed again at once, the window's
        // property changes (SDL's own for a press it took) between the two.
        rawKey(KeyPress, k_escape),
        key(SDL_KEYDOWN, SDLK_ESCAPE),
        rawKey(KeyRelease, k_escape),
        rawKey(PropertyNotify, 0),
        rawKey(PropertyNotify, 0),
        rawKey(KeyPress, k_escape),
        key(SDL_KEYDOWN, SDLK_ESCAPE, 1),
        // Let go of and pressed again at once while A is let go of between,
        // a release SDL reports.
        rawKey(KeyRelease, k_escape),
        rawKey(KeyRelease, 38),
        key(SDL_KEYUP, SDLK_a),
        rawKey(KeyPress, k_escape),
        key(SDL_KEYDOWN, SDLK_ESCAPE, 1),
        // A release SDL reports with a property's change before the press:
        // a press as it is.
        rawKey(KeyRelease, k_escape),
        key(SDL_KEYUP, SDLK_ESCAPE),
        rawKey(PropertyNotify, 0),
        rawKey(KeyPress, k_escape),
        key(SDL_KEYDOWN, SDLK_ESCAPE),
    }};
    YlShellDesc desc = windowDesc();

    ASSERT_TRUE(ylShell_run(&desc)) << (recorder.failures.empty() ? "" : recorder.failures[0]);

    std::vector<std::pair<T, uint32_t>> keys;
    for (const YlShellEvent& e : recorder.events) {
        if (e.type == T::keyDown || e.type == T::keyUp) {
            keys.emplace_back(e.type, e.keyCode);
        }
    }
    // A is held from its press to its release among Escape's last presses.
    const std::vector<std::pair<T, uint32_t>> expected = {
        {T::keyDown, 27u}, {T::keyUp, 27u},   {T::keyDown, 27u}, {T::keyUp, 27u}, {T::keyDown, 27u},
        {T::keyUp, 27u},   {T::keyDown, 97u}, {T::keyDown, 27u}, {T::keyUp, 27u}, {T::keyDown, 27u},
        {T::keyUp, 97u},   {T::keyUp, 27u},   {T::keyDown, 27u}, {T::keyUp, 27u}, {T::keyDown, 27u},
    };
    EXPECT_EQ(keys, expected);
}
#endif

#if defined(SDL_VIDEO_DRIVER_X11)
constexpr int k_inputExtension = 131;

// The input extension's touch event (XI_TouchBegin, XI_TouchUpdate,
// XI_TouchEnd) of finger `touch` of device 1, of that time and numbered
// `cookie` by Xlib, as SDL's X11 driver passes it on after the finger events
// it made of it: its details readable only while SDL queues it. `sent` by
// another client.
SDL_Event rawTouch(int type, int touch, Time time, unsigned cookie, bool sent = false) {
    XIDeviceEvent& details = s_plan->rawTouches.emplace_back();
    details.type = GenericEvent;
    details.send_event = sent;
    details.extension = k_inputExtension;
    details.evtype = type;
    details.time = time;
    details.sourceid = 1;
    details.detail = touch;
    SDL_Event e = rawInput(GenericEvent, 0);
    XGenericEventCookie& raw = e.syswm.msg->msg.x11.event.xcookie;
    raw.extension = k_inputExtension;
    raw.evtype = type;
    raw.cookie = cookie;
    raw.data = &details;
    return e;
}

// A touch screen's touches carry the times the server gave them, on the
// shell's clock, as the mouse's do: a finger's lift the server stamped in its
// press's millisecond has the press's time, though read a frame later; a
// move 2 ms and one 4 ms later are so, each by its own event of the server.
// A finger event without its own event of the server (SDL made it of
// another finger's, of none, or of one another client sent) has the time it
// was read.
TEST_F(ShellWindow, TouchesCarryTheServersTimesOfThem) {
    plan.rawEvents = true;
    plan.inputExtension = k_inputExtension;
    plan.frames = {
        {
            finger(SDL_FINGERDOWN, 0, 0.5f, 0.5f),
            rawTouch(XI_TouchBegin, 0, 5000, 1),
            finger(SDL_FINGERDOWN, 3, 0.25f, 0.5f),
            rawTouch(XI_TouchBegin, 3, 5000, 2),
        },
        {
            finger(SDL_FINGERUP, 0, 0.5f, 0.5f),
            rawTouch(XI_TouchEnd, 0, 5000, 3),
            finger(SDL_FINGERMOTION, 3, 0.25f, 0.6f),
            rawTouch(XI_TouchUpdate, 3, 5002, 4),
            finger(SDL_FINGERMOTION, 3, 0.25f, 0.7f),
            rawTouch(XI_TouchUpdate, 3, 5004, 5),
            finger(SDL_FINGERMOTION, 3, 0.25f, 0.8f),
            finger(SDL_FINGERUP, 3, 0.25f, 0.8f),
            rawTouch(XI_TouchEnd, 7, 5004, 6),
            finger(SDL_FINGERDOWN, 5, 0.75f, 0.5f),
            rawTouch(XI_TouchBegin, 5, 5004, 7, true),
        },
    };
    driveClock(&plan);
    YlShellDesc desc = windowDesc();

    ASSERT_TRUE(ylShell_run(&desc)) << (recorder.failures.empty() ? "" : recorder.failures[0]);

    std::vector<std::pair<T, int64_t>> touches;
    for (const YlShellEvent& e : recorder.events) {
        if (e.type == T::touchesBegan || e.type == T::touchesMoved || e.type == T::touchesEnded) {
            touches.emplace_back(e.type, e.time);
        }
    }
    const std::vector<std::pair<T, int64_t>> expected = {
        {T::touchesBegan, k_firstRead},            // the first finger down, read at once
        {T::touchesBegan, k_firstRead},            // the second in the first one's millisecond
        {T::touchesEnded, k_firstRead},            // the lift in the press's millisecond, read a frame later
        {T::touchesMoved, k_firstRead + 2 * k_ms}, // a move 2 ms after the press
        {T::touchesMoved, k_firstRead + 4 * k_ms}, // a move 4 ms after the press
        {T::touchesMoved, k_secondRead},           // a move without its own event of the server: when it was read
        {T::touchesEnded, k_secondRead},           // a lift SDL made of another finger's event: when it was read
        {T::touchesBegan, k_secondRead},           // a touch another client sent: when it was read
    };
    EXPECT_EQ(touches, expected);
}
#endif

// A key as a non-US layout reports it: the symbol of the layout, the place of the key.
SDL_Event placedKey(Uint32 type, SDL_Keycode sym, SDL_Scancode place) {
    SDL_Event e = key(type, sym);
    e.key.keysym.scancode = place;
    return e;
}

SDL_Event appEvent(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

TEST_F(ShellWindow, KeysOfOtherLayoutsMenuAndBackgroundingArriveTranslated) {
    plan.frames = {
        {
            placedKey(SDL_KEYDOWN, 0x444, SDL_SCANCODE_A), // Russian: the A key types a Cyrillic letter
            placedKey(SDL_KEYUP, 0x444, SDL_SCANCODE_A),
            placedKey(SDL_KEYDOWN, 0xE9, SDL_SCANCODE_2),   // French digit row
            placedKey(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_Q), // French A sits on the Q key
            placedKey(SDL_KEYDOWN, SDLK_APPLICATION, SDL_SCANCODE_APPLICATION),
        },
        {
            finger(SDL_FINGERDOWN, 0, 0.5f, 0.5f),
            appEvent(SDL_APP_WILLENTERBACKGROUND), // cancels the touch first
            appEvent(SDL_APP_DIDENTERFOREGROUND),
        },
    };
    YlShellDesc desc = windowDesc();

    ASSERT_TRUE(ylShell_run(&desc)) << (recorder.failures.empty() ? "" : recorder.failures[0]);

    std::vector<std::pair<T, uint32_t>> got;
    for (const YlShellEvent& e : recorder.events) {
        got.emplace_back(e.type, e.keyCode);
    }
    const std::vector<std::pair<T, uint32_t>> expected = {
        {T::keyDown, 'a'},        {T::keyUp, 'a'},   {T::keyDown, '2'},
        {T::keyDown, 'q'},        {T::keyDown, 319}, {T::touchesBegan, 0},
        {T::touchesCancelled, 0}, {T::suspended, 0}, {T::resumed, 0},
    };
    EXPECT_EQ(got, expected);
}

// Iconified or unmapped by another client, the window cannot be seen until it
// is restored or mapped again.
TEST_F(ShellWindow, AnIconifiedOrHiddenWindowIsNotVisibleUntilItIsBack) {
    plan.frames = {
        {windowEvent(SDL_WINDOWEVENT_MINIMIZED)},
        {windowEvent(SDL_WINDOWEVENT_RESTORED)},
        {windowEvent(SDL_WINDOWEVENT_HIDDEN)},
        {windowEvent(SDL_WINDOWEVENT_SHOWN)},
        {windowEvent(SDL_WINDOWEVENT_HIDDEN), windowEvent(SDL_WINDOWEVENT_MINIMIZED)},
        {windowEvent(SDL_WINDOWEVENT_SHOWN), windowEvent(SDL_WINDOWEVENT_RESTORED)},
    };
    YlShellDesc desc = windowDesc();
    EXPECT_FALSE(ylShell_isWindowVisible()); // no run

    ASSERT_TRUE(ylShell_run(&desc)) << (recorder.failures.empty() ? "" : recorder.failures[0]);

    EXPECT_EQ(plan.visible, (std::vector<bool>{true, false, true, false, true, false, true}));
    std::vector<T> types;
    for (const YlShellEvent& e : recorder.events) {
        types.push_back(e.type);
    }
    EXPECT_EQ(types, (std::vector<T>{T::iconified, T::restored, T::iconified, T::restored, T::iconified,
                                     T::restored}));
}

TEST_F(ShellWindow, ClosingTheWindowEndsTheRunWithOneQuitEvent) {
    plan.frames = {{}, {windowEvent(SDL_WINDOWEVENT_CLOSE), SDL_Event{SDL_QUIT}}, {}, {}};
    YlShellDesc desc = windowDesc();

    ASSERT_TRUE(ylShell_run(&desc));

    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"init", "frame", "frame", "cleanup"}));
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].type, T::quitRequested);
}

TEST_F(ShellWindow, TheWindowsGraphicsAndSizeChangesReachTheLayer) {
    plan.frames = {{}, {}, {}};
    plan.resizeWindowAtFrame1 = true;
    const YlShellGraphicsProvider provider = windowProvider();
    YlShellDesc desc = windowDesc();
    desc.graphics = &provider;
    desc.swapInterval = 2;

    ASSERT_TRUE(ylShell_run(&desc));

    ASSERT_NE(plan.window, nullptr);
    EXPECT_EQ(plan.config.width, 320);
    EXPECT_EQ(plan.config.height, 200);
    EXPECT_EQ(plan.config.swapInterval, 2);
    EXPECT_EQ(plan.config.colorFormat, YlShellPixelFormat::bgra8Unorm);
    EXPECT_EQ(plan.resizes, (std::vector<std::pair<int32_t, int32_t>>{{800, 600}}));
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].type, T::resized);
    EXPECT_EQ(recorder.events[0].framebufferWidth, 800);
    EXPECT_EQ(recorder.eventFrames[0], 2);
    EXPECT_EQ(plan.presents, 4);
    EXPECT_EQ(plan.destroys, 1);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the shell shuts SDL's video down";
    // The layer may load its driver while the video starts; a headless run has no window to prepare.
    EXPECT_EQ(plan.starts, (std::vector<std::string>{"prepare", "flags", "window"}));
    plan.starts.clear();
    YlShellDesc headless = recorder.headlessDesc(1);
    headless.graphics = &provider;
    ASSERT_TRUE(ylShell_run(&headless));
    EXPECT_EQ(plan.starts, std::vector<std::string>{"headless"});
}

// A window is made to fit the free area of its screen (the dummy driver's one
// 1024 x 768 screen): a larger one smaller, keeping its shape, a placed one
// moved onto it; one not placed is centred. Full screen is the screen.
TEST_F(ShellWindow, TheWindowIsMadeToFitItsScreen) {
    struct Case {
        int32_t x, y, width, height;
        bool placeX, placeY, fullscreen;
        YlShellWindowPlacement made;
    };
    const YlShellWindowFrame unframed{};
    const Case cases[] = {
        {0, 0, 320, 200, false, false, false, {352, 284, 320, 200, 0, 0, 1024, 768, false, unframed}},
        {100, 50, 320, 200, true, true, false, {100, 50, 320, 200, 0, 0, 1024, 768, false, unframed}},
        {0, 0, 320, 200, true, true, false, {0, 0, 320, 200, 0, 0, 1024, 768, false, unframed}},
        {100, 0, 320, 200, true, false, false, {100, 284, 320, 200, 0, 0, 1024, 768, false, unframed}},
        {4000, 3000, 4000, 3000, false, false, false, {0, 0, 1024, 768, 0, 0, 1024, 768, false, unframed}},
        {0, 0, 2560, 1440, false, false, false, {0, 96, 1024, 576, 0, 0, 1024, 768, false, unframed}},
        {0, 0, 1024, 1536, false, false, false, {256, 0, 512, 768, 0, 0, 1024, 768, false, unframed}},
        {900, 700, 320, 200, true, true, false, {704, 568, 320, 200, 0, 0, 1024, 768, false, unframed}},
        {-500, -500, 320, 200, true, true, false, {0, 0, 320, 200, 0, 0, 1024, 768, false, unframed}},
        {INT_MAX, INT_MIN, 320, 200, true, true, false, {704, 0, 320, 200, 0, 0, 1024, 768, false, unframed}},
        {0, 0, 640, 480, false, false, true, {0, 0, 1024, 768, 0, 0, 1024, 768, true, unframed}},
    };
    static YlShellWindowPlacement s_made;
    static bool s_known;
    static int s_windowW, s_windowH, s_windowX, s_windowY;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        plan.frames = {{}};
        recorder.frames = 0;
        const YlShellGraphicsProvider provider = windowProvider();
        YlShellDesc desc = windowDesc();
        desc.graphics = &provider;
        desc.x = c.x;
        desc.y = c.y;
        desc.width = c.width;
        desc.height = c.height;
        desc.placeX = c.placeX;
        desc.placeY = c.placeY;
        desc.fullscreen = c.fullscreen;
        s_known = false;
        recorder.onFrame = [](ShellRecorder*) {
            s_known = ylShell_windowPlacement(&s_made);
            SDL_GetWindowSize(s_plan->window, &s_windowW, &s_windowH);
            SDL_GetWindowPosition(s_plan->window, &s_windowX, &s_windowY);
        };
        ASSERT_TRUE(ylShell_run(&desc));
        ASSERT_TRUE(s_known);
        const YlShellWindowPlacement& e = c.made;
        EXPECT_EQ(std::vector<int32_t>({s_made.x, s_made.y, s_made.width, s_made.height, s_made.areaX, s_made.areaY,
                                        s_made.areaWidth, s_made.areaHeight}),
                  std::vector<int32_t>({e.x, e.y, e.width, e.height, e.areaX, e.areaY, e.areaWidth, e.areaHeight}));
        EXPECT_EQ(s_made.fullscreen, e.fullscreen);
        EXPECT_EQ(s_windowW, e.width);
        EXPECT_EQ(s_windowH, e.height);
        if (!c.fullscreen) {
            EXPECT_EQ(s_windowX, e.x);
            EXPECT_EQ(s_windowY, e.y);
        }
    }
    YlShellWindowPlacement none{};
    EXPECT_FALSE(ylShell_windowPlacement(&none)) << "not running";
}

// The window's screen among screens left of and above the origin, for
// corners anywhere up to the ends of the integers: the screen holding the
// placed corner, an axis not placed counting as on every screen, else the
// first.
TEST(ShellWindowPlacement, TheWindowsScreenIsTheOneHoldingItsCornerWhereverThatIs) {
    const SDL_Rect screens[] = {{-1920, 0, 1920, 1080}, {0, 0, 2560, 1440}, {2560, -1440, 1920, 1080}};
    struct Case {
        int32_t x, y;
        bool placeX, placeY;
        int screen;
    };
    const Case cases[] = {
        {-1920, 0, true, true, 0},
        {-1, 1079, true, true, 0},
        {0, 0, true, true, 1},
        {2559, 1439, true, true, 1},
        {2560, -1440, true, true, 2},
        {4479, -361, true, true, 2},
        {4480, -361, true, true, 0},
        {2560, -360, true, true, 0}, // just past the third screen: the first
        {INT_MAX, 0, true, true, 0},
        {INT_MAX, INT_MAX, true, true, 0},
        {INT_MIN, INT_MIN, true, true, 0},
        {INT_MIN, -400, false, true, 2},
        {100, INT_MAX, true, false, 1},
        {INT_MAX, INT_MIN, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        YlShellDesc desc{};
        desc.x = c.x;
        desc.y = c.y;
        desc.placeX = c.placeX;
        desc.placeY = c.placeY;
        EXPECT_EQ(shell_internal::windowScreen(desc, screens, 3), c.screen);
    }
    // A first screen whose bounds are not known is no fallback.
    const SDL_Rect unknownFirst[] = {{0, 0, 0, 0}, {-1920, -1080, 1920, 1080}};
    YlShellDesc desc{};
    desc.x = INT_MAX;
    desc.placeX = true;
    EXPECT_EQ(shell_internal::windowScreen(desc, unknownFirst, 2), -1);
    desc.x = -1;
    EXPECT_EQ(shell_internal::windowScreen(desc, unknownFirst, 2), 1);
    EXPECT_EQ(shell_internal::windowScreen(desc, unknownFirst, 0), -1);
}

// The window's place on a free area left of and above the origin, with a
// window manager's frame: the picture made smaller, keeping its shape, until
// it fits the area with its frame; the frame's outer corner where asked,
// moved onto the area, or centred; any corner taken.
TEST(ShellWindowPlacement, TheWindowFitsTheFreeAreaWithItsFrame) {
    const SDL_Rect area{-1920, -1080, 1920, 1080};
    const YlShellWindowFrame frame{1, 1, 20, 5}; // a title bar 20 high
    struct Case {
        int32_t x, y, width, height;
        bool placed;
        YlShellWindowFrame frame;
        int32_t madeX, madeY, madeWidth, madeHeight;
    };
    const Case cases[] = {
        {0, 0, 800, 600, false, frame, -1361, -853, 800, 600},           // centred with its frame
        {-1000, -500, 800, 600, true, frame, -1000, -625, 800, 600},     // the frame's bottom kept on it
        {INT_MAX, INT_MAX, 800, 600, true, frame, -802, -625, 800, 600}, // moved onto it
        {INT_MIN, INT_MIN, 800, 600, true, frame, -1920, -1080, 800, 600},
        {0, 0, 4000, 3000, false, frame, -1664, -1080, 1406, 1055}, // 1408 x 1080 with its frame
        {0, 0, 1920, 1080, false, frame, -1899, -1080, 1875, 1055}, // the screen's own size
        {0, 0, 1920, 1080, false, {}, -1920, -1080, 1920, 1080},    // without a frame it fits as it is
        {0, 0, 1918, 1055, false, frame, -1920, -1080, 1918, 1055}, // just fits
        {0, 0, 1918, 1056, false, frame, -1919, -1080, 1916, 1055}, // one row too tall
        {INT_MIN, INT_MAX, INT_MAX, INT_MAX, true, frame, -1920, -1080, 1055, 1055},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        const YlShellWindowPlacement made =
            shell_internal::fitWindow(c.x, c.y, c.width, c.height, c.placed, c.placed, area, c.frame);
        EXPECT_EQ(std::vector<int32_t>({made.x, made.y, made.width, made.height}),
                  std::vector<int32_t>({c.madeX, c.madeY, c.madeWidth, c.madeHeight}));
        // The frame's outer edge inside the area.
        EXPECT_GE(made.x, area.x);
        EXPECT_GE(made.y, area.y);
        EXPECT_LE(int64_t(made.x) + c.frame.left + made.width + c.frame.right, int64_t(area.x) + area.w);
        EXPECT_LE(int64_t(made.y) + c.frame.top + made.height + c.frame.bottom, int64_t(area.y) + area.h);
    }
}

} // namespace
