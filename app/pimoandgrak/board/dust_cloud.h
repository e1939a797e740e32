// The dust cloud a landing character or kithling raises at the lower-left
// corner of its tile. Main thread only.
#pragma once

#include "pimoandgrak/components/components.h"
#include "world/world.h"

namespace pimoandgrak {

class AnimationSystem;

// Shows the dust entity at `at` less half a tile each way and starts "dust";
// an invalid entity or one without Animation, Sprite and Transform is left alone.
void dustCloud_show(yorla::entity::World& world, const AnimationSystem& animations, const Transform& at,
                    yorla::Entity dust);

} // namespace pimoandgrak
