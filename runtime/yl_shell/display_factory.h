// Creating, opening, changing and destroying the platform's display without
// naming its classes: back-end names, default window flags, start sizes and
// display modes. Every non-null back end gives a SokolDisplay over the one
// process-wide Metal back end; the null back end a NullDisplay. Main thread only.
#pragma once

#include <cstdint>

#include "yl_graphics/display.h"

namespace yorla {

class ResourceCache;

// The start size an application asks for; 0 means not given.
struct DisplayResolution {
    int32_t width; // full screen
    int32_t height;
    int32_t windowWidth;
    int32_t windowHeight;
    int32_t aspectWidth; // ratio of a derived window size
    int32_t aspectHeight;
    bool fullscreen;
};

// "null" 0, "opengl" 1, "opengles" 2, "d3d11" 3, "d3d12" 4, "vulkan" 7,
// "metal" 9, in any ASCII letter case. Anything else (null included) gives
// false and leaves `out` as it is.
bool display_parseGraphicsPlumbingName(const char* name, GraphicsPlumbingType* out);
// Type 0: a NullDisplay. Any other: a SokolDisplay over the process-wide
// Metal back end (made on first use, destroyed at process exit). The new
// display replaces the current one.
Display* display_createDisplay(GraphicsPlumbingType type);
// Metal.
Display* display_createDefault();
// A name that is missing or unknown gives Metal.
Display* display_createFromBackEndName(const char* name);
// Creates the window, then the graphics device, which it returns.
GraphicsPlumbing* display_open(Display& display, const DisplayMode& mode, const WindowFlags& flags);
// Closes and destroys the current display, whichever it is; the argument is not used.
void display_destroyDisplay(Display* display);
// The engine's default flags for the back end `type`; every field is written.
void display_setupWindowFlags(WindowFlags* flags, GraphicsPlumbingType type);
// Nothing on this platform: no resources are lost with the display.
void display_unloadDisplayResources(const ResourceCache& cache);
void display_restoreDisplayResources(const ResourceCache& cache);
// Sets the window's state to full screen (1) or windowed (0) and returns the
// window's answer; false without a window.
bool display_toggleFullscreen(Display& display, bool fullscreen, ResourceCache& cache);
// False when the display is open in a mode that orders equal to `mode`.
// Otherwise switches in place, or (closed, or the switch refused) closes and
// creates the window and the graphics device in `mode`; true.
bool display_changeDisplayMode(Display& display, const DisplayMode& mode, const WindowFlags& flags,
                               const ResourceCache& cache);
// Nothing on this platform.
void display_setWindowIconFromWindowsResource(const DisplayWindow& window, const char* resource);
// The desktop mode when the display knows one, else its first listed mode.
DisplayMode display_getBestDisplayMode(const Display& display);
DisplayMode display_getSafeDisplayMode(const Display& display);
// True when neither side is 0 and the display lists a mode of exactly this size.
bool display_isValidResolution(const Display& display, int width, int height);
// The start size: a listed full-screen size or the given window size as
// asked; otherwise the desktop size full screen, or a window of two thirds
// of the desktop height at the request's aspect ratio (two thirds of the
// width when that would not fit within 16 pixels of the desktop's width). A
// zero aspect term gives a zero side.
void display_getDefaultResolution(int* width, int* height, const DisplayResolution& request,
                                  const Display& display);

} // namespace yorla
