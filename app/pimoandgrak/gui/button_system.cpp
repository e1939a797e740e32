/*
 * Drives menu buttons and check boxes from the pointer's position and its press and release, and
 * keeps the level-select screen in step with the player's progress. On awake3 the button system
 * finds the level marker, the character icons and the button of the level to continue; from then
 * on frame2 runs each button's state machine, eases its scale, moves its label and applies the
 * lock. A finished click goes out as a GUI event, except that the first click on another level
 * only selects it. The GUI system's used entity is shared by both systems: once it is set, further
 * buttons and boxes ignore the pointer.
 */
#include "pimoandgrak/gui/button_system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/gui/gui_event_handling_system.h"
#include "pimoandgrak/gui/player_input_system.h"
#include "pimoandgrak/gui/teleport_system.h"
#include "pimoandgrak/program/savegame.h"
#include "pimoandgrak/sound/sound_system.h"
#include "world/world.h"

namespace pimoandgrak {

using yorla::Entity;
using yorla::Vector2;
using yorla::entity::World;

namespace {

Entity entityAt(const World& world, uint32_t slot) {
    return Entity::make(world.generations[slot], slot);
}

// The index is checked before generations is read with it. Generation 0 is refused outright, so an
// empty handle, such as the one awake3 resets levelMarker to, never passes for the entity in slot
// 0.
bool validEntity(const World& world, Entity e) {
    return e.index() < world.slotCount() && e.generation() != 0 &&
           world.generations[e.index()] == e.generation();
}

void hideMarker(World& world, Entity marker) {
    if (!validEntity(world, marker)) {
        return;
    }
    if (Sprite* sprite = hasComponent<Sprite>(world, marker.index())) {
        sprite->hide = true;
    }
    if (const LevelMarker* m = hasComponent<LevelMarker>(world, marker.index())) {
        if (Text* text = validEntity(world, m->text) ? hasComponent<Text>(world, m->text.index()) : nullptr) {
            text->hide = true;
        }
    }
}

// Open up to the level after the highest won, which stays open whatever is
// replayed since, and up to the level to continue (a start from elsewhere,
// such as --startLevel, sets it alone). Level 1 is never locked.
bool levelOpen(const SavegamePOD& progress, int32_t level) {
    // With highest 5 and level 3, level 6 is open (5 >= 5) and level 7 is locked (5 >= 6 and 3 >=
    // 7 both fail). Numbers above 80 are not subject to locking.
    return level < 2 || level > 80 || progress.highest >= level - 1 || progress.level >= level;
}

void setImage(Sprite& sprite, const PackedAssetID& image) {
    // The handle is dropped only on a real change, so frame2 can call this every frame without
    // forcing the texture to be resolved again each time.
    if (sprite.image.get() != image.get()) {
        sprite.image = image;
        sprite.texture = yorla::TextureHandle{};
    }
}

// Where the button's picture is centred; width and height swap on the board
// unless flipD, the opposite of the board's own rule.
Vector2 visualCentre(const World& world, uint32_t slot, const Transform& t) {
    // Without an Origin the position already is the centre, as 0.5 - 0.5 leaves no shift. A board
    // position replaces both the position and the origin; otherwise the size comes from Bounds
    // first, then from the sprite.
    const Origin* origin = hasComponent<Origin>(world, slot);
    Vector2 o = origin ? origin->position : Vector2{0.5f, 0.5f};
    Vector2 position = {t.position.x, t.position.y};
    Vector2 size = {1.0f, 1.0f};
    if (const BoardPosition* board = hasComponent<BoardPosition>(world, slot)) {
        position = {float(board->x) * 2560.0f - 40.0f, 1400.0f - float(board->y) * 1440.0f};
        o = {0.0f, 0.0f};
        size = {float(board->width) * 80.0f, float(board->height) * 80.0f};
        // A board piece 2 wide and 1 high measures 160 by 80, and becomes 80 by 160 here when
        // flipD is off.
        if (!t.flipD) {
            std::swap(size.x, size.y);
        }
    } else if (const Bounds* bounds = hasComponent<Bounds>(world, slot)) {
        size = {bounds->width, bounds->height};
    } else if (const Sprite* sprite = hasComponent<Sprite>(world, slot)) {
        size = {float(sprite->width), float(sprite->height)};
    }
    // With origin 0, width 200 and scale 1.1, the centre lies 200 * 1.1 * 0.5 = 110 to the right
    // of the position.
    return {position.x + size.x * t.scale * (0.5f - o.x), position.y + size.y * t.scale * (0.5f - o.y)};
}

} // namespace

// Puts the marker and its number at a button. The marker takes over the button's whole transform,
// scale included, while the text only gets a position and keeps its own scale. A marker without a
// sprite counts as height 0, so both then sit at the button's own y.
void button_showLevelMarker(Entity marker, int level, const Transform& button, World& world) {
    if (!validEntity(world, marker)) {
        return;
    }
    const uint32_t slot = marker.index();
    Sprite* sprite = hasComponent<Sprite>(world, slot);
    const float height = sprite ? float(sprite->height) : 0.0f;
    const LevelMarker* m = hasComponent<LevelMarker>(world, slot);
    // slotCount() stands for "no text" here, since no slot has that index; both uses below test
    // for it.
    const uint32_t textSlot = m && validEntity(world, m->text) ? m->text.index() : world.slotCount();
    if (Text* text = textSlot < world.slotCount() ? hasComponent<Text>(world, textSlot) : nullptr) {
        char number[16];
        snprintf(number, sizeof(number), "%d", level);
        text->hide = false;
        text->text.set(world.internString(number));
    }
    if (sprite) {
        sprite->hide = false;
    }
    if (Transform* t = hasComponent<Transform>(world, slot)) {
        *t = button;
        // For a button at y 500 and a marker sprite 100 high, the marker goes to y 450 and its
        // text to 440. The tiledPosition of each MenuElement is set along with the transform so
        // that the two agree.
        t->position.y -= 0.5f * height;
        if (MenuElement* element = hasComponent<MenuElement>(world, slot)) {
            element->tiledPosition = {t->position.x, t->position.y};
        }
    }
    if (textSlot < world.slotCount()) {
        if (Transform* t = hasComponent<Transform>(world, textSlot)) {
            t->position.x = button.position.x;
            t->position.y = button.position.y - 0.6f * height;
            if (MenuElement* element = hasComponent<MenuElement>(world, textSlot)) {
                element->tiledPosition = {t->position.x, t->position.y};
            }
        }
    }
}

// The sound system is read from gui right here, so gui must exist and have its soundSystem set
// before this system is built.
ButtonSystem::ButtonSystem(PlayerInputSystem* playerInput, GUIEventHandlingSystem* gui,
                           const SavegamePOD* progress, TeleportSystem* teleport)
    : GUISystem(playerInput, gui), soundSystem(gui->soundSystem), teleport(teleport), progress(progress) {}

void ButtonSystem::shutdown() {
    soundSystem->stopButtonSound();
}

// Runs one button's state machine: 3 is pointer away, 0 pointer over, 1 pressed, 2 pressed with
// the pointer moved off, 4 locked. An early return leaves the state as it was, for instance when
// another element has already claimed the pointer.
void ButtonSystem::doAI(World& world, Entity entity, Button* button, const UnlockableButton* unlockable,
                        Transform* transform, Sprite* sprite) {
    if (!transform || !sprite || sprite->hide || gui->usedGuiEntitySet() || !cursorTransform) {
        return;
    }
    const Vector2 pointer = CameraSystem::transformBoardToWindow(
        Vector2{cursorTransform->position.x, cursorTransform->position.y});
    const yorla::AABB2 box = CameraSystem::getWindowBounds(entity, world);
    const bool inside = std::fabs(pointer.x - box.centre.x) <= box.halfExtents.x &&
                        std::fabs(pointer.y - box.centre.y) <= box.halfExtents.y;
    const bool touch = playerInput->isTouchInput();
    const bool mouse = !touch;
    bool press = playerInput->uiSelectStarted();
    bool release = playerInput->uiSelectFinished();

    // A frame may hold the pointer's arrival, the press and the release of
    // one click (a slow frame, a quick click): each step goes on from the
    // state the one before left, and the press or release a step took is
    // not taken again, so the click counts once. One frame's pointer, press
    // and release move a button three steps at most (over it, pressed,
    // clicked); the fourth pass finds nothing left to take.
    for (int step = 0; step < 4; ++step) {
        const int32_t s = button->state;
        // n is the state to go to and p the state the step counts as coming from; while they are
        // equal nothing happens and the loop ends. p can differ from the real state s, which the
        // touch tap below relies on.
        int32_t n = s;
        int32_t p = s;
        const auto pick = [&](int32_t next, int32_t from) {
            n = next;
            p = from;
        };
        switch (s) {
            case ButtonState(3):
                if (!inside) {
                } else if (mouse) {
                    // The mouse passes through state 0 even if the press is already there. A whole
                    // click in one frame then runs 3 to 0 with the hover sound, 0 to 1 taking the
                    // press, and 1 to 0 taking the release and clicking.
                    pick(0, 3);
                } else if (press && release) {
                    // A tap that starts and ends within one frame stays in state 3 but reports 1
                    // as its origin, so the click test below accepts it like a release after a
                    // held press.
                    pick(3, 1);
                } else if (press) {
                    pick(1, 3);
                }
                break;
            case ButtonState(0):
                if (!inside || touch) {
                    // Touch has no hover state, so a button left in state 0 by the mouse goes back
                    // to 3 once input turns to touch; the next pass can still take a press from
                    // there.
                    pick(3, 0);
                } else if (press) {
                    pick(1, 0);
                }
                break;
            case ButtonState(1):
                // For the mouse, leaving is tested before the release. Letting go outside
                // therefore goes 1 to 2 to 3 within the frame, without a click. Touch tests the
                // release first, so lifting the finger clicks from state 1 wherever the pointer
                // then is.
                if (mouse && !inside) {
                    pick(2, 1);
                } else if (mouse && release) {
                    pick(0, 1);
                } else if (touch && release) {
                    pick(3, 1);
                } else if (touch && !inside) {
                    pick(2, 1);
                }
                break;
            case ButtonState(2):
                if (inside) {
                    // Coming back onto the button resumes the press, so a release in this same
                    // frame is taken by the next pass as a click.
                    pick(1, 2);
                } else if (release) {
                    pick(3, 2);
                }
                break;
            default:
                break; // locked: no transitions
        }

        // This comes before the no-change return, so a mouse merely resting on a button claims the
        // pointer, even on a locked one. A touch claims it only while it holds the button down.
        if (inside && (mouse || n == 1 || n == 2)) {
            gui->setUsedGuiEntity(entity);
        }
        if (n == p) {
            return;
        }
        if (p == 3 && n == 0) {
            soundSystem->playButtonSound(button->sound[0].get());
            if (unlockable) {
                button_showLevelMarker(levelMarker, button->data, *transform, world);
            }
        }
        if (p == 0 && n == 3 && unlockable) {
            hideMarker(world, levelMarker);
        }
        // The test is on p, not s, so that the one-frame tap counts too. Arriving at state 0 from
        // 3 or going back to 3 from 2 is not a click.
        if (p == 1 && ((mouse && n == 0) || (touch && n == 3))) {
            click(world, entity, button, unlockable, transform, sprite);
            // A touch's quick tap took its press as well.
            press = press && !(touch && s == 3);
            // When a touch lifts from state 1 and presses again in the same frame, press is still
            // set and the next pass starts a new press from 3. A release left standing would turn
            // that into a second click at once.
            release = false;
        } else if (n == 1 && (p == 0 || p == 3)) {
            press = false;
        } else if (p == 2 && n == 3) {
            release = false;
        }
        button->state = ButtonState(n);
    }
}

// Carries out a completed click. An ordinary button sends its event at once. A level button sends
// it only if its level is already selected; otherwise the click selects the level and brings the
// marker and the character icons over, and a second click sends the event.
void ButtonSystem::click(World& world, Entity entity, Button* button, const UnlockableButton* unlockable,
                         Transform* transform, Sprite* sprite) {
    // Needed for touch: its click ends in state 3, for which doAI itself makes no claim.
    gui->setUsedGuiEntity(entity);
    soundSystem->playButtonSound(button->sound[1].get());
    if (button->toggleImage.get().value != 0) {
        // Swapping keeps the other picture in toggleImage, so each click flips between the two.
        // The handle is cleared because it still belongs to the old image.
        std::swap(sprite->image, button->toggleImage);
        sprite->texture = yorla::TextureHandle{};
    }
    if (!unlockable) {
        gui->addEvent(button->guiAction, button->data, world);
    } else if (button->data == selectedLevel) {
        gui->addEvent(button->guiAction, selectedLevel, world);
    } else {
        selectedLevel = button->data;
        hideMarker(world, levelMarker);
        button_showLevelMarker(levelMarker, button->data, *transform, world);
        teleport->teleportCharacterIcons(entity, gui);
    }
}

// Input is handled first, so the scale, label and pictures below follow the state of this same
// frame. With guiInputEnabled off only the input is skipped; easing, labels, locks and check box
// pictures carry on.
void ButtonSystem::frame2(World& world) {
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (!isActiveSlot(world, slot)) {
            continue;
        }
        Button* button = hasComponent<Button>(world, slot);
        const UnlockableButton* unlockable = hasComponent<UnlockableButton>(world, slot);
        Sprite* sprite = hasComponent<Sprite>(world, slot);
        Transform* transform = hasComponent<Transform>(world, slot);
        if (button) {
            if (gui->guiInputEnabled) {
                doAI(world, entityAt(world, slot), button, unlockable, transform, sprite);
            }
            if (transform) {
                const HUD* hud = hasComponent<HUD>(world, slot);
                const float m = hud ? hud->touchScale : 1.0f;
                // A button under the pointer or pressed grows by a tenth: with a touchScale of 2
                // the target is 2.2. At 60 frames a second each frame covers 10/60, a sixth, of
                // the remaining distance.
                const float target = button->state == 0 || button->state == 1 ? m * 1.1f : m;
                // A slow frame (a mode change, a busy machine) eases all the way
                // at most: past it the scale would swing wider every frame and
                // the button grow over the screen, taking every click.
                transform->scale += (target - transform->scale) * std::min(10.0f * world.deltaTime, 1.0f);
                if (validEntity(world, button->text)) {
                    if (Transform* text = hasComponent<Transform>(world, button->text.index())) {
                        *text = *transform;
                        const Vector2 centre = visualCentre(world, slot, *transform);
                        text->position.x = centre.x;
                        text->position.y = centre.y + 5.0f * transform->scale;
                    }
                }
            }
            if (unlockable && sprite) {
                // The lock is worked out anew every frame, so progress made while the world is
                // awake opens buttons without a reload. Only state 4 is put back to 3; an open
                // button keeps its hover or pressed state.
                if (!levelOpen(*progress, button->data)) {
                    setImage(*sprite, unlockable->image[0]);
                    button->state = ButtonState(4);
                } else {
                    setImage(*sprite, unlockable->image[1]);
                    if (button->state == 4) {
                        button->state = ButtonState(3);
                    }
                }
            }
        }
        const CheckBox* box = hasComponent<CheckBox>(world, slot);
        if (box && sprite) {
            // The picture follows checked rather than the click, so a value changed from elsewhere
            // shows as well.
            setImage(*sprite, box->image[box->checked ? 1 : 0]);
        }
    }
}

