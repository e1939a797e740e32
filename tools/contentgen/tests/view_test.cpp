// The depot's worlds seen through the game's camera: the menus, the level
// map among them, whole on screens of every shape; every level's players and goal are in view after its intro; and in
// every world a tap on what is drawn reaches it: a button's
// picture is where its hit box is, a board thing's tile is where the tap
// turns into that tile, with the camera zoomed in and moved off the middle;
// and the menus slide back to where they are laid out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "contentgen/contentgen.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/drawing/entity_drawing.h"
#include "pimoandgrak/gui/menu_tweens.h"
#include "pimoandgrak/program/savegame.h"
#include "pimoandgrak/program/settings_types.h"
#include "world/coroutine_system.h"
#include "world/system_scheduler.h"
#include "world/world_loader.h"
#include "yl_assets/assetcache/asset_cache.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/resource_cache.h"
#include "yl_assets/tests/loose_fixture.h"
#include "yl_graphics/null_display.h"
#include "yl_runtime/yl_filesystem.h"

using namespace pimoandgrak;
using yorla::Vector2;

namespace {

// A null display of the size for the test's lifetime; the board fits
// itself to it.
class ScreenOf {
public:
    ScreenOf(int width, int height) {
        yorla::NullDisplay::createNullDisplay()->open(
            yorla::DisplayMode(width, height, yorla::DisplayPixelFormat::RGBA32, false, -1, -1, -1),
            yorla::WindowFlags());
        BoardSystem::calculateBoardDisplayData();
    }
    ~ScreenOf() { yorla::Display::destroyDisplay(); }
};

class ViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_quiet = new QuietInfoLog;
        ylFile_exePath = CONTENTGEN_BIN_DIR "/tumbleroot";
        s_cache = new yorla::AssetCache;
        s_cache->open({nullptr, nullptr, false, true});
        for (int index = 0; index < k_worldCount; ++index) {
            std::string path = contentGen_worldPath(index);
            s_handles.push_back(yorla::depot_loadAssetBlocking(yorla::AssetID::fromPath(path.c_str()),
                                                               yorla::k_worldAssetType, s_cache->depot,
                                                               s_cache->resourceCache, nullptr));
            auto* resource =
                static_cast<yorla::WorldResource*>(s_cache->resourceCache->getResourceDataTypeChecked(
                    s_handles.back(), yorla::k_worldAssetType));
            s_worlds.push_back(resource ? &resource->world : nullptr);
            if (resource) {
                yorla::entity::World& world = resource->world;
                for (uint32_t s = 0; s < world.slotCount(); ++s) {
                    if (world.generations[s] != 0) {
                        world.activateEntity(yorla::Entity::make(world.generations[s], s));
                    }
                }
            }
        }
    }
    static void TearDownTestSuite() {
        s_cache->resourceCache->destroyResources(s_handles.data(), uint32_t(s_handles.size()));
        s_handles.clear();
        s_worlds.clear();
        s_cache->shut();
        delete s_cache;
        ylFile_exePath = nullptr;
        delete s_quiet;
    }

    static inline QuietInfoLog* s_quiet = nullptr;
    static inline yorla::AssetCache* s_cache = nullptr;
    static inline std::vector<yorla::ResourceHandle> s_handles;
    static inline std::vector<yorla::entity::World*> s_worlds;
};

struct Screen {
    int width, height;
};

// The body on a 4:3, a 19.5:9 and, last, a 16:9 screen, each time with the
// board fitted to it and a camera over the board and an empty progress record.
template <class Body> void onEachScreen(Body body) {
    for (Screen screen : {Screen{1024, 768}, Screen{2436, 1125}, Screen{1280, 720}}) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
        ScreenOf display(screen.width, screen.height);
        BoardSystem board;
        SavegamePOD progress{};
        CameraSystem camera(&board, nullptr, &progress);
        body(screen, board, camera, progress);
    }
}

yorla::Entity entityAt(const yorla::entity::World& world, uint32_t slot) {
    return yorla::Entity::make(world.generations[slot], slot);
}

