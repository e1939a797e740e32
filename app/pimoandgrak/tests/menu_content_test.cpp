// The main menu and the level map of the sample depot beside the program,
// run by the input, GUI, button, teleport, camera, fade, slide and sound
// systems over the input service: mouse clicks posted as shell events at the
// pixels a button is shown at, then the world's frames until the app flow
// loads the next world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/shell_event_queue.h"
#include "input/shell_input.h"
#include "log_test_support.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/game_state_system.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/animation_system.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/drawing/entity_drawing.h"
#include "pimoandgrak/drawing/render_system.h"
#include "pimoandgrak/gui/button_system.h"
#include "pimoandgrak/gui/fade_system.h"
#include "pimoandgrak/gui/gui_event_handling_system.h"
#include "pimoandgrak/gui/gui_system.h"
#include "pimoandgrak/gui/input_service.h"
#include "pimoandgrak/gui/menu_tweens.h"
#include "pimoandgrak/gui/player_input_system.h"
#include "pimoandgrak/gui/teleport_system.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/savegame.h"
#include "pimoandgrak/sound/menu_sound_system.h"
#include "pimoandgrak/sound/sound_system.h"
#include "pointer_events.h"
#include "recording_audio.h"
#include "settings_fixture.h"
#include "world/coroutine_system.h"
#include "world/sprite_animation.h"
#include "world/system_scheduler.h"
#include "world/tween_system.h"
#include "world/world_loader.h"
#include "world_harness.h"
#include "yl_assets/assetcache/asset_cache.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/null_plumbing.h"
#include "yl_graphics/texture.h"
#include "yl_runtime/yl_filesystem.h"

namespace pimoandgrak {
namespace {

using yorla::Entity;
using yorla::entity::World;

constexpr int64_t k_frame = 16667; // µs, 60 frames a second
constexpr int64_t k_clockStart = 1000000;

// The menus' systems in the game's order, over the cache the world loads into.
struct MenuSystems {
    MenuSystems(PimoandgrakApp& app, yorla::AudioDevice& audio, yorla::ResourceCache* cache, InputService& service,
                SavegamePOD& progress)
        : sound(&app, &audio, cache), animations(cache, 41667), fade(&app.events),
          gui(&app, &app.swapper, &sound, nullptr, &coroutines, &fade, &progress),
          camera(&board, &tweens, &progress), input(&service, &gui, &camera), cursor(nullptr, cache),
          teleport(&animations, &fade, &coroutines, &camera), buttons(&input, &gui, &progress, &teleport),
          boxes(&input, &gui), hud(&input, &gui), menuMove(&coroutines), menuSound(&app.swapper, &sound),
          gameState(&app, &menuSound, &board, &teleport, &fade, &app.events, &sound, &tweens) {
        gui.playerInput = &input;
        camera.minZoom = 1.0f;
        camera.maxZoom = 1.75f;
    }
    void addTo(yorla::SystemScheduler& scheduler) {
        for (yorla::System* system : std::initializer_list<yorla::System*>{
                 &sound, &animations, &board, &coroutines, &fade, &tweens, &input, &camera, &cursor, &buttons,
                 &boxes, &hud, &menuMove, &teleport, &menuSound, &gameState, &gui}) {
            scheduler.addSystem(system);
        }
    }

