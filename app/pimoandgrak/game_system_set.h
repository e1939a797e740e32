// The systems every scheduler of the application runs.
#pragma once

namespace pimoandgrak {

class PimoandgrakApp;

// Builds the game's systems into each of the application's six schedulers
// and records each scheduler's render and GUI event handling system.
void gameSystemSet_build(PimoandgrakApp& app);

} // namespace pimoandgrak
