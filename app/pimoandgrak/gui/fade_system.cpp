/*
 * Keeps the screen fade, the clouds and the pause overlay moving from frame to frame. The fade
 * colour lives in a static between worlds: awake3 copies it into the world's ScreenFade, waitFade
 * eases that component from inside a coroutine, and frame copies the result back for the next
 * world. Clouds get their speeds once in awake3, and frame2 then only moves and wraps them. The
 * pause system follows GameState's pause flag, easing the overlay's alpha and each menu element
 * between its tiled place and one 1500 units lower in y.
 */
#include "pimoandgrak/gui/fade_system.h"

#include <algorithm>
#include <cmath>

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/program/calendar_clock.h"
#include "world/tween.h"
#include "world/world.h"
#include "yl_runtime/yl_coroutine.h"

namespace pimoandgrak {

using yorla::Color4;
using yorla::entity::World;

Color4 FadeSystem::s_fadeColor = {0.0f, 0.0f, 0.0f, 0.0f};

namespace {

// The product wraps modulo 2^64, which unsigned arithmetic permits. The result is both the number
// drawn and the next state, so callers must store it back or they draw the same value again.
uint64_t nextRandom(uint64_t x) {
    return x * 4561u + 51349u;
}

bool isValid(yorla::Entity e) {
    return e.index() != yorla::Entity::k_invalidIndex && e.generation() != 0;
}

} // namespace

void FadeSystem::awake3(World& world) {
    screenFade = yorla::Entity{0};
    // Testing before decrementing lets the unsigned counter reach slot 0 and stop there, and skips
    // an empty world. waitFade searches in the same direction, so with several ScreenFades both
    // settle on the one in the highest slot.
    for (uint32_t slot = world.slotCount(); slot-- > 0;) {
        if (ScreenFade* fade = hasComponent<ScreenFade>(world, slot)) {
            fade->color = s_fadeColor;
            screenFade = yorla::Entity::make(world.generations[slot], slot);
            break;
        }
    }
}

void FadeSystem::frame(const yorla::ComponentPool&, World& world) {
    // In a world without a ScreenFade the static keeps its last value, and the next world that has
    // one starts from it.
    if (isValid(screenFade)) {
        s_fadeColor = componentAt<ScreenFade>(world, screenFade.index())->color;
    }
}

void FadeSystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "FadeSystem";
}

void FadeSystem::waitFade(World& world, const Color4& target, float seconds) const {
    ScreenFade* fade = nullptr;
    for (uint32_t slot = world.slotCount(); slot-- > 0 && !fade;) {
        fade = hasComponent<ScreenFade>(world, slot);
    }
    // Without a ScreenFade the wait keeps its length, so sequences keep their timing.
    float idle[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The tweens write through these pointers, straight into the component or into the idle array.
    // Whichever it is must stay in place until the wait ends.
    float* channels[4] = {&idle[0], &idle[1], &idle[2], &idle[3]};
    if (fade) {
        channels[0] = &fade->color.r;
        channels[1] = &fade->color.g;
        channels[2] = &fade->color.b;
        channels[3] = &fade->color.a;
    }
    const float targets[4] = {target.r, target.g, target.b, target.a};
    yorla::Tween tweens[4];
    for (int i = 0; i < 4; ++i) {
        tweens[i] = yorla::tween_to(targets[i], channels[i], seconds);
    }
    // Yielding first means deltaTime is read in the step that resumes the coroutine, and even a
    // wait of zero seconds takes one step. All four tweens share one length and are stepped
    // together, so the first one speaks for the rest.
    do {
        ylCoroutine_yield();
        yorla::tween_stepTweens(world.deltaTime, tweens, tweens + 4);
    } while (tweens[0].isActive());
}

void FadeSystem::waitFadeIn(World& world, float seconds, const yorla::Color3& rgb) const {
    waitFade(world, {rgb.r, rgb.g, rgb.b, 0.0f}, seconds);
}

void FadeSystem::waitFadeOut(World& world, float seconds, const yorla::Color3& rgb) const {
    waitFade(world, {rgb.r, rgb.g, rgb.b, 1.0f}, seconds);
}

CloudSystem::CloudSystem() : random(uint64_t(calendarClock_now()) * 4561u + 234202789u) {}

void CloudSystem::awake3(World& world) {
    random = nextRandom(random);
    // Bit 31 of the state decides the direction: a low word of 0x80000000 reads as negative and
    // gives -1.
    direction = int32_t(uint32_t(random)) < 0 ? -1.0f : 1.0f;
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        Cloud* cloud = isActiveSlot(world, slot) ? hasComponent<Cloud>(world, slot) : nullptr;
        if (!cloud) {
            continue;
        }
        random = nextRandom(random);
        // Scales the 64-bit state to the range 0 to 1. Rounding to float can yield exactly 1, so
        // the upper speed limit can be reached.
        const float r = float(double(random) * 0x1p-64);
        // With the default limits 0.4 and 0.75, r = 0.5 gives 0.575. Limits in reversed order are
        // ignored and r itself is the factor.
        const float factor =
            minSpeedFactor > maxSpeedFactor ? r : minSpeedFactor + r * (maxSpeedFactor - minSpeedFactor);
        // The speed is in tiles per second, since frame2 multiplies it by the tile size. Depth 7
        // leaves the factor unchanged and depth 14 doubles it, so layers of different depth drift
        // apart.
        cloud->speed = float(componentAt<Layer>(world, slot)->depth) * (1.0f / 7.0f) * direction * factor;
    }
}

