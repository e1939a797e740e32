// The view of a world's game state that systems change: the GameState
// component's triple {current, previous, changed} and the application's flow
// record (empty for the camera and the player input).
#pragma once

#include <cstdint>

namespace pimoandgrak {

struct AppFlowStateMachine;

// Moves the triple to `state`: previous := current, current := state,
// changed := 1; nothing when it is there already.
inline void gameState_set(int32_t* gameState, int32_t state) {
    if (gameState[0] != state) {
        gameState[1] = gameState[0];
        gameState[0] = state;
        gameState[2] = 1;
    }
}

struct GameStateMachine {
    int32_t* gameState; // GameState.gameState of the world
    AppFlowStateMachine* appFlow;

    int32_t current() const { return gameState[0]; }
    void setState(int32_t state) { gameState_set(gameState, state); }
};

} // namespace pimoandgrak
