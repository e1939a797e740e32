/*
 * Plays scripted flash sequences as coroutines: one shared effect entity is moved over a target,
 * its animation is started, and the target is shown, hidden or moved halfway through. Each frame
 * the game state picks the sequence to start, and the kept handle holds back further starts. The
 * intro clears that handle itself, while after the level end or the icon move it stays set until
 * the next awake. The sequences talk to the effect only through its Teleport state, which each
 * flash resets and then polls between yields.
 */
#include "pimoandgrak/gui/teleport_system.h"

#include "pimoandgrak/board/game_state_machine.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/animation_system.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/gui/fade_system.h"
#include "pimoandgrak/gui/gui_event_handling_system.h"
#include "pimoandgrak/gui/menu_tweens.h"
#include "pimoandgrak/program/app_event_types.h"
#include "world/world.h"
#include "yl_core/event_queue.h"
#include "yl_runtime/yl_coroutine.h"

namespace pimoandgrak {

using yorla::Entity;
using yorla::entity::World;

namespace {

void setHidden(World& world, Entity e, bool hide) {
    if (Sprite* sprite = hasComponent<Sprite>(world, e.index())) {
        sprite->hide = hide;
    }
}

// Passed as the middle action of the level-end flashes, so each entity loses its sprite and its
// collision in the same step, covered by the effect.
void hideAndDisable(World& world, Entity e) {
    setHidden(world, e, true);
    if (Collision* collision = hasComponent<Collision>(world, e.index())) {
        collision->enabled = false;
    }
}

// One flash of the effect in `effect`'s slot over `target`: the middle calls
// `atMiddle`, every step after it `afterMiddle`, until the effect has ended.
template <class AtMiddle, class AfterMiddle>
void flash(World& world, const AnimationSystem& animations, uint32_t effect, Entity target,
           AnimationEnum which, float yOffset, AtMiddle atMiddle, AfterMiddle afterMiddle) {
    // The slot must hold a Teleport, as componentAt is used unchecked. The state goes back to the
    // first half because the flash before this one left it at Ended.
    Teleport* teleport = componentAt<Teleport>(world, effect);
    teleport->state = Teleport_FirstHalf;
    const Transform* place = hasComponent<Transform>(world, target.index());
    Transform* effectTransform = hasComponent<Transform>(world, effect);
    if (place && effectTransform) {
        effectTransform->position.x = place->position.x;
        effectTransform->position.y = place->position.y + yOffset;
    }
    if (Animation* animation = hasComponent<Animation>(world, effect)) {
        animations.startAnimation(animation, which);
    }
    // The state is advanced elsewhere while this coroutine is suspended, so the component is
    // looked up afresh at every step instead of keeping a pointer across the yield.
    while (componentAt<Teleport>(world, effect)->state != Teleport_PastMiddle) {
        ylCoroutine_yield();
    }
    atMiddle();
    // The first pass runs in the same step as atMiddle, before any yield, so what afterMiddle
    // places is already right when the target first shows.
    while (componentAt<Teleport>(world, effect)->state != Teleport_Ended) {
        afterMiddle();
        ylCoroutine_yield();
    }
}

// The argument count picks the overload: six or seven arguments come here, and the eight passed on
// below reach the general form.
template <class AtMiddle>
void flash(World& world, const AnimationSystem& animations, uint32_t effect, Entity target,
           AnimationEnum which, AtMiddle atMiddle, float yOffset = 0.0f) {
    flash(world, animations, effect, target, which, yOffset, atMiddle, [] {});
}

} // namespace

void TeleportSystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "TeleoprtSystem";
}

void TeleportSystem::awake3(World& world) {
    gameState = nullptr;
    // A handle left from a level end or an icon move would otherwise keep frame2 from starting the
    // intro.
    handle = yorla::CoroutineHandle{};
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (GameState* found = isActiveSlot(world, slot) ? hasComponent<GameState>(world, slot) : nullptr) {
            gameState = found;
        }
    }
}

