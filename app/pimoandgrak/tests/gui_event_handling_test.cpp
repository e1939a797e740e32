// The GUI actions: the queue worked off newest first into the app flow and
// the game state, the leave coroutine, sound, bloom, resolution steps and the
// display switch, the option screen at world start, links, the pause toggle
// and actions outside the table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fatal_capture.h"
#include "input/input_context.h"
#include "input/shell_input.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/pimograk_system.h"
#include "pimoandgrak/board/save_game_system.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/drawing/render_system.h"
#include "pimoandgrak/gui/fade_system.h"
#include "pimoandgrak/gui/gui_event_handling_system.h"
#include "pimoandgrak/gui/input_service.h"
#include "pimoandgrak/gui/player_input_system.h"
#include "pimoandgrak/program/savegame.h"
#include "services/yl_link.h"
#include "services/yl_services_log.h"
#include "sound_fixture.h"
#include "world/coroutine_system.h"
#include "world/tween_system.h"
#include "yl_graphics/display.h"

namespace pimoandgrak {
namespace {

using yorla::Entity;

// Fixture for the GUI event system, run without a window. A test hands an action in either through
// addEvent, the way the GUI does, or by pushing it straight onto gui.queue, which skips the slide
// and fade; processGUIEvents then carries out what is queued. The actions write to static
// settings, so the fixture copies the renderer, graphics and game settings and the fade colour and
// puts them back at the end. Without that, one test's choices would reach the next.
class GUIEventTest : public SoundWorld {
protected:
    GUIEventTest() : m_renderer(s_rendererSettings), m_graphics(s_graphicsSettings), m_game(s_gameSettings) {
        // World indices in the tests depend on this count. With 95 worlds, level 5 loads world 94,
        // level 41 world 92, level 80 world 91 and menu 5 world 90.
        app.flow.worldCount = 95;
        Entity e = w.create();
        // Tests change the component through this pointer and expect the GUI system to see it, so
        // it is the world's own component and not a copy.
        gameState = &w.add<GameState>(e);
        w.activate(e);
    }
    ~GUIEventTest() override {
        FadeSystem::s_fadeColor = m_fadeColor; // a fade to black carries into the next world
        s_rendererSettings = m_renderer;
        s_graphicsSettings = m_graphics;
        s_gameSettings = m_game;
    }
    // The entity is already active when the caller adds its component. That is early enough as
    // long as it happens before w.start() or awake3, which look for the option screen's parts.
    Entity named(const char* name) {
        Entity e = w.create(name);
        w.activate(e);
        return e;
    }
    std::string text(const Text& t) const {
        const char* s = w.world.findString(t.text.get());
        return s ? s : "<none>";
    }
    int32_t gs() const { return gameState->gameState[0]; }
    // An element of the pause menu, which makes the world a level with one.
    Entity addPauseItem() {
        // Call this before w.start(): hasPauseMenu is set from the items found there.
        Entity item = w.create();
        w.add<PauseMenu>(item);
        w.add<MenuElement>(item);
        w.add<Transform>(item);
        w.activate(item);
        return item;
    }

