// Stand-ins for the systems that are still to come: the set adds none, the
// GUI system has nothing to do.
#include "pimoandgrak/game_system_set.h"
#include "pimoandgrak/gui_event_handling_system.h"

namespace pimoandgrak {

// Adds and records no system yet.
void gameSystemSet_build(PimoandgrakApp&) {}

// No GUI events are queued yet.
void GUIEventHandlingSystem::processGUIEvents(yorla::entity::World&) {}

} // namespace pimoandgrak
