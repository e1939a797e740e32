// The walk marks: each player character's mark sits on the tile the player
// sent it to (its super target), appears when the character sets off, loops
// while it is on its way and dissolves when it arrives. Marks step their
// animations every 41,667 us of world time. Main thread only.
#pragma once

#include <cstdint>

#include "pimoandgrak/components/components.h"
#include "world/system.h"
#include "world/world.h"

namespace yorla {
class ResourceCache;
}

namespace pimoandgrak {

class AnimationSystem;
class PimoGrakSystem;

class WalkMarkSystem : public yorla::entity::DefaultSystem {
public:
    WalkMarkSystem(AnimationSystem* animations, PimoGrakSystem* characters);

    // Every mark hidden (state 0, sprite hidden); the step clock restarts.
    void awake3(yorla::entity::World& world) override;
    // Moves each character's mark to its super target and requests appear or
    // dissolve; on an animation step every mark's animation advances.
    void frame(const yorla::ComponentPool& pool, yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;

    yorla::ResourceCache* resourceCache;
    AnimationSystem* animationSystem;
    PimoGrakSystem* pimoGrakSystem;
    uint64_t lastAnimationTime = 0;
    uint64_t animationPeriod = 41667;

private:
    void followCharacter(yorla::entity::World& world, uint32_t slot, const BoardPosition& position,
                         const Controllable& controllable, const Transform& transform) const;
    void stepMark(WalkMark& mark, Animation& animation, Sprite& sprite) const;
};

} // namespace pimoandgrak
