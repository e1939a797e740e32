// Buttons and check boxes of menus, the pause menu, the HUD and the level
// map: hover, press, drag-off and release with mouse or touch, the click's
// sound and GUI action, the hover pulse, the text riding on a button, the
// locked and unlocked level buttons, the level marker and the character
// icons that teleport to a chosen level. Main thread only.
#pragma once

#include "pimoandgrak/gui/gui_system.h"

namespace pimoandgrak {

class SoundSystem;
class TeleportSystem;
struct SavegamePOD;

class ButtonSystem : public GUISystem {
public:
    ButtonSystem(PlayerInputSystem* playerInput, GUIEventHandlingSystem* gui, const SavegamePOD* progress,
                 TeleportSystem* teleport);

    // The cursor, the level to continue, the icons, the marker, the map
    // pieces shown with their levels' open buttons, and the icons placed at
    // the continue button.
    void awake3(yorla::entity::World& world) override;
    void frame2(yorla::entity::World& world) override;
    // Stops the button sound.
    void shutdown() override;

    // The state machine of one button (the entity's own components); a click
    // whose steps all arrive in one frame is taken in that frame.
    void doAI(yorla::entity::World& world, yorla::Entity entity, Button* button,
              const UnlockableButton* unlockable, Transform* transform, Sprite* sprite);

    SoundSystem* soundSystem;
    TeleportSystem* teleport;
    const SavegamePOD* progress;
    int32_t selectedLevel = 0;
    yorla::Entity levelMarker{0};

private:
    // The click's sound, image swap and action (a level button's teleport).
    void click(yorla::entity::World& world, yorla::Entity entity, Button* button, const UnlockableButton* unlockable,
               Transform* transform, Sprite* sprite);
};

// Shows the marker and its level number at the button.
void button_showLevelMarker(yorla::Entity marker, int level, const Transform& button,
                            yorla::entity::World& world);

class CheckBoxSystem : public GUISystem {
public:
    CheckBoxSystem(PlayerInputSystem* playerInput, GUIEventHandlingSystem* gui);

    void frame(const yorla::ComponentPool& pool, yorla::entity::World& world) override;
    // Stops the check-box sound.
    void shutdown() override;

    // Toggles on a release inside the box; acts only on an enabled element
    // while no other interface element took the pointer.
    void doAI(yorla::entity::World& world, yorla::Entity entity, CheckBox* box, const Transform* transform,
              const MenuElement* element, const Sprite* sprite);

    SoundSystem* soundSystem;
};

} // namespace pimoandgrak
