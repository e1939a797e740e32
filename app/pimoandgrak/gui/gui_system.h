// The shared base of the HUD, button and check-box systems, which finds the
// world's cursor entity (the pointer in board units); the HUD system, which
// places the gameplay buttons in the board's bottom corners and tells whether
// the pointer is over one; the cursor system, which hides the cursor's
// picture and the platform pointer. Main thread only.
#pragma once

#include "pimoandgrak/components/components.h"
#include "world/system.h"

namespace yorla {
class DisplayWindow;
class ResourceCache;
struct OpaqueMouseCursor;
} // namespace yorla

namespace pimoandgrak {

class PlayerInputSystem;
class GUIEventHandlingSystem;

class GUISystem : public yorla::entity::DefaultSystem {
public:
    GUISystem(PlayerInputSystem* playerInput, GUIEventHandlingSystem* gui)
        : playerInput(playerInput), gui(gui) {}

    // The last cursor entity among the live active ones before any entity
    // with a QuitScreen; none when there is none.
    void awake3(yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;

    PlayerInputSystem* playerInput;
    GUIEventHandlingSystem* gui;
    Cursor* cursor = nullptr;
    Transform* cursorTransform = nullptr; // none when the cursor entity has no Transform
};

class HUDSystem : public GUISystem {
public:
    using GUISystem::GUISystem;

    // Places every HUD entity by its location and the zoom setting; a
    // location outside 0..3 is fatal.
    void awake3(yorla::entity::World& world) override;
    // Moves the HUD to the new corners when the board's fit to the window
    // changed since the last placing; then the cursor's isOverHUD: within
    // some HUD element's scale of its centre.
    void frame2(yorla::entity::World& world) override;

private:
    // The visible board's edges the HUD was placed for (board units).
    struct Fit {
        float left = 0, right = 0, bottom = 0, height = 0;
        bool operator==(const Fit& o) const {
            return left == o.left && right == o.right && bottom == o.bottom && height == o.height;
        }
    };
    static Fit currentFit();
    // Every HUD entity to the corners of the current fit: its place, and its
    // Transform by as much (one waiting above the screen, the new height up).
    void followFit(yorla::entity::World& world);

    Fit fit;
};

// A bottom margin for the screen's aspect ratio; no caller uses it.
float hud_alignToBottom(int width, int height);

class CursorSystem : public yorla::entity::DefaultSystem {
public:
    CursorSystem(yorla::DisplayWindow* window, yorla::ResourceCache* cache) : window(window), cache(cache) {}

    // Hides the first active cursor's sprite and the window's pointer
    // (a null window: the sprite only).
    void awake3(yorla::entity::World& world) override;
    // Destroys the platform cursor, when there is one.
    void shutdown() override;

    yorla::DisplayWindow* window;
    yorla::ResourceCache* cache;
    yorla::OpaqueMouseCursor* platformCursor = nullptr; // the game never creates one
};

} // namespace pimoandgrak
