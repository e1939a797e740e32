// Buttons and check boxes over the harness: the button state table for mouse
// and touch with its click, the level locks, the hover pulse, and check boxes
// toggling on a release inside, in a window narrower than the board too, once
// per click whatever frames the click spans.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "input/input_context.h"
#include "input/shell_event_queue.h"
#include "input/shell_input.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/gui/button_system.h"
#include "pimoandgrak/gui/fade_system.h"
#include "pimoandgrak/gui/gui_event_handling_system.h"
#include "pimoandgrak/gui/input_service.h"
#include "pimoandgrak/gui/player_input_system.h"
#include "pimoandgrak/gui/teleport_system.h"
#include "pimoandgrak/program/savegame.h"
#include "shell/yl_shell.h"
#include "sound_fixture.h"
#include "world/coroutine_system.h"

namespace pimoandgrak {
namespace {

using yorla::Entity;

class ButtonTest : public SoundWorld {
protected:
    ButtonTest() : m_renderer(s_rendererSettings), m_development(s_developmentSettings) {
        BoardSystem::calculateBoardDisplayData();
        CameraSystem::s_zoomFactor = 1;
        CameraSystem::s_center = {1280, 720};
        service.openInputService(false);
        // A mouse move makes the mouse the current device.
        YlShellEvent move{};
        move.type = YlShellEventType::mouseMove;
        move.framebufferWidth = 1280;
        move.framebufferHeight = 720;
        ylSokol_eventCallback(&move);
        service.updateInput();
        input.state = &fakeInput;
        fakeInput.actionCount = k_gameActionCount;
        gui.playerInput = &input;
        hover = addSound("sounds/hover.ogg");
        click = addSound("sounds/click.ogg");
        cursor = w.create();
        w.add<Cursor>(cursor);
        w.add<Transform>(cursor);
        w.activate(cursor);
    }
    ~ButtonTest() override {
        service.shutInputService();
        s_rendererSettings = m_renderer;
        s_developmentSettings = m_development;
    }
    // A 200 x 100 button at (1000, 600) whose click sets bloom to `data`.
    Entity addButton(int32_t data = 0) {
        Entity e = w.create();
        w.add<Transform>(e) = Transform{{1000, 600, 0}, {}, 1, false, false, false};
        Sprite& sprite = w.add<Sprite>(e);
        sprite.width = 200;
        sprite.height = 100;
        Button& b = w.add<Button>(e);
        b.state = ButtonState(3);
        b.guiAction = GUIAction_ToggleBloom;
        b.data = data;
        b.sound[0].set(hover);
        b.sound[1].set(click);
        w.activate(e);
        return e;
    }
    void pointAt(float x, float y) { w.get<Transform>(cursor)->position = {x, y, 1}; }
    void setInput(bool press, bool release) {
        fakeInput.triggerCounts[Action_PushUI] = press;
        fakeInput.triggerCounts[Action_ConfirmUI] = release;
    }
    // An enabled check box at (x, y) in board units, size units square.
    CheckBox& addCheckBox(Entity e, float x, float y, int size, GUIAction action) {
        w.add<Transform>(e) = Transform{{x, y, 0}, {}, 1, false, false, false};
        Sprite& sprite = w.add<Sprite>(e);
        sprite.width = size;
        sprite.height = size;
        w.add<MenuElement>(e).enabled = true;
        CheckBox& box = w.add<CheckBox>(e);
        box.state = CheckBoxState(3);
        box.guiAction = action;
        w.activate(e);
        return box;
    }
    // One frame of the box with the pointer at (x, y), display pixels with y from the bottom.
    void boxFrame(Entity e, float x, float y, bool press, bool release) {
        PlayerInputSystem::s_inputX = x;
        PlayerInputSystem::s_inputY = y;
        setInput(press, release);
        gui.setUsedGuiEntity(Entity{0});
        boxes.doAI(w.world, e, w.get<CheckBox>(e), w.get<Transform>(e), w.get<MenuElement>(e), w.get<Sprite>(e));
    }