void ButtonSystem::awake3(World& world) {
    GUISystem::awake3(world);
    const int32_t v = progress->level != 0 ? progress->level : progress->highest;
    // d is the zero-based level to continue, held to 0 to 79. Level 12 gives 11 and so the button
    // with data 12; level 0 with highest 95 gives 79 and button 80; with no progress it is button
    // 1.
    const int32_t d = v <= 0 ? 0 : std::min(v, int32_t(80)) - 1;
    uint32_t icons[2];
    int iconCount = 0;
    uint32_t first = world.slotCount();
    uint32_t continued = world.slotCount();
    Teleport* teleportEffect = nullptr;
    levelMarker = Entity{0};
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (!isActiveSlot(world, slot)) {
            continue;
        }
        if (activeComponent<CharacterIcon>(world, slot) && iconCount < 2) {
            icons[iconCount++] = slot;
        }
        if (hasComponent<LevelMarker>(world, slot) && hasComponent<Sprite>(world, slot) &&
            activeComponent<MenuElement>(world, slot) && activeComponent<Transform>(world, slot)) {
            // If several entities qualify, each is hidden and the one in the highest slot is kept.
            levelMarker = entityAt(world, slot);
            hideMarker(world, levelMarker);
        }
        const UnlockableLand* land = hasComponent<UnlockableLand>(world, slot);
        Sprite* sprite = hasComponent<Sprite>(world, slot);
        // A piece with level 4 appears once level 5 is open. The limit of 79 keeps the level asked
        // about at 80 or below, since levelOpen reports anything above as open.
        if (land && sprite && int32_t(land->level) >= 1 && int32_t(land->level) <= 79) {
            // A piece belongs to a level by its index: shown with that level's button.
            sprite->hide = !levelOpen(*progress, int32_t(land->level) + 1);
        }
        const Button* button = hasComponent<Button>(world, slot);
        if (button && activeComponent<UnlockableButton>(world, slot)) {
            if (button->data == 1) {
                first = slot;
            }
            if (button->data == d + 1) {
                continued = slot;
            }
        }
        if (!teleportEffect) {
            teleportEffect = hasComponent<Teleport>(world, slot);
        }
    }
    // A world without a button for the level to continue ends here, with selectedLevel unchanged
    // and the icons left in place; the marker and the land pieces were already dealt with in the
    // loop.
    if (continued == world.slotCount()) {
        return;
    }
    // Selecting it now lets a single click on this button start the level.
    selectedLevel = hasComponent<Button>(world, continued)->data;
    const Transform* start = hasComponent<Transform>(world, continued);
    const Transform* firstButton =
        first < world.slotCount() ? hasComponent<Transform>(world, first) : nullptr;
    for (int i = 0; i < iconCount; ++i) {
        CharacterIcon* icon = hasComponent<CharacterIcon>(world, icons[i]);
        Transform* place = hasComponent<Transform>(world, icons[i]);
        if (!place) {
            continue;
        }
        // An offset of practically zero counts as unset and is measured from where the icon stands
        // relative to level 1's button, before the icon is moved. An icon at (130, 240) with that
        // button at (100, 200) gets (30, 40); with the button to continue at (500, 300) it goes to
        // (530, 340).
        if (firstButton && icon->offset.x * icon->offset.x + icon->offset.y * icon->offset.y <= 1e-8f) {
            icon->offset = {place->position.x - firstButton->position.x,
                            place->position.y - firstButton->position.y};
        }
        if (start) {
            teleport_placeIcon(world, icons[i], start->position.x + icon->offset.x,
                               start->position.y + icon->offset.y);
        }
    }
    // The icons are handed over in slot order, the lower slot as pimo. With fewer than two icons
    // the remaining fields keep their values.
    if (teleportEffect) {
        if (iconCount > 0) {
            teleportEffect->pimo = entityAt(world, icons[0]);
        }
        if (iconCount > 1) {
            teleportEffect->grak = entityAt(world, icons[1]);
        }
    }
}

