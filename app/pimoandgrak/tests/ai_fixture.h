// Levels for the interaction-rule tests: the kithling level with the rules'
// system last, a game state, the selector with its tap mark, a mood bubble
// for the speech bubble and, on a board with R, the red button wired to the
// characters. Taps are given as the game state holds them: display pixels,
// y up, on a 1280 x 720 display where the board fills the screen.
#pragma once

#include <initializer_list>
#include <vector>

#include "input/input_context.h"
#include "input/shell_input.h"
#include "kithling_fixture.h"
#include "pimoandgrak/board/ai_system.h"
#include "pimoandgrak/board/game_state_system.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/gui/fade_system.h"
#include "pimoandgrak/gui/gui_event_handling_system.h"
#include "pimoandgrak/gui/input_service.h"
#include "pimoandgrak/gui/player_input_system.h"
#include "pimoandgrak/gui/teleport_system.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/savegame.h"
#include "pimoandgrak/program/settings_types.h"
#include "pimoandgrak/sound/menu_sound_system.h"
#include "pimoandgrak/sound/sound_system.h"
#include "pointer_events.h"
#include "world/coroutine_system.h"
#include "world/tween_system.h"
#include "yl_core/event_queue.h"

namespace pimoandgrak {

class AILevel : public KithlingLevel {
public:
    AILevel() {
        moodAsset = game.addSpriteAnimation("anim/mood", {{"pimo", 3}, {"grak", 3}});
        buttonAsset = game.addSpriteAnimation("anim/button", {{"unpressed", 2}, {"pressed", 3}});
        talkAsset = game.addSpriteAnimation("anim/talk", {{"pimo", 4}, {"grak", 4}, {"burst", 3}});
        input.state = &inputState;
        inputState.actionCount = 8;
        game.addSystem(&ai);
        CameraSystem::s_center = {1280.0f, 720.0f};
        CameraSystem::s_zoomFactor = 1.0f;
    }
    ~AILevel() {
        game.stop(); // the AI dies before the world
        CameraSystem::s_center = {1280.0f, 720.0f};
        CameraSystem::s_zoomFactor = 1.0f;
    }

    void setup(std::initializer_list<const char*> rows) {
        build(rows);
        stateEntity = game.create();
        GameState& gs = game.add<GameState>(stateEntity);
        gs.gameState[0] = 1;
        gs.gameState[1] = 1;
        game.activate(stateEntity);

        mood = game.create();
        game.add<Mood>(mood).state = Mood_Finished;
        game.add<Transform>(mood).scale = 1.0f;
        game.add<Animation>(mood).spriteAnimation.set(moodAsset);
        game.add<Layer>(mood).visible = false;
        game.activate(mood);
        game.get<Talk>(talk)->mood = mood;
        game.add<Animation>(talk).spriteAnimation.set(talkAsset);
        game.add<Sprite>(talk).hide = true;
        game.world.setComponentActive(talk, ComponentType_Animation, true);
        game.world.setComponentActive(talk, ComponentType_Sprite, true);

        click = game.create();
        game.add<Click>(click).state = Click_Hidden;
        game.add<Transform>(click).scale = 1.0f;
        game.activate(click);

        const uint32_t slots = uint32_t(game.world.slotCount());
        for (uint32_t slot = 0; slot < slots; ++slot) {
            if (RedButton* r = hasComponent<RedButton>(game.world, slot)) {
                button = yorla::Entity::make(game.world.generations[slot], slot);
                r->pimo = pimo;
                r->grak = grak;
                game.add<Animation>(button).spriteAnimation.set(buttonAsset);
                game.world.setComponentActive(button, ComponentType_Animation, true);
            }
        }

        selector = game.create();
        Selector& s = game.add<Selector>(selector);
        s.pimo = pimo;
        s.grak = grak;
        s.redButton = button;
        s.click = click;
        game.add<Transform>(selector).scale = 1.0f;
        game.add<Rotate>(selector);
        game.add<Layer>(selector).visible = false;
        game.activate(selector);
    }

    GameState& gameState() { return *game.get<GameState>(stateEntity); }
    int32_t current() { return gameState().gameState[0]; }
    Talk& bubble() { return *game.get<Talk>(talk); }