    NullDisplayScope display{1280, 720};
    InputService service{nullptr};
    yorla::InputState fakeInput;
    SavegamePOD progress{1, {0, 0}, 0, 0};
    yorla::CoroutineSystem& coroutines = own(std::make_unique<yorla::CoroutineSystem>());
    FadeSystem& fade = own(std::make_unique<FadeSystem>(&app.events));
    GUIEventHandlingSystem& gui = own(std::make_unique<GUIEventHandlingSystem>(
        &app, &app.swapper, sound.get(), nullptr, &coroutines, &fade, &progress));
    PlayerInputSystem input{&service, &gui, nullptr};
    ButtonSystem& buttons = own(std::make_unique<ButtonSystem>(&input, &gui, &progress, nullptr));
    CheckBoxSystem& boxes = own(std::make_unique<CheckBoxSystem>(&input, &gui));
    Entity cursor;
    yorla::AssetID hover, click;

private:
    RendererSettings m_renderer;
    DevelopmentSettings m_development;
};

TEST_F(ButtonTest, StateTableForMouseAndTouch) {
    struct Case {
        int from;
        bool touch, inside, press, release;
        int to;
        bool used, click;
    };
    const Case cases[] = {
        {3, false, false, false, false, 3, false, false}, // outside: stay
        {3, false, true, false, false, 0, true, false},   // mouse over
        {3, true, true, true, true, 3, true, true},       // quick tap clicks at once
        {3, true, true, true, false, 1, true, false},     // touch press
        {3, true, true, false, false, 3, false, false},   // a finger resting does nothing
        {0, false, false, false, false, 3, false, false}, // mouse left
        {0, true, true, false, false, 3, false, false},   // touch never hovers
        {0, false, true, true, false, 1, true, false},    // mouse press
        {0, false, true, false, false, 0, true, false},   // hovering
        {1, false, false, false, false, 2, false, false}, // dragged off
        {1, false, true, false, true, 0, true, true},     // mouse click
        {1, true, true, false, true, 3, true, true},      // touch click
        {1, true, false, false, false, 2, false, false},  // finger dragged off
        {1, false, true, false, false, 1, true, false},   // held
        {2, false, true, false, false, 1, true, false},   // back in
        {2, false, false, false, true, 3, false, false},  // released off: no click
        {2, true, false, false, true, 3, false, false},
        {4, false, true, true, true, 4, true, false}, // locked
    };
    w.start();
    Entity e = addButton(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " touch " << c.touch << " inside " << c.inside
                                        << " press " << c.press << " release " << c.release);
        s_developmentSettings.mouseTouch = c.touch;
        s_rendererSettings.bloomEnabled = true;
        gui.setUsedGuiEntity(Entity{0});
        w.get<Button>(e)->state = ButtonState(c.from);
        pointAt(c.inside ? 1000 : 1600, 600);
        setInput(c.press, c.release);
        buttons.doAI(w.world, e, w.get<Button>(e), nullptr, w.get<Transform>(e), w.get<Sprite>(e));
        EXPECT_EQ(w.get<Button>(e)->state, c.to);
        EXPECT_EQ(gui.usedGuiEntity == e, c.used);
        EXPECT_EQ(!s_rendererSettings.bloomEnabled, c.click);
    }
}

// Clicks as a slow frame or a quick hand bring them: the pointer's arrival,
// the press and the release in one frame, or any two of them together. Each
// click is taken once, for the mouse and for touch.
TEST_F(ButtonTest, ButtonTakesEachClickOnceWhateverFramesItSpans) {
    w.start();
    Entity e = addButton();
    w.get<Button>(e)->guiAction = GUIAction_Undo; // queued: the queue counts the clicks
    struct Frame {
        bool inside, press, release;
    };
    struct Click {
        const char* name;
        bool touch;
        std::vector<Frame> frames;
        int rest; // the state the click leaves
    };
    const Click clicks[] = {
        {"arrival, press and release in one frame", false, {{true, true, true}}, 0},
        {"press and release in one frame", false, {{true, false, false}, {true, true, true}}, 0},
        {"arrival with the press, then the release", false, {{true, true, false}, {true, false, true}}, 0},
        {"a frame each", false, {{true, false, false}, {true, true, false}, {true, false, false}, {true, false, true}}, 0},
        {"dragged off, back in with the release", false, {{true, true, false}, {false, false, false}, {true, false, true}}, 0},
        {"a quick tap", true, {{true, true, true}}, 3},
        {"a touch's press, then its release", true, {{true, true, false}, {true, false, true}}, 3},
    };
    const auto frame = [&](const Frame& f) {
        pointAt(f.inside ? 1000 : 1600, 600);
        setInput(f.press, f.release);
        gui.setUsedGuiEntity(Entity{0});
        buttons.doAI(w.world, e, w.get<Button>(e), nullptr, w.get<Transform>(e), w.get<Sprite>(e));
    };
    size_t taken = 0;
    for (const Click& c : clicks) {
        s_developmentSettings.mouseTouch = c.touch;
        for (int repeat = 0; repeat < 3; ++repeat) {
            SCOPED_TRACE(testing::Message() << c.name << ", click " << repeat + 1);
            for (const Frame& f : c.frames) {
                frame(f);
            }
            EXPECT_EQ(gui.queue.count(), ++taken);
            EXPECT_EQ(w.get<Button>(e)->state, c.rest);
            // The pointer leaves between clicks.
            frame({false, false, false});
            EXPECT_EQ(gui.queue.count(), taken);
            EXPECT_EQ(w.get<Button>(e)->state, 3);
        }
    }
}

TEST_F(ButtonTest, ClickSwapsTheToggleImage) {
    w.start();
    Entity e = addButton(1);
    const yorla::AssetID on = yorla::AssetID::fromPath("images/on.png");
    const yorla::AssetID off = yorla::AssetID::fromPath("images/off.png");
    w.get<Sprite>(e)->image.set(on);
    w.get<Button>(e)->toggleImage.set(off);
    w.get<Button>(e)->state = ButtonState(1);
    pointAt(1000, 600);
    setInput(false, true);
    buttons.doAI(w.world, e, w.get<Button>(e), nullptr, w.get<Transform>(e), w.get<Sprite>(e));
    EXPECT_EQ(w.get<Sprite>(e)->image.get(), off);
    EXPECT_EQ(w.get<Button>(e)->toggleImage.get(), on);
    // Another element took the pointer first: nothing.
    w.get<Button>(e)->state = ButtonState(1);
    gui.setUsedGuiEntity(cursor);
    buttons.doAI(w.world, e, w.get<Button>(e), nullptr, w.get<Transform>(e), w.get<Sprite>(e));
    EXPECT_EQ(w.get<Button>(e)->state, 1);
}

// A level button is open up to the one after the highest level won, or up
// to the level to continue where that is further: a level once open stays
// open when an earlier one is replayed and the level to continue moves back.
TEST_F(ButtonTest, LevelButtonsLockPastTheLevelAfterTheHighestWonAndTheLevelToContinue) {
    const yorla::AssetID locked = yorla::AssetID::fromPath("images/locked.png");
    const yorla::AssetID open = yorla::AssetID::fromPath("images/open.png");
    Entity levels[7];
    const int numbers[7] = {1, 2, 5, 6, 80, 81, 0};
    for (int i = 0; i < 7; ++i) {
        levels[i] = addButton(numbers[i]);
        UnlockableButton& u = w.add<UnlockableButton>(levels[i]);
        u.image[0].set(locked);
        u.image[1].set(open);
        w.activate(levels[i]);
    }
    struct Case {
        int32_t level, highest;
        bool locked[7];
    };
    const Case cases[] = {{0, 0, {false, true, true, true, true, false, false}},
                          // Level 3 won, 4 open; 4 won, 5 open; 5 won, 6 open.
                          {0, 3, {false, false, true, true, true, false, false}},
                          {0, 4, {false, false, false, true, true, false, false}},
                          {0, 5, {false, false, false, false, true, false, false}},
                          {0, 78, {false, false, false, false, true, false, false}},
                          {0, 79, {false, false, false, false, false, false, false}},
                          {0, 80, {false, false, false, false, false, false, false}},
                          // Level 1 won: level 2 to continue.
                          {2, 1, {false, false, true, true, true, false, false}},
                          {5, 4, {false, false, false, true, true, false, false}},
                          // Levels 1 to 4 won, then level 1 again: level 2 to
                          // continue, and level 5 still open.
                          {2, 4, {false, false, false, true, true, false, false}},
                          {2, 5, {false, false, false, false, true, false, false}},
                          // Started straight at level 6 (no level won): open up to it.
                          {6, 0, {false, false, false, false, true, false, false}},
                          {80, 79, {false, false, false, false, false, false, false}}};
    w.start();
    for (const Case& c : cases) {
        progress.level = c.level;
        progress.highest = c.highest;
        w.runFrames(1, 60);
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(testing::Message() << "level " << c.level << " highest " << c.highest << " button "
                                            << numbers[i]);
            EXPECT_EQ(w.get<Sprite>(levels[i])->image.get(), c.locked[i] ? locked : open);
            EXPECT_EQ(w.get<Button>(levels[i])->state == 4, c.locked[i]);
        }
    }
}

