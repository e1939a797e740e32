// The interaction rules of a level, once per frame: taps select, send and
// make the characters talk; a red button under Pimo or Grak ends the level;
// speech bubbles fly to their tile and address the kithling they hit; mood
// bubbles sit on their owners; the selector eases toward the selected
// character. Main thread only.
#pragma once

#include "pimoandgrak/components/components.h"
#include "world/system.h"
#include "world/world.h"

namespace pimoandgrak {

class AnimationSystem;
class BoardSystem;
class PimoGrakSystem;
class PlayerInputSystem;
class SaveGameSystem;

class AISystem : public yorla::entity::DefaultSystem {
public:
    AISystem(BoardSystem* board, PimoGrakSystem* characters, AnimationSystem* animations,
             SaveGameSystem* saveGame, PlayerInputSystem* input);

    // Finds the level's GameState, shows the level's marker layers and
    // selects Pimo.
    void awake3(yorla::entity::World& world) override;
    // The five rules over the active entities in slot order; nothing
    // without a GameState.
    void frame2(yorla::entity::World& world) override;
    void shutdown() override;
    void getDescription(yorla::SystemDescription& description) const override;

    // The tile above the button holds Pimo or Grak at rest or walking.
    bool redButtonPressed(const BoardPosition* button, const RedButton* redButton,
                          const yorla::entity::World& world) const;
    // The tile beside the character toward targetX (same row) is solid or
    // off the board columns; false in its own column or off the board rows.
    bool checkClimbUp(int targetX, const BoardPosition* character) const;

    BoardSystem* boardSystem;
    PimoGrakSystem* pimoGrakSystem;
    AnimationSystem* animationSystem;
    SaveGameSystem* saveGameSystem;
    PlayerInputSystem* playerInputSystem;
    GameState* gameState = nullptr;

private:
    struct Mover;
    void redButtonRule(yorla::entity::World& world, uint32_t slot);
    void talkableRule(yorla::entity::World& world, uint32_t slot);
    void bubbleRule(yorla::entity::World& world, uint32_t slot) const;
    void selectorRule(yorla::entity::World& world, uint32_t slot);
    void tapRules(yorla::entity::World& world, const Selector& selector);
    void talkTap(yorla::entity::World& world, Mover& m, yorla::IntVec2 tile);
    void walkTap(yorla::entity::World& world, Mover& m, yorla::IntVec2 tile);
    void easeSelector(yorla::entity::World& world, uint32_t slot, const Selector& selector) const;
};

} // namespace pimoandgrak
