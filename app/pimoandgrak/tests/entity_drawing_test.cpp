// What the entity pass draws and how: the depth order, both projections, the
// model of each kind of entity (canvas, text anchors, centred picture, board
// position with margins and the diagonal flip), outline and tint colours, the
// scissor, animation frames (a finished animation keeps its texture), texts
// with their numbers and loading dots, the particle instance budget and the
// sprite texture helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "fatal_capture.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/drawing/entity_drawing.h"
#include "pimoandgrak/drawing/sprite_texture.h"
#include "pimoandgrak/program/settings_types.h"
#include "world_harness.h"
#include "yl_assets/manifest.h"
#include "yl_core/yl_math.h"
#include "yl_graphics/texture.h"

namespace pimoandgrak {
namespace {

using yorla::Entity;
using yorla::Matrix4x4;

// Columns: x axis, y axis, translation (x, y of each).
void expectPlane(const Matrix4x4& m, float xx, float xy, float yx, float yy, float tx, float ty) {
    // The tolerance is absolute. Near 3840, the largest value used here, neighbouring floats are
    // about 0.00024 apart, so it leaves room for a few rounding steps.
    const float tolerance = 1e-3f;
    EXPECT_NEAR(m.m[0], xx, tolerance);
    EXPECT_NEAR(m.m[1], xy, tolerance);
    EXPECT_NEAR(m.m[4], yx, tolerance);
    EXPECT_NEAR(m.m[5], yy, tolerance);
    EXPECT_NEAR(m.m[12], tx, tolerance);
    EXPECT_NEAR(m.m[13], ty, tolerance);
}

// (x, y) through the matrix (column-major, z 0, w 1).
yorla::Vector2 apply(const Matrix4x4& m, float x, float y) {
    // There is no division by w, so the result is a clip position only while the matrix keeps w at
    // 1.
    return {m.m[0] * x + m.m[4] * y + m.m[12], m.m[1] * x + m.m[5] * y + m.m[13]};
}

// Gives each test a fresh world on a 1920 x 1080 null display, with helpers that build entities
// and ask for their model. Entities come from sprite() already active, but from transformed()
// still inactive, so that a test can add more components before model() activates them. The board
// fields and renderer settings that tests overwrite are static and outlive the fixture, which is
// why TearDown sets them again.
class EntityDrawingTest : public testing::Test {
protected:
    // Runs before the members below are destroyed, so the board data is calculated while the null
    // display is still in place. Without this, the edges and scissor set by one test would carry
    // over into the next.
    void TearDown() override {
        BoardSystem::calculateBoardDisplayData();
        s_rendererSettings = k_defaultRendererSettings;
    }
    Entity sprite(int32_t depth, bool withLayer = true) {
        Entity e = game.create();
        game.add<Sprite>(e);
        if (withLayer) {
            game.add<Layer>(e).depth = depth;
        }
        game.activate(e);
        return e;
    }
    // Rotation is in degrees. The entity stays inactive on return; model() activates it once its
    // components are complete.
    Entity transformed(float x, float y, float scale = 1, float degrees = 0) {
        Entity e = game.create();
        Transform& t = game.add<Transform>(e);
        t.position = {x, y, 0};
        t.scale = scale;
        t.rotation = {degrees};
        return e;
    }
    // Components count as active only once their entity is.
    EntityModel model(Entity e) {
        // The check lets a test ask for the model of one entity more than once, as
        // TextAnchorNineStops does after changing the anchor.
        if (game.world.entityState(e) != yorla::EntityState::Active) {
            game.activate(e);
        }
        return entityDrawing_model(game.world, e.index());
    }