TEST_F(ButtonTest, HoverPulseConvergesOnTheTouchScale) {
    Entity e = addButton();
    w.add<HUD>(e).touchScale = 1.5f;
    w.activate(e);
    w.start();
    pointAt(2500, 100); // away: the frames keep the state
    w.get<Button>(e)->state = ButtonState(1);
    gui.guiInputEnabled = false;
    w.runFrames(120, 60);
    EXPECT_NEAR(w.get<Transform>(e)->scale, 1.65f, 1e-3);
    w.get<Button>(e)->state = ButtonState(3);
    w.runFrames(120, 60);
    EXPECT_NEAR(w.get<Transform>(e)->scale, 1.5f, 1e-3);
}

// Slow frames (a display-mode change, a loaded machine) ease the pulse at
// most all the way: the scale never passes its target, so a button never
// grows over the screen and takes clicks meant for what is beside it.
TEST_F(ButtonTest, HoverPulseNeverPassesItsTargetInSlowFrames) {
    Entity e = addButton();
    w.add<HUD>(e).touchScale = 1.5f;
    w.activate(e);
    w.start();
    pointAt(2500, 100);
    gui.guiInputEnabled = false;
    for (int fps : {4, 2, 1}) { // frames of 0.25, 0.5 and 1 s
        SCOPED_TRACE(testing::Message() << fps << " frames a second");
        for (int32_t state : {1, 3}) {
            w.get<Button>(e)->state = ButtonState(state);
            const float target = state == 1 ? 1.65f : 1.5f;
            for (int frame = 0; frame < 6; ++frame) {
                w.runFrames(1, fps);
                const float scale = w.get<Transform>(e)->scale;
                ASSERT_GE(scale, 1.5f - 1e-3f);
                ASSERT_LE(scale, 1.65f + 1e-3f);
            }
            EXPECT_NEAR(w.get<Transform>(e)->scale, target, 1e-3);
        }
    }
}