    SoundSystem sound;
    AnimationSystem animations;
    BoardSystem board;
    yorla::CoroutineSystem coroutines;
    FadeSystem fade;
    yorla::TweenSystem tweens;
    GUIEventHandlingSystem gui;
    CameraSystem camera;
    PlayerInputSystem input;
    CursorSystem cursor;
    TeleportSystem teleport;
    ButtonSystem buttons;
    CheckBoxSystem boxes;
    HUDSystem hud;
    MenuMoveSystem menuMove;
    MenuSoundSystem menuSound;
    GameStateSystem gameState;
};

// A world of the depot with the textures and sprite animations it depends on,
// loaded on the null device, and the menus' systems in the game's order.
class MenuContentTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        ylFile_exePath = PIMOANDGRAK_BIN_DIR "/tumbleroot";
        cache.open({nullptr, nullptr, false, true});
        device.init(yorla::GraphicsConfig{});
        const YlLogLevel level = ylLog_getLevel(0);
        ylLog_setLevel(0, YL_LOG_QUIET);
        registerRecordingAudio();
        audio.open("Recording");
        ylLog_setLevel(0, level);
        SoundSystem::s_soundtrackChannel = nullptr;
        SoundSystem::s_playingSoundtrack = -1;
        BoardSystem::calculateBoardDisplayData();
        CameraSystem::s_center = {1280, 720};
        CameraSystem::s_zoomFactor = 1;
        FadeSystem::s_fadeColor = {0, 0, 0, 0};
        service.openInputService(false);
        ylSokol_postResizeEvent(1280, 720);
        service.updateInput();
        app.displayActive = true;
        app.flow.worldCount = 95;
    }

    void TearDown() override {
        if (m_started) {
            scheduler.killSystems(*world);
            scheduler.shutdownSystems();
        }
        if (systems) {
            systems->sound.stopSoundtrack();
        }
        if (!m_loaded.empty()) {
            cache.resourceCache->destroyResources(m_loaded.data(), uint32_t(m_loaded.size()));
        }
        service.shutInputService();
        cache.shut();
        ylFile_exePath = nullptr;
        CameraSystem::s_center = {1280, 720};
        CameraSystem::s_zoomFactor = 1;
        FadeSystem::s_fadeColor = {0, 0, 0, 0};
        SettingsTest::TearDown();
    }

    // Loads the world and what it shows, wakes the systems and runs the
    // first frame, as the app flow does for the menu at the script index.
    void start(const char* path, int32_t scriptIndex) {
        app.flow.state = AppFlow_MainMenu;
        app.flow.levelToLoad = scriptIndex;
        app.flow.currentLevel = scriptIndex;
        const yorla::AssetID id = yorla::AssetID::fromPath(path);
        yorla::DynArray<yorla::AssetID> dependencies;
        cache.manifest->getDependenciesRecursive(id, dependencies);
        // Textures first, so that the animations find theirs.
        for (uint64_t type : {yorla::Texture::k_assetType, yorla::SpriteAnimation::k_assetType}) {
            for (yorla::AssetID dependency : dependencies) {
                if (cache.manifest->getAssetType(dependency) == type) {
                    m_loaded.push_back(yorla::depot_loadAssetBlocking(dependency, type, cache.depot,
                                                                      cache.resourceCache, &device));
                }
            }
        }
        m_loaded.push_back(yorla::depot_loadAssetBlocking(id, yorla::k_worldAssetType, cache.depot,
                                                          cache.resourceCache, nullptr));
        auto* resource = static_cast<yorla::WorldResource*>(
            cache.resourceCache->getResourceDataTypeChecked(m_loaded.back(), yorla::k_worldAssetType));
        ASSERT_NE(resource, nullptr) << path;
        world = &resource->world;
        for (uint32_t s = 0; s < world->slotCount(); ++s) {
            const Transform* t = world->generations[s] ? hasComponent<Transform>(*world, s) : nullptr;
            loadedPositions.push_back(t ? t->position : yorla::Vector3{});
        }
        systems = std::make_unique<MenuSystems>(app, audio, cache.resourceCache, service, progress);
        systems->addTo(scheduler);
        scheduler.initializeSystems(nullptr);
        scheduler.awakenSystems(*world);
        scheduler.process(*world, k_clockStart);
        m_started = true;
    }