CheckBoxSystem::CheckBoxSystem(PlayerInputSystem* playerInput, GUIEventHandlingSystem* gui)
    : GUISystem(playerInput, gui), soundSystem(gui->soundSystem) {}

void CheckBoxSystem::shutdown() {
    soundSystem->stopCheckBoxSound();
}

void CheckBoxSystem::frame(const yorla::ComponentPool&, World& world) {
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (world.states[slot] != uint8_t(yorla::EntityState::Active)) {
            continue;
        }
        // Inactive components arrive in doAI as null, and a box lacking any one of the three it
        // needs is skipped there.
        CheckBox* box = activeComponent<CheckBox>(world, slot);
        if (box) {
            doAI(world, entityAt(world, slot), box, activeComponent<Transform>(world, slot),
                 activeComponent<MenuElement>(world, slot), activeComponent<Sprite>(world, slot));
        }
    }
}

void CheckBoxSystem::doAI(World& world, Entity entity, CheckBox* box, const Transform* transform,
                          const MenuElement* element, const Sprite* sprite) {
    if (!transform || !element || !sprite || !element->enabled || gui->usedGuiEntitySet()) {
        return;
    }
    // The box where it is drawn, in window pixels with y down, as a button's
    // (in a window of another shape than the board's, the board does not
    // fill it); the extents stay the full sprite size, twice the drawn half
    // extents.
    const yorla::AABB2 drawn = CameraSystem::getWindowBounds(entity, world);
    const float x = PlayerInputSystem::s_inputX;
    // The input's y is turned round to run downwards like the window bounds it is compared with.
    const float y = BoardSystem::DISPLAY_HEIGHT - PlayerInputSystem::s_inputY;
    const bool inside = std::fabs(x - drawn.centre.x) <= 2.0f * drawn.halfExtents.x &&
                        std::fabs(y - drawn.centre.y) <= 2.0f * drawn.halfExtents.y;
    const bool press = playerInput->uiSelectStarted();
    const bool release = playerInput->uiSelectFinished();
    // A frame may hold the pointer's arrival, the press and the release of
    // one click (a slow frame, a quick click): each step goes on from the
    // state the one before left, so every click toggles the box once.
    if (box->state == 3 && inside) {
        box->state = CheckBoxState(0);
        gui->setUsedGuiEntity(entity);
    }
    // These are separate tests instead of one chain, so a whole click falls through in a single
    // call: 3 to 0 above, 0 to 1 on the press, then 1 to 0 on the release with one toggle.
    if (box->state == 0) {
        if (!inside) {
            box->state = CheckBoxState(3);
        } else if (press) {
            box->state = CheckBoxState(1);
        }
    }
    if (box->state == 1) {
        if (!inside) {
            box->state = CheckBoxState(2);
        } else if (release) {
            box->state = CheckBoxState(0);
            // Flipped before the event is sent, so the event carries the new value: 1 for a box
            // that has just been checked.
            box->checked = !box->checked;
            gui->addEvent(box->guiAction, box->checked ? 1 : 0, world);
            soundSystem->playCheckBoxSound(box->sound.get());
        }
    } else if (box->state == 2) {
        if (inside) {
            box->state = CheckBoxState(1);
        } else if (release) {
            // A release away from the box toggles nothing. State 0 is only a stop on the way, as
            // the test above moves it to 3 on a later call if the pointer is still outside.
            box->state = CheckBoxState(0);
        }
    }
}

} // namespace pimoandgrak