TEST_F(ButtonTest, CheckBoxTogglesOnReleaseInsideInANarrowWindow) {
    w.start();
    Entity e = w.create();
    CheckBox& box = addCheckBox(e, 1280, 720, 40, GUIAction_ToggleBloom);
    box.sound.set(click);
    s_rendererSettings.bloomEnabled = false;
    const auto step = [&](float x, float y, bool press, bool release) { boxFrame(e, x, y, press, release); };
    // The board's centre is the window's centre, (640, 360) in 1280 x 720;
    // the full 40-unit size is 20 pixels each way.
    step(640, 360, false, false);
    EXPECT_EQ(box.state, 0);
    EXPECT_EQ(gui.usedGuiEntity, e);
    step(640, 360, true, false);
    EXPECT_EQ(box.state, 1);
    step(700, 360, false, true); // released outside: no toggle
    EXPECT_EQ(box.state, 2);
    EXPECT_FALSE(box.checked);
    step(659, 379, false, false); // back in, at the edge
    EXPECT_EQ(box.state, 1);
    step(659, 379, false, true);
    EXPECT_EQ(box.state, 0);
    EXPECT_TRUE(box.checked);
    EXPECT_TRUE(s_rendererSettings.bloomEnabled); // the new value went to the action
    step(661, 360, false, false);
    EXPECT_EQ(box.state, 3);
}

