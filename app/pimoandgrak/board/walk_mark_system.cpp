/*
 * Keeps each walk mark on its character's super target and plays its appear, idle and dissolve
 * animations. Each frame first visits the characters: followCharacter moves their marks and may
 * leave a request in mark.state. If enough world time has passed, a second pass lets stepMark turn
 * requests into running animations and move those on. The state is the only link between the
 * passes, so a request waits there until an animation step comes.
 */
#include "pimoandgrak/board/walk_mark_system.h"

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/pimograk_system.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/animation_system.h"

namespace pimoandgrak {

using yorla::IntVec2;
using yorla::entity::World;

namespace {

// Advances one frame; true when the run already stood on its last frame.
// With `loop` the run starts over instead and never ends.
bool advance(const yorla::SpriteAnimation& asset, Animation& animation, bool loop) {
    // A set firstFrame uses up one step without moving, so the starting frame stays for that step.
    if (animation.firstFrame) {
        animation.firstFrame = false;
        return false;
    }
    // The high 16 bits hold the animation's index and the low 16 bits the frame, counted over the
    // whole asset. 0x0002000C is animation 2 at frame 12; if that animation has 4 frames from
    // frame 10, last is 13 and the next value is 0x0002000D.
    const uint32_t value = uint32_t(animation.imageIndex);
    const uint32_t index = value >> 16;
    // An index or frame the asset does not have counts as ended.
    if (index >= asset.animations.count() || (value & 0xFFFF) >= asset.frames.count()) {
        // Reporting the end lets a mark that appears or dissolves go on to its next state instead
        // of waiting on a frame that does not exist.
        return !loop;
    }
    const uint32_t first = asset.animations[index].firstFrame;
    const uint32_t last = first + asset.animations[index].frameCount - 1;
    if ((value & 0xFFFF) < last) {
        animation.imageIndex = int32_t(value + 1);
        return false;
    }
    if (loop) {
        // Keeps the animation index and resets just the frame: 0x0002000D goes back to 0x0002000A
        // when the first frame is 10.
        animation.imageIndex = int32_t((value & 0xFFFF0000u) | first);
    }
    return !loop;
}

bool isFallingOrLanding(PimoGrakState state) {
    return state == PimoGrak_Falling || state == PimoGrak_Landing || state == PimoGrak_Landed;
}

} // namespace

// Reads the resource cache out of animations at once, so that system must exist, with its cache
// set, before this one is built. The pointers are kept and not deleted here.
WalkMarkSystem::WalkMarkSystem(AnimationSystem* animations, PimoGrakSystem* characters)
    : resourceCache(animations->resourceCache), animationSystem(animations), pimoGrakSystem(characters) {}

void WalkMarkSystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "WalkMarkSystem";
}

void WalkMarkSystem::awake3(World& world) {
    lastAnimationTime = 0;
    const uint32_t slots = uint32_t(world.slotCount());
    for (uint32_t slot = 0; slot < slots; ++slot) {
        WalkMark* mark = activeComponent<WalkMark>(world, slot);
        Sprite* sprite = activeComponent<Sprite>(world, slot);
        if (mark && sprite && isActiveSlot(world, slot)) {
            mark->state = WalkMark_Hidden;
            sprite->hide = true;
        }
    }
}

