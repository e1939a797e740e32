// Opens a window through the application shell, draws into it through the
// graphics layer, and prints every event the shell delivers. Escape or closing
// the window quits. With --headless N it runs N frames without a window, feeds
// itself a few scripted events, and prints the centre pixel of the last frame.
#include "demo_graphics.h"

#include "services/yl_locale.h"
#include "services/yl_screen.h"
#include "services/yl_services_log.h"
#include "services/yl_system_info.h"
#include "shell/yl_shell.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Turns shell events into a set of pointers and draws them once per frame. onEvent prints each
// event and updates the mouse and touch state in Demo; onFrame gathers that state into one array
// for demoGraphics_draw. The callbacks share the Demo owned by main through userData. In headless
// mode main also prepares a script of steps that the shell plays before given frames, and
// onCleanup reads a pixel back before it stops the graphics.
constexpr uint32_t k_keyEscape = 27;

struct Demo {
    std::chrono::steady_clock::time_point start;
    // While false, the mouse position is stale and not drawn.
    bool pointerInside = false;
    DemoPointer mouse{};
    // Only the first touchCount entries of touches are valid.
    int touchCount = 0;
    DemoPointer touches[k_shellMaxTouchPoints]{};
    // Doubles as the clock in headless mode.
    int64_t frames = 0;
    bool headless = false;
};

void printEvent(const YlShellEvent* e) {
    std::printf("%-17s fb %dx%d", ylShell_eventTypeName(e->type), e->framebufferWidth, e->framebufferHeight);
    switch (e->type) {
        case YlShellEventType::keyDown:
        case YlShellEventType::keyUp:
            std::printf("  key %u", e->keyCode);
            break;
        case YlShellEventType::character:
            std::printf("  U+%04X", e->charCode);
            break;
        case YlShellEventType::mouseDown:
        case YlShellEventType::mouseUp:
            std::printf("  button %d at %.1f,%.1f", static_cast<int>(e->mouseButton), e->mouseX, e->mouseY);
            break;
        case YlShellEventType::mouseMove:
            std::printf("  at %.1f,%.1f", e->mouseX, e->mouseY);
            break;
        case YlShellEventType::mouseScroll:
            std::printf("  by %.2f,%.2f at %.1f,%.1f", e->scrollX, e->scrollY, e->mouseX, e->mouseY);
            break;
        case YlShellEventType::touchesBegan:
        case YlShellEventType::touchesMoved:
        case YlShellEventType::touchesEnded:
        case YlShellEventType::touchesCancelled:
            // Lists all touches the event carries; a star marks those that changed.
            for (int32_t i = 0; i < e->numTouches; ++i) {
                std::printf("  [#%llu %.1f,%.1f%s]",
                            static_cast<unsigned long long>(e->touches[i].identifier), e->touches[i].x,
                            e->touches[i].y, e->touches[i].changed ? " *" : "");
            }
            break;
        case YlShellEventType::clipboardPasted:
            // Shows at most 60 bytes, and an empty string if there is no text.
            std::printf("  \"%.60s\"", ylShell_clipboardText() ? ylShell_clipboardText() : "");
            break;
        case YlShellEventType::filesDropped:
            for (int32_t i = 0; i < ylShell_droppedFileCount(); ++i) {
                std::printf("  %s", ylShell_droppedFilePath(i));
            }
            break;
        default:
            break;
    }
    std::printf("\n");
    // Makes each line appear at once even when the output goes to a pipe or file.
    std::fflush(stdout);
}