// Clicks as a slow frame or a quick hand bring them: the pointer's arrival,
// the press and the release in one frame, or the arrival with the press.
// Each click toggles the box once.
TEST_F(ButtonTest, CheckBoxTogglesOncePerClickWhateverFramesTheClickSpans) {
    w.start();
    Entity e = w.create();
    CheckBox& box = addCheckBox(e, 1280, 720, 40, GUIAction_ToggleBloom);
    s_rendererSettings.bloomEnabled = false;
    struct Frame {
        bool inside, press, release;
    };
    struct Click {
        const char* name;
        std::vector<Frame> frames;
    };
    const Click clicks[] = {
        {"arrival, press and release in one frame", {{true, true, true}}},
        {"press and release in one frame", {{true, false, false}, {true, true, true}}},
        {"arrival with the press, then the release", {{true, true, false}, {true, false, true}}},
        {"a frame each", {{true, false, false}, {true, true, false}, {true, false, false}, {true, false, true}}},
    };
    bool checked = false;
    for (const Click& c : clicks) {
        for (int repeat = 0; repeat < 3; ++repeat) {
            SCOPED_TRACE(testing::Message() << c.name << ", click " << repeat + 1);
            for (const Frame& f : c.frames) {
                boxFrame(e, f.inside ? 640.0f : 900.0f, 360.0f, f.press, f.release);
            }
            checked = !checked;
            EXPECT_EQ(box.checked, checked);
            EXPECT_EQ(s_rendererSettings.bloomEnabled, checked);
            EXPECT_EQ(box.state, 0);
        }
        // The pointer leaves between the kinds of click.
        boxFrame(e, 900.0f, 360.0f, false, false);
        EXPECT_EQ(box.state, 3);
    }
}

// In windows of other shapes than the board's the board shows between bars
// (above and below it at 4:3, beside it at 21:9): a click at the middle of
// where the box is drawn toggles it, one a box's width beside it does not.
TEST_F(ButtonTest, CheckBoxTakesClicksWhereItIsDrawnInWindowsOfEveryShape) {
    w.start();
    Entity e = w.create();
    CheckBox& box = addCheckBox(e, 1600, 300, 80, GUIAction_NoAction);
    struct Shape {
        int width, height;
        float left, top, shownWidth, shownHeight; // what the window shows, in board units
    };
    const Shape shapes[] = {
        {1024, 768, 0, -240, 2560, 1920},
        {800, 600, 0, -240, 2560, 1920},
        {1280, 720, 0, 0, 2560, 1440},
        {2560, 1080, 1280 - 1440.0f * 2560 / 1080 / 2, 0, 1440.0f * 2560 / 1080, 1440},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.width << " x " << shape.height);
        display.resize(shape.width, shape.height);
        BoardSystem::calculateBoardDisplayData();
        const float x = (1600 - shape.left) * float(shape.width) / shape.shownWidth;
        const float y = (300 - shape.top) * float(shape.height) / shape.shownHeight;
        const float side = 80 * float(shape.width) / shape.shownWidth;
        const auto click = [&](float px, float py) {
            box.state = CheckBoxState(3);
            for (int frame = 0; frame < 3; ++frame) {
                boxFrame(e, px, float(shape.height) - py, frame == 1, frame == 2);
            }
        };
        const bool before = box.checked;
        click(x + 1.5f * side, y);
        EXPECT_EQ(box.checked, before);
        click(x, y + 1.5f * side);
        EXPECT_EQ(box.checked, before);
        click(x, y);
        EXPECT_NE(box.checked, before);
    }
    display.resize(1280, 720);
    BoardSystem::calculateBoardDisplayData();
}

class LevelMapTest : public ButtonTest {
protected:
    LevelMapTest() {
        buttons.teleport = &teleports;
        for (int i = 0; i < 2; ++i) {
            levels[i] = addButton(i + 1);
            w.get<Transform>(levels[i])->position = {500.0f + 400 * i, 600, 0};
            w.get<Button>(levels[i])->guiAction = GUIAction_SelectLevel;
            w.add<UnlockableButton>(levels[i]);
            w.activate(levels[i]);
        }
        markerText = w.create();
        w.add<Text>(markerText);
        w.add<Transform>(markerText);
        w.activate(markerText);
        marker = w.create();
        w.add<LevelMarker>(marker).text = markerText;
        w.add<Sprite>(marker).height = 60;
        w.add<MenuElement>(marker);
        w.add<Transform>(marker);
        w.activate(marker);
        for (int i = 0; i < 3; ++i) {
            icons[i] = w.create();
            w.add<CharacterIcon>(icons[i]);
            w.add<Transform>(icons[i]).position = {470.0f + 60 * i, 560, 0};
            w.activate(icons[i]);
        }
        effect = w.create();
        w.add<Teleport>(effect);
        w.add<Transform>(effect);
        w.activate(effect);
        for (int i = 0; i < 3; ++i) {
            lands[i] = w.create();
            w.add<UnlockableLand>(lands[i]).level = LevelIndex(k_landLevels[i]);
            w.add<Sprite>(lands[i]);
            w.activate(lands[i]);
        }
    }
    void click(Entity e) {
        s_developmentSettings.mouseTouch = false;
        gui.setUsedGuiEntity(Entity{0});
        w.get<Button>(e)->state = ButtonState(1);
        const yorla::Vector3 p = w.get<Transform>(e)->position;
        pointAt(p.x, p.y);
        setInput(false, true);
        buttons.doAI(w.world, e, w.get<Button>(e), w.get<UnlockableButton>(e), w.get<Transform>(e),
                     w.get<Sprite>(e));
    }

