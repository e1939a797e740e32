// The game project of the component table, for the embedded schema and for
// every world file the game's tools and tests write.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/game_project.h"

namespace pimoandgrak {

// Names "PimoAndGrak" and adds the 62 classes in type order to an empty
// project. The texts stay the table's literals.
void componentTable_fillProject(yorla::GameProject& project);

// The binary game-project chunk of the table, generated at build time, then
// zero bytes up to 8432.
constexpr size_t k_gameProjectDataSize = 8432;
extern const uint8_t k_gameProjectData[k_gameProjectDataSize];

} // namespace pimoandgrak
