// The render system on the GPU back end, headless (llvmpipe in CI): a level
// built in code drawn into a small back buffer, Pimo's colour at his tile
// centre and the text's pixels inside its box; the board scissor keeping
// the band it crops black; and, from the sample depot, the level post effect
// spreading a bright sprite's light only with bloom on while leaving a
// picture below its threshold as sharp as without bloom, and the main menu's
// start button showing its texture.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "log_test_support.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/drawing/render_system.h"
#include "pimoandgrak/gui/fade_system.h"
#include "pimoandgrak/program/settings_types.h"
#include "render_support/gpu_fixture.h"
#include "world/system_scheduler.h"
#include "world/world_loader.h"
#include "world_harness.h"
#include "yl_assets/assetcache/asset_cache.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/manifest.h"
#include "yl_assets/tests/loose_fixture.h"
#include "yl_graphics/font.h"
#include "yl_graphics/shader_loader.h"
#include "yl_graphics/texture.h"
#include "yl_runtime/yl_filesystem.h"

namespace pimoandgrak {
namespace {

using rendertest::Rgba;
using yorla::Entity;

constexpr Rgba k_black{0, 0, 0, 255}, k_white{255, 255, 255, 255}, k_green{0, 255, 0, 255},
    k_blue{0, 0, 255, 255};

// The back buffer is the view's drawable: the view is made at the size of
// each picture, and the null display of that size gives the board's fit.
class RenderGpu : public rendertest::GpuFixture {
protected:
    void TearDown() override {
        close();
        for (auto h = loaded.rbegin(); h != loaded.rend(); ++h) {
            assets.resourceCache->destroyResources(&*h, 1);
        }
        if (assets.depot) {
            assets.shut();
            ylFile_exePath = nullptr;
        }
        s_rendererSettings = k_defaultRendererSettings;
        GpuFixture::TearDown();
    }

    // The sample depot beside the game, through the asset cache's loaders.
    void openDepot() {
        ylFile_exePath = PIMOANDGRAK_BIN_DIR "/tumbleroot";
        assets.open({nullptr, nullptr, false, true});
    }
    // The depot's asset by path and everything it needs, dependencies first,
    // onto the back end; the handle of the asset's record.
    yorla::ResourceHandle load(const char* path) {
        yorla::DynArray<yorla::AssetID> closure;
        assets.manifest->getDependenciesRecursive(yorla::AssetID::fromPath(path), closure);
        for (const yorla::AssetID id : closure) {
            const yorla::ResourceHandle handle = yorla::depot_loadAssetBlocking(
                id, assets.manifest->getAssetType(id), assets.depot, assets.resourceCache, &m_backEnd);
            if (handle.value != 0) { // the catalogue goes into the string table instead
                loaded.push_back(handle);
            }
        }
        closure.dispose();
        return loaded.back();
    }

    // Drops the render system, the world and what the test made for it.
    void close() {
        if (system) {
            if (awake) {
                scheduler->killSystems(*world);
            }
            scheduler->shutdownSystems();
            scheduler.reset();
            system.reset();
        }
        awake = false;
        for (yorla::Texture* t : textures) {
            m_backEnd.implDestroyTexture(t->handle);
        }
        textures.clear();
        if (font) {
            m_backEnd.implDestroyTexture(font->texture);
            game->cache.destroyResources(&fontRecord, 1);
            font = nullptr;
        }
        game.reset();
        display.reset();
    }

    // The display, the view and the board's fit at the size; a render system
    // over `cache` on the back end.
    void open(int width, int height, yorla::ResourceCache* cache) {
        display = std::make_unique<NullDisplayScope>(width, height);
        s_view = mtl::View::make(m_device.get(), mtl::PixelFormat::BGRA8Unorm,
                                 mtl::PixelFormat::Depth32Float_Stencil8, width, height);
        BoardSystem::calculateBoardDisplayData();
        system = std::make_unique<RenderSystem>(cache, nullptr, nullptr, nullptr,
                                                yorla::Display::instanceMutable());
        system->device = &m_backEnd;
        scheduler = std::make_unique<yorla::SystemScheduler>();
        scheduler->addSystem(system.get());
        scheduler->initializeSystems(nullptr);
    }
    void openGame(int width, int height) {
        game = std::make_unique<GameWorld>();
        world = &game->world;
        open(width, height, &game->cache);
    }

    // One frame of the world drawn and read back, row 0 at the top.
    std::vector<Rgba> draw(int width, int height) {
        if (!awake) { // as the game starts a world: its entities made active
            scheduler->awakenSystems(*world);
            awake = true;
        }
        system->frame(yorla::ComponentPool{}, *world);
        system->render(width, height);
        EXPECT_TRUE(m_backEnd.drawable);
        mtl::Ref<mtl::Texture> drawn = m_backEnd.drawable->texture();
        m_backEnd.commitFrame();
        return readRgba(drawn.get());
    }