    NullDisplayScope display{1280, 720};
    // The GUI system gets this record's address, so a test can edit it in place and the next
    // action or awake3 works with the new values.
    SavegamePOD progress{1, {0, 0}, 0, 0};
    BoardSystem board;
    PimoGrakSystem pimoGrak{&w.cache, &board, nullptr}; // told of an undo, not run
    // Members are built in the order they are declared, and each system below takes pointers to
    // ones above it. Moving gui ahead of saveGame, coroutines or fade would bind references that
    // do not exist yet.
    yorla::CoroutineSystem& coroutines = own(std::make_unique<yorla::CoroutineSystem>());
    FadeSystem& fade = own(std::make_unique<FadeSystem>(&app.events));
    SaveGameSystem& saveGame = own(std::make_unique<SaveGameSystem>(&pimoGrak, &board, &w.scheduler));
    GUIEventHandlingSystem& gui = own(std::make_unique<GUIEventHandlingSystem>(
        &app, &app.swapper, sound.get(), &saveGame, &coroutines, &fade, &progress));
    GameState* gameState = nullptr;

private:
    RendererSettings m_renderer;
    GraphicsSettings m_graphics;
    GameSettings m_game;
    yorla::Color4 m_fadeColor = FadeSystem::s_fadeColor;
};

// Actions go straight into the queue, so each case finishes within one processGUIEvents call.
// Starting uses the record's level, or the highest level when that is 0: {0, 45} gives level 45,
// stored from zero as 44. Levels past the last are cut to 80, so 200 gives 79. Levels 1 and 23
// lead to a film world first, and there currentLevel holds the world's index (81, 83) instead of a
// level.
TEST_F(GUIEventTest, LeavingActionsLoadTheirWorld) {
    struct Case {
        const char* name;
        GUIAction action;
        int data;
        // Only the start actions depend on these; the select and menu cases take their target from
        // data and leave both at 0.
        int32_t level, highest; // the progress record
        int32_t levelToLoad, currentLevel;
    };
    const Case cases[] = {
        {"start, empty record: the intro", GUIAction_StartGame, 0, 0, 0, 81, 81},
        {"start at level 23: its cut-scene", GUIAction_StartGame, 0, 23, 30, 83, 83},
        {"start at level 5", GUIAction_StartGame, 0, 5, 9, 94, 4},
        {"start from the highest level", GUIAction_StartGame, 0, 0, 45, 92, 44},
        {"start past the last level", GUIAction_StartGame, 0, 200, 200, 91, 79},
        {"select level 1: the intro", GUIAction_SelectLevel, 1, 0, 0, 81, 81},
        {"select level 23: its cut-scene", GUIAction_SelectLevel, 23, 0, 0, 83, 83},
        {"select level 41", GUIAction_SelectLevel, 41, 0, 0, 92, 40},
        {"select level 80", GUIAction_SelectLevel, 80, 0, 0, 91, 79},
        {"menu 5 back in a 95-world script", GUIAction_ExitToMenu, 5, 0, 0, 90, -1},
    };
    w.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        progress.level = c.level;
        progress.highest = c.highest;
        // The case before left the flow in AppFlow_Loading and the game state at 7. A new state
        // machine also loses the world count, so it has to be set again.
        app.flow = AppFlowStateMachine{};
        app.flow.worldCount = 95;
        gameState->gameState[0] = 1;
        gui.queue.push_back({c.action, c.data});
        gui.processGUIEvents(w.world);
        EXPECT_TRUE(gui.queue.empty());
        EXPECT_EQ(app.flow.levelToLoad, c.levelToLoad);
        EXPECT_EQ(app.flow.currentLevel, c.currentLevel);
        EXPECT_EQ(app.flow.state, AppFlow_Loading);
        EXPECT_EQ(gs(), 7);
    }
}

// Both actions are carried out and the last one wins. Level 5 is handled first and sets world 94,
// then level 41 overwrites it with 92; oldest first would end at 94 and level 4.
TEST_F(GUIEventTest, QueueIsWorkedOffNewestFirst) {
    w.start();
    gui.queue.push_back({GUIAction_SelectLevel, 41});
    gui.queue.push_back({GUIAction_SelectLevel, 5});
    gui.processGUIEvents(w.world);
    // Level 41 came last in the working-off: its world is the one loaded.
    EXPECT_EQ(app.flow.levelToLoad, 92);
    EXPECT_EQ(app.flow.currentLevel, 40);
}

// Quitting sets state 8, where loading a world sets 7, and leaves the app flow alone. Undo waits
// in the queue until processGUIEvents takes one entry off the undo stack and asks the board for a
// reset.
TEST_F(GUIEventTest, QuitUndoAndNoGameState) {
    w.start();
    gameState->gameState[0] = 1;
    gui.queue.push_back({GUIAction_QuitGame, 0});
    gui.processGUIEvents(w.world);
    EXPECT_EQ(gs(), 8);
    EXPECT_EQ(app.flow.state, AppFlow_Launched); // the flow stays

    saveGame.pushUndo(w.world);
    ASSERT_EQ(saveGame.undoStack.count(), 1u);
    gui.addEvent(GUIAction_Undo, 0, w.world);
    EXPECT_EQ(saveGame.undoStack.count(), 1u); // queued, not run
    gui.processGUIEvents(w.world);
    EXPECT_EQ(saveGame.undoStack.count(), 0u);
    EXPECT_TRUE(pimoGrak.resetRequested);

    gui.gameState = nullptr; // a world without one keeps its queue
    gui.queue.push_back({GUIAction_QuitGame, 0});
    gui.processGUIEvents(w.world);
    EXPECT_EQ(gui.queue.count(), 1u);
}

// Leaving through addEvent takes many frames: GUI input is switched off at once, the menu slides
// out, the screen fades to black, and only then does the action enter the queue with its data
// intact.
TEST_F(GUIEventTest, LeaveSlidesFadesThenQueues) {
    Entity menuItem = w.create(); // the main menu's slide out takes 1 s
    w.add<Transform>(menuItem).position = {100, 700, 0};
    w.add<MenuElement>(menuItem) = MenuElement{{100, 700}, true};
    w.activate(menuItem);
    Entity screen = w.create();
    // Starts fully transparent, so an alpha of 1 at the end can only come from the fade.
    w.add<ScreenFade>(screen).color = {0, 0, 0, 0};
    w.activate(screen);
    w.start();
    gui.addEvent(GUIAction_SelectLevel, 5, w.world);
    EXPECT_FALSE(gui.guiInputEnabled);
    EXPECT_TRUE(gui.queue.empty());
    int frames = 0;
    // The limit of 300 frames, five seconds at 60 per second, turns a coroutine that never
    // finishes into a failed assertion instead of an endless loop.
    while (gui.queue.empty() && frames < 300) {
        w.runFrames(1, 60);
        ++frames;
    }
    ASSERT_EQ(gui.queue.count(), 1u);
    EXPECT_EQ(gui.queue[0].action, GUIAction_SelectLevel);
    EXPECT_EQ(gui.queue[0].data, 5);
    EXPECT_GE(frames, 60); // after the slide
    EXPECT_FLOAT_EQ(w.get<ScreenFade>(screen)->color.a, 1.0f);
    gui.processGUIEvents(w.world);
    EXPECT_EQ(app.flow.levelToLoad, 94);
    EXPECT_EQ(app.flow.state, AppFlow_Loading);
}

// A restart goes back through the whole undo stack, not one step: two entries are pushed and the
// test waits for the stack to be empty. Pause and the pause menu must already be off at that
// moment, while the screen is still black.
TEST_F(GUIEventTest, RestartFadesOutRestoresThenFadesIn) {
    Entity pauseItem = w.create();
    w.add<PauseMenu>(pauseItem);
    w.add<Transform>(pauseItem);
    w.add<MenuElement>(pauseItem).enabled = true;
    w.activate(pauseItem);
    Entity screen = w.create();
    w.add<ScreenFade>(screen).color = {0, 0, 0, 0};
    w.activate(screen);
    w.start();
    gameState->pause = true;
    saveGame.pushUndo(w.world);
    saveGame.pushUndo(w.world);
    gui.addEvent(GUIAction_RestartLevel, 0, w.world);
    // Below zero means not restored yet, a value no real alpha has. The loop needs it because the
    // screen is also transparent before the fade begins, and alpha alone would end the loop at
    // once.
    float alphaAtRestore = -1;
    int frames = 0;
    for (; frames < 300 && (alphaAtRestore < 0 || w.get<ScreenFade>(screen)->color.a > 0); ++frames) {
        w.runFrames(1, 60);
        if (alphaAtRestore < 0 && saveGame.undoStack.empty()) {
            alphaAtRestore = w.get<ScreenFade>(screen)->color.a;
            EXPECT_FALSE(gameState->pause);
            EXPECT_FALSE(w.get<MenuElement>(pauseItem)->enabled);
        }
    }
    EXPECT_EQ(alphaAtRestore, 1.0f); // restored behind black
    EXPECT_EQ(w.get<ScreenFade>(screen)->color.a, 0.0f);
    EXPECT_GE(frames, 60); // after the pause menu's 1 s slide
    EXPECT_TRUE(pimoGrak.resetRequested);
}

// On the phone the action flips the volume: anything above 0, such as 40, goes to 0, and 0 goes to
// 100. Elsewhere the data decides, 0 for silent and 1 for 100, so repeating the same value changes
// nothing. It takes effect inside addEvent, with no queue to work off.
TEST_F(GUIEventTest, ToggleSoundOnAndOffThePhone) {
    struct Case {
        bool mobile;
        float volume;
        int data;
        float after;
    };
    const Case cases[] = {
        {true, 100, 1, 0},  {true, 0, 0, 100},  {true, 40, 0, 0}, // the phone ignores the data
        {false, 100, 0, 0}, {false, 0, 1, 100}, {false, 100, 1, 100},
    };
    w.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mobile << " " << c.volume << " " << c.data);
        s_gameSettings.mobile = c.mobile;
        s_audioSettings.effectsVolume = c.volume;
        gui.addEvent(GUIAction_ToggleSound, c.data, w.world);
        EXPECT_EQ(s_audioSettings.effectsVolume, c.after);
    }
}

