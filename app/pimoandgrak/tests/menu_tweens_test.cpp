#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/gui/menu_tweens.h"
#include "world/coroutine_system.h"
#include "world_harness.h"
#include "yl_runtime/yl_log.h"

namespace pimoandgrak {

using yorla::Entity;

namespace {

class MenuSlideTest : public ::testing::Test {
protected:
    MenuSlideTest() : m_boardHeight(BoardSystem::s_boardHeight) {
        BoardSystem::s_boardHeight = 1440.0f;
        w.addSystem(&coroutines);
        w.addSystem(&menus);
    }
    ~MenuSlideTest() override { BoardSystem::s_boardHeight = m_boardHeight; }

    enum Kind { Main, Pause, HudButton };
    // An enabled menu element laid out at y, at y on screen too.
    Entity addElement(Kind kind, float y, float delayIn = -1.0f) {
        Entity e = w.create();
        w.add<Transform>(e).position = {100.0f, y, 0.0f};
        MenuElement& element = w.add<MenuElement>(e);
        element.tiledPosition = {100.0f, y};
        element.enabled = true;
        if (kind == Pause) {
            w.add<PauseMenu>(e);
        } else if (kind == HudButton) {
            w.add<HUD>(e).touchScale = 1.5f;
        }
        if (delayIn >= 0.0f) {
            MenuMoveController& controller = w.add<MenuMoveController>(e);
            controller.startDelayIn = delayIn;
            controller.startDelayOut = delayIn;
        }
        w.activate(e);
        return e;
    }
    // Where a 1 s cubic ease-out from start to end stands after one 1/60 s step.
    static float afterOneStep(float start, float end) {
        const double t = 16666e-6 - 1.0;
        return float(start + (end - start) * (t * t * t + 1.0));
    }
    float y(Entity e) const { return w.get<Transform>(e)->position.y; }
    bool enabled(Entity e) const { return w.get<MenuElement>(e)->enabled; }
    // Ticks (one per frame at 60 per second) until the coroutine ends; their number.
    int runUntilEnded(yorla::CoroutineHandle handle) {
        int ticks = 0;
        while (coroutines.isRunning(handle) && ticks < 1000) {
            w.runFrames(1, 60);
            ++ticks;
        }
        return ticks;
    }

    // The systems outlive the world, which kills them when it ends.
    yorla::CoroutineSystem coroutines;
    MenuMoveSystem menus{&coroutines};
    GameWorld w;

private:
    float m_boardHeight;
};

} // namespace

TEST_F(MenuSlideTest, DelayedElementWaitsThenArrivesAndIsEnabledOnlyThen) {
    Entity e = addElement(Main, 700.0f, 0.5f);
    w.start();
    coroutines.startCoroutine(menu_tweenMainMenuIn);
    // The tick after the call runs the first step: the start is set at once.
    w.runFrames(1, 60);
    EXPECT_EQ(y(e), 700.0f - 1440.0f);
    EXPECT_FALSE(enabled(e));
    w.runFrames(29, 60); // 0.5 s of steps, less one
    EXPECT_EQ(y(e), 700.0f - 1440.0f);
    w.runFrames(2, 60);
    EXPECT_GT(y(e), 700.0f - 1440.0f);
    w.runFrames(56, 60); // 1.45 s after the first step
    EXPECT_LT(y(e), 700.0f);
    EXPECT_GT(y(e), 690.0f);
    EXPECT_FALSE(enabled(e));
    w.runFrames(5, 60);
    EXPECT_EQ(y(e), 700.0f);
    EXPECT_TRUE(enabled(e));
}

TEST_F(MenuSlideTest, MoveInsStartOffScreenAndReadTheirEndAtEveryStepExceptThePauseMenu) {
    struct Case {
        Kind kind;
        void (*slide)(yorla::entity::World&);
        float start, end; // the laid-out place moves from 700 to 800 halfway
    };
    const Case cases[] = {{Main, menu_tweenMainMenuIn, 700.0f - 1440.0f, 800.0f},
                          {Pause, menu_tweenPauseMenuIn, 700.0f - 1440.0f, 700.0f},
                          {HudButton, menu_tweenGameplayButtonsIn, 700.0f + 200.0f * 1.5f, 800.0f}};
    Entity made[3];
    for (int i = 0; i < 3; ++i) {
        made[i] = addElement(cases[i].kind, 700.0f);
    }
    w.start();
    yorla::CoroutineHandle handles[3];
    for (int i = 0; i < 3; ++i) {
        handles[i] = coroutines.startCoroutine(cases[i].slide);
    }
    w.runFrames(1, 60);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(y(made[i]), afterOneStep(cases[i].start, 700.0f), 1e-3f);
    }
    w.runFrames(30, 60);
    for (int i = 0; i < 3; ++i) {
        w.get<MenuElement>(made[i])->tiledPosition.y = 800.0f;
    }
    w.runFrames(40, 60);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(coroutines.isRunning(handles[i]));
        EXPECT_EQ(y(made[i]), cases[i].end);
        EXPECT_TRUE(enabled(made[i]));
    }
}