void onInit(void* userData) {
    auto* demo = static_cast<Demo*>(userData);
    demo->start = std::chrono::steady_clock::now();
    // The rest still runs after a failure, so the system details are printed before the quit takes
    // effect.
    if (!demoGraphics_start()) {
        ylShell_requestQuit();
    }
    YlSystemInfo system;
    ylSystemInfo_get(&system);
    char language[k_localeTagCapacity];
    ylLocale_preferred(language, sizeof(language));
    int32_t nativeWidth = 0;
    int32_t nativeHeight = 0;
    ylScreen_nativeSize(&nativeWidth, &nativeHeight);
    const YlShellRect bounds = ylScreen_windowBounds();
    std::printf("graphics: %s, device %s\n", demoGraphics_name(),
                ylShell_graphicsDevice() ? "present" : "none");
    std::printf("system: %s %s on %s, %d processors; language %s\n", system.osName, system.osVersion,
                system.machine, system.processorCount, language);
    std::printf("framebuffer %dx%d, scale %.2f, screen %dx%d, window %.0fx%.0f points\n", ylShell_width(),
                ylShell_height(), ylShell_dpiScale(), nativeWidth, nativeHeight, bounds.width, bounds.height);
    std::fflush(stdout);
}

bool onFrame(void* userData) {
    auto* demo = static_cast<Demo*>(userData);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - demo->start).count();
    // Room for a full set of touches and the mouse.
    DemoPointer pointers[k_shellMaxTouchPoints + 1];
    int count = 0;
    for (int i = 0; i < demo->touchCount; ++i) {
        pointers[count++] = demo->touches[i];
    }
    if (demo->pointerInside) {
        pointers[count++] = demo->mouse;
    }
    // Headless time advances by a sixtieth of a second per frame however fast the loop runs, so
    // frame 30 is drawn as 0.5 seconds in each run.
    demoGraphics_draw(demo->headless ? demo->frames / 60.0 : seconds, pointers, count);
    ++demo->frames;
    // The loop does not end from here: a quit request or the headless frame count ends it.
    return true;
}

void onEvent(const YlShellEvent* e, void* userData) {
    auto* demo = static_cast<Demo*>(userData);
    printEvent(e);
    switch (e->type) {
        case YlShellEventType::keyDown:
            if (e->keyCode == k_keyEscape) {
                ylShell_requestQuit();
            }
            break;
        case YlShellEventType::mouseMove:
        // Entering also sets the position, so the square shows before the first move.
        case YlShellEventType::mouseEnter:
            demo->pointerInside = true;
            demo->mouse = DemoPointer{e->mouseX, e->mouseY};
            break;
        case YlShellEventType::mouseLeave:
            demo->pointerInside = false;
            break;
        case YlShellEventType::touchesBegan:
        case YlShellEventType::touchesMoved:
        case YlShellEventType::touchesEnded:
        case YlShellEventType::touchesCancelled:
            // The list is rebuilt from each touch event, with no matching of identifiers. This
            // relies on numTouches not exceeding k_shellMaxTouchPoints.
            demo->touchCount = 0;
            for (int32_t i = 0; i < e->numTouches; ++i) {
                // An ended or cancelled event still carries the fingers that leave, marked as
                // changed. If one of two fingers lifts, the event has two touches and one is kept.
                const bool leaving = e->touches[i].changed && (e->type == YlShellEventType::touchesEnded ||
                                                               e->type == YlShellEventType::touchesCancelled);
                if (!leaving) {
                    demo->touches[demo->touchCount++] = DemoPointer{e->touches[i].x, e->touches[i].y};
                }
            }
            break;
        default:
            break;
    }
}

void onCleanup(void* userData) {
    auto* demo = static_cast<Demo*>(userData);
    std::printf("clean-up after %lld frames\n", static_cast<long long>(demo->frames));
    if (demo->headless) {
        uint8_t rgba[4];
        // Has to come before demoGraphics_stop, which releases the texture that is read. The
        // centre is taken from the current size, so it follows the scripted resize.
        if (demoGraphics_readPixel(ylShell_width() / 2, ylShell_height() / 2, rgba)) {
            std::printf("centre pixel %u %u %u %u\n", rgba[0], rgba[1], rgba[2], rgba[3]);
        }
    }
    demoGraphics_stop();
}

void onFail(const char* message, void*) {
    std::fprintf(stderr, "shell_demo: %s\n", message);
}