    // One frame: the posted events go through the input service first.
    void frame(std::initializer_list<YlShellEvent> events = {}) {
        for (const YlShellEvent& event : events) {
            ylSokol_eventCallback(&event);
        }
        service.updateInput();
        m_now += k_frame;
        scheduler.process(*world, k_clockStart + m_now);
        // The app works the queue off after the world's frame.
        systems->gui.processGUIEvents(*world);
    }
    // Frames until `done` holds, at most `seconds` of them; whether it held.
    bool runUntil(const std::function<bool()>& done, double seconds) {
        for (int i = 0; i < int(seconds * 60); ++i) {
            if (done()) {
                return true;
            }
            frame();
        }
        return done();
    }
    // A mouse click at the window pixel (y down): move, press, release.
    void click(float x, float y) {
        frame({pointerEvent(YlShellEventType::mouseMove, x, y)});
        frame({pointerEvent(YlShellEventType::mouseDown, x, y)});
        frame({pointerEvent(YlShellEventType::mouseUp, x, y)});
    }
    // Where a board point is shown in the 1280 x 720 window (y down), by the
    // camera's centre and zoom for things that follow it, else unmoved.
    static yorla::Vector2 windowPixel(yorla::Vector3 board, bool followsCamera) {
        const float z = followsCamera ? CameraSystem::s_zoomFactor : 1.0f;
        const yorla::Vector2 centre = followsCamera ? CameraSystem::s_center : yorla::Vector2{1280, 720};
        return {(z * (board.x - centre.x) + 1280) / 2, (z * (board.y - centre.y) + 720) / 2};
    }
    yorla::Vector2 shownAt(Entity e) const {
        const Layer* layer = hasComponent<Layer>(*world, e.index());
        return windowPixel(hasComponent<Transform>(*world, e.index())->position, layer && layer->zoomFactor != 0);
    }
    void clickOn(Entity e) {
        const yorla::Vector2 p = shownAt(e);
        click(p.x, p.y);
    }

    Entity named(const char* name) const {
        const Entity e = entityNamed(*world, name);
        EXPECT_NE(e.generation(), 0) << "no entity " << name;
        return e;
    }
    // The level button with the number.
    Entity levelButton(int32_t level) const {
        for (uint32_t s = 0; s < world->slotCount(); ++s) {
            const Button* b = world->generations[s] ? hasComponent<Button>(*world, s) : nullptr;
            if (b && b->guiAction == GUIAction_SelectLevel && b->data == level) {
                return Entity::make(world->generations[s], s);
            }
        }
        ADD_FAILURE() << "no button for level " << level;
        return Entity{0};
    }
    template <class T> T& at(Entity e) const { return *hasComponent<T>(*world, e.index()); }
    // Whether Pimo's and Grak's icons stand at the button, each at the offset
    // from its button that the file gives it from level 1's.
    bool iconsAt(Entity button) const {
        const Entity first = levelButton(1);
        const yorla::Vector3 b = at<Transform>(button).position;
        for (const char* name : {"PimoIcon", "GrakIcon"}) {
            const Entity icon = named(name);
            const yorla::Vector3 from = loadedPositions[icon.index()];
            const yorla::Vector3 to = at<Transform>(icon).position;
            const yorla::Vector3 file = loadedPositions[first.index()];
            if (std::fabs(to.x - b.x - (from.x - file.x)) > 1e-3f ||
                std::fabs(to.y - b.y - (from.y - file.y)) > 1e-3f) {
                return false;
            }
        }
        return true;
    }
    int32_t gameState() const { return at<GameState>(named("World")).gameState[0]; }
    bool loading() const { return app.flow.state == AppFlow_Loading; }

    RecordingSlot log{0};
    NullDisplayScope display{1280, 720};
    yorla::AssetCache cache;
    yorla::NullGraphicsPlumbing device;
    yorla::AudioDevice audio;
    InputService service{nullptr};
    PimoandgrakApp app{yorla::EngineParts{}};
    SavegamePOD progress{1, {0, 0}, 0, 0};

    std::unique_ptr<MenuSystems> systems;
    yorla::SystemScheduler scheduler;
    World* world = nullptr;
    std::vector<yorla::Vector3> loadedPositions; // by slot, as the file has them

private:
    std::vector<yorla::ResourceHandle> m_loaded;
    int64_t m_now = 0;
    bool m_started = false;
};