TEST_F(MenuSlideTest, MoveOutDisablesEveryGroupUntilItsOwnMoveInEnds) {
    Entity main = addElement(Main, 700.0f);
    Entity pause = addElement(Pause, 600.0f);
    Entity hud = addElement(HudButton, 500.0f);
    w.start();
    yorla::CoroutineHandle out = coroutines.startCoroutine(menu_tweenMainMenuOut);
    EXPECT_EQ(runUntilEnded(out), 62); // 60 steps, one more that finds none active, the start tick
    EXPECT_EQ(y(main), 700.0f - 1440.0f);
    EXPECT_EQ(y(pause), 600.0f - 1500.0f); // parked at awake
    EXPECT_EQ(y(hud), 500.0f);
    for (Entity e : {main, pause, hud}) {
        EXPECT_FALSE(enabled(e));
    }
    coroutines.startCoroutine(menu_tweenGameplayButtonsOut);
    w.runFrames(70, 60);
    EXPECT_EQ(y(hud), 500.0f + 300.0f);
    coroutines.startCoroutine(menu_tweenPauseMenuOut);
    w.runFrames(70, 60);
    EXPECT_EQ(y(pause), 600.0f - 1440.0f);

    yorla::CoroutineHandle in = coroutines.startCoroutine(menu_tweenMainMenuIn);
    runUntilEnded(in);
    EXPECT_EQ(y(main), 700.0f);
    EXPECT_TRUE(enabled(main));
    EXPECT_FALSE(enabled(pause));
    EXPECT_FALSE(enabled(hud));
}

TEST_F(MenuSlideTest, SlideWithoutElementsOfItsGroupEndsWithoutYielding) {
    // Elements of other groups only: disabled, not moved.
    Entity hud = addElement(HudButton, 500.0f);
    w.start();
    yorla::CoroutineHandle handle = coroutines.startCoroutine(menu_tweenPauseMenuIn);
    w.runFrames(1, 60);
    EXPECT_FALSE(coroutines.isRunning(handle));
    EXPECT_FALSE(enabled(hud));
    EXPECT_EQ(y(hud), 500.0f);
}

TEST_F(MenuSlideTest, MenuWorldSlidesInAndParksThePauseMenu) {
    Entity sounds = w.create();
    w.add<MenuSounds>(sounds);
    w.activate(sounds);
    Entity main = addElement(Main, 700.0f);
    Entity hud = addElement(HudButton, 500.0f);
    Entity pause = addElement(Pause, 600.0f);
    w.start(); // awake starts both slides; the start's tick takes their first step
    EXPECT_EQ(coroutines.liveCount(), 2u);
    EXPECT_NEAR(y(main), afterOneStep(700.0f - 1440.0f, 700.0f), 1e-3f);
    EXPECT_NEAR(y(hud), afterOneStep(500.0f + 300.0f, 500.0f), 1e-3f);
    EXPECT_EQ(y(pause), 600.0f - 1500.0f);
    w.runFrames(64, 60);
    EXPECT_EQ(y(main), 700.0f);
    EXPECT_EQ(y(hud), 500.0f);
    EXPECT_TRUE(enabled(main));
    EXPECT_TRUE(enabled(hud));
    EXPECT_EQ(y(pause), 600.0f - 1500.0f);
    EXPECT_FALSE(enabled(pause));
}

