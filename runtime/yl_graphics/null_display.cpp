/*
 * Puts a display on the shared null device, offers callers a single mode, and registers a display
 * as the instance only when it comes from the factory.
 */
#include "yl_graphics/null_display.h"

#include "yl_graphics/null_plumbing.h"

namespace yorla {

NullDisplay::NullDisplay() : Display(&s_graphicsPlumbing, GraphicsPlumbingType::OpenGL) {}

NullDisplay::NullDisplay(GraphicsPlumbingType type) : Display(&s_graphicsPlumbing, type) {}

// The null display has no platform display to prepare.
void NullDisplay::implOpen(DisplayMode&, const WindowFlags&) {}

// Appends, so modes already in the array stay.
void NullDisplay::queryModes(DynArray<DisplayMode>& modes) const {
    modes.push_back(DisplayMode(1024, 768, DisplayPixelFormat::RGBA32, false, -1, -1, -1));
}

NullDisplay* NullDisplay::createNullDisplay() {
    NullDisplay* display = new NullDisplay();
    setInstance(display);
    return display;
}

} // namespace yorla