TEST_F(GUIEventTest, BloomResolutionStepsAndApply) {
    w.start();
    gui.addEvent(GUIAction_ToggleBloom, 0, w.world);
    EXPECT_FALSE(s_rendererSettings.bloomEnabled);
    // Any data other than 0 switches bloom on, not just 1.
    gui.addEvent(GUIAction_ToggleBloom, 7, w.world);
    EXPECT_TRUE(s_rendererSettings.bloomEnabled);

    Entity label = named("resolutionText");
    Text& t = w.add<Text>(label);
    gui.resolutionText = &t;
    // The list is emptied so that the indices below are known: 1920 x 1080 is 0, 1280 x 720 is 1
    // and 800 x 600 is 2.
    gui.resolutions.clear();
    gui.addResolution(1920, 1080);
    gui.addResolution(1280, 720);
    gui.addResolution(1920, 1080); // once only
    gui.addResolution(800, 600);
    ASSERT_EQ(gui.resolutions.count(), 3u);
    EXPECT_EQ(gui.getModeIndex(800, 600), 2u);
    // An unknown size gives 0, which is also the index of the first entry, so the result alone
    // does not tell whether the size was found.
    EXPECT_EQ(gui.getModeIndex(640, 480), 0u);
    // Up lowers the index and Down raises it, held within the list. The steps below go 0, 1, 2, 2,
    // 1, which leaves 1280 x 720 selected for Apply.
    gui.modeIndex = 0;
    const struct {
        GUIAction step;
        const char* text;
    } steps[] = {
        {GUIAction_ResolutionUp, "1920 x 1080"}, // stops at the top
        {GUIAction_ResolutionDown, "1280 x 720"}, {GUIAction_ResolutionDown, "800 x 600"},
        {GUIAction_ResolutionDown, "800 x 600"}, // and at the bottom
        {GUIAction_ResolutionUp, "1280 x 720"},
    };
    for (const auto& s : steps) {
        gui.addEvent(s.step, 0, w.world);
        EXPECT_EQ(text(t), s.text);
    }

    CheckBox box{};
    box.checked = false;
    gui.fullscreenCheckBox = &box;
    // Built on the null display, so Apply can be checked twice: in the saved graphics settings and
    // in the mode the display reports.
    RenderSystem render{&w.cache, nullptr, nullptr, nullptr, yorla::Display::instanceMutable()};
    gui.renderSystem = &render;
    gui.addEvent(GUIAction_ApplyDisplaySettings, 0, w.world);
    EXPECT_EQ(s_graphicsSettings.width, 1280);
    EXPECT_EQ(s_graphicsSettings.height, 720);
    EXPECT_FALSE(s_graphicsSettings.fullscreen);
    const yorla::DisplayMode& mode = yorla::Display::instance()->mode();
    EXPECT_EQ(mode.width, 1280);
    EXPECT_EQ(mode.height, 720);
    EXPECT_EQ(mode.pixelFormat, yorla::DisplayPixelFormat::RGBA32);
    EXPECT_FALSE(mode.fullscreen);
}