    // Members are built in order and destroyed in reverse, so the display exists before the world
    // is made and until after it is gone. Keep this order.
    NullDisplayScope display{1920, 1080};
    GameWorld game;
};

// Sprites, texts and particle emitters enter the list. The emitter at depth -2 comes first, the
// text without a layer sorts before depth 5, and the two sprites at 5 keep their slot order.
TEST_F(EntityDrawingTest, DrawListByDepthWithEqualDepthsInSlotOrder) {
    Entity a = sprite(5);
    Entity noLayer = game.create();
    game.add<Text>(noLayer);
    game.activate(noLayer);
    Entity c = sprite(5);
    Entity emitter = game.create();
    game.add<ParticleEmitter>(emitter);
    game.add<Layer>(emitter).depth = -2;
    game.activate(emitter);
    // Two ways to be left out: here the entity is active but its sprite is not, and below the
    // sprite's whole entity is deactivated.
    Entity inactiveSprite = game.create();
    game.add<Sprite>(inactiveSprite, false);
    game.activate(inactiveSprite);
    Entity inactiveEntity = sprite(1);
    game.world.deactivateEntity(inactiveEntity);
    yorla::DynArray<DrawListEntry> list;
    EXPECT_FALSE(entityDrawing_buildDrawList(game.world, list));
    const std::vector<Entity> expected = {emitter, noLayer, a, c};
    ASSERT_EQ(list.count(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(list[uint32_t(i)].entity, expected[i]) << i;
    }

    // A post effect turns the return value true but adds no entry of its own. The count stays at 4
    // on the reused list, so building starts from an empty list each time.
    Entity post = game.create();
    game.add<PostEffect>(post);
    game.activate(post);
    EXPECT_TRUE(entityDrawing_buildDrawList(game.world, list));
    EXPECT_EQ(list.count(), 4u);
}

TEST_F(EntityDrawingTest, SortIsStableAgainstStdStableSort) {
    // The fixed seed gives the same lists on every run.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        // 0 to 39 entries, so the empty list is within range. With only the five depths -2 to 2,
        // longer lists hold many ties, and ties are what stability is about.
        std::vector<DrawListEntry> entries(rng() % 40);
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i] = {int32_t(rng() % 5) - 2, Entity::make(1, uint32_t(i))};
        }
        std::vector<DrawListEntry> oracle = entries;
        std::stable_sort(oracle.begin(), oracle.end(),
                         [](const DrawListEntry& x, const DrawListEntry& y) { return x.depth < y.depth; });
        entityDrawing_sortByDepth(entries.data(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            // Entities are compared, not depths: depths would agree after any correct sort, while
            // the slot number shows whether two equal entries changed places.
            ASSERT_EQ(entries[i].entity, oracle[i].entity) << round << " " << i;
        }
    }
}

// The board's y runs down, so its top (0) maps to clip y 1 and its bottom (1440) to -1. The
// display's y runs up, so its origin is the lower left corner at (-1, -1).
TEST_F(EntityDrawingTest, ProjectionsPutTheBoardTopAndTheDisplayOriginWhereExpected) {
    BoardSystem::s_boardLeft = 100;
    BoardSystem::s_boardRight = 2460;
    BoardSystem::s_boardTop = 0;
    BoardSystem::s_boardBottom = 1440;
    const Matrix4x4 board = entityDrawing_boardProjection();
    yorla::Vector2 p = apply(board, 100, 0); // top-left of the board
    EXPECT_NEAR(p.x, -1, 1e-6);
    EXPECT_NEAR(p.y, 1, 1e-6);
    p = apply(board, 2460, 1440);
    EXPECT_NEAR(p.x, 1, 1e-6);
    EXPECT_NEAR(p.y, -1, 1e-6);
    // The depth scale differs too, -1 here and -0.2 for the display, so the two projections are
    // not the same formula with other edges.
    EXPECT_EQ(board.m[10], -1.0f);
    EXPECT_EQ(board.m[15], 1.0f);

    BoardSystem::DISPLAY_WIDTH = 1920;
    BoardSystem::DISPLAY_HEIGHT = 1080;
    const Matrix4x4 screen = entityDrawing_displayProjection();
    p = apply(screen, 0, 0);
    EXPECT_NEAR(p.x, -1, 1e-6);
    EXPECT_NEAR(p.y, -1, 1e-6);
    p = apply(screen, 1920, 1080);
    EXPECT_NEAR(p.x, 1, 1e-6);
    EXPECT_NEAR(p.y, 1, 1e-6);
    EXPECT_FLOAT_EQ(screen.m[10], -0.2f);
}

TEST_F(EntityDrawingTest, TextAnchorsPlaceTheBox) {
    // A 100 x 40 box at (500, 300) with the default origin: d = (-50 ax, -20 ay).
    const struct {
        int32_t anchor;
        float tx, ty;
    } cases[] = {{0, 450, 320}, {1, 500, 320}, {2, 550, 320}, {3, 450, 300}, {4, 500, 300},
                 {5, 550, 300}, {6, 450, 280}, {7, 500, 280}, {8, 550, 280}};
    // Anchors count along rows of three: the column is anchor % 3 and moves x by 50, the row is
    // anchor / 3 and moves y by -20. Anchor 5 is column 2, row 1, which gives (550, 300).
    for (const auto& k : cases) {
        Entity e = transformed(500, 300);
        game.add<Bounds>(e) = {100, 40};
        game.add<Text>(e).anchor = k.anchor;
        const EntityModel m = model(e);
        SCOPED_TRACE(k.anchor);
        expectPlane(m.matrix, 1, 0, 0, -1, k.tx, k.ty); // laid out y up, flipped
        EXPECT_FALSE(m.picture);
    }
    // Scale 2 turned a quarter: axes (0, -2) and (-2, 0), the offset (-100, 40) turned.
    Entity e = transformed(500, 300, 2, 90);
    // The quarter turn takes the offset (-100, 40) to (40, 100), so the box lands at (540, 400).
    game.add<Bounds>(e) = {100, 40};
    game.add<Text>(e).anchor = 0;
    expectPlane(model(e).matrix, 0, -2, -2, 0, 540, 400);
}

// Valid anchors are 0 to 8. Both sides of the range must stop the program, not place the text
// somewhere.
TEST_F(EntityDrawingTest, TextAnchorNineStops) {
    Entity e = transformed(500, 300);
    game.add<Text>(e).anchor = 9;
    EXPECT_FATAL(model(e), "<empty message>");
    game.get<Text>(e)->anchor = -1;
    EXPECT_FATAL(model(e), "<empty message>");
}

// The position is the picture's centre. Size 200 x 100 at scale 2 is 400 x 200, so the corner lies
// half of that back from (1000, 500), at (800, 400).
TEST_F(EntityDrawingTest, CentredPictureForMenuElementsAndDecorations) {
    Entity menu = transformed(1000, 500, 2);
    game.add<Sprite>(menu) = {{}, 200, 100, {}, false};
    game.add<MenuElement>(menu);
    EntityModel m = model(menu);
    expectPlane(m.matrix, 400, 0, 0, 200, 800, 400);
    EXPECT_TRUE(m.picture);
    EXPECT_TRUE(entityDrawing_drawsQuad(game.world, menu.index(), m));

    Entity turned = transformed(1000, 500, 2, 90);
    game.add<Sprite>(turned) = {{}, 200, 100, {}, false};
    game.add<Decoration>(turned);
    game.add<Origin>(turned).position = {0, 0}; // not used by this rule
    // Half of each turned axis is taken off the centre: x is 1000 - 100 = 900, and y is 500 + 200
    // = 700, because the turned x axis points to negative y.
    expectPlane(model(turned).matrix, 0, -400, 200, 0, 900, 700);

    // The same menu element with a HUD component no longer falls under the centring rule. It gets
    // the identity and no picture, and so no quad.
    Entity hud = transformed(1000, 500, 2);
    game.add<Sprite>(hud) = {{}, 200, 100, {}, false};
    game.add<MenuElement>(hud);
    game.add<HUD>(hud);
    m = model(hud);
    EXPECT_FALSE(m.picture);
    expectPlane(m.matrix, 1, 0, 0, 1, 0, 0);
    EXPECT_FALSE(entityDrawing_drawsQuad(game.world, hud.index(), m));
}

TEST_F(EntityDrawingTest, BoardPositionsWithMarginsAndTheDiagonalFlip) {
    // One board unit is 80 pixels here. A margin widens the square on both sides: width 1 with
    // margin 1 is 3 units, or 240, and the corner moves back by 80. The diagonal flip exchanges
    // the axes, so in the last row marginY 2 moves x by -160 (216 to 56) and marginX 1 moves y by
    // 80 (1120 to 1200). flipHDrawn is true when exactly one of flipD and flipH is set.
    const struct {
        const char* name;
        int32_t marginX, marginY;
        bool flipD, flipH;
        float xx, xy, yx, yy, tx, ty;
        bool flipHDrawn;
    } cases[] = {
        {"plain", 0, 0, false, false, 80, 0, 0, 160, 216, 960, false},
        {"margins", 1, 1, false, true, 240, 0, 0, 320, 136, 880, true},
        {"diagonal", 0, 0, true, false, 0, -80, 160, 0, 216, 1120, true},
        {"diagonal flipped", 0, 0, true, true, 0, -80, 160, 0, 216, 1120, false},
        {"diagonal margins", 1, 2, true, false, 0, -240, 480, 0, 56, 1200, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Entity e = transformed(0.1f, 0.25f);
        game.get<Transform>(e)->flipD = k.flipD;
        game.get<Transform>(e)->flipH = k.flipH;
        game.add<BoardPosition>(e) = {3, 2, 1, 2, {k.marginX, k.marginY}};
        const EntityModel m = model(e);
        expectPlane(m.matrix, k.xx, k.xy, k.yx, k.yy, k.tx, k.ty);
        EXPECT_EQ(m.flipH, k.flipHDrawn);
        EXPECT_TRUE(entityDrawing_drawsQuad(game.world, e.index(), m));
    }
    // The origin in board units moves the square back by half its size.
    Entity e = transformed(0.1f, 0.25f);
    // The origin counts as a fraction of the size: half of 80 takes x from 216 to 176, and half of
    // 160 takes y from 960 to 880.
    game.add<BoardPosition>(e) = {3, 2, 1, 2, {0, 0}};
    game.add<Origin>(e).position = {0.5f, 0.5f};
    expectPlane(model(e).matrix, 80, 0, 0, 160, 176, 880);
}

// A canvas is sized by the 2560 x 1440 board space and not by the 1920 x 1080 display of the
// fixture.
TEST_F(EntityDrawingTest, CanvasFillsTheBoardWithItsParallaxZoom) {
    Entity plain = game.create();
    game.add<Canvas>(plain);
    EntityModel m = model(plain);
    expectPlane(m.matrix, 2560, 0, 0, 1440, 0, 0);
    EXPECT_TRUE(m.picture);

    Entity zoomed = game.create();
    game.add<Canvas>(zoomed);
    Layer& layer = game.add<Layer>(zoomed);
    layer.parallaxType = Parallax_ScaledZoom;
    layer.parallaxZoom = 1.5f;
    layer.offset = {10, 20};
    // The zoom keeps the middle in place: 3840 is 1280 wider than the board, so x starts at -640,
    // and the layer's offset of 10 makes it -630. For y, -360 plus 20 gives -340.
    expectPlane(model(zoomed).matrix, 3840, 0, 0, 2160, -630, -340);

    // An inactive canvas component counts as no canvas, even on an active entity: the model stays
    // the identity.
    Entity inactive = game.create();
    game.add<Canvas>(inactive, false);
    m = model(inactive);
    EXPECT_FALSE(m.picture);
    expectPlane(m.matrix, 1, 0, 0, 1, 0, 0);
}

TEST_F(EntityDrawingTest, SizeFromBoundsSpriteOrUnitAndTheLaserHeight) {
    // w and h are sizes before the scale of 2, which the checks multiply in. For the laser the
    // division cancels that scale in height: 32 / 2 x 2 is 32 drawn, while its width still doubles
    // to 128. With neither bounds nor sprite the size is one unit each way.
    const struct {
        bool bounds, sprite, laser;
        float w, h;
    } cases[] = {
        {true, true, true, 30, 50}, // bounds win, the laser rule is the sprite's
        {false, true, false, 64, 32},
        {false, true, true, 64, 16}, // height divided by the scale 2 once more
        {false, false, false, 1, 1},
    };
    for (const auto& k : cases) {
        Entity e = transformed(100, 100, 2);
        game.add<Decoration>(e);
        if (k.bounds) {
            game.add<Bounds>(e) = {30, 50};
        }
        if (k.sprite) {
            game.add<Sprite>(e) = {{}, 64, 32, {}, false};
        }
        if (k.laser) {
            game.add<ColdOneLaser>(e);
        }
        const EntityModel m = model(e);
        EXPECT_NEAR(m.matrix.m[0], 2 * k.w, 1e-4) << k.w;
        EXPECT_NEAR(m.matrix.m[5], 2 * k.h, 1e-4) << k.h;
    }
}

// Neither entity has a sprite, and they differ only in the Rotate component, so that alone decides
// here: a decoration gets its quad without it and none with it.
TEST_F(EntityDrawingTest, QuadRuleForDecorationsWithoutRotate) {
    Entity text = transformed(100, 100);
    game.add<Text>(text);
    game.add<Decoration>(text);
    EXPECT_TRUE(entityDrawing_drawsQuad(game.world, text.index(), model(text)));
    Entity turning = transformed(100, 100);
    game.add<Text>(turning);
    game.add<Decoration>(turning);
    game.add<Rotate>(turning);
    EXPECT_FALSE(entityDrawing_drawsQuad(game.world, turning.index(), model(turning)));
}

// The products landing on a half tell the rounding apart: 0.5 and 2.5 go down to 0 and 2, 1.5 and
// 3.5 go up to 2 and 4. Rounding halves up would give 1 and 3 for the first and third rows.
// Results outside 0 to 255 are clamped, as 400 to 255 and -10 to 0. Without a layer the alpha is
// full.
TEST_F(EntityDrawingTest, TintAlphaRoundsHalfToEvenAndClamps) {
    EXPECT_EQ(entityDrawing_tint(nullptr).a, 255);
    const struct {
        float opacity;
        uint8_t alpha, expected;
    } cases[] = {{0.5f, 1, 0},  {0.5f, 3, 2},  {0.5f, 5, 2}, {0.5f, 7, 4}, {0.25f, 10, 2},
                 {1, 255, 255}, {2, 200, 255}, {-1, 10, 0},  {0, 255, 0}};
    for (const auto& k : cases) {
        Layer layer{};
        layer.opacity = k.opacity;
        layer.tintColor = {10, 20, 30, k.alpha};
        const yorla::RGBAPixel p = entityDrawing_tint(&layer);
        EXPECT_EQ(p.a, k.expected) << k.opacity << " x " << int(k.alpha);
        // Opacity acts on alpha alone; the colour channels pass through unchanged.
        EXPECT_EQ(p.r, 10);
        EXPECT_EQ(p.g, 20);
        EXPECT_EQ(p.b, 30);
    }
}

// The expected red comes from the cubic approximation of the sRGB curve. The exact curve gives
// about 0.21404 for 0.5, so the tolerance of 1e-6 tells the two apart, and swapping the formula
// fails here.
TEST_F(EntityDrawingTest, OutlineColourIsLinearOfTheSetting) {
    s_rendererSettings.fontOutlineColor = {0.5f, 0, 1};
    s_rendererSettings.fontOutlineWidth = 2;
    Text text{};
    text.size = 40;
    Outline outline{};
    entityDrawing_updateOutline(outline, text);
    // 0.5 through the cubic, by hand: 0.214967468.
    EXPECT_NEAR(outline.color.r, 0.214967468f, 1e-6);
    EXPECT_NEAR(outline.color.g, 0, 1e-7);
    EXPECT_NEAR(outline.color.b, 1, 1e-6);
    EXPECT_EQ(outline.color.a, 1);
    // The width follows the text size: the setting 2 acts as a percentage, and 2 percent of 40 is
    // 0.8.
    EXPECT_NEAR(outline.width, 0.8f, 1e-6);
}

// A HUD entity ignores the board's scissor and gets the whole scene. For others a negative x
// becomes 0 and the width is capped at 16384. The scene size plays no part in that: y 30 and
// height 700 reach past 720 and stay as they are.
TEST_F(EntityDrawingTest, ScissorWholeSceneForHudElseBoardClamped) {
    BoardSystem::s_boardScissorX = -5;
    BoardSystem::s_boardScissorY = 30;
    BoardSystem::s_boardScissorWidth = 20000;
    BoardSystem::s_boardScissorHeight = 700;
    const ScissorRect hud = entityDrawing_scissor(true, 1280, 720);
    EXPECT_EQ(hud.x, 0);
    EXPECT_EQ(hud.y, 0);
    EXPECT_EQ(hud.width, 1280);
    EXPECT_EQ(hud.height, 720);
    const ScissorRect board = entityDrawing_scissor(false, 1280, 720);
    EXPECT_EQ(board.x, 0);
    EXPECT_EQ(board.y, 30);
    EXPECT_EQ(board.width, 16384);
    EXPECT_EQ(board.height, 700);
}

TEST_F(EntityDrawingTest, AnimationFrameTextureAndAFinishedAnimation) {
    const yorla::AssetID id = game.addSpriteAnimation("anim/test.anim", {{"Idle", 2}, {"Walk", 3}});
    // The world hands the asset out as const; the cast lets the test fill in frames and textures
    // without a device.
    auto& asset = const_cast<yorla::SpriteAnimation&>(game.spriteAnimation(id));
    ASSERT_EQ(asset.frames.count(), 5u);
    // Frame f shows sprite 4 - f, whose texture is slot 100 + sprite, as a
    // loader with a device would have filled them.
    asset.spriteTextures.resize(5);
    for (uint32_t i = 0; i < 5; ++i) {
        // The frames run backwards so that a lookup using the frame number directly as the sprite
        // number gives a wrong slot.
        asset.frames[i] = 4 - i;
        asset.spriteTextures[i] = yorla::TextureHandle::make(1, 100 + i);
    }
    Animation animation{};
    animation.spriteAnimation.set(id);
    Sprite sprite{};
    sprite.texture = yorla::TextureHandle::make(1, 7);
    // Only the low 16 bits of the index choose the frame: 0x00010003 is frame 3, sprite 1, slot
    // 101. An index past the five frames leaves the sprite's own texture, slot 7, in place; the
    // two largest values end up there because their low halves are far beyond 4.
    const struct {
        uint32_t imageIndex;
        uint32_t textureSlot;
    } cases[] = {{0x00010003, 101}, {4, 100}, {0, 104}, {5, 7}, {0xFFFFFFFF, 7}, {0xFFFFFFFE, 7}};
    for (const auto& k : cases) {
        // Set again for each row, or a kept texture could not be told from one assigned by the row
        // before.
        sprite.texture = yorla::TextureHandle::make(1, 7);
        animation.imageIndex = int32_t(k.imageIndex);
        entityDrawing_updateAnimationTexture(animation, sprite, game.cache);
        EXPECT_EQ(sprite.texture, yorla::TextureHandle::make(1, k.textureSlot)) << std::hex << k.imageIndex;
    }
}

TEST_F(EntityDrawingTest, TextsWithNumbersAndLoadingDots) {
    Entity level = game.create("Level");
    Text& levelText = game.add<Text>(level);
    levelText.text.set(game.internString("Level"));
    levelText.data = 7;
    EXPECT_EQ(entityDrawing_textString(game.world, levelText), "Level 7");

    Entity plain = game.create("Title");
    Text& plainText = game.add<Text>(plain);
    plainText.text.set(game.internString("Hello"));
    EXPECT_EQ(entityDrawing_textString(game.world, plainText), "Hello");
    // A string that is not in the table and a zero id both read as an empty text and stop nothing.
    plainText.text.set(yorla::StringGUID{0x1234}); // not in the table
    EXPECT_EQ(entityDrawing_textString(game.world, plainText), "");
    plainText.text.set(yorla::StringGUID{0});
    EXPECT_EQ(entityDrawing_textString(game.world, plainText), "");

    Entity loading = game.create("Loading");
    Text& loadingText = game.add<Text>(loading);
    loadingText.text.set(game.internString("Loading"));
    // The dot count and its time are static, so they are set to a known start here. The rows below
    // then build on one another and must run in this order.
    LoadingDots::pointCount = 0;
    LoadingDots::lastUpdate = 0;
    // A call shows the count it finds and steps it afterwards, once enough time has passed. At 1.5
    // s it still shows none and steps, so 2.6 s shows one. By 3.0 s the count shown is two, but
    // only 0.4 s have passed, so there is no step and 3.7 s shows two again. After three it starts
    // over. The dots not yet counted follow a space, so the text keeps its length.
    const struct {
        int64_t micros;
        const char* text;
    } steps[] = {{500000, "Loading  ..."},  {1500000, "Loading  ..."}, {2600000, "Loading . .."},
                 {3000000, "Loading .. ."}, {3700000, "Loading .. ."}, {4800000, "Loading ... "},
                 {5900000, "Loading  ..."}};
    for (const auto& s : steps) {
        game.world.currentTime = s.micros;
        EXPECT_EQ(entityDrawing_textString(game.world, loadingText), s.text) << s.micros;
    }
}

// The title shows when development is enabled or the run is not retail; only a retail run with
// development off hides it.
TEST_F(EntityDrawingTest, DeveloperTitleInDevelopmentAndNonRetailRuns) {
    const struct {
        bool enabled, retail, shown;
    } cases[] = {{false, true, false}, {true, true, true}, {false, false, true}, {true, false, true}};
    for (const auto& c : cases) {
        DevelopmentSettings settings = k_defaultDevelopmentSettings;
        settings.enabled = c.enabled;
        settings.retail = c.retail;
        EXPECT_EQ(entityDrawing_showsDeveloperTitle(settings), c.shown) << c.enabled << c.retail;
    }
}

// The frame time is given in seconds and shown in milliseconds with one decimal: 1/60 s reads
// 16.7. The caller must pass the base title every frame, since feeding the last result back in
// would add another suffix each time.
TEST_F(EntityDrawingTest, DeveloperTitleFromTheBaseTitleEachFrame) {
    const std::string base = "Tumbleroot";
    std::string shown;
    for (int frame = 0; frame < 3; ++frame) {
        shown = entityDrawing_developerTitle(base, 1.0f / 60.0f);
    }
    EXPECT_EQ(shown, "Tumbleroot - 16.7"); // not "Tumbleroot - 16.7 - 16.7 - 16.7"
    EXPECT_EQ(entityDrawing_developerTitle(base, 0.0005f), "Tumbleroot - 0.5");
    EXPECT_EQ(entityDrawing_developerTitle(base, 0.1f), "Tumbleroot - 100.0");
}

// Names match whole and with their case, so "level" and "Levels" get type 0, as does an entity
// with no name. Two names share type 4.
TEST_F(EntityDrawingTest, LoadingScreenTextTypesByEntityName) {
    const struct {
        const char* name;
        int type;
    } cases[] = {{"Level", 1},          {"Description", 2}, {"Loading", 3}, {"Prompt", 4},
                 {"resolutionText", 4}, {"level", 0},       {"Levels", 0},  {nullptr, 0}};
    for (const auto& k : cases) {
        Entity e = game.create(k.name);
        // The call below receives only this component's address and the world, so the Text has to
        // be one the world holds and not a local copy.
        const Text& text = game.add<Text>(e);
        EXPECT_EQ(loadingScreen_getTextType(&text, game.world), k.type) << (k.name ? k.name : "nameless");
    }
}

TEST_F(EntityDrawingTest, ParticleInstancesStopAtTheBuffersEnd) {
    // Ten emitters of 500 live particles in one frame: 4,096 instances drawn.
    size_t used = 0;
    std::vector<size_t> taken;
    for (int emitter = 0; emitter < 10; ++emitter) {
        // The result is the smaller of the live particles and the room left. Eight emitters take
        // 4000 instances, the ninth gets the last 96 and the tenth nothing. The caller adds each
        // result to used, and the next answer depends on it.
        const size_t n = entityDrawing_particleInstancesToAppend(500, used);
        taken.push_back(n);
        used += n;
    }
    EXPECT_EQ(used, 4096u);
    EXPECT_EQ(taken[7], 500u);
    EXPECT_EQ(taken[8], 96u);
    EXPECT_EQ(taken[9], 0u);
    EXPECT_EQ(entityDrawing_particleInstancesToAppend(5000, 0), 4096u);
    EXPECT_EQ(entityDrawing_particleInstancesToAppend(1, 4095), 1u);
    // A full buffer must give 0; the counts are unsigned, so the room left may not be allowed to
    // wrap below zero.
    EXPECT_EQ(entityDrawing_particleInstancesToAppend(1, 4096), 0u);
}

// Sprite textures through the cache, with a texture record made in place.
TEST_F(EntityDrawingTest, SpriteTexturesResolveAndChange) {
    yorla::Texture* texture = yorla::TextureResource::createResource("tex/a.png", game.cache, nullptr);
    texture->handle = yorla::TextureHandle::make(2, 11);
    texture->metadata.premultipliedAlpha = 1;
    // The id is the hash of the path the record was created under, which is how the cache finds
    // it.
    const yorla::AssetID id = yorla::Manifest::hashPath("tex/a.png");

    Sprite sprite{};
    // Starts true so that the call is seen to write false.
    bool blend = true;
    sprite.texture = yorla::TextureHandle::make(1, 5);
    sprite_updateTexture(&sprite, game.cache, &blend); // image 0 clears
    EXPECT_TRUE(sprite.texture.isNull());
    EXPECT_FALSE(blend);

    sprite.image.set(id);
    sprite_updateTexture(&sprite, game.cache, nullptr);
    EXPECT_EQ(sprite.texture, texture->handle);
    texture->metadata.premultipliedAlpha = 0;
    // The record changes behind the sprite's back, which shows whether the next calls use the
    // handle already held (slot 11) or look the record up again (slot 12).
    texture->handle = yorla::TextureHandle::make(2, 12);
    sprite_updateTexture(&sprite, game.cache, nullptr); // resolved already: kept
    EXPECT_EQ(sprite.texture, yorla::TextureHandle::make(2, 11));
    blend = true;
    sprite_updateTexture(&sprite, game.cache, &blend); // asked for the flag: looked up again
    EXPECT_EQ(sprite.texture, yorla::TextureHandle::make(2, 12));
    EXPECT_FALSE(blend);

    // Setting the image it already has must not drop the resolved texture. A different image
    // clears it, so that the next update looks the new one up.
    sprite_changeImage(&sprite, id);
    EXPECT_EQ(sprite.texture, yorla::TextureHandle::make(2, 12)); // the same image
    const yorla::AssetID missing = yorla::Manifest::hashPath("tex/missing.png");
    sprite_changeImage(&sprite, missing);
    EXPECT_EQ(sprite.image.get(), missing);
    EXPECT_TRUE(sprite.texture.isNull());
    sprite_updateTexture(&sprite, game.cache, &blend); // not loaded: white
    EXPECT_TRUE(sprite.texture.isNull());
    EXPECT_FALSE(blend);

    // The handle was made up above and stands for no device texture, so it is emptied before the
    // record is destroyed.
    texture->handle = {};
    yorla::ResourceHandle handle = game.cache.lookupResourceTypeChecked(id, yorla::Texture::k_assetType);
    game.cache.destroyResources(&handle, 1);
}

} // namespace
} // namespace pimoandgrak