    // A world with the depot's level post effect over the depot's cache, the
    // bloom widened (sigma 3.84 pixels at 128 wide) so that its reach is
    // clear at a small size.
    void openPostEffectLevel(int width, int height) {
        openDepot();
        load("shaders/posteffect");
        s_rendererSettings.bloomSize = 0.03f;
        game = std::make_unique<GameWorld>();
        world = &game->world;
        open(width, height, assets.resourceCache);
        Entity post = game->create();
        game->add<PostEffect>(post).shader.set(yorla::AssetID::fromPath("shaders/posteffect"));
        game->activate(post);
    }
    // The world drawn with bloom off (the bloom targets as cleared), then on.
    std::pair<std::vector<Rgba>, std::vector<Rgba>> drawWithoutAndWithBloom(int width, int height) {
        s_rendererSettings.bloomEnabled = false;
        std::vector<Rgba> without = draw(width, height);
        s_rendererSettings.bloomEnabled = true;
        return {std::move(without), draw(width, height)};
    }

    // A 2 x 2 texture of one colour under the name, in the game's cache.
    void addTexture(const char* name, Rgba colour) {
        const std::vector<Rgba> pixels(4, colour);
        textures.push_back(
            game->addTexture(name, m_backEnd.implCreateTexture(yorla::TextureDesc::fromPixels(
                                       pixels.data(), pixels.size() * 4, 2, 2, yorla::TexelFormat::RGBA32))));
    }

    // An active square picture of the side centred at the canvas point (by
    // default the display's middle); without an image it is white.
    Entity addPicture(const char* image, int side, yorla::Vector2 at = {1280, 720}) {
        Entity e = game->create();
        Sprite& sprite = game->add<Sprite>(e);
        if (image) {
            sprite.image.set(yorla::Manifest::hashPath(image));
        }
        sprite.width = side;
        sprite.height = side;
        Transform& t = game->add<Transform>(e);
        t.position = {at.x, at.y, 0};
        t.scale = 1;
        game->add<Decoration>(e);
        game->activate(e);
        return e;
    }
    // A white square tinted through its layer: the scene holds the tint's
    // bytes as linear values.
    void addTinted(int side, yorla::Vector2 at, yorla::RGBAPixel tint) {
        Layer& layer = game->add<Layer>(addPicture(nullptr, side, at));
        layer.opacity = 1.0f;
        layer.tintColor = tint;
        layer.visible = true;
    }

    // A font whose glyph 'A' at size 100 is a 100 x 100 white square with
    // advance 100 (scale 1 for texts of size 100).
    void addFont(const char* name) {
        fontRecord = game->cache.createResource(yorla::Manifest::hashPath(name), yorla::Font::k_assetType,
                                                sizeof(yorla::Font), alignof(yorla::Font));
        font = new (game->cache.implGetResourceInstance(fontRecord, nullptr)) yorla::Font;
        font->ascent = 100;
        font->descent = 0;
        const std::vector<Rgba> atlas(16, k_white);
        font->texture = m_backEnd.implCreateTexture(
            yorla::TextureDesc::fromPixels(atlas.data(), atlas.size() * 4, 4, 4, yorla::TexelFormat::RGBA32));
        font->addCharacters(100, "A", nullptr);
        font->addGlyph('A', 100, yorla::FontGlyph{0, 1, 1, 0, 100, 100, 0, -100, 100});
    }

