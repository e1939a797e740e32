/*
 * Turns a back-end name or type into a live display, and works out the flags, mode and size that
 * its window starts with. A name is parsed to a type, the type picks the display class, and the
 * functions after that act on the Display passed to them. All the Sokol displays made here share
 * one back end, held in a function-local static, so its lifetime is tied to process exit and to
 * the runtime still being up. A window has to exist before its graphics device, an order that
 * opening and mode changes both keep.
 */
#include "yl_shell/display_factory.h"

#include "yl_graphics/null_display.h"
#include "yl_metal/metalbackend.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_runtime/yl_str.h"
#include "yl_shell/sokol_display.h"

namespace yorla {

namespace {

struct PlumbingName {
    const char* name;
    GraphicsPlumbingType type;
};

// Searched from the top by display_parseGraphicsPlumbingName. The names are distinct even without
// regard to case, so their order here doesn't affect the result.
constexpr PlumbingName k_plumbingNames[] = {
    {"null", GraphicsPlumbingType::Null},         {"opengl", GraphicsPlumbingType::OpenGL},
    {"opengles", GraphicsPlumbingType::OpenGLES}, {"d3d11", GraphicsPlumbingType::D3D11},
    {"d3d12", GraphicsPlumbingType::D3D12},       {"vulkan", GraphicsPlumbingType::Vulkan},
    {"metal", GraphicsPlumbingType::Metal},
};

// The process-wide back end, destroyed at process exit. By then the clean-up
// callback has normally shut the runtime, whose allocator and loggers the
// back end (and a display still over it) would use: then both are left to
// the ending process.
class ProcessBackEnd {
public:
    ~ProcessBackEnd() {
        if (m_backEnd == nullptr || !ylRuntime_initialized()) {
            return;
        }
        // A display still over the back end goes first, whichever exit object runs first.
        if (ylSokol_displayInstance) {
            // The display was created over m_backEnd, so it has to be gone before the delete
            // below; the other way round, its teardown would work on a freed back end.
            Display::destroyDisplay();
        }
        delete m_backEnd;
    }