void TeleportSystem::frame2(World& world) {
    if (!gameState) {
        return;
    }
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        const Teleport* teleport = isActiveSlot(world, slot) ? hasComponent<Teleport>(world, slot) : nullptr;
        // Tested per slot, so once one Teleport has started a sequence the remaining slots are
        // passed over in the same frame.
        if (!teleport || !handle.isNull()) {
            continue;
        }
        const int32_t gs = gameState->gameState[0];
        if (gs == 4) {
            handle = coroutines->startCoroutine([this, slot](World& w) { intro(w, slot); });
        } else if (gs == 5) {
            const BoardPosition* button = hasComponent<BoardPosition>(world, teleport->redButton.index());
            const BoardPosition* pimo = hasComponent<BoardPosition>(world, teleport->pimo.index());
            // True when Pimo's tile y is one greater than the button's in the same column: button
            // (5, 7) and Pimo (5, 8) match. If either has no board position it is false, and Grak
            // vanishes first.
            const bool onButton = button && pimo && button->x == pimo->x && pimo->y == button->y + 1;
            coroutines->startCoroutine(menu_tweenGameplayButtonsOut);
            handle =
                coroutines->startCoroutine([this, slot, onButton](World& w) { levelEnd(w, slot, onButton); });
        }
    }
}

void TeleportSystem::intro(World& world, uint32_t effect) {
    // The flashes play at zoom 1; the zoom found here is the one the camera eases back to at the
    // end.
    const float zoom = CameraSystem::s_zoomFactor;
    CameraSystem::s_zoomFactor = 1.0f;
    // A copy, so the entities stay at hand across yields. Its state field goes stale, which is why
    // flash reads the live component.
    const Teleport t = *componentAt<Teleport>(world, effect);
    for (Entity e : {t.redButton, t.grak, t.pimo, t.selector}) {
        setHidden(world, e, true);
    }
    flash(world, *animations, effect, t.redButton, Animation_Teleport1,
          [&] { setHidden(world, t.redButton, false); });
    flash(world, *animations, effect, t.grak, Animation_Teleport2, [&] { setHidden(world, t.grak, false); });
    // The selector follows Pimo's tile while he appears.
    flash(
        world, *animations, effect, t.pimo, Animation_Teleport3, 0.0f,
        [&] { setHidden(world, t.pimo, false); },
        [&] {
            const BoardPosition* tile = hasComponent<BoardPosition>(world, t.pimo.index());
            Transform* selector = hasComponent<Transform>(world, t.selector.index());
            if (tile && selector) {
                // Tiles are 80 wide with x at the tile's centre: tile (3, 2) gives x 280 and y
                // 1240.
                selector->position.x = float(tile->x) * 80.0f + 40.0f;
                selector->position.y = 1400.0f - float(tile->y) * 80.0f;
            }
        });
    setHidden(world, t.selector, false);
    const int32_t gs = gameState->gameState[0];
    // The flashes span many frames, so the state is read again; one outside this list, such as 6,
    // is kept. Leaving state 4 before the handle is cleared keeps frame2 from starting the intro
    // again.
    if (gs == 0 || gs == 3 || gs == 4 || gs == 10) {
        gameState_set(gameState->gameState, 1);
    }
    handle = yorla::CoroutineHandle{};
    CameraSystem::s_center = camera->startCenter;
    camera->tweenZoom(zoom, 0.9f);
    coroutines->startCoroutine(menu_tweenGameplayButtonsIn);
}