    std::unique_ptr<NullDisplayScope> display;
    std::unique_ptr<GameWorld> game;
    yorla::entity::World* world = nullptr;
    std::unique_ptr<RenderSystem> system;
    std::unique_ptr<yorla::SystemScheduler> scheduler;
    bool awake = false;
    std::vector<yorla::Texture*> textures;
    QuietInfoLog quiet;
    yorla::AssetCache assets;
    std::vector<yorla::ResourceHandle> loaded;
    yorla::ResourceHandle fontRecord{};
    yorla::Font* font = nullptr;
};

Rgba pixel(const std::vector<Rgba>& pixels, int width, int x, int y) {
    return pixels[size_t(y) * size_t(width) + size_t(x)];
}

// Tiles are 80 board units, 4 pixels at 128 x 72; board row 0 is at the
// bottom. The text "AA" (size 100) is anchored at its middle at (1280, 300)
// in a 600 x 300 box: canvas (980..1580, 150..450), pixels (49..79, 7.5..22.5);
// its glyphs cover about two 5 x 5 pixel squares.
TEST_F(RenderGpu, LevelDrawsPimoOnHisTileAndTheTextInsideItsBox) {
    constexpr int w = 128, h = 72;
    openGame(w, h);
    addTexture("tex/pimo.png", k_green);
    addTexture("tex/floor.png", k_blue);
    addFont("fonts/a.font");
    const std::vector<Entity> board = game->addBoard({"..P.", "####"});
    for (Entity e : board) {
        game->get<Sprite>(e)->image.set(yorla::Manifest::hashPath(
            game->get<BoardPosition>(e)->y == 1 ? "tex/pimo.png" : "tex/floor.png"));
    }
    Entity label = game->create("Caption");
    Text& text = game->add<Text>(label);
    text.font.set(yorla::Manifest::hashPath("fonts/a.font"));
    text.text.set(game->internString("AA"));
    text.size = 100;
    text.anchor = 4;
    text.color = {255, 255, 255, 255};
    Transform& transform = game->add<Transform>(label);
    transform.position = {1280, 300, 0};
    transform.scale = 1;
    game->add<Bounds>(label) = {600, 300};
    game->activate(label);

    const std::vector<Rgba> pixels = draw(w, h);
    // Pimo at (2, 1): pixels 8..11 x 64..67, his centre at (10, 66).
    EXPECT_TRUE(near(pixel(pixels, w, 10, 66), k_green)) << int(pixel(pixels, w, 10, 66)[1]);
    EXPECT_TRUE(near(pixel(pixels, w, 2, 70), k_blue));  // the floor under (0, 0)
    EXPECT_TRUE(near(pixel(pixels, w, 2, 66), k_black)); // nothing at (0, 1)
    int lit = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgba p = pixel(pixels, w, x, y);
            if (y < 60 && p[0] > 32) {
                ++lit;
                EXPECT_TRUE(x >= 49 && x < 79 && y >= 7 && y < 23)
                    << "text pixel outside its box: " << x << "," << y;
            }
        }
    }
    EXPECT_GE(lit, 40);
    EXPECT_LE(lit, 70); // a row or column more where the edges fall on pixel centres
}

// A huge non-HUD picture is cut by the board scissor, which lets the whole
// board through and keeps the bars above and below it black: 9 rows each at
// 4:3 (the board 54 rows high), 16 on a square target (40.5 rows, the
// bars rounded up to whole rows).
TEST_F(RenderGpu, BoardScissorKeepsTheBarsBlack) {
    const struct { int width, height, band; } cases[] = {{96, 72, 9}, {72, 72, 16}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.width << " x " << k.height);
        openGame(k.width, k.height);
        addTexture("tex/green.png", k_green);
        addPicture("tex/green.png", 8000);
        const std::vector<Rgba> pixels = draw(k.width, k.height);
        EXPECT_EQ(
            mismatches(pixels, Target{{}, {}, k.width, k.height},
                       [&](int, int y) { return y < k.band || y >= k.height - k.band ? k_black : k_green; }),
            "");
        close();
    }
}

