#include "pimoandgrak/gui/player_input_system.h"

#include "pimoandgrak/board/game_state_machine.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/gui/gui_event_handling_system.h"
#include "pimoandgrak/gui/input_service.h"
#include "pimoandgrak/program/settings_types.h"
#include "world/world.h"
#include "yl_graphics/display.h"

namespace pimoandgrak {

using yorla::entity::World;

float PlayerInputSystem::s_inputX = 0.0f;
float PlayerInputSystem::s_inputY = 0.0f;

namespace {

enum WorldKind : int32_t {
    Kind_Menu = 0,
    Kind_LevelSelect = 1,
    Kind_LoadingScreen = 2,
    Kind_QuitScreen = 3,
    Kind_Level = 4,
    Kind_Cutscene = 5,
};

// gs is the game state's current value; a world without one counts as 0.
int contextFor(int32_t kind, int32_t gs, bool paused) {
    switch (kind) {
        case Kind_Menu:
            return Context_Menu;
        case Kind_LevelSelect:
            return gs == 10 ? Context_Camera : Context_LevelSelect;
        case Kind_LoadingScreen:
        case Kind_QuitScreen:
            return Context_LoadingScreen;
        case Kind_Level:
            if (gs < 4) {
                return paused ? Context_Menu : Context_Play;
            }
            if (gs >= 6 && gs <= 9) {
                return Context_Menu;
            }
            return gs == 10 ? Context_Camera : Context_Pause;
        case Kind_Cutscene:
            return Context_Cutscene;
        default:
            return -1;
    }
}

} // namespace

int PlayerInputSystem::worldContext() const {
    // The pause menu takes the pointer from its slide in to the end of its
    // slide out: no click reaches the board meanwhile.
    const bool menu = gameState && (gameState->pause || gui->pauseMenuSliding());
    return contextFor(worldKind, gameState ? gameState->gameState[0] : 0, menu);
}

const yorla::InputState* PlayerInputSystem::selectInputContext() const {
    const int context = gui->usedGuiEntitySet() ? int(Context_Menu) : worldContext();
    return context < 0 ? nullptr : &service->state(GameInputContext(context));
}

void PlayerInputSystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "PlayerInputSystem";
}

void PlayerInputSystem::placeCursors(World& world, bool atAwake) const {
    const yorla::Vector2 board = CameraSystem::transformMouseToBoard({s_inputX, s_inputY});
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        Transform* transform = hasComponent<Transform>(world, slot);
        if (transform && hasComponent<Cursor>(world, slot)) {
            transform->position.x = board.x;
            transform->position.y = board.y;
            if (atAwake) {
                transform->position.z = 1.0f;
            }
        }
    }
}

void PlayerInputSystem::awake3(World& world) {
    gameState = nullptr;
    state = nullptr;
    worldKind = Kind_Menu;
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (hasComponent<QuitScreen>(world, slot)) {
            worldKind = Kind_QuitScreen;
        } else if (hasComponent<LevelMarker>(world, slot)) {
            worldKind = Kind_LevelSelect;
        } else if (hasComponent<Video>(world, slot)) {
            worldKind = Kind_Cutscene;
        } else if (hasComponent<LoadingScreen>(world, slot)) {
            worldKind = Kind_LoadingScreen;
        } else if (hasComponent<PauseMenu>(world, slot)) {
            worldKind = Kind_Level;
        }
        if (GameState* found = hasComponent<GameState>(world, slot)) {
            gameState = found;
        }
    }
    placeCursors(world, true);
    state = selectInputContext();
}

void PlayerInputSystem::frame2(World& world) {
    if (gameState) {
        state = selectInputContext();
        const float height = float(yorla::Display::instance()->height());
        s_inputX = state && state->rangeCount > 0 ? state->ranges[Range_PointerX] : 0.0f;
        s_inputY = state && state->rangeCount > 1 ? height - state->ranges[Range_PointerY] : height;
        gameState->mouseClickPending = false;
        GameStateMachine machine{gameState->gameState, nullptr};
        const bool taken = state && camera->processInput(*state, machine);
        if (!taken && !gui->usedGuiEntitySet() && triggered(Action_PointAtBoard)) {
            gameState->mouseClickPending = true;
            const int32_t gs = gameState->gameState[0];
            if (gs == 1 || gs == 3) {
                gameState->mousePressed = {s_inputX, s_inputY};
            }
        }
    }
    placeCursors(world, false);
    gui->setUsedGuiEntity(yorla::Entity{0});
}

bool PlayerInputSystem::triggered(int action) const {
    return state && state->actionTriggered(action) != 0;
}

bool PlayerInputSystem::videoSkipped() const {
    return triggered(Action_SkipCutscene);
}
bool PlayerInputSystem::loadingScreenExited() const {
    return triggered(Action_ExitLoadingScreen);
}
bool PlayerInputSystem::characterSwitched() const {
    if (triggered(Action_SwitchCharacter)) {
        return true;
    }
    // Tab switches whatever the pointer is over: an element under it (the
    // undo button in the frames of its click, or left under the pointer when
    // a key made the keyboard the device) picks the Menu context, which knows
    // no switch, so in play the Play context's switch counts.
    return service && worldContext() == Context_Play &&
           service->state(Context_Play).actionTriggered(Action_SwitchCharacter) != 0;
}
bool PlayerInputSystem::pauseMenuToggled() const {
    if (triggered(Action_TogglePauseMenu)) {
        return true;
    }
    // In play the key toggles whatever the pointer is over: an element under
    // it (a gameplay button, the pause menu) picks the Menu context, which
    // knows no toggle, so the Pause context's key counts.
    if (!service || worldKind != Kind_Level || !gameState || gameState->gameState[0] >= 4) {
        return false;
    }
    return service->state(Context_Pause).actionTriggered(Action_TogglePauseMenu) != 0;
}
bool PlayerInputSystem::uiSelectStarted() const {
    return triggered(Action_PushUI);
}
bool PlayerInputSystem::uiSelectFinished() const {
    return triggered(Action_ConfirmUI);
}

bool PlayerInputSystem::isTouchInput() const {
    const yorla::InputDeviceType type = service->mapper.currentDeviceType();
    return type == yorla::InputDeviceType::Touch ||
           (type == yorla::InputDeviceType::Mouse && g_developmentSettings.mouseTouch);
}

} // namespace pimoandgrak