// The lines a slide's end logs ("Slid main menu in"), in order.
struct SlideLines {
    SlideLines() {
        ylLog_destroyLogger(0);
        ylLog_createLogger(
            0,
            [](void* user, const YlLogEntry* entry) {
                const std::string text(entry->message->text, entry->message->length);
                if (text.rfind("Slid ", 0) == 0) {
                    static_cast<SlideLines*>(user)->lines.push_back(text);
                }
                return 0;
            },
            this);
    }
    ~SlideLines() {
        ylLog_destroyLogger(0);
        ylLog_createDefaultLogger();
    }
    std::vector<std::string> lines;
};

// A menu world's slides in end with a line for each group that shows there:
// the gameplay buttons' only where the world has them.
TEST_F(MenuSlideTest, AMenuWorldLogsTheSlidesOfTheGroupsItShows) {
    for (const bool buttons : {false, true}) {
        SCOPED_TRACE(buttons ? "with gameplay buttons" : "without gameplay buttons");
        // The systems outlive the world.
        yorla::CoroutineSystem slides;
        MenuMoveSystem moves{&slides};
        GameWorld world;
        world.addSystem(&slides);
        world.addSystem(&moves);
        Entity sounds = world.create();
        world.add<MenuSounds>(sounds);
        world.activate(sounds);
        for (const Kind kind : {Main, HudButton}) {
            if (kind == HudButton && !buttons) {
                continue;
            }
            Entity e = world.create();
            world.add<Transform>(e).position = {100.0f, 700.0f, 0.0f};
            world.add<MenuElement>(e).tiledPosition = {100.0f, 700.0f};
            if (kind == HudButton) {
                world.add<HUD>(e).touchScale = 1.0f;
            }
            world.activate(e);
        }
        SlideLines log;
        world.start();
        world.runFrames(70, 60);
        EXPECT_EQ(slides.liveCount(), 0u);
        const std::vector<std::string> expected =
            buttons ? std::vector<std::string>{"Slid main menu in", "Slid gameplay buttons in"}
                    : std::vector<std::string>{"Slid main menu in"};
        EXPECT_EQ(log.lines, expected);
    }
}

TEST_F(MenuSlideTest, WorldWithoutMenuSoundsOnlyParksThePauseMenu) {
    Entity main = addElement(Main, 700.0f);
    Entity pause = addElement(Pause, 600.0f);
    w.start();
    w.runFrames(3, 60);
    EXPECT_EQ(coroutines.liveCount(), 0u);
    EXPECT_EQ(y(main), 700.0f);
    EXPECT_TRUE(enabled(main));
    EXPECT_EQ(y(pause), 600.0f - 1500.0f);
}

// A world without a slide in (a chapter's loading screen) that is started
// again after its slide out shows its elements in their places.
TEST_F(MenuSlideTest, WorldStartedAgainAfterItsSlideOutShowsItsElements) {
    Entity main = addElement(Main, 700.0f);
    Entity pause = addElement(Pause, 600.0f);
    w.start();
    const yorla::CoroutineHandle out = coroutines.startCoroutine(menu_tweenMainMenuOut);
    runUntilEnded(out);
    EXPECT_EQ(y(main), 700.0f - 1440.0f);
    EXPECT_FALSE(enabled(main));
    w.scheduler.killSystems(w.world);
    w.scheduler.awakenSystems(w.world);
    EXPECT_EQ(y(main), 700.0f);
    EXPECT_TRUE(enabled(main));
    EXPECT_EQ(y(pause), 600.0f - 1500.0f);
}

} // namespace pimoandgrak