// The depot's level post effect adds the glow of a bright part: with bloom
// on, the dark ground two pixels beside a white 24 x 24 square lights up;
// with bloom off the bloom targets stay as cleared and it stays black. A
// square much smaller than the bloom's reach blurs below the glow's threshold.
TEST_F(RenderGpu, DepotPostEffectSpreadsABrightSpriteOnlyWithBloom) {
    constexpr int w = 128, h = 72;
    openPostEffectLevel(w, h);
    addPicture(nullptr, 480);
    const auto [without, with] = drawWithoutAndWithBloom(w, h);
    // The square covers pixels 52..75 x 24..47.
    for (const std::vector<Rgba>* pixels : {&without, &with}) {
        EXPECT_TRUE(near(pixel(*pixels, w, 64, 36), k_white, 8));
    }
    for (const auto& [x, y] : {std::pair{77, 36}, std::pair{64, 49}, std::pair{50, 36}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_TRUE(near(pixel(without, w, x, y), k_black));
        EXPECT_GT(pixel(with, w, x, y)[0], 40);
    }
    EXPECT_TRUE(near(pixel(with, w, 5, 5), k_black)); // out of its reach
}

// The depot's level post effect leaves what is not bright as it is: a light
// grey picture (the HUD's buttons, 0xE0 with a darker rim) on black comes out
// the same with bloom on as with bloom off (no bloom), neither paled inside
// nor hazy beside its edges.
TEST_F(RenderGpu, DepotPostEffectLeavesAPictureBelowTheGlowSharp) {
    constexpr int w = 128, h = 72;
    openPostEffectLevel(w, h);
    load("textures/hud_PauseButton.tex");
    addPicture("textures/hud_PauseButton.tex", 800); // pixels 44..83 x 16..55
    const auto pictures = drawWithoutAndWithBloom(w, h);
    const auto& without = pictures.first;
    EXPECT_GT(pixel(without, w, 64, 36)[0], 150); // the picture shows
    EXPECT_EQ(mismatches(pictures.second, Target{{}, {}, w, h},
                         [&](int x, int y) { return pixel(without, w, x, y); }, 6),
              "");
}

// A level with the depot's post effect has the tone of one without: its
// near-black (the levels' #101828), mid-grey and white, and the HUD's pause
// button, come out within a few levels of the plain blit's, while beside a
// white square the glow still lights the dark ground.
TEST_F(RenderGpu, DepotPostEffectKeepsThePlainBlitsToneOutsideTheGlow) {
    constexpr int w = 128, h = 72;
    openPostEffectLevel(w, h);
    // 20 board units a pixel: 12-pixel squares far (over 40 pixels) from the
    // white one, whose glow reaches some 20 pixels.
    addPicture(nullptr, 240, {400, 400});                 // white, pixels 14..25 x 14..25
    addTinted(240, {1500, 300}, {1, 2, 5, 255});          // near black, around (75, 15)
    addTinted(240, {2200, 300}, {55, 55, 55, 255});       // mid-grey, around (110, 15)
    load("textures/hud_PauseButton.tex");
    game->add<HUD>(addPicture("textures/hud_PauseButton.tex", 400, {1900, 1100})); // around (95, 55)
    s_rendererSettings.postEffectEnabled = false;
    const std::vector<Rgba> blit = draw(w, h);
    s_rendererSettings.postEffectEnabled = true;
    const std::vector<Rgba> post = draw(w, h);

    const struct {
        const char* what;
        int x, y;
        int low, high; // the blit's red channel
    } probes[] = {{"near black", 75, 15, 8, 24}, {"mid-grey", 110, 15, 118, 138}, {"white", 20, 20, 250, 255},
                  {"black ground", 64, 40, 0, 0}, {"pause button", 95, 55, 150, 255}};
    for (const auto& p : probes) {
        SCOPED_TRACE(p.what);
        const Rgba b = pixel(blit, w, p.x, p.y);
        EXPECT_GE(b[0], p.low);
        EXPECT_LE(b[0], p.high);
        EXPECT_TRUE(near(pixel(post, w, p.x, p.y), b, 3))
            << int(pixel(post, w, p.x, p.y)[0]) << " against " << int(b[0]);
    }
    // Everywhere beyond the glow's reach the two pictures agree.
    EXPECT_EQ(mismatches(post, Target{{}, {}, w, h},
                         [&](int x, int y) { return x < 48 && y < 48 ? pixel(post, w, x, y) : pixel(blit, w, x, y); },
                         3),
              "");
    for (const auto& [x, y] : {std::pair{28, 20}, std::pair{20, 28}}) {
        SCOPED_TRACE(testing::Message() << "beside the white square at " << x << "," << y);
        EXPECT_TRUE(near(pixel(blit, w, x, y), k_black));
        EXPECT_GT(pixel(post, w, x, y)[0], 40);
    }
}

// The depot's main menu drawn once: the start button's centre shows the
// centre texel of its texture. Its label is hidden: at 128 x 72 the letters
// would cover that pixel.
TEST_F(RenderGpu, DepotMainMenuShowsTheStartButtonsTexture) {
    constexpr int w = 128, h = 72;
    openDepot();
    const yorla::ResourceHandle record = load("menus/main.xml");
    auto* resource = static_cast<yorla::WorldResource*>(
        assets.resourceCache->getResourceDataTypeChecked(record, yorla::k_worldAssetType));
    ASSERT_NE(resource, nullptr);
    world = &resource->world;
    uint32_t start = UINT32_MAX;
    for (uint32_t slot = 0; slot < world->slotCount(); ++slot) {
        const char* name = world->generations[slot] ? world->getEntityName(slot) : nullptr;
        start = name && std::string(name) == "startButton" ? slot : start;
    }
    ASSERT_NE(start, UINT32_MAX);
    const Button* button = hasComponent<Button>(*world, start);
    ASSERT_NE(button, nullptr);
    hasComponent<Text>(*world, button->text.index())->hide = true;
    open(w, h, assets.resourceCache);
    const std::vector<Rgba> pixels = draw(w, h);

    const Sprite* sprite = hasComponent<Sprite>(*world, start);
    ASSERT_FALSE(sprite->texture.isNull());
    mtl::Texture* texture = textureObject(sprite->texture);
    const std::vector<Rgba> texels = readRgba(texture);
    const int tw = int(texture->width()), th = int(texture->height());
    const Rgba expected = texels[size_t(th / 2) * size_t(tw) + size_t(tw / 2)];
    // Placed at (1280, 400) of the 2560 x 1440 canvas: pixel (64, 20).
    const Rgba got = pixel(pixels, w, 64, 20);
    EXPECT_TRUE(near(got, expected, 3))
        << int(got[0]) << "," << int(got[1]) << "," << int(got[2]) << " against " << int(expected[0]) << ","
        << int(expected[1]) << "," << int(expected[2]);
}

} // namespace
} // namespace pimoandgrak