void usage() {
    std::fprintf(stderr,
                 "usage: shell_demo [--headless FRAMES] [--fullscreen] [--no-high-dpi] [--swap-interval N]\n"
                 "                  [--width W] [--height H]\n");
}

// Builds a step that the shell plays before the given frame; fields not set here stay zero.
YlShellScriptStep finger(int64_t frame, YlShellFingerAction action, int64_t id, float x, float y) {
    YlShellScriptStep step{};
    step.beforeFrame = frame;
    step.type = YlShellScriptStepType::finger;
    step.finger = action;
    step.fingerId = id;
    step.x = x;
    step.y = y;
    return step;
}

} // namespace

int main(int argc, char** argv) {
    Demo demo;
    YlShellDesc desc{};
    desc.init = onInit;
    desc.frame = onFrame;
    desc.cleanup = onCleanup;
    desc.event = onEvent;
    desc.fail = onFail;
    desc.userData = &demo;
    desc.windowTitle = "Shell demo";
    desc.width = 960;
    desc.height = 540;
    desc.highDpi = true;
    for (int i = 1; i < argc; ++i) {
        // An option that needs a value but comes last matches no branch and falls through to the
        // usage text.
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--headless") == 0 && hasValue) {
            desc.headless.enabled = true;
            desc.headless.frameCount = std::atoll(argv[++i]);
        } else if (std::strcmp(argv[i], "--fullscreen") == 0) {
            desc.fullscreen = true;
        } else if (std::strcmp(argv[i], "--no-high-dpi") == 0) {
            desc.highDpi = false;
        } else if (std::strcmp(argv[i], "--swap-interval") == 0 && hasValue) {
            desc.swapInterval = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--width") == 0 && hasValue) {
            desc.width = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--height") == 0 && hasValue) {
            desc.height = std::atoi(argv[++i]);
        } else {
            usage();
            return 2;
        }
    }
    // Copied after the parsing, since onFrame and onCleanup see the Demo and not the description.
    demo.headless = desc.headless.enabled;
    desc.graphics = demoGraphics_provider();

    // Headless: a resize, two fingers and a key, so every path prints; the
    // first finger stays down at the centre of the resized framebuffer.
    std::vector<YlShellScriptStep> script;
    if (demo.headless) {
        // Set before ylShell_run, because onInit already queries the services.
        ylServices_setHeadless(true);
        YlShellScriptStep resize{};
        resize.beforeFrame = 1;
        resize.type = YlShellScriptStepType::resize;
        resize.width = desc.width / 2;
        resize.height = desc.height / 2;
        script.push_back(resize);
        // With the default 960 by 540 the framebuffer becomes 480 by 270, and its centre is 240,
        // 135.
        const float cx = resize.width / 2.0f;
        const float cy = resize.height / 2.0f;
        script.push_back(finger(2, YlShellFingerAction::down, 0, cx, cy));
        // The second finger goes down at 340, 135, moves to 360, 145 and lifts there, so began,
        // moved and ended events are each covered.
        script.push_back(finger(3, YlShellFingerAction::down, 1, cx + 100, cy));
        script.push_back(finger(4, YlShellFingerAction::move, 1, cx + 120, cy + 10));
        script.push_back(finger(5, YlShellFingerAction::up, 1, cx + 120, cy + 10));
        YlShellScriptStep key{};
        key.beforeFrame = 6;
        key.type = YlShellScriptStepType::event;
        key.event.type = YlShellEventType::keyDown;
        // Differs from k_keyEscape, so this key press does not end the run.
        key.event.keyCode = 97;
        key.event.mouseButton = YlShellMouseButton::none;
        script.push_back(key);
        // Taken after the last push_back, since growth can move the steps. The vector is declared
        // outside this block so that it is still alive while ylShell_run uses the pointer.
        desc.headless.script = script.data();
        desc.headless.scriptCount = script.size();
    }
    return ylShell_run(&desc) ? 0 : 1;
}
