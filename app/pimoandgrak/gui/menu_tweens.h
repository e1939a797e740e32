// Menu slides: the main menu, the pause menu and the HUD's gameplay buttons
// move between their laid-out place (MenuElement.tiledPosition.y) and a place
// off the screen, 1 s each with a cubic ease-out after the element's start
// delay. Each function is the body of a coroutine of the world: it disables
// every menu element of the world, and a move-in enables each element of its
// group as that element's slide ends. Main thread only.
#pragma once

#include "world/system.h"

namespace yorla {
class CoroutineSystem;
namespace entity {
class World;
}
} // namespace yorla

namespace pimoandgrak {

void menu_tweenMainMenuIn(yorla::entity::World& world);
void menu_tweenMainMenuOut(yorla::entity::World& world);
void menu_tweenPauseMenuIn(yorla::entity::World& world);
void menu_tweenPauseMenuOut(yorla::entity::World& world);
void menu_tweenGameplayButtonsIn(yorla::entity::World& world);
void menu_tweenGameplayButtonsOut(yorla::entity::World& world);

class MenuMoveSystem : public yorla::entity::DefaultSystem {
public:
    explicit MenuMoveSystem(yorla::CoroutineSystem* coroutines) : coroutines(coroutines) {}

    // A menu world (one with MenuSounds) slides its main menu and gameplay
    // buttons in; the pause menu waits 1500 below its place.
    void awake3(yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;

    yorla::CoroutineSystem* coroutines;
};

} // namespace pimoandgrak