Vector2 apply(const yorla::Matrix4x4& m, Vector2 p) {
    return {m.m[0] * p.x + m.m[4] * p.y + m.m[12], m.m[1] * p.x + m.m[5] * p.y + m.m[13]};
}

// Where the point (u, v) of the entity's quad lands on the screen, in window
// pixels (y down): its model, its layer's view, then the board projection.
Vector2 drawnPixel(const yorla::entity::World& world, uint32_t slot, Vector2 uv) {
    Vector2 board = apply(CameraSystem::getViewMatrix(hasComponent<Layer>(world, slot)),
                          apply(entityDrawing_model(world, slot).matrix, uv));
    return {(board.x - BoardSystem::s_boardLeft) * BoardSystem::DISPLAY_WIDTH / BoardSystem::s_boardWidth,
            (board.y - BoardSystem::s_boardTop) * BoardSystem::DISPLAY_HEIGHT / BoardSystem::s_boardHeight};
}

} // namespace

// The menus, the level map and the credits among them, whole on screens of
// every shape from 4:3 to 21:9 (and past both), whatever the level to
// continue that the camera opens the map on: every picture and every text
// lies inside the window (a text's width estimated from its letters).
TEST_F(ViewTest, EveryMenuIsWholeOnScreensOfEveryShape) {
    const Screen screens[] = {{800, 600}, {1024, 768}, {1280, 720}, {2436, 1125}, {2560, 1080},
                              {1000, 500}, {1280, 1024}, {3440, 1440}};
    for (Screen screen : screens) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
        ScreenOf display(screen.width, screen.height);
        BoardSystem board;
        SavegamePOD progress{};
        CameraSystem camera(&board, nullptr, &progress);
        for (int index = 86; index <= 90; ++index) {
            SCOPED_TRACE(contentGen_worldPath(index));
            const yorla::entity::World& world = *s_worlds[size_t(index)];
            for (int level : {0, 1, 10, 45, 80}) {
                progress.level = level;
                progress.highest = level;
                camera.awake3(*s_worlds[size_t(index)]);
                for (uint32_t s = 0; s < world.slotCount(); ++s) {
                    if (world.generations[s] == 0 || !hasComponent<Transform>(world, s)) {
                        continue;
                    }
                    Vector2 low, high;
                    if (const Text* text = hasComponent<Text>(world, s)) {
                        // A text is laid out about its place in units of its
                        // scale: its letters' advances, half its size up and down.
                        const char* value = world.findString(text->text.get());
                        const Vector2 place = drawnPixel(world, s, {0, 0});
                        const float unit = std::fabs(drawnPixel(world, s, {1, 0}).x - place.x);
                        const float half = 0.3f * float(text->size) * float(value ? std::strlen(value) : 0) * unit;
                        low = {place.x - half, place.y - 0.5f * float(text->size) * unit};
                        high = {place.x + half, place.y + 0.5f * float(text->size) * unit};
                    } else if (hasComponent<Sprite>(world, s)) {
                        low = drawnPixel(world, s, {0, 0});
                        high = drawnPixel(world, s, {1, 1});
                    } else {
                        continue;
                    }
                    EXPECT_TRUE(std::min(low.x, high.x) > -0.5f && std::max(low.x, high.x) < screen.width + 0.5f &&
                                std::min(low.y, high.y) > -0.5f && std::max(low.y, high.y) < screen.height + 0.5f)
                        << "slot " << s << " (" << (world.getEntityName(s) ? world.getEntityName(s) : "")
                        << ") from " << low.x << ", " << low.y << " to " << high.x << ", " << high.y
                        << ", level " << level;
                }
            }
        }
    }
    CameraSystem::s_zoomFactor = 1;
    CameraSystem::s_center = {1280, 720};
}