void WalkMarkSystem::followCharacter(World& world, uint32_t slot, const BoardPosition& position,
                                     const Controllable& controllable, const Transform& transform) const {
    const yorla::Entity markEntity = controllable.walkMark;
    if (!world.isEntityValid(markEntity)) {
        return;
    }
    const uint32_t markSlot = markEntity.index();
    // Looks for records the slot has, active or not, so a mark is placed even while its components
    // are inactive; stepMark runs only for active ones.
    WalkMark* mark = hasComponent<WalkMark>(world, markSlot);
    BoardPosition* markTile = hasComponent<BoardPosition>(world, markSlot);
    Transform* markTransform = hasComponent<Transform>(world, markSlot);
    if (!mark || !markTile || !markTransform) {
        return;
    }
    const bool isPimo = activeComponent<Pimo>(world, slot) != nullptr;
    const IntVec2 goal = isPimo ? pimoGrakSystem->pimoSuperTarget : pimoGrakSystem->grakSuperTarget;
    // Done before any state check, so a mark that is still dissolving also moves when the
    // character gets a new target.
    markTile->x = goal.x;
    markTile->y = goal.y;
    markTransform->flipH = transform.flipH;
    const yorla::Vector2 centre = BoardSystem::fromTileToTransform(goal);
    markTransform->position.x = centre.x;
    markTransform->position.y = centre.y;

    const bool arrived = isPimo ? pimoGrakSystem->pimoIsAtSuperTarget(&position)
                                : pimoGrakSystem->grakIsAtSuperTarget(&position);
    if (arrived) {
        // A mark that is hidden or already dissolving is left alone, otherwise the dissolve would
        // restart each frame while the character stands on its target. A mark still in
        // AppearRequested goes to DissolveRequested with its sprite still hidden, so it never
        // shows.
        if (mark->state != WalkMark_Hidden && mark->state != WalkMark_Dissolving) {
            mark->state = WalkMark_DissolveRequested;
        }
        return;
    }
    const Pimo* pimo = activeComponent<Pimo>(world, slot);
    const Grak* grak = activeComponent<Grak>(world, slot);
    // A character without a state record counts as neither falling nor landing.
    const bool dropping =
        (pimo && isFallingOrLanding(pimo->state)) || (grak && isFallingOrLanding(grak->state));
    // Only a hidden mark can be asked to appear: one that is dissolving finishes first and is
    // asked on a later frame. A drop delays the appearance but does not remove a mark that already
    // shows.
    if (mark->state == WalkMark_Hidden && !dropping) {
        mark->state = WalkMark_AppearRequested;
    }
}

void WalkMarkSystem::stepMark(WalkMark& mark, Animation& animation, Sprite& sprite) const {
    switch (mark.state) {
        case WalkMark_Shown:
            // With loop set, advance returns false on every path, so the result can be ignored;
            // Shown is left through followCharacter alone.
            advance(animationSystem->spriteAnimationOf(animation), animation, true);
            break;
        case WalkMark_Appearing:
            if (advance(animationSystem->spriteAnimationOf(animation), animation, false)) {
                mark.state = WalkMark_Shown;
                animationSystem->startAnimation(&animation, Animation_WalkMarkIdle);
            }
            break;
        case WalkMark_DissolveRequested:
            // This step only starts the animation; advancing begins with the next one.
            mark.state = WalkMark_Dissolving;
            animationSystem->startAnimation(&animation, Animation_WalkMarkDissolve);
            break;
        case WalkMark_Dissolving:
            if (advance(animationSystem->spriteAnimationOf(animation), animation, false)) {
                mark.state = WalkMark_Hidden;
                sprite.hide = true;
            }
            break;
        case WalkMark_AppearRequested:
            sprite.hide = false;
            mark.state = WalkMark_Appearing;
            animationSystem->startAnimation(&animation, Animation_WalkMarkAppear);
            break;
        default:
            break;
    }
}

void WalkMarkSystem::frame(const yorla::ComponentPool& pool, World& world) {
    const uint64_t now = uint64_t(world.currentTime);
    // The comparison is strict and the clock is set to now, so a long frame gives one step with no
    // catching up. With frames 16,667 us apart from time 0, steps fall at 50,001 and 100,002.
    const bool animationStep = now > lastAnimationTime + animationPeriod;
    if (animationStep) {
        lastAnimationTime = now;
    }
    const uint32_t slots = uint32_t(pool.slotCount);
    for (uint32_t slot = 0; slot < slots; ++slot) {
        const BoardPosition* position = activeComponent<BoardPosition>(world, slot);
        const Controllable* controllable = activeComponent<Controllable>(world, slot);
        const Transform* transform = activeComponent<Transform>(world, slot);
        if (position && controllable && transform && isActiveSlot(world, slot)) {
            followCharacter(world, slot, *position, *controllable, *transform);
        }
    }
    if (!animationStep) {
        return;
    }
    // A separate pass after all characters were visited, so this frame's requests are served
    // whether a mark's slot lies before or after its character's.
    for (uint32_t slot = 0; slot < slots; ++slot) {
        WalkMark* mark = activeComponent<WalkMark>(world, slot);
        Animation* animation = activeComponent<Animation>(world, slot);
        Sprite* sprite = activeComponent<Sprite>(world, slot);
        if (mark && animation && sprite && isActiveSlot(world, slot)) {
            stepMark(*mark, *animation, *sprite);
        }
    }
}

} // namespace pimoandgrak