void TeleportSystem::levelEnd(World& world, uint32_t effect, bool pimoOnButton) {
    camera->tweenZoom(1.0f, 0.9f);
    const Teleport t = *componentAt<Teleport>(world, effect);
    const Entity first = pimoOnButton ? t.pimo : t.grak;
    const Entity second = pimoOnButton ? t.grak : t.pimo;
    setHidden(world, t.selector, true);
    flash(world, *animations, effect, first, Animation_Teleport3, [&] { hideAndDisable(world, first); });
    flash(world, *animations, effect, t.redButton, Animation_Teleport2,
          [&] { hideAndDisable(world, t.redButton); });
    flash(world, *animations, effect, second, Animation_Teleport1, [&] { hideAndDisable(world, second); });
    fade->waitFade(world, yorla::Color4{0.0f, 0.0f, 0.0f, 1.0f}, 0.5f);
    // The handle is left set, so frame2 starts no second level end while the state is still 5.
    fade->appEvents->enqueueStatelessEvent(AppEvent_LevelFinished);
}

void teleport_placeIcon(World& world, uint32_t icon, float x, float y) {
    if (Transform* transform = hasComponent<Transform>(world, icon)) {
        transform->position.x = x;
        transform->position.y = y;
    }
    // A slide in ends at tiledPosition.y, so moving the transform alone would let the next slide
    // carry the icon back to its old place.
    if (MenuElement* element = hasComponent<MenuElement>(world, icon)) {
        element->tiledPosition = {x, y};
    }
}

void TeleportSystem::teleportCharacterIcons(Entity button, GUIEventHandlingSystem* gui) {
    // Copied before handle is overwritten: read inside the coroutine, the member would be the
    // coroutine's own handle and it would wait for itself. Repeated calls thus run one after
    // another.
    const yorla::CoroutineHandle previous = handle;
    handle = coroutines->startCoroutine([this, previous, button, gui](World& world) {
        coroutines->waitUntilComplete(previous);
        icons(world, button, gui);
    });
}

void TeleportSystem::icons(World& world, Entity button, GUIEventHandlingSystem* gui) {
    // The slot count stands for none found; with several active Teleports the last is used.
    uint32_t effect = world.slotCount();
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (activeComponent<Teleport>(world, slot)) {
            effect = slot;
        }
    }
    if (effect == world.slotCount()) {
        return;
    }
    if (Transform* transform = hasComponent<Transform>(world, effect)) {
        transform->scale = 0.5f;
    }
    const Teleport t = *componentAt<Teleport>(world, effect);
    constexpr float k_above = 20.0f;
    // At the middle the icon goes, and lands on the button at its offset.
    const auto leave = [&](Entity icon) {
        setHidden(world, icon, true);
        Transform* place = hasComponent<Transform>(world, icon.index());
        const Transform* target = hasComponent<Transform>(world, button.index());
        if (place && target) {
            yorla::Vector2 offset{};
            if (const CharacterIcon* character = hasComponent<CharacterIcon>(world, icon.index())) {
                offset = character->offset;
            }
            // With the button at (400, 300) and an offset of (-30, 0) the icon lands at (370,
            // 300); without a CharacterIcon the offset is zero.
            place->position.z = target->position.z;
            teleport_placeIcon(world, icon.index(), target->position.x + offset.x,
                               target->position.y + offset.y);
        }
    };
    flash(
        world, *animations, effect, t.pimo, Animation_Teleport3, [&] { leave(t.pimo); }, k_above);
    flash(
        world, *animations, effect, t.grak, Animation_Teleport2, [&] { leave(t.grak); }, k_above);
    // Flash reads its target's position at the start, so these two play over the button, where
    // leave has put the icons.
    flash(
        world, *animations, effect, t.pimo, Animation_Teleport1, [&] { setHidden(world, t.pimo, false); },
        k_above);
    flash(
        world, *animations, effect, t.grak, Animation_Teleport2, [&] { setHidden(world, t.grak, false); },
        k_above);
    // Added only after the last flash has ended, so the button's action cannot cut the icons' move
    // short.
    if (const Button* b = hasComponent<Button>(world, button.index())) {
        gui->addEvent(b->guiAction, b->data, world);
    }
}

} // namespace pimoandgrak
