// The rules of a world's game state: the first state at every start and the
// fade-in, the entry action of each new state (menu close, quit, the end of a
// cut-scene, the dimming of the HUD while the camera is moved), and while
// playing the next state from the rest of every character on the board.
// Main thread only.
#pragma once

#include "pimoandgrak/board/game_state_machine.h"
#include "pimoandgrak/components/components.h"
#include "world/system.h"
#include "world/world.h"

namespace yorla {
class CoroutineSystem;
class EventQueue;
class TweenSystem;
} // namespace yorla

namespace pimoandgrak {

class BoardSystem;
class FadeSystem;
class MenuSoundSystem;
class PimoandgrakApp;
class SoundSystem;
class TeleportSystem;

class GameStateSystem : public yorla::entity::DefaultSystem {
public:
    // The coroutine system is the teleport system's.
    GameStateSystem(PimoandgrakApp* app, MenuSoundSystem* menuSound, BoardSystem* board,
                    TeleportSystem* teleport, FadeSystem* fade, yorla::EventQueue* appEvents,
                    SoundSystem* sound, yorla::TweenSystem* tweens);

    // The world's GameState: 4 in a level, 1 elsewhere; then the fade-in.
    void awake3(yorla::entity::World& world) override;
    // The change of the last frame with its entry action, then in 0, 1 and 3
    // the rest test.
    void frame(const yorla::ComponentPool& pool, yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;
    // The first slot (active mask, slot order) that is busy decides; with
    // none: 0, 3, 4 and 10 become 1.
    void updateGameState(const yorla::ComponentPool& pool, GameStateMachine& machine) const;
    // Does nothing.
    void debugMenu(GameStateMachine& machine);

    MenuSoundSystem* menuSoundSystem;
    BoardSystem* boardSystem;
    TeleportSystem* teleportSystem;
    FadeSystem* fadeSystem;
    SoundSystem* soundSystem;
    yorla::CoroutineSystem* coroutineSystem;
    yorla::TweenSystem* tweenSystem;
    GameState* gameState = nullptr;
    PimoandgrakApp* app;
    yorla::EventQueue* appEvents;
    float seconds = 0.0f;

private:
    void tweenHUD(yorla::entity::World& world, float opacity) const;
    void enter(yorla::entity::World& world, int32_t state);
    // The sound faded, the screen faded to black, then the app event.
    void fadeOutAndPost(void (SoundSystem::*fadeSound)(), int32_t event);
};

} // namespace pimoandgrak
