#include <gtest/gtest.h>

#include <cmath>

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/gui/fade_system.h"
#include "pimoandgrak/program/calendar_clock.h"
#include "world/coroutine_system.h"
#include "world_harness.h"

namespace pimoandgrak {

using yorla::Color4;
using yorla::Entity;

namespace {

struct FadeWorld {
    explicit FadeWorld(bool withScreenFade) : fade(nullptr) {
        w.addSystem(&coroutines);
        w.addSystem(&fade);
        if (withScreenFade) {
            screen = w.create();
            w.add<ScreenFade>(screen);
            w.activate(screen);
        }
    }
    Color4 colour() const { return w.get<ScreenFade>(screen)->color; }

    // The systems outlive the world, which kills them when it ends.
    yorla::CoroutineSystem coroutines;
    FadeSystem fade;
    GameWorld w;
    Entity screen{0};
};

} // namespace

TEST(FadeSystem, WaitFadeStepsOneTickAfterTheCallAndLandsOnTheTarget) {
    FadeSystem::s_fadeColor = {0.2f, 0.4f, 0.6f, 0.0f};
    for (bool withScreenFade : {true, false}) {
        SCOPED_TRACE(withScreenFade);
        FadeWorld f(withScreenFade);
        f.w.start();
        uint32_t firstTick = 0;
        uint32_t endTick = 0;
        Color4 afterFirstStep{};
        bool firstSeen = false;
        auto body = [&](yorla::entity::World& world) {
            firstTick = f.coroutines.tickCount();
            f.fade.waitFade(world, {0.0f, 0.0f, 0.0f, 1.0f}, 0.5f);
            endTick = f.coroutines.tickCount();
        };
        yorla::CoroutineHandle handle = f.coroutines.startCoroutine(body);
        // The tick that starts the coroutine changes nothing.
        f.w.runFrames(1, 60);
        if (withScreenFade) {
            EXPECT_EQ(f.colour().a, 0.0f);
            f.w.runFrames(1, 60);
            afterFirstStep = f.colour();
            firstSeen = true;
        }
        f.w.runFrames(60, 60);
        EXPECT_FALSE(f.coroutines.isRunning(handle));
        // 0.5 s at 1/60 s per tick (16,666 us): 30 steps reach 0.49998, the
        // 31st ends it, in the 31st tick after the call's.
        EXPECT_EQ(endTick - firstTick, 31u);
        if (firstSeen) {
            EXPECT_NEAR(afterFirstStep.a, 0.016666f / 0.5f, 1e-5);
            EXPECT_NEAR(afterFirstStep.r, 0.2f - 0.2f * 0.016666f / 0.5f, 1e-5);
            const Color4 end = f.colour();
            EXPECT_EQ(end.r, 0.0f);
            EXPECT_EQ(end.g, 0.0f);
            EXPECT_EQ(end.b, 0.0f);
            EXPECT_EQ(end.a, 1.0f);
        }
    }
    FadeSystem::s_fadeColor = {0.0f, 0.0f, 0.0f, 0.0f};
}

TEST(FadeSystem, ColourCarriesIntoTheNextWorldAndFadesIn) {
    FadeSystem::s_fadeColor = {0.0f, 0.0f, 0.0f, 0.0f};
    {
        FadeWorld first(true);
        first.w.start();
        first.w.get<ScreenFade>(first.screen)->color = {0.0f, 0.0f, 0.0f, 1.0f};
        first.w.runFrames(1, 60);
    }
    EXPECT_EQ(FadeSystem::s_fadeColor.a, 1.0f);
    FadeWorld next(true);
    // Other ScreenFade slots before it are not the one used.
    next.w.start();
    EXPECT_EQ(next.colour().a, 1.0f);
    next.coroutines.startCoroutine(
        [&](yorla::entity::World& world) { next.fade.waitFadeIn(world, 0.5f, {0.0f, 0.0f, 0.0f}); });
    next.w.runFrames(40, 60);
    EXPECT_EQ(next.colour().a, 0.0f);
    EXPECT_EQ(FadeSystem::s_fadeColor.a, 0.0f);
}

TEST(CloudSystem, SpeedsFromThePinnedStateAndTheLayerDepth) {
    struct Case {
        float minFactor, maxFactor;
    };
    for (Case c : {Case{0.4f, 0.75f}, Case{0.9f, 0.1f}}) {
        SCOPED_TRACE(c.minFactor);
        calendarClock_pin(1700000000);
        CloudSystem clouds;
        calendarClock_unpin();
        GameWorld w; // after its system, which it kills when it ends
        clouds.minSpeedFactor = c.minFactor;
        clouds.maxSpeedFactor = c.maxFactor;
        w.addSystem(&clouds);
        Entity made[2];
        const int depths[2] = {7, 14};
        for (int i = 0; i < 2; ++i) {
            made[i] = w.create();
            w.add<Cloud>(made[i]);
            w.add<Layer>(made[i]).depth = depths[i];
            w.add<Transform>(made[i]).scale = 1.0f;
            w.add<Sprite>(made[i]);
            w.activate(made[i]);
        }
        w.start();
        uint64_t x = 1700000000ull * 4561u + 234202789u;
        x = x * 4561u + 51349u;
        const double direction = int32_t(uint32_t(x)) < 0 ? -1.0 : 1.0;
        for (int i = 0; i < 2; ++i) {
            x = x * 4561u + 51349u;
            const double r = double(x) / 18446744073709551616.0;
            const double factor = c.minFactor > c.maxFactor ? r : c.minFactor + r * (c.maxFactor - c.minFactor);
            EXPECT_NEAR(w.get<Cloud>(made[i])->speed, depths[i] / 7.0 * direction * factor, 1e-5) << i;
        }
    }
}

TEST(CloudSystem, CloudsWrapAroundTheBoard) {
    const float tilePixels = BoardSystem::s_tileDisplayPixels;
    BoardSystem::s_tileDisplayPixels = 80.0f;
    struct Case {
        float speed, x, expected; // a 200-wide sprite, origin at its centre
    };
    // Right: left edge past 2560 -> -200. Left: right edge below 0 -> 2560 + 200.
    // The step moves by speed x 80 x 1/60.
    for (Case c : {Case{1.5f, 2659.0f, -200.0f}, Case{1.5f, 2655.0f, 2657.0f}, Case{-1.5f, -99.0f, 2760.0f},
                   Case{-1.5f, -95.0f, -97.0f}}) {
        SCOPED_TRACE(c.x);
        CloudSystem clouds;
        GameWorld w;
        w.addSystem(&clouds);
        Entity e = w.create();
        w.add<Cloud>(e);
        w.add<Layer>(e).depth = 1;
        Transform& transform = w.add<Transform>(e);
        transform.scale = 1.0f;
        Sprite& sprite = w.add<Sprite>(e);
        sprite.width = 200;
        sprite.height = 100;
        w.activate(e);
        w.start();
        w.get<Cloud>(e)->speed = c.speed;
        w.get<Transform>(e)->position.x = c.x;
        w.runFrames(1, 60);
        EXPECT_NEAR(w.get<Transform>(e)->position.x, c.expected, 0.01f);
    }
    BoardSystem::s_tileDisplayPixels = tilePixels;
}

namespace {

// A level's game state, its pause overlay and one pause-menu element placed
// at y 700, started.
struct PauseWorld {
    PauseWorld() {
        w.addSystem(&transition);
        game = w.create();
        w.add<GameState>(game);
        w.activate(game);
        overlay = w.create();
        w.add<PauseTransition>(overlay);
        w.activate(overlay);
        menu = w.create();
        w.add<Transform>(menu).scale = 1.0f;
        w.add<PauseMenu>(menu);
        w.add<MenuElement>(menu).tiledPosition = {500.0f, 700.0f};
        w.activate(menu);
        w.start();
    }