// The boxes for quality and sound start out checked and the settings say off, so the expected
// values show that awake3 wrote them. The parts are bound by entity name, which is why
// otherCheckBox stays as it was.
TEST_F(GUIEventTest, AwakeFillsTheOptionScreen) {
    // A window's run leaves the full-screen size unset.
    s_graphicsSettings.width = 0;
    s_graphicsSettings.height = 0;
    s_graphicsSettings.fullscreen = true;
    s_rendererSettings.bloomEnabled = false;
    s_audioSettings.effectsVolume = 0;
    progress.highest = 1;
    Text& resolution = w.add<Text>(named("resolutionText"));
    CheckBox& fullscreen = w.add<CheckBox>(named("fullscreenCheckBox"));
    CheckBox& quality = w.add<CheckBox>(named("qualityCheckBox"));
    quality.checked = true;
    CheckBox& soundBox = w.add<CheckBox>(named("soundCheckBox"));
    soundBox.checked = true;
    CheckBox& other = w.add<CheckBox>(named("otherCheckBox"));

    // This button has no name and is recognised by its action. With the volume at 0 its sprite and
    // toggle image must trade places, so the "off" picture shows first.
    Entity soundButton = w.create();
    Button& toggle = w.add<Button>(soundButton);
    toggle.guiAction = GUIAction_ToggleSound;
    toggle.toggleImage.set(yorla::AssetID::fromPath("images/sound_off.png"));
    w.add<Sprite>(soundButton).image.set(yorla::AssetID::fromPath("images/sound_on.png"));
    w.activate(soundButton);

    Entity label = w.create();
    Text& startText = w.add<Text>(label);
    w.activate(label);
    Entity start = w.create();
    Button& startButton = w.add<Button>(start);
    startButton.guiAction = GUIAction_StartGame;
    // The button refers to its label by entity; the text is written to that entity's Text,
    // "CONTINUE" once the highest level is above 0 and "START" otherwise.
    startButton.text = label;
    w.activate(start);

    w.start();
    // The size shown is the one Apply takes: the display's own, put in its
    // place among the display's modes (the null display has 1024 x 768).
    EXPECT_EQ(text(resolution), "1280 x 720");
    // Larger sizes come first: 1280 x 720 at 0, then 1024 x 768 at 1.
    EXPECT_EQ(gui.resolutions.count(), 2u);
    EXPECT_EQ(gui.modeIndex, 0u);
    EXPECT_EQ(gui.resolutionText, &resolution);
    EXPECT_TRUE(fullscreen.checked);
    EXPECT_FALSE(quality.checked);
    EXPECT_FALSE(soundBox.checked);
    EXPECT_EQ(gui.fullscreenCheckBox, &fullscreen);
    EXPECT_EQ(gui.qualityCheckBox, &quality);
    EXPECT_EQ(gui.soundCheckBox, &soundBox);
    EXPECT_FALSE(other.checked);
    EXPECT_EQ(w.get<Sprite>(soundButton)->image.get(), yorla::AssetID::fromPath("images/sound_off.png"));
    EXPECT_EQ(toggle.toggleImage.get(), yorla::AssetID::fromPath("images/sound_on.png"));
    EXPECT_EQ(text(startText), "CONTINUE");

    progress.highest = 0;
    gui.awake3(w.world);
    EXPECT_EQ(text(startText), "START");

    // A window resized by hand: its size takes the place of the one before
    // among the display's modes.
    display.resize(1000, 500);
    // The list is rebuilt, not added to: 1280 x 720 is gone and 1000 x 500 sorts after 1024 x 768,
    // so it sits at index 1. One step up reaches 1024 x 768 and a second stays there.
    gui.awake3(w.world);
    EXPECT_EQ(text(resolution), "1000 x 500");
    ASSERT_EQ(gui.resolutions.count(), 2u);
    EXPECT_EQ(gui.modeIndex, 1u);
    gui.addEvent(GUIAction_ResolutionUp, 0, w.world);
    EXPECT_EQ(text(resolution), "1024 x 768");
    gui.addEvent(GUIAction_ResolutionUp, 0, w.world);
    EXPECT_EQ(text(resolution), "1024 x 768");

    // The next world has no option screen: nothing of this one's store is
    // kept, so a resolution step or Apply there touches no freed component.
    GameWorld next;
    next.activate(next.create());
    gui.awake3(next.world);
    EXPECT_EQ(gui.resolutionText, nullptr);
    EXPECT_EQ(gui.fullscreenCheckBox, nullptr);
    EXPECT_EQ(gui.qualityCheckBox, nullptr);
    EXPECT_EQ(gui.soundCheckBox, nullptr);
}

