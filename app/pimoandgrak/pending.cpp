// Stand-ins for the systems that are still to come: the set adds none, the
// render system clears to black, the GUI system has nothing to do.
#include "pimoandgrak/game_system_set.h"
#include "pimoandgrak/gui_event_handling_system.h"
#include "pimoandgrak/render_system.h"
#include "yl_graphics/display.h"
#include "yl_graphics/graphics_plumbing.h"

namespace pimoandgrak {

// Adds and records no system yet.
void gameSystemSet_build(PimoandgrakApp&) {}

void RenderSystem::render(int32_t width, int32_t height) {
    yorla::Display* display = yorla::Display::instanceMutable();
    if (display->device) {
        yorla::Graphics_clearBackBuffer(*display->device, width, height, yorla::Color4{0.0f, 0.0f, 0.0f, 1.0f});
    }
}

// No GUI events are queued yet.
void GUIEventHandlingSystem::processGUIEvents(yorla::entity::World&) {}

} // namespace pimoandgrak