// The option screen's fullscreen box switches the display mode when it is
// clicked, at the size its resolution text shows; the text is the setting's.
TEST_F(MenuContentTest, FullscreenBoxSwitchesTheDisplay) {
    s_graphicsSettings.width = 1280;
    s_graphicsSettings.height = 720;
    s_graphicsSettings.fullscreen = false;
    start("menus/options.xml", 87);
    RenderSystem render{cache.resourceCache, nullptr, nullptr, nullptr, yorla::Display::instanceMutable()};
    systems->gui.renderSystem = &render;
    runUntil([] { return false; }, 2.5);
    const Entity box = named("fullscreenCheckBox");
    EXPECT_FALSE(at<CheckBox>(box).checked);
    ASSERT_NE(systems->gui.resolutionText, nullptr);
    EXPECT_STREQ(world->findString(systems->gui.resolutionText->text.get()), "1280 x 720");
    clickOn(box);
    EXPECT_TRUE(at<CheckBox>(box).checked);
    EXPECT_TRUE(g_graphicsSettings.fullscreen);
    EXPECT_TRUE(yorla::Display::instance()->mode().fullscreen);
}

TEST_F(MenuContentTest, StartButtonLoadsTheIntro) {
    start("menus/main.xml", 90);
    // The menu slides in and the screen fades up before the buttons take clicks.
    runUntil([] { return false; }, 2.5);
    const Entity startButton = named("startButton");
    EXPECT_EQ(at<Button>(startButton).state, 3);
    clickOn(startButton);
    EXPECT_FALSE(loading()); // the menu leaves first
    ASSERT_TRUE(runUntil([&] { return loading(); }, 5));
    EXPECT_EQ(app.flow.previous, AppFlow_MainMenu);
    EXPECT_EQ(app.flow.levelToLoad, 81);
    EXPECT_EQ(app.flow.currentLevel, 81);
    EXPECT_EQ(gameState(), 7);
}

// A quick click on a slow frame: the move, the press and the release reach
// the input service before one update.
TEST_F(MenuContentTest, StartButtonTakesAClickWithinOneFrame) {
    start("menus/main.xml", 90);
    runUntil([] { return false; }, 2.5);
    const Entity startButton = named("startButton");
    const yorla::Vector2 p = shownAt(startButton);
    frame({pointerEvent(YlShellEventType::mouseMove, p.x, p.y), pointerEvent(YlShellEventType::mouseDown, p.x, p.y),
           pointerEvent(YlShellEventType::mouseUp, p.x, p.y)});
    ASSERT_TRUE(runUntil([&] { return loading(); }, 5));
    EXPECT_EQ(app.flow.levelToLoad, 81);
}

TEST_F(MenuContentTest, LevelButtonTeleportsTheIconsThenLoadsTheLevel) {
    progress.level = 2;
    progress.highest = 5;
    start("menus/levelselect.xml", 88);
    runUntil([] { return false; }, 2.5);
    const Entity icons[2] = {named("PimoIcon"), named("GrakIcon")};
    const Entity marker = named("LevelMarker");
    // They wait at the level to continue.
    EXPECT_TRUE(iconsAt(levelButton(2)));

    // A locked level takes no click.
    clickOn(levelButton(7));
    EXPECT_EQ(at<Button>(levelButton(7)).state, 4);
    EXPECT_TRUE(at<Sprite>(marker).hide);
    EXPECT_TRUE(systems->teleport.handle.isNull());

    // Level 4: the marker moves there and the icons flash over before the
    // level is chosen.
    clickOn(levelButton(4));
    EXPECT_FALSE(at<Sprite>(marker).hide);
    EXPECT_FLOAT_EQ(at<Transform>(marker).position.x, at<Transform>(levelButton(4)).position.x);
    EXPECT_FALSE(systems->teleport.handle.isNull());
    EXPECT_FALSE(loading());
    // They reach level 4 before the flow moves on, and stay on its button
    // as the map slides out.
    EXPECT_FALSE(iconsAt(levelButton(4)));
    bool iconsThere = false;
    int leftBehind = 0;
    bool flashedAway[2] = {};
    ASSERT_TRUE(runUntil(
        [&] {
            const bool there = iconsAt(levelButton(4));
            leftBehind += iconsThere && !there ? 1 : 0;
            iconsThere = iconsThere || there;
            for (int i = 0; i < 2; ++i) {
                flashedAway[i] = flashedAway[i] || at<Sprite>(icons[i]).hide;
            }
            return loading();
        },
        8));
    EXPECT_TRUE(iconsThere);
    EXPECT_EQ(leftBehind, 0) << "frames the icons stood apart from their button";
    EXPECT_NE(at<Transform>(levelButton(4)).position.y, loadedPositions[levelButton(4).index()].y)
        << "the map did not slide out";
    EXPECT_TRUE(flashedAway[0] && flashedAway[1]);
    EXPECT_FALSE(at<Sprite>(icons[0]).hide || at<Sprite>(icons[1]).hide);
    EXPECT_EQ(app.flow.levelToLoad, 94); // the first chapter's loading screen
    EXPECT_EQ(app.flow.currentLevel, 3);
    EXPECT_EQ(gameState(), 7);
}