// The links are found in the order of the addEvent calls, the store first and the social page
// last. Worked off the queue newest first, they would come out the other way round.
TEST_F(GUIEventTest, LinksAreRecordedHeadless) {
    w.start();
    ylLink_clear();
    ylServices_setHeadless(true);
    ylServices_setLogCallback([](YlPlatformLogLevel, const char*, void*) {}, nullptr);
    for (GUIAction a : {GUIAction_OpenStorePage, GUIAction_OpenSocialPage2}) {
        gui.addEvent(a, 0, w.world);
    }
    gui.processGUIEvents(w.world);
    // The callback and the headless flag are global, so they are set back before the first ASSERT,
    // which would leave the function early on failure.
    ylServices_setLogCallback(nullptr, nullptr);
    ylServices_setHeadless(false);
    ASSERT_EQ(ylLink_count(), 2u);
    std::string link;
    ylLink_at(0, &link); // newest first
    EXPECT_EQ(link, "https://tumbleroot.example/social/2");
    ylLink_at(1, &link);
    EXPECT_EQ(link, "https://tumbleroot.example/store");
    ylLink_clear();
    EXPECT_EQ(gs(), 0); // links leave nothing
}

// The range is checked in addEvent itself, at both ends, before anything reaches the queue.
TEST_F(GUIEventTest, ActionsOutsideTheTableAreFatal) {
    w.start();
    EXPECT_FATAL(gui.addEvent(GUIAction(-1), 0, w.world), "Invalid GUI action -1");
    EXPECT_FATAL(gui.addEvent(GUIAction(17), 0, w.world), "Invalid GUI action 17");
}

