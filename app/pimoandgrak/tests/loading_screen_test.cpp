// The loading screen over a harness world with its four named texts and a
// flow record: the texts filled for the level (the hint table read against
// lines written out here), the fallback hint for an index without one, and
// the phases that swap the loading text for the prompt.
#include <gtest/gtest.h>

#include <string>

#include "pimoandgrak/gui/fade_system.h"
#include "pimoandgrak/gui/loading_screen_system.h"
#include "pimoandgrak/gui/player_input_system.h"
#include "pimoandgrak/program/app_event_types.h"
#include "pimoandgrak/program/app_flow.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/sound/sound_system.h"
#include "input/input_context.h"
#include "world/coroutine_system.h"
#include "world_harness.h"
#include "yl_core/event_queue.h"

namespace pimoandgrak {
namespace {

class LoadingScreenWorld {
public:
    // The loading screen, or the quit screen.
    explicit LoadingScreenWorld(bool quitScreen = false) {
        input.state = &inputState;
        inputState.actionCount = 8;
        screen = w.create();
        if (quitScreen) {
            w.add<QuitScreen>(screen);
        } else {
            w.add<LoadingScreen>(screen);
        }
        w.activate(screen);
        for (const char* name : {"Level", "Description", "Loading", "Prompt"}) {
            yorla::Entity e = w.create(name);
            Text& text = w.add<Text>(e);
            text.hide = std::string(name) == "Loading";
            w.activate(e);
            texts.push_back(e);
        }
        w.addSystem(&coroutines);
        w.addSystem(&fade);
        w.addSystem(&system);
    }
    // The loading screen's system dies before the world.
    ~LoadingScreenWorld() { w.stop(); }

    // The exit action fires in the next frame only.
    void exitPress() {
        inputState.triggerCounts[1] = 1;
        w.runFrames(1, 60);
        inputState.triggerCounts[1] = 0;
    }
    // The app events queued, in order.
    std::vector<int> events() {
        std::vector<int> out;
        while (!appEvents.isEmpty()) {
            out.push_back(appEvents.consumeEvent(nullptr, 0));
        }
        return out;
    }

    Text& text(int i) { return *w.get<Text>(texts[size_t(i)]); }
    std::string description() {
        const char* s = w.world.findString(text(1).text.get());
        return s ? s : "";
    }

