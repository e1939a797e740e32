/*
 * Places, unhides and restarts a dust entity that is already in the world, so no entity is created
 * for a landing.
 */
#include "pimoandgrak/board/dust_cloud.h"

#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/animation_system.h"

namespace pimoandgrak {

void dustCloud_show(yorla::entity::World& world, const AnimationSystem& animations, const Transform& at,
                    yorla::Entity dust) {
    if (!world.isEntityValid(dust)) {
        return;
    }
    Animation* animation = hasComponent<Animation>(world, dust.index());
    Sprite* sprite = hasComponent<Sprite>(world, dust.index());
    Transform* place = hasComponent<Transform>(world, dust.index());
    if (!animation || !sprite || !place) {
        return;
    }
    // All three components are known to exist by now, so the entity is never left half changed.
    animation->enabled = true;
    sprite->hide = false;
    // Half of 1/32 and half of 1/18 in normalised units: (0.5, 0.5) becomes about (0.484, 0.472),
    // and z is kept.
    place->position.x = at.position.x - 1.0f / 64.0f;
    place->position.y = at.position.y - 1.0f / 36.0f;
    animations.startAnimation(animation, Animation_Dust);
}

} // namespace pimoandgrak