    static constexpr int k_landLevels[3] = {2, 3, 80};
    TeleportSystem& teleports = own(std::make_unique<TeleportSystem>(nullptr, &fade, &coroutines, nullptr));
    Entity levels[2], marker, markerText, icons[3], effect, lands[3];
};

TEST_F(LevelMapTest, AwakePlacesIconsAtTheLevelToContinue) {
    progress.level = 2;
    progress.highest = 2;
    w.start();
    EXPECT_EQ(buttons.selectedLevel, 2);
    EXPECT_EQ(buttons.levelMarker, marker);
    EXPECT_TRUE(w.get<Sprite>(marker)->hide);
    EXPECT_TRUE(w.get<Text>(markerText)->hide);
    // Offsets from the first button, kept at the continue button.
    EXPECT_FLOAT_EQ(w.get<CharacterIcon>(icons[0])->offset.x, -30);
    EXPECT_FLOAT_EQ(w.get<CharacterIcon>(icons[1])->offset.x, 30);
    EXPECT_FLOAT_EQ(w.get<Transform>(icons[0])->position.x, 900 - 30);
    EXPECT_FLOAT_EQ(w.get<Transform>(icons[1])->position.x, 900 + 30);
    EXPECT_FLOAT_EQ(w.get<Transform>(icons[1])->position.y, 560);
    EXPECT_FLOAT_EQ(w.get<Transform>(icons[2])->position.x, 590); // only two icons are used
    EXPECT_EQ(w.get<Teleport>(effect)->pimo, icons[0]);
    EXPECT_EQ(w.get<Teleport>(effect)->grak, icons[1]);
    EXPECT_FALSE(w.get<Sprite>(lands[0])->hide);
    EXPECT_TRUE(w.get<Sprite>(lands[1])->hide);
    EXPECT_FALSE(w.get<Sprite>(lands[2])->hide); // outside 1..79: always shown
}

TEST_F(LevelMapTest, ClickElsewhereTeleportsClickOnTheSelectedStarts) {
    progress.level = 2;
    progress.highest = 2;
    w.start();
    click(levels[0]);
    EXPECT_EQ(buttons.selectedLevel, 1);
    EXPECT_FALSE(teleports.handle.isNull()); // the icons go first
    EXPECT_TRUE(gui.guiInputEnabled);
    EXPECT_FALSE(w.get<Sprite>(marker)->hide);
    EXPECT_EQ(std::string(w.world.findString(w.get<Text>(markerText)->text.get())), "1");
    EXPECT_FLOAT_EQ(w.get<Transform>(marker)->position.x, 500);
    EXPECT_FLOAT_EQ(w.get<Transform>(marker)->position.y, 600 - 30);
    EXPECT_FLOAT_EQ(w.get<Transform>(markerText)->position.y, 600 - 36);
    EXPECT_FLOAT_EQ(w.get<MenuElement>(marker)->tiledPosition.y, 570);

    click(levels[0]); // the selected one: the level starts now
    EXPECT_FALSE(gui.guiInputEnabled);

    // A click on the other level during the leave, through the frame: the
    // buttons take no input until the next world starts.
    const yorla::CoroutineHandle icons = teleports.handle;
    w.get<Button>(levels[1])->state = ButtonState(1);
    const yorla::Vector3 p = w.get<Transform>(levels[1])->position;
    pointAt(p.x, p.y);
    setInput(false, true);
    gui.setUsedGuiEntity(Entity{0});
    buttons.frame2(w.world);
    EXPECT_EQ(buttons.selectedLevel, 1);
    EXPECT_EQ(w.get<Button>(levels[1])->state, 1);
    EXPECT_EQ(teleports.handle, icons); // no new icon sequence
    EXPECT_EQ(std::string(w.world.findString(w.get<Text>(markerText)->text.get())), "1");
}

} // namespace
} // namespace pimoandgrak