void CloudSystem::frame2(World& world) {
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (!isActiveSlot(world, slot)) {
            continue;
        }
        const Cloud* cloud = hasComponent<Cloud>(world, slot);
        Transform* transform = hasComponent<Transform>(world, slot);
        if (!cloud || !transform || !hasComponent<Sprite>(world, slot)) {
            continue;
        }
        transform->position.x += cloud->speed * BoardSystem::s_tileDisplayPixels * world.deltaTime;
        // The bounds are taken after the move, so the wrap test sees this frame's position.
        const yorla::AABB2 box =
            BoardSystem::getEntityBounds(yorla::Entity::make(world.generations[slot], slot), world);
        // A cloud wraps only once its trailing edge has left the board. With a half width of 100
        // it restarts at -200, or at 2760 when drifting left. Testing the sign of the speed keeps
        // a cloud just placed outside one edge from being thrown straight back to the other.
        if (cloud->speed > 0.0f && box.centre.x - box.halfExtents.x > 2560.0f) {
            transform->position.x = -2.0f * box.halfExtents.x;
        } else if (cloud->speed < 0.0f && box.centre.x + box.halfExtents.x < 0.0f) {
            transform->position.x = 2560.0f + 2.0f * box.halfExtents.x;
        }
    }
}

void CloudSystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "CloudSystem";
}

void PauseTransitionSystem::awake3(World& world) {
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (!isActiveSlot(world, slot)) {
            continue;
        }
        if (GameState* state = hasComponent<GameState>(world, slot)) {
            gameState = state;
        }
        if (PauseTransition* transition = hasComponent<PauseTransition>(world, slot)) {
            alpha = &transition->alpha;
            *alpha = 1.0f;
        }
        Transform* transform = hasComponent<Transform>(world, slot);
        const MenuElement* element = hasComponent<MenuElement>(world, slot);
        if (transform && element && hasComponent<PauseMenu>(world, slot)) {
            transform->position.y = element->tiledPosition.y - 1500.0f;
        }
    }
}

void PauseTransitionSystem::frame(const yorla::ComponentPool&, World& world) {
    const bool paused = gameState && gameState->pause;
    const float dt = world.deltaTime;
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (world.states[slot] != uint8_t(yorla::EntityState::Active)) {
            continue;
        }
        if (PauseTransition* transition = activeComponent<PauseTransition>(world, slot)) {
            // The clamp stops a step from overshooting: at 0.6 with a step of 0.2 the alpha
            // becomes 0.7, not 0.8. The 1.0 set in awake3 lies above this limit and falls only
            // while the game is not paused.
            if (paused && transition->alpha < 0.7f) {
                transition->alpha = std::min(transition->alpha + dt * alphaRate, 0.7f);
            } else if (!paused && transition->alpha > 0.0f) {
                transition->alpha = std::max(transition->alpha - dt * alphaRate, 0.0f);
            }
        }
        MenuElement* element = activeComponent<MenuElement>(world, slot);
        Transform* transform = activeComponent<Transform>(world, slot);
        if (!element || !transform || !activeComponent<PauseMenu>(world, slot)) {
            continue;
        }
        // A step is at most the whole way: after a stall a larger one would
        // throw the menu past its place, wider with every frame.
        float& y = transform->position.y;
        if (paused) {
            // Each frame covers a share of the remaining distance. With dt = 0.05 the share is
            // 0.4, so 1500 units shrink to 900 and then 540.
            y += (element->tiledPosition.y - y) * std::min(8.0f * dt, 1.0f);
            // Easing slows down near the goal, so 10 units away counts as arrived. One element in
            // range is enough to set pauseMenuPlaced.
            if (std::fabs(element->tiledPosition.y - y) < 10.0f) {
                element->enabled = true;
                pauseMenuPlaced = true;
            }
        } else {
            const float target = element->tiledPosition.y - 1500.0f;
            y += (target - y) * std::min(5.0f * dt, 1.0f);
            if (std::fabs(target - y) < 5.0f) {
                pauseMenuPlaced = false;
            }
        }
    }
}

void PauseTransitionSystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "PauseTransitionSystem";
}

} // namespace pimoandgrak