    // Creation waits for the first call, so a run that only makes null displays never constructs a
    // Metal back end. Later calls return the same pointer, which this object keeps owning.
    MetalBackEnd* get() {
        if (m_backEnd == nullptr) {
            m_backEnd = new MetalBackEnd();
        }
        return m_backEnd;
    }

private:
    MetalBackEnd* m_backEnd = nullptr;
};

// The static is constructed on the first call, and only then is its destructor registered to run
// at exit.
MetalBackEnd* processBackEnd() {
    static ProcessBackEnd s_backEnd;
    return s_backEnd.get();
}

bool isOpenGLFamily(GraphicsPlumbingType type) {
    return type == GraphicsPlumbingType::OpenGL || type == GraphicsPlumbingType::OpenGLES;
}

bool isDirect3DFamily(GraphicsPlumbingType type) {
    return type == GraphicsPlumbingType::D3D11 || type == GraphicsPlumbingType::D3D12;
}

// The single-precision two thirds of the start window.
int32_t twoThirds(int32_t size) {
    // The cast drops the fraction: 1080 gives 720, and 800 gives 533.
    return static_cast<int32_t>(static_cast<float>(size) * 0.6666667f);
}

// Multiplies before dividing, so the ratio isn't truncated first: 720 at 16:9 gives 11520 / 9 =
// 1280, where 16 / 9 taken alone would be 1. The product is formed in int32_t and has to fit
// there. A zero denominator yields 0 instead of a division by zero.
int32_t scaled(int32_t size, int32_t numerator, int32_t denominator) {
    return denominator == 0 ? 0 : size * numerator / denominator;
}

} // namespace

bool display_parseGraphicsPlumbingName(const char* name, GraphicsPlumbingType* out) {
    if (name == nullptr) {
        return false;
    }
    for (const PlumbingName& entry : k_plumbingNames) {
        if (ylStr_asciiCmpCaseless(name, entry.name) == 0) {
            *out = entry.type;
            return true;
        }
    }
    return false;
}

Display* display_createDisplay(GraphicsPlumbingType type) {
    if (type == GraphicsPlumbingType::Null) {
        return NullDisplay::createNullDisplay();
    }
    ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Creating display device: SokolDisplay");
    // The type doesn't select another back end; it is only passed on to the display.
    return SokolDisplay::createSokolDisplay(processBackEnd(), type);
}

Display* display_createDefault() {
    return display_createDisplay(GraphicsPlumbingType::Metal);
}

Display* display_createFromBackEndName(const char* name) {
    // This preset is the fallback: parsing leaves it untouched when it finds no match, which is
    // why its result can be ignored.
    GraphicsPlumbingType type = GraphicsPlumbingType::Metal;
    display_parseGraphicsPlumbingName(name, &type);
    return display_createDisplay(type);
}

GraphicsPlumbing* display_open(Display& display, const DisplayMode& mode, const WindowFlags& flags) {
    display.createWindow(mode, flags);
    return display.createGraphics();
}

void display_destroyDisplay(Display*) {
    Display::destroyDisplay();
}

// At most one of the four API blocks is enabled, and the Null type enables none. D3D12, for
// example, sets direct3D.enabled to 1 and direct3D.value to 10 while the OpenGL fields become 0.
// The adapter is -1 whatever the type.
void display_setupWindowFlags(WindowFlags* flags, GraphicsPlumbingType type) {
    const bool openGL = isOpenGLFamily(type);
    const bool direct3D = isDirect3DFamily(type);
    flags->title = "Yorla Engine";
    flags->windowHandle = nullptr;
    flags->setupValues[0] = 24;
    flags->setupValues[1] = 0;
    flags->setupValues[2] = 0;
    flags->setupValues[3] = 0;
    flags->setupValue = 2;
    flags->state = WindowState::Windowed;
    flags->openFlag = 1;
    flags->spareFlag0 = 0;
    flags->highDPI = 0;
    flags->spareFlag1 = 1;
    flags->validate = 0;
    flags->debug = 0;
    flags->debugSetting = 0;
    flags->profile = 0;
    flags->openGL.enabled = openGL ? 1 : 0;
    flags->openGL.values[0] = openGL ? 3 : 0;
    flags->openGL.values[1] = 0;
    // The 16-bit value 0x0102, low byte first.
    flags->openGL.bytes[0] = openGL ? 2 : 0;
    flags->openGL.bytes[1] = openGL ? 1 : 0;
    flags->direct3D.enabled = direct3D ? 1 : 0;
    flags->direct3D.adapter = -1;
    flags->direct3D.value = direct3D ? 10 : 0;
    flags->metal.enabled = type == GraphicsPlumbingType::Metal ? 1 : 0;
    // Iterates by reference to the pointer, so the assignment clears the array's own elements and
    // not copies.
    for (void*& pointer : flags->metal.pointers) {
        pointer = nullptr;
    }
    flags->vulkan.enabled = type == GraphicsPlumbingType::Vulkan ? 1 : 0;
}

// The display keeps no GPU resources of the cache.
void display_unloadDisplayResources(const ResourceCache&) {}

// The display keeps no GPU resources of the cache.
void display_restoreDisplayResources(const ResourceCache&) {}

bool display_toggleFullscreen(Display& display, bool fullscreen, ResourceCache&) {
    if (display.window == nullptr) {
        return false;
    }
    return display.window->setState(fullscreen ? WindowState::Fullscreen : WindowState::Windowed);
}

// An open display is first asked to switch in place, which uses `mode` alone; `flags` matter only
// when the window is created again.
bool display_changeDisplayMode(Display& display, const DisplayMode& mode, const WindowFlags& flags,
                               const ResourceCache&) {
    if (display.opened) {
        // Modes count as equal when neither orders before the other; width and full screen are
        // compared directly as well.
        const DisplayMode& current = display.mode();
        // A mode that differs in full screen alone is a change too.
        if (current.width == mode.width && !(current < mode) && !(mode < current) &&
            current.fullscreen == mode.fullscreen) {
            return false;
        }
        if (display.setDisplayMode(mode)) {
            return true;
        }
        // The switch was refused, so the open display is closed before the creation below, which a
        // display that was never open reaches directly.
        display.close();
    }
    display.createWindow(mode, flags);
    display.createGraphics();
    return true;
}

// The shell's window has no icon.
void display_setWindowIconFromWindowsResource(const DisplayWindow&, const char*) {}

DisplayMode display_getBestDisplayMode(const Display& display) {
    DisplayMode mode;
    if (display.getDesktopDisplayMode(mode)) {
        return mode;
    }
    // Relies on the display listing at least one mode when the desktop mode is unknown.
    return display.modes()[0];
}

DisplayMode display_getSafeDisplayMode(const Display& display) {
    return display_getBestDisplayMode(display);
}

bool display_isValidResolution(const Display& display, int width, int height) {
    if (width == 0 || height == 0) {
        return false;
    }
    // Only the size is compared; a mode's other fields, full screen included, play no part.
    for (const DisplayMode& mode : display.modes()) {
        if (mode.width == width && mode.height == height) {
            return true;
        }
    }
    return false;
}

void display_getDefaultResolution(int* width, int* height, const DisplayResolution& request,
                                  const Display& display) {
    *width = 0;
    *height = 0;
    // A full-screen size that isn't listed leaves both outputs 0 and so falls through to the
    // desktop size. A window size is taken as given, without a check against the modes.
    if (request.fullscreen) {
        if (request.width != 0 && request.height != 0 &&
            display_isValidResolution(display, request.width, request.height)) {
            *width = request.width;
            *height = request.height;
        }
    } else {
        *width = request.windowWidth;
        *height = request.windowHeight;
    }
    // One zero side discards the other too: a window request of 1280 by 0 gets a derived size, not
    // a width of 1280.
    if (*width != 0 && *height != 0) {
        return;
    }
    const DisplayMode desktop = display_getBestDisplayMode(display);
    if (request.fullscreen) {
        *width = desktop.width;
        *height = desktop.height;
        return;
    }
    // Height leads, width follows from the aspect. On a 1920x1080 desktop at 16:9, h is 720 and w
    // 1280, within the limit of 1904, so both stand. On a 1080x1920 desktop, h is 1280 and w 2275,
    // over the limit of 1064, so the width leads instead: w becomes 720 and h 720 * 9 / 16 = 405.
    int32_t h = twoThirds(desktop.height);
    int32_t w = scaled(h, request.aspectWidth, request.aspectHeight);
    if (w > desktop.width - 16) {
        w = twoThirds(desktop.width);
        h = scaled(w, request.aspectHeight, request.aspectWidth);
    }
    *width = w;
    *height = h;
}

} // namespace yorla