// After a level's intro (shown at zoom 1 from the camera's start, then
// eased to the level's zoom) the characters, the kithlings, the button and
// the tile above it are whole on the screen and clear of the gameplay
// buttons, so a tap on them reaches the level: on 4:3, 16:9 and 19.5:9.
TEST_F(ViewTest, EveryLevelIsInViewAfterItsIntro) {
    // The zoom this platform sets.
    const float setting = s_gameSettings.zoomFactor;
    s_gameSettings.zoomFactor = 1.5f;
    onEachScreen([&](Screen screen, BoardSystem& board, CameraSystem& camera, SavegamePOD&) {
        for (int index = 0; index < 80; ++index) {
            SCOPED_TRACE(contentGen_worldPath(index));
            yorla::entity::World& world = *s_worlds[size_t(index)];
            board.awake3(world);
            camera.awake3(world);
            const float zoom = CameraSystem::s_zoomFactor;
            const yorla::AABB2 bounds = camera.cameraBounds;
            CameraSystem::s_center = CameraSystem::clampCamera(
                CameraSystem::clampCamera(camera.startCenter, bounds, 1), bounds, zoom);
            std::vector<yorla::IntVec2> tiles;
            for (uint32_t s = 0; s < world.slotCount(); ++s) {
                const BoardPosition* p =
                    world.generations[s] ? hasComponent<BoardPosition>(world, s) : nullptr;
                if (p && (hasComponent<Pimo>(world, s) || hasComponent<Grak>(world, s) ||
                          hasComponent<Talkable>(world, s) || hasComponent<RedButton>(world, s))) {
                    tiles.push_back({p->x, p->y});
                    if (hasComponent<RedButton>(world, s)) {
                        tiles.push_back({p->x, p->y + 1});
                    }
                }
            }
            ASSERT_GE(tiles.size(), 4u);
            // The gameplay buttons' hit boxes where they come to rest, at the
            // size the button system grows them to.
            std::vector<yorla::AABB2> huds;
            for (uint32_t s = 0; s < world.slotCount(); ++s) {
                const HUD* hud = world.generations[s] ? hasComponent<HUD>(world, s) : nullptr;
                if (!hud) {
                    continue;
                }
                Transform& t = *hasComponent<Transform>(world, s);
                const Transform laidOut = t;
                const Vector2 place = BoardSystem::getHUDPosition(*hud);
                t.position = {place.x, place.y, 0};
                t.scale = s_gameSettings.zoomFactor;
                huds.push_back(CameraSystem::getWindowBounds(entityAt(world, s), world));
                t = laidOut;
            }
            ASSERT_EQ(huds.size(), 2u);
            for (yorla::IntVec2 tile : tiles) {
                yorla::AABB2 box = CameraSystem::transformTileToWindow(tile);
                EXPECT_TRUE(box.centre.x - box.halfExtents.x > -0.01f &&
                            box.centre.x + box.halfExtents.x < screen.width + 0.01f &&
                            box.centre.y - box.halfExtents.y > -0.01f &&
                            box.centre.y + box.halfExtents.y < screen.height + 0.01f)
                    << "tile (" << tile.x << ", " << tile.y << ") at " << box.centre.x << ", "
                    << box.centre.y;
                for (const yorla::AABB2& hud : huds) {
                    bool apart =
                        std::fabs(box.centre.x - hud.centre.x) >= box.halfExtents.x + hud.halfExtents.x ||
                        std::fabs(box.centre.y - hud.centre.y) >= box.halfExtents.y + hud.halfExtents.y;
                    EXPECT_TRUE(apart) << "tile (" << tile.x << ", " << tile.y << ") under a gameplay button";
                }
            }
        }
    });
    s_gameSettings.zoomFactor = setting;
    CameraSystem::s_zoomFactor = 1;
    CameraSystem::s_center = {1280, 720};
}