    // A tap at display pixels (y up), handled in the next frame.
    void tapPixels(float x, float y) {
        gameState().mousePressed = {x, y};
        gameState().mouseClickPending = true;
        tick();
    }
    // A tap on the tile's centre with the default camera.
    void tapTile(int x, int y) {
        tapPixels(40.0f * float(x) + 20.0f, 720.0f - (40.0f * float(17 - y) + 20.0f));
    }

    // The switch action as the player input reports it; not scheduled, so
    // the test sets what it sees.
    yorla::InputState inputState;
    PlayerInputSystem input{nullptr, nullptr, nullptr};
    AISystem ai{&board, &pimoGrak, &animations, &saveGame, &input};
    yorla::AssetID moodAsset;
    yorla::AssetID buttonAsset;
    yorla::AssetID talkAsset;
    yorla::Entity stateEntity{};
    yorla::Entity mood{};
    yorla::Entity click{};
    yorla::Entity button{};
    yorla::Entity selector{};
};

// The AI level as it is played: taps are shell mouse events read by the real
// input service and the player input system (the service's frame input runs
// just before them), and after the AI the game state system runs the rest
// test. The level starts in its intro state; play() ends the intro as the
// teleport does.
class PlayedLevel : public AILevel {
public:
    PlayedLevel() {
        s_developmentSettings.mouseTouch = false; // a click is a tap on the press
        app.flow.levelToLoad = 0;
        service.openInputService(false);
        ylSokol_postResizeEvent(1280, 720);
        service.updateInput();
        ai.playerInputSystem = &input;
        game.scheduler.removeSystem(&ai);
        game.addSystem(&coroutines);
        game.addSystem(&fade);
        game.addSystem(&tweens);
        game.addSystem(&pump);
        game.addSystem(&input);
        game.addSystem(&ai);
        game.addSystem(&gameStateSystem);
    }
    ~PlayedLevel() {
        game.stop(); // the level's systems die before the world, and use the service
        service.shutInputService();
        s_developmentSettings = savedDevelopment;
    }

    // The board with the marker that makes the world a level for the input.
    void setup(std::initializer_list<const char*> rows) {
        AILevel::setup(rows);
        const yorla::Entity marker = game.create();
        game.add<PauseMenu>(marker);
        game.activate(marker);
    }
    // Started, with the intro over.
    void play() {
        start();
        gameState_set(gameState().gameState, 1);
        tick();
    }
    // A left click on the tile's centre (window pixels, y down), pressed in
    // the next frame and released in the one after.
    void clickTile(int x, int y) {
        const float px = 40.0f * float(x) + 20.0f;
        const float py = 40.0f * float(17 - y) + 20.0f;
        post(YlShellEventType::mouseMove, px, py);
        post(YlShellEventType::mouseDown, px, py);
        tick();
        post(YlShellEventType::mouseUp, px, py);
        tick();
    }

    // Calls the input service's frame input from the frame pass.
    struct InputPump : yorla::entity::DefaultSystem {
        explicit InputPump(InputService* service) : service(service) {}
        void frame2(yorla::entity::World&) override { service->updateInput(); }
        InputService* service;
    };

    DevelopmentSettings savedDevelopment = s_developmentSettings;
    InputService service{nullptr};
    InputPump pump{&service};
    yorla::TweenSystem tweens;
    SavegamePOD progress{1, {0, 0}, 0, 0};
    CameraSystem camera{&board, &tweens, &progress};
    GUIEventHandlingSystem gui{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    PlayerInputSystem input{&service, &gui, &camera};
    PimoandgrakApp app{yorla::EngineParts{}};
    yorla::EventQueue appEvents{256};
    yorla::CoroutineSystem coroutines;
    FadeSystem fade{&appEvents};
    TeleportSystem teleport{nullptr, &fade, &coroutines, nullptr};
    SoundSystem sound{&app, &game.audio, &game.cache};
    MenuSoundSystem menuSound{nullptr, &sound};
    GameStateSystem gameStateSystem{&app, &menuSound, &board, &teleport, &fade, &appEvents, &sound, &tweens};

private:
    static void post(YlShellEventType type, float x, float y) {
        const YlShellEvent event = pointerEvent(type, x, y);
        ylSokol_eventCallback(&event);
    }
};

} // namespace pimoandgrak
