// Stand-ins for the systems that are still to come: the set adds none.
#include "pimoandgrak/game_system_set.h"

namespace pimoandgrak {

// Adds and records no system yet.
void gameSystemSet_build(PimoandgrakApp&) {}

} // namespace pimoandgrak