// Zoomed in with the centre away from the middle: every button's picture
// is drawn where its hit box lies, and the bottom-left tile of every board
// thing is drawn where a tap turns into that tile.
TEST_F(ViewTest, TapsReachWhatIsDrawn) {
    ScreenOf display(1280, 720);
    CameraSystem::s_zoomFactor = 1.5f;
    CameraSystem::s_center = {1100, 600};
    for (int index = 0; index < k_worldCount; ++index) {
        SCOPED_TRACE(contentGen_worldPath(index));
        ASSERT_TRUE(s_worlds[size_t(index)]);
        const yorla::entity::World& world = *s_worlds[size_t(index)];
        int buttons = 0;
        for (uint32_t s = 0; s < world.slotCount(); ++s) {
            if (world.generations[s] == 0 || !hasComponent<Transform>(world, s)) {
                continue;
            }
            if (hasComponent<Button>(world, s)) {
                ++buttons;
                Vector2 drawn = drawnPixel(world, s, {0.5f, 0.5f});
                yorla::AABB2 hit = CameraSystem::getWindowBounds(entityAt(world, s), world);
                EXPECT_NEAR(drawn.x, hit.centre.x, 0.01f) << "button slot " << s;
                EXPECT_NEAR(drawn.y, hit.centre.y, 0.01f) << "button slot " << s;
            }
            // (A Blowing One's top wind tiles may lie above the board.)
            const BoardPosition* p = hasComponent<BoardPosition>(world, s);
            if (p && BoardSystem::isValid(p->x, p->y)) {
                Vector2 tile = drawnPixel(world, s, {0.5f / float(p->width), 1 - 0.5f / float(p->height)});
                yorla::IntVec2 tapped = CameraSystem::transformWindowToTile(tile);
                EXPECT_EQ(tapped.x, p->x) << "slot " << s;
                EXPECT_EQ(tapped.y, p->y) << "slot " << s;
            }
        }
        EXPECT_EQ(buttons > 0, index < 80 || (index >= 86 && index <= 90));
    }
    CameraSystem::s_zoomFactor = 1;
    CameraSystem::s_center = {1280, 720};
}

// The menus' slides, run by the game's menu move and coroutine systems (and,
// in the levels, the pause menu's and the gameplay buttons' move-ins), bring
// every menu element back to where it is laid out, on the board and enabled.
// Last here: it moves the shared worlds' elements and leaves them back.
TEST_F(ViewTest, MenusSlideInToWhereTheyAreLaidOut) {
    ScreenOf display(1280, 720);
    for (int index = 0; index < k_worldCount; ++index) {
        SCOPED_TRACE(contentGen_worldPath(index));
        yorla::entity::World& world = *s_worlds[size_t(index)];
        std::vector<std::pair<uint32_t, Vector2>> places;
        for (uint32_t s = 0; s < world.slotCount(); ++s) {
            const Transform* t = world.generations[s] ? hasComponent<Transform>(world, s) : nullptr;
            if (t && hasComponent<MenuElement>(world, s)) {
                places.push_back({s, {t->position.x, t->position.y}});
            }
        }
        yorla::CoroutineSystem coroutines;
        MenuMoveSystem menus(&coroutines);
        yorla::SystemScheduler scheduler;
        scheduler.addSystem(&coroutines);
        scheduler.addSystem(&menus);
        scheduler.initializeSystems(nullptr);
        scheduler.awakenSystems(world);
        if (index < 80) {
            coroutines.startCoroutine(menu_tweenPauseMenuIn);
            coroutines.startCoroutine(menu_tweenGameplayButtonsIn);
        }
        for (int64_t tick = 1; tick <= 150; ++tick) {
            scheduler.process(world, 1000000 + tick * 1000000 / 60);
        }
        for (auto [s, place] : places) {
            const Transform* t = hasComponent<Transform>(world, s);
            EXPECT_NEAR(t->position.x, place.x, 0.01f) << "slot " << s;
            EXPECT_NEAR(t->position.y, place.y, 0.01f) << "slot " << s;
            EXPECT_TRUE(place.x >= 0 && place.x <= 2560 && place.y >= 0 && place.y <= 1440) << "slot " << s;
            EXPECT_TRUE(hasComponent<MenuElement>(world, s)->enabled) << "slot " << s;
        }
        scheduler.killSystems(world);
        scheduler.shutdownSystems();
    }
}
