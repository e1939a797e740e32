// What the other systems ask of the player's input each frame: the context
// that applies to the running world, the pointer, the board tap and the
// yes-or-no questions; it also feeds the camera and keeps cursor entities
// under the pointer. Main thread only.
#pragma once

#include "pimoandgrak/components/components.h"
#include "world/system.h"

namespace yorla {
struct InputState;
}

namespace pimoandgrak {

class InputService;
class GUIEventHandlingSystem;
class CameraSystem;

class PlayerInputSystem : public yorla::entity::DefaultSystem {
public:
    PlayerInputSystem(const InputService* service, GUIEventHandlingSystem* gui, CameraSystem* camera)
        : service(service), gui(gui), camera(camera) {}

    // The world kind from its marker entities (the last decides), its game
    // state, cursors placed at z 1, and the context.
    void awake3(yorla::entity::World& world) override;
    // With a game state: the context, the pointer, the camera and the board
    // tap. In every world: cursors placed, the used GUI entity cleared.
    void frame2(yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;

    // The state of the context that applies; null for an unknown world kind.
    const yorla::InputState* selectInputContext() const;

    bool videoSkipped() const;
    bool loadingScreenExited() const;
    // In a level in play also the Play context's switch, whichever context
    // the pointer picked.
    bool characterSwitched() const;
    // In a level in play (game states 0 to 3) also the Pause context's
    // toggle, whichever context the pointer picked.
    bool pauseMenuToggled() const;
    bool uiSelectStarted() const;
    bool uiSelectFinished() const;
    // Touch, or the mouse while the Development mouseTouch setting is on.
    bool isTouchInput() const;

    const InputService* service;
    const yorla::InputState* state = nullptr;
    GUIEventHandlingSystem* gui;
    CameraSystem* camera;
    GameState* gameState = nullptr;
    int32_t worldKind = 0;

    // The pointer in display pixels, y from the bottom; shared by all.
    static float s_inputX;
    static float s_inputY;

private:
    // The context the world and its game state choose, whatever the pointer
    // is over; -1 for an unknown world kind.
    int worldContext() const;
    bool triggered(int action) const;
    void placeCursors(yorla::entity::World& world, bool atAwake) const;
};

} // namespace pimoandgrak