TEST_F(GUIEventTest, PauseToggleWhilePausedResumes) {
    const Entity pauseItem = addPauseItem();
    w.start();
    ASSERT_TRUE(gui.hasPauseMenu);
    // The input system and the GUI system point at each other, so the second link is set by hand
    // after both exist.
    PlayerInputSystem input{nullptr, &gui, nullptr};
    yorla::InputState toggle;
    toggle.actionCount = k_gameActionCount;
    // Nothing updates this state between calls, so the count stays 1 and each frame2 sees a new
    // press: the first call pauses, the second resumes.
    toggle.triggerCounts[Action_TogglePauseMenu] = 1;
    input.state = &toggle;
    gui.playerInput = &input;
    gameState->gameState[0] = 1;

    gui.frame2(w.world);
    EXPECT_TRUE(gameState->pause);
    EXPECT_TRUE(w.get<MenuElement>(pauseItem)->enabled);
    gui.frame2(w.world);
    EXPECT_FALSE(gameState->pause);
    EXPECT_FALSE(w.get<MenuElement>(pauseItem)->enabled);

    gameState->gameState[0] = 4; // no toggle in states 4 and 5
    gui.frame2(w.world);
    EXPECT_FALSE(gameState->pause);
    // Back in state 1 but with no press, nothing may change; state 1 alone does not pause.
    toggle.triggerCounts[Action_TogglePauseMenu] = 0;
    gameState->gameState[0] = 1;
    gui.frame2(w.world);
    EXPECT_FALSE(gameState->pause);
}

// Escape through the game's own input: in a level it opens the pause menu
// (the Play context), and with the menu open, where clicks go through the
// Menu context, it closes it again.
TEST_F(GUIEventTest, EscapeOpensAndClosesThePauseMenu) {
    const Entity pauseItem = addPauseItem();
    BoardSystem::calculateBoardDisplayData();
    InputService service{nullptr};
    service.openInputService(false);
    yorla::TweenSystem tweens;
    CameraSystem camera{&board, &tweens, &progress};
    PlayerInputSystem input{&service, &gui, &camera};
    gui.playerInput = &input;
    w.start();
    // This input system is a local and not one of the world's systems, so w.start() does not wake
    // it and the test must.
    input.awake3(w.world);
    gameState->gameState[0] = 1;
    // One frame in the order the data flows: shell events, the input service, the player input,
    // then the GUI that reads it. Key down and key up both arrive before updateInput, so a tap
    // shorter than a frame must still count. Key 0 sends no event and gives an idle frame.
    const auto frame = [&](uint32_t key) {
        for (YlShellEventType type : {YlShellEventType::keyDown, YlShellEventType::keyUp}) {
            YlShellEvent event{};
            event.type = type;
            event.keyCode = key;
            event.framebufferWidth = 1280;
            event.framebufferHeight = 720;
            if (key != 0) {
                ylSokol_eventCallback(&event);
            }
        }
        service.updateInput();
        input.frame2(w.world);
        gui.frame2(w.world);
    };
    constexpr uint32_t k_escape = 27;
    frame(k_escape);
    EXPECT_TRUE(gameState->pause);
    EXPECT_TRUE(w.get<MenuElement>(pauseItem)->enabled);
    // An idle frame after the press: the menu must stay open, so one press may toggle only once.
    frame(0);
    EXPECT_TRUE(gameState->pause);
    frame(k_escape);
    EXPECT_FALSE(gameState->pause);
    EXPECT_FALSE(w.get<MenuElement>(pauseItem)->enabled);
    frame(k_escape);
    EXPECT_TRUE(gameState->pause);
    frame(32); // another key
    EXPECT_TRUE(gameState->pause);
    frame(k_escape);
    EXPECT_FALSE(gameState->pause);
    service.shutInputService();
}

} // namespace
} // namespace pimoandgrak
