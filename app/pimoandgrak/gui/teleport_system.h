// The teleport flashes: a level's red button, Grak and Pimo appear one after
// another when it starts and vanish when it is won; on the level map the
// character icons move to the chosen level's button before it starts. Each
// sequence is a coroutine of the world; one handle is kept. Main thread only.
#pragma once

#include "pimoandgrak/components/components.h"
#include "world/coroutine_system.h"
#include "world/system.h"

namespace pimoandgrak {

class AnimationSystem;
class CameraSystem;
class FadeSystem;
class GUIEventHandlingSystem;

// Puts a map icon at (x, y), and where it is a menu element, the place the
// map's slides bring it to and take it from with it.
void teleport_placeIcon(yorla::entity::World& world, uint32_t icon, float x, float y);

class TeleportSystem : public yorla::entity::DefaultSystem {
public:
    TeleportSystem(AnimationSystem* animations, FadeSystem* fade, yorla::CoroutineSystem* coroutines,
                   CameraSystem* camera)
        : animations(animations), fade(fade), coroutines(coroutines), camera(camera) {}

    // The last live active GameState; the handle cleared.
    void awake3(yorla::entity::World& world) override;
    // Starts the intro in game state 4 and the level end in state 5, each
    // while no sequence is held; nothing without a GameState.
    void frame2(yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;

    // After the previous sequence: the icons flash over to the button, then
    // the button's action is added to the GUI.
    void teleportCharacterIcons(yorla::Entity button, GUIEventHandlingSystem* gui);

    AnimationSystem* animations;
    FadeSystem* fade;
    yorla::CoroutineSystem* coroutines;
    CameraSystem* camera;
    GameState* gameState = nullptr;
    yorla::CoroutineHandle handle;

private:
    void intro(yorla::entity::World& world, uint32_t effect);
    void levelEnd(yorla::entity::World& world, uint32_t effect, bool pimoOnButton);
    void icons(yorla::entity::World& world, yorla::Entity button, GUIEventHandlingSystem* gui);
};

} // namespace pimoandgrak