// The icons stand on the level to continue (here on the map's second row)
// from the first frame on, while the map slides in and while it slides out
// for that level, clicked: they come and go with its button. Before, they
// stood still at their place while the buttons slid in and out under them.
TEST_F(MenuContentTest, TheIconsSlideInAndOutWithTheLevelTheyStandAt) {
    progress.level = 12;
    progress.highest = 12;
    start("menus/levelselect.xml", 88);
    const Entity button = levelButton(12);
    const float place = loadedPositions[button.index()].y;
    const auto slide = [&](const char* name, auto until) {
        SCOPED_TRACE(name);
        bool moved = false;
        int apart = 0;
        const bool done = runUntil(
            [&] {
                moved = moved || at<Transform>(button).position.y != place;
                apart += iconsAt(button) ? 0 : 1;
                return until();
            },
            5);
        EXPECT_TRUE(done);
        EXPECT_TRUE(moved) << "the map did not slide";
        EXPECT_EQ(apart, 0) << "frames the icons stood apart from their button";
    };
    slide("in", [&] { return at<Transform>(button).position.y == place && at<MenuElement>(button).enabled; });
    clickOn(button);
    slide("out", [&] { return loading(); });
    EXPECT_EQ(app.flow.currentLevel, 11);
}

// A level picked on the map: its marker and the marker's number stand over
// its button, and while the map slides out for it both keep their place on
// the button in every frame. Before, the number stayed behind where the
// button had been.
TEST_F(MenuContentTest, TheMarkersNumberSlidesOutWithThePickedLevel) {
    progress.level = 2;
    progress.highest = 5;
    start("menus/levelselect.xml", 88);
    runUntil([] { return false; }, 2.5);
    const Entity button = levelButton(4);
    const Entity marker = named("LevelMarker");
    const Entity number = at<LevelMarker>(marker).text;
    const yorla::Vector3 place = at<Transform>(button).position;
    clickOn(button);
    ASSERT_FALSE(at<Text>(number).hide);
    EXPECT_STREQ(world->findString(at<Text>(number).text.get()), "4");
    // Each one's offset from the button as the pick left it.
    const auto offset = [&](Entity e) {
        const yorla::Vector3 p = at<Transform>(e).position;
        const yorla::Vector3 b = at<Transform>(button).position;
        return yorla::Vector2{p.x - b.x, p.y - b.y};
    };
    const Entity shown[2] = {marker, number};
    const yorla::Vector2 picked[2] = {offset(marker), offset(number)};
    bool moved = false;
    int apart[2] = {};
    ASSERT_TRUE(runUntil(
        [&] {
            moved = moved || at<Transform>(button).position.y != place.y;
            for (int i = 0; i < 2; ++i) {
                const bool hidden = i == 0 ? at<Sprite>(marker).hide : at<Text>(number).hide;
                const yorla::Vector2 now = offset(shown[i]);
                apart[i] += !hidden && (std::fabs(now.x - picked[i].x) > 0.01f ||
                                        std::fabs(now.y - picked[i].y) > 0.01f);
            }
            return loading();
        },
        8));
    EXPECT_TRUE(moved) << "the map did not slide out";
    EXPECT_EQ(apart[0], 0) << "frames the marker stood apart from its button";
    EXPECT_EQ(apart[1], 0) << "frames the marker's number stood apart from its button";
    EXPECT_FALSE(at<Text>(number).hide);
    EXPECT_EQ(app.flow.currentLevel, 3);
}