    PauseTransitionSystem transition{2.0f};
    GameWorld w;
    Entity game{0};
    Entity overlay{0};
    Entity menu{0};
};

} // namespace

TEST(PauseTransitionSystem, OverlayAndPauseMenuFollowThePause) {
    PauseWorld p;
    auto& [transition, w, game, overlay, menu] = p;
    EXPECT_EQ(w.get<PauseTransition>(overlay)->alpha, 1.0f);
    EXPECT_EQ(w.get<Transform>(menu)->position.y, 700.0f - 1500.0f);

    // Not paused: 1.0 down at 2.0 per second, reaching 0 in 0.5 s and staying.
    w.runFrames(15, 60);
    EXPECT_NEAR(w.get<PauseTransition>(overlay)->alpha, 0.5f, 1e-3);
    w.runFrames(30, 60);
    EXPECT_EQ(w.get<PauseTransition>(overlay)->alpha, 0.0f);

    w.get<GameState>(game)->pause = true;
    w.runFrames(6, 60);
    EXPECT_NEAR(w.get<PauseTransition>(overlay)->alpha, 0.2f, 1e-3);
    w.runFrames(30, 60);
    EXPECT_EQ(w.get<PauseTransition>(overlay)->alpha, 0.7f);

    // The menu eases to its place; enabled once within 10.
    for (int frame = 0; frame < 200 && !w.get<MenuElement>(menu)->enabled; ++frame) {
        EXPECT_GE(std::fabs(700.0f - w.get<Transform>(menu)->position.y), 10.0f);
        w.runFrames(1, 60);
    }
    EXPECT_TRUE(w.get<MenuElement>(menu)->enabled);
    EXPECT_LT(std::fabs(700.0f - w.get<Transform>(menu)->position.y), 10.0f);
    EXPECT_TRUE(transition.pauseMenuPlaced);

    w.get<GameState>(game)->pause = false;
    w.runFrames(300, 60);
    EXPECT_FALSE(transition.pauseMenuPlaced);
    EXPECT_EQ(w.get<PauseTransition>(overlay)->alpha, 0.0f);
}

// A stall (a slow frame) moves the pause menu at most all the way to its
// place or its hiding place, never past it: the step grows with the frame's
// length, and a step of more than the whole way swings wider every frame.
TEST(PauseTransitionSystem, SlowFramesNeverSendThePauseMenuPastItsTarget) {
    for (int fps : {4, 2, 1}) { // frames of 0.25, 0.5 and 1 s
        SCOPED_TRACE(testing::Message() << fps << " frames a second");
        PauseWorld p;
        auto& [transition, w, game, overlay, menu] = p;
        const float hidden = 700.0f - 1500.0f;
        for (bool pause : {true, false}) {
            w.get<GameState>(game)->pause = pause;
            for (int frame = 0; frame < 6; ++frame) {
                w.runFrames(1, fps);
                const float y = w.get<Transform>(menu)->position.y;
                ASSERT_GE(y, hidden - 1e-3f);
                ASSERT_LE(y, 700.0f + 1e-3f);
            }
            EXPECT_NEAR(w.get<Transform>(menu)->position.y, pause ? 700.0f : hidden, 1e-3);
            EXPECT_EQ(transition.pauseMenuPlaced, pause);
        }
    }
}

} // namespace pimoandgrak
