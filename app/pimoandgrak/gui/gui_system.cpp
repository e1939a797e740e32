/*
 * Caches what it finds at world start and works from that copy each frame. The base awake3 scans
 * the slots for the cursor entity; HUDSystem runs it first, then stores the board's edges in its
 * fit and places the buttons from BoardSystem's static values, which therefore must be set
 * beforehand. Each frame compares those values with the stored fit, shifts the buttons by the
 * difference, and then tests the cursor against the moved positions.
 */
#include "pimoandgrak/gui/gui_system.h"

#include <cmath>

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/program/settings_types.h"
#include "world/world.h"
#include "yl_graphics/display_window.h"

namespace pimoandgrak {

using yorla::entity::World;

// A later cursor replaces an earlier one: with cursors in slots 2 and 5, slot 5 wins, but a
// QuitScreen in slot 4 ends the scan with slot 2. Both pointers are cleared first, so none from an
// earlier world survives.
void GUISystem::awake3(World& world) {
    cursor = nullptr;
    cursorTransform = nullptr;
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (!isActiveSlot(world, slot)) {
            continue;
        }
        if (hasComponent<QuitScreen>(world, slot)) {
            break;
        }
        if (Cursor* found = hasComponent<Cursor>(world, slot)) {
            cursor = found;
            cursorTransform = hasComponent<Transform>(world, slot);
        }
    }
}

void GUISystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "GUISystem";
}

HUDSystem::Fit HUDSystem::currentFit() {
    return {BoardSystem::s_boardLeft, BoardSystem::s_boardRight, BoardSystem::s_boardBottom,
            BoardSystem::s_boardHeight};
}

void HUDSystem::awake3(World& world) {
    GUISystem::awake3(world);
    // Stored before the placing, so the first frame2 finds no difference unless the board's fit
    // has changed since.
    fit = currentFit();
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        HUD* hud = hasComponent<HUD>(world, slot);
        if (!hud) {
            continue;
        }
        hud->touchScale = g_gameSettings.zoomFactor;
        // Fatal for a location outside 0..3.
        const yorla::Vector2 place = BoardSystem::getHUDPosition(*hud);
        if (Transform* transform = hasComponent<Transform>(world, slot)) {
            transform->position.x = place.x;
            // The button starts a board's height away from its place, while tiledPosition below
            // gets the place itself.
            transform->position.y = place.y - BoardSystem::s_boardHeight;
        }
        if (MenuElement* element = hasComponent<MenuElement>(world, slot)) {
            element->tiledPosition = place;
        }
    }
}

void HUDSystem::followFit(World& world) {
    const Fit old = fit;
    fit = currentFit();
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        const HUD* hud = hasComponent<HUD>(world, slot);
        if (!hud) {
            continue;
        }
        const yorla::Vector2 place = BoardSystem::getHUDPosition(*hud);
        // Each corner moves with its own edges.
        const bool left = hud->location == HUD_BottomLeft || hud->location == HUD_BottomLeftSecond;
        const float dx = left ? fit.left - old.left : fit.right - old.right;
        const float dy = fit.bottom - old.bottom;
        if (Transform* transform = hasComponent<Transform>(world, slot)) {
            // One still waiting a board's height up, as awake left it, waits
            // the new height up; any other keeps its distance to its place.
            const float waiting = place.y - dy - old.height;
            transform->position.x += dx;
            // Example: bottom goes from 100 to 130, height from 80 to 90, and the place from 95 to
            // 125. Waiting is 125 - 30 - 80 = 15, so a button at 15 goes to 125 - 90 = 35, and one
            // at 95 goes to 125. The half unit absorbs float rounding.
            transform->position.y = std::fabs(transform->position.y - waiting) < 0.5f
                                        ? place.y - fit.height
                                        : transform->position.y + dy;
        }
        if (MenuElement* element = hasComponent<MenuElement>(world, slot)) {
            element->tiledPosition = place;
        }
    }
}

void HUDSystem::frame2(World& world) {
    if (!(currentFit() == fit)) {
        followFit(world);
    }
    if (cursor) {
        cursor->isOverHUD = false;
    }
    for (uint32_t slot = 0; slot < world.slotCount() && cursor; ++slot) {
        if (!isActiveSlot(world, slot) || !hasComponent<HUD>(world, slot)) {
            continue;
        }
        const Transform* transform = hasComponent<Transform>(world, slot);
        if (!transform || !cursorTransform) {
            continue;
        }
        const float dx = transform->position.x - cursorTransform->position.x;
        const float dy = transform->position.y - cursorTransform->position.y;
        // The scale serves as a radius: offsets of 3 and 4 give 5, which still counts at scale 5.
        if (std::sqrt(dx * dx + dy * dy) <= transform->scale) {
            cursor->isOverHUD = true;
        }
    }
}

float hud_alignToBottom(int width, int height) {
    // The casts keep the fraction: 1920 x 1080 gives 1.78 and so 1300, 1024 x 768 gives 1.33 and
    // so 1500.
    const float ratio = float(width) / float(height);
    if (ratio >= 2.1566668f) {
        return 1150.0f;
    }
    return ratio > 1.3433334f ? 1300.0f : 1500.0f;
}

void CursorSystem::awake3(World& world) {
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (activeComponent<Cursor>(world, slot) && activeComponent<Sprite>(world, slot)) {
            activeComponent<Sprite>(world, slot)->hide = true;
            break;
        }
    }
    // The Linux window's cursor calls do nothing, so the desktop pointer
    // stays. The null display has no window at all.
    if (!window) {
        return;
    }
    window->setCursorVisible(false);
    if (platformCursor) {
        window->setCursor(platformCursor);
    }
}

void CursorSystem::shutdown() {
    // The window is used untested, so a platform cursor may be set only where there is a window.
    // Clearing the pointer makes a second shutdown harmless.
    if (platformCursor) {
        window->destroyCursor(platformCursor);
        platformCursor = nullptr;
    }
}

} // namespace pimoandgrak