// While the icons teleport to a chosen level, they and the flashes of the
// teleport are drawn over that level's marker and its number, which lie
// under them: the marker never covers Pimo or Grak.
TEST_F(MenuContentTest, TheIconsAndTheirTeleportAreDrawnOverTheLevelMarker) {
    progress.level = 2;
    progress.highest = 5;
    start("menus/levelselect.xml", 88);
    runUntil([] { return false; }, 2.5);
    clickOn(levelButton(4));
    const Entity icons[2] = {named("PimoIcon"), named("GrakIcon")};
    const Entity marker = named("LevelMarker");
    const Entity number = at<LevelMarker>(marker).text;
    const Entity effect = named("Teleport");
    ASSERT_FALSE(at<Sprite>(marker).hide);
    ASSERT_FALSE(at<Text>(number).hide);
    // In the middle of a flash: the effect shows.
    ASSERT_TRUE(runUntil([&] { return !at<Sprite>(effect).hide; }, 8));
    yorla::DynArray<DrawListEntry> list;
    entityDrawing_buildDrawList(*world, list);
    const auto place = [&](Entity e) {
        for (size_t i = 0; i < list.count(); ++i) {
            if (list[i].entity == e) {
                return int(i);
            }
        }
        ADD_FAILURE() << "not drawn: entity " << e.index();
        return -1;
    };
    for (const Entity icon : icons) {
        EXPECT_LT(place(marker), place(icon));
        EXPECT_LT(place(number), place(icon)) << "the marker's number covers an icon";
        EXPECT_LT(place(icon), place(effect));
    }
    EXPECT_LT(place(marker), place(number));
}

// The map's green path over progress records: the open levels are 1 up to
// the greater of the level after the highest won and the level to continue,
// and the path's shown pieces lie under each of their buttons and no other
// (a piece under a button: the button's centre within the piece, as the file
// places both).
TEST_F(MenuContentTest, TheMapsPathReachesTheOpenLevelsAndNoFurther) {
    start("menus/levelselect.xml", 88);
    const auto upTo = [](int last) {
        std::string levels;
        for (int n = 1; n <= last; ++n) {
            levels += " " + std::to_string(n);
        }
        return levels;
    };
    struct Case {
        int32_t level, highest;
        int lastOpen;
    };
    const Case cases[] = {{0, 0, 1},   // a new player
                          {2, 1, 2},   // level 1 won
                          {0, 4, 5},   // a chapter's first level open
                          {5, 9, 10},  // the end of a row
                          {2, 10, 11}, // the next row's first, level 1 played again
                          {6, 0, 6},   // started straight at level 6
                          {0, 79, 80}, {80, 80, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " highest " << c.highest);
        progress.level = c.level;
        progress.highest = c.highest;
        systems->buttons.awake3(*world);
        frame();
        std::string reached;
        std::string open;
        for (int n = 1; n <= 80; ++n) {
            const Entity button = levelButton(n);
            const yorla::Vector3 b = loadedPositions[button.index()];
            bool under = false;
            for (uint32_t s = 0; s < world->slotCount(); ++s) {
                const Sprite* piece = world->generations[s] && hasComponent<UnlockableLand>(*world, s)
                                          ? hasComponent<Sprite>(*world, s)
                                          : nullptr;
                const Transform* t = piece ? hasComponent<Transform>(*world, s) : nullptr;
                if (t && !piece->hide) {
                    const yorla::Vector3 p = loadedPositions[s];
                    under = under || (std::fabs(b.x - p.x) <= 0.5f * float(piece->width) * t->scale + 0.5f &&
                                      std::fabs(b.y - p.y) <= 0.5f * float(piece->height) * t->scale);
                }
            }
            reached += under ? " " + std::to_string(n) : "";
            open += at<Button>(button).state != 4 ? " " + std::to_string(n) : "";
        }
        EXPECT_EQ(open, upTo(c.lastOpen));
        EXPECT_EQ(reached, upTo(c.lastOpen));
    }
}

} // namespace
} // namespace pimoandgrak