    AppFlowStateMachine flow;
    yorla::EventQueue appEvents{256};
    PimoandgrakApp app{yorla::EngineParts{}};
    yorla::InputState inputState;
    PlayerInputSystem input{nullptr, nullptr, nullptr};
    yorla::CoroutineSystem coroutines;
    FadeSystem fade{&appEvents};
    GameWorld w;
    SoundSystem sound{&app, &w.audio, &w.cache};
    LoadingScreenSystem system{&w.cache, &coroutines, &input, &appEvents, &fade, &sound, &flow};
    yorla::Entity screen{};
    std::vector<yorla::Entity> texts;
};

TEST(LoadingScreen, TextsForTheLevel) {
    struct Case {
        int32_t level;
        const char* hint;
    };
    // -1: a chapter world given as the start level; 80 and up: no hint of its own.
    const Case cases[] = {
        {0, "Trapped in a cave the only chance is to reach the red button. Tap to walk and push it!"},
        {22, "The dead one won't listen."},
        {59, "The Last One?"},
        {79, "The Last One?"},
        {-1, "Arrange your way!"},
        {80, "Arrange your way!"},
        {94, "Arrange your way!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        LoadingScreenWorld s;
        s.flow.currentLevel = c.level;
        s.w.start();
        EXPECT_EQ(s.text(0).data, c.level + 1);
        EXPECT_EQ(s.description(), c.hint);
        EXPECT_FALSE(s.text(2).hide);
        EXPECT_TRUE(s.text(3).hide);
        EXPECT_EQ(s.system.hints.count(), 80u);
    }
}

TEST(LoadingScreen, PromptReplacesLoadingTheFrameAfterTheFlowArrives) {
    LoadingScreenWorld s;
    s.flow.currentLevel = 3;
    s.flow.state = AppFlow_Loading;
    s.w.start();
    s.w.runFrames(5, 60);
    EXPECT_EQ(s.system.phase, 0);
    EXPECT_TRUE(s.text(3).hide);
    s.flow.state = AppFlow_LoadingScreen;
    s.w.runFrames(1, 60);
    EXPECT_EQ(s.system.phase, 1);
    EXPECT_TRUE(s.text(3).hide);
    EXPECT_FALSE(s.text(2).hide);
    s.w.runFrames(1, 60);
    EXPECT_EQ(s.system.phase, 2);
    EXPECT_FALSE(s.text(3).hide);
    EXPECT_TRUE(s.text(2).hide);
    s.w.runFrames(3, 60);
    EXPECT_EQ(s.system.phase, 3);

    // A new awake starts over; shutdown empties the hints.
    s.system.awake3(s.w.world);
    EXPECT_EQ(s.system.phase, 0);
    EXPECT_TRUE(s.text(3).hide);
    s.system.shutdown();
    EXPECT_EQ(s.system.hints.count(), 0u);
}

TEST(LoadingScreen, ExitLeavesOnceAndOnlyWhenReady) {
    LoadingScreenWorld s;
    s.flow.currentLevel = 3;
    s.flow.state = AppFlow_LoadingScreen;
    s.w.start();
    // Phases 0 to 2: the press is ignored.
    s.exitPress();
    s.exitPress();
    EXPECT_EQ(s.system.phase, 2);
    s.w.runFrames(60, 60);
    EXPECT_FALSE(s.system.leaving);
    EXPECT_TRUE(s.events().empty());
    EXPECT_EQ(s.system.phase, 3);

    SoundSystem::s_playingSoundtrack = 2;
    s.exitPress();
    EXPECT_TRUE(s.system.leaving);
    // A second press during the fade starts nothing more.
    s.exitPress();
    s.w.runFrames(60, 60);
    EXPECT_EQ(SoundSystem::s_playingSoundtrack, -1);
    EXPECT_EQ(s.events(), std::vector<int>{AppEvent_LoadingScreenFinished});
    s.exitPress();
    s.w.runFrames(60, 60);
    EXPECT_TRUE(s.events().empty());
}

TEST(LoadingScreen, QuitScreenExitFinishesTheLevel) {
    LoadingScreenWorld s(true);
    s.flow.currentLevel = 80;
    s.w.start();
    s.exitPress();
    s.exitPress();
    s.w.runFrames(60, 60);
    EXPECT_EQ(s.events(), std::vector<int>{AppEvent_LevelFinished});
}

// Outside a loading screen the named texts are the world's own: the quit
// screen's prompt and the option screen's resolution stay shown, and no
// level number is written.
TEST(LoadingScreen, OtherWorldsKeepTheirTexts) {
    for (bool quitScreen : {true, false}) {
        SCOPED_TRACE(quitScreen ? "quit screen" : "option screen");
        LoadingScreenWorld s(true);
        if (!quitScreen) {
            s.w.world.removeComponentFromEntity(s.screen, ComponentTypeOf<QuitScreen>::value);
        }
        yorla::Entity resolution = s.w.create("resolutionText");
        s.w.add<Text>(resolution);
        s.w.activate(resolution);
        s.flow.currentLevel = 4;
        s.w.start();
        EXPECT_FALSE(s.text(3).hide);
        EXPECT_FALSE(s.w.get<Text>(resolution)->hide);
        EXPECT_TRUE(s.text(2).hide);
        EXPECT_EQ(s.text(0).data, 0);
        EXPECT_EQ(s.description(), "");
    }
}

TEST(LoadingScreen, HintTableHasEightyLines) {
    for (int i = 0; i < 80; ++i) {
        ASSERT_NE(LoadingScreen_Descriptions[i], nullptr);
        EXPECT_GT(std::string(LoadingScreen_Descriptions[i]).size(), 5u) << i;
    }
    EXPECT_STREQ(LoadingScreen_Descriptions[6], "Arrange your way!");
    EXPECT_STREQ(LoadingScreen_Descriptions[77], "Arrange your way!");
    EXPECT_STREQ(LoadingScreen_Descriptions[18], "1, 2, 3, ... counting helps!");
}

} // namespace
} // namespace pimoandgrak
