// The render system on the recording device: the clear-only frame without a
// world, the targets and kernel from the display size, the scene pass then
// the blit, the bloom and post-effect branch by the settings and the level,
// the sRGB flag by the back buffer's format, a resize by the display's event,
// the device pipeline of each kind of entity, drawn texts and the outline
// block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/drawing/particle_system.h"
#include "pimoandgrak/drawing/render_system.h"
#include "pimoandgrak/gui/fade_system.h"
#include "pimoandgrak/program/settings_types.h"
#include "pimoandgrak/sound/video_system.h"
#include "render_support/recording_device.h"
#include "world_harness.h"
#include "yl_assets/manifest.h"
#include "yl_graphics/font.h"
#include "yl_graphics/shader_loader.h"
#include "yl_graphics/texture.h"

namespace pimoandgrak {
namespace {

using Calls = std::vector<std::string>;
using yorla::Entity;

// Wires a render system to a recording device, a game world and a 2048 x 1536 display. Members are
// built from top to bottom, and the system's initialiser takes the cache's address and the display
// instance, so it has to stay below both. SetUp leaves the system initialised but with no world
// started; a test starts one through wake() or through its own awake3 call, which then has to set
// awake.
class RenderSystemTest : public testing::Test {
protected:
    void SetUp() override {
        shaderLoader.device = &device;
        game.registry.registerAssetLoader(&shaderLoader);
        // The post-effect shader is put into the cache by hand instead of being loaded. Its key is
        // the hash of the same path that populate() gives to the PostEffect component, so the two
        // strings have to stay equal.
        yorla::ResourceHandle h =
            game.cache.createResource(yorla::Manifest::hashPath("shaders/posteffect"),
                                      yorla::k_shaderAssetType, sizeof(yorla::ShaderResourceWrapper), 8);
        // createResource supplies the storage, and the wrapper is constructed in place there. The
        // cache owns it from then on; TearDown releases it through shaderRecord.
        auto* wrapper = new (game.cache.implGetResourceInstance(h, nullptr)) yorla::ShaderResourceWrapper;
        wrapper->shader = device.implCreateShader(yorla::ShaderDesc{});
        wrapper->numAttributes = 0;
        shaderRecord = h;
        // The device has to be set before initialize(), which already makes the targets and the
        // instance buffer on it: the first test reads them without starting a world.
        system.device = &device;
        system.initialize(nullptr);
    }
    void TearDown() override {
        // awake means that an awake3 call still lacks its die. A test that calls die itself clears
        // the flag, or the world would be ended twice here.
        if (awake) {
            system.die(game.world);
        }
        system.shutdown();
        game.cache.destroyResources(&shaderRecord, 1);
        // The settings are global and several tests change them, so the defaults go back for the
        // next test.
        s_rendererSettings = k_defaultRendererSettings;
    }
    // A movie entity, its frames through the video system's texture 0x6000C.
    void addMovie(VideoSystem& video) {
        // The frame texture is set directly, which lets tests recognise the movie's draw by this
        // handle. The system keeps only a pointer to the video system, so the caller's object has
        // to live as long as frames are recorded.
        video.callback.frameTexture = yorla::TextureHandle{0x6000C};
        system.videoSystem = &video;
        Entity movie = game.create();
        game.add<Sprite>(movie);
        game.add<Video>(movie);
        game.activate(movie);
    }

    // Inactive differs from None: the PostEffect entity exists and is activated, but its component
    // is added with the flag false and no shader is set.
    enum class Post { None, Active, Inactive };
    // A sprite, and a PostEffect entity of the level's shader unless None.
    void populate(Post post) {
        Entity e = game.create();
        game.add<Sprite>(e);
        game.add<Transform>(e).scale = 1;
        if (post != Post::None) {
            Entity p = game.create();
            game.add<PostEffect>(p, post == Post::Active)
                .shader.set(yorla::Manifest::hashPath("shaders/posteffect"));
            game.activate(p);
        }
        game.activate(e);
    }
    void wake(Post post) {
        // The entities have to exist before awake3, since that is where draw calls are assigned;
        // an entity made later is skipped by frame().
        populate(post);
        system.awake3(game.world);
        awake = true;
        system.frame(yorla::ComponentPool{}, game.world);
    }
    Calls markers() const {
        Calls out;
        // Each marked section is closed by a null marker, which is dropped here. The prefix with
        // its space is 15 characters long, so "setDebugMarker Game" becomes "Game".
        for (const std::string& c : device.callsStartingWith("setDebugMarker ")) {
            if (c != "setDebugMarker (null)") {
                out.push_back(c.substr(15));
            }
        }
        return out;
    }

    rendertest::RecordingDevice device;
    yorla::ShaderLoader shaderLoader;
    NullDisplayScope display{2048, 1536};
    GameWorld game;
    RenderSystem system{&game.cache, nullptr, nullptr, nullptr, yorla::Display::instanceMutable()};
    yorla::ResourceHandle shaderRecord;
    bool awake = false;
};

TEST_F(RenderSystemTest, TargetsKernelAndBuffersFromTheDisplay) {
    EXPECT_EQ(system.sceneTarget.width, 2048);
    EXPECT_EQ(system.sceneTarget.height, 1536);
    // The horizontal bloom target halves the width alone, 2048 to 1024, and the vertical one
    // halves the height as well, 1536 to 768.
    EXPECT_EQ(system.bloomHorizontal.width, 1024);
    EXPECT_EQ(system.bloomHorizontal.height, 1536);
    EXPECT_EQ(system.bloomVertical.width, 1024);
    EXPECT_EQ(system.bloomVertical.height, 768);
    // Sigma follows the display size: the resize test halves both sides to 1024 x 768 and expects
    // half of this value, 5.12.
    EXPECT_NEAR(system.blur.sigma, 10.24f, 1e-4);
    EXPECT_EQ(system.blur.taps, 31);
    bool instanceBuffer = false;
    for (const auto& b : device.buffers) {
        if (b.handle == system.instanceBuffer) {
            instanceBuffer = true;
            // 196608 bytes at a stride of 48 make room for 4096 instances.
            EXPECT_EQ(b.desc.size, 196608u);
            EXPECT_EQ(b.desc.stride, 48u);
        }
    }
    EXPECT_TRUE(instanceBuffer);
}

TEST_F(RenderSystemTest, SpriteShaderOnlyOnTheMetalBackEnd) {
    EXPECT_TRUE(system.spriteShader.isNull()); // the recording device reports the null back end
    // A second device with its own render system is needed, as the fixture's system was
    // initialised on the null back end. Declared before onMetal, the device also outlives it.
    rendertest::RecordingDevice metal;
    // The capabilities have to be set before initialize(), which creates the sprite shader
    // according to the back end.
    metal.setCaps(yorla::GraphicsPlumbingType::Metal, yorla::TexelFormat::BGRA32);
    RenderSystem onMetal{&game.cache, nullptr, nullptr, nullptr, yorla::Display::instanceMutable()};
    onMetal.device = &metal;
    onMetal.initialize(nullptr);
    ASSERT_FALSE(onMetal.spriteShader.isNull());
    // The device keeps a copy of each shader description, so the names and entry points can be
    // read back by handle after creation.
    const rendertest::RecordingDevice::ShaderCopy* sprite = nullptr;
    for (const auto& shader : metal.shaders) {
        if (shader.handle == onMetal.spriteShader) {
            sprite = &shader;
        }
    }
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->attributeNames,
              (std::vector<std::string>{"vertex_position", "vertex_texcoord0", "vertex_color"}));
    EXPECT_STREQ(sprite->desc.stages[0].uniformBlocks[0].elementNames[0], "_VertexParams");
    EXPECT_EQ(sprite->desc.stages[0].uniformBlocks[0].size, 128);
    EXPECT_STREQ(sprite->desc.stages[1].samplers[0].name, "tex");
    EXPECT_EQ(sprite->stages[0].entryPoint, "vertexMain");
    EXPECT_EQ(sprite->stages[1].entryPoint, "fragmentMain");
    // TearDown shuts down only the fixture's own system, so this one is shut down by hand while
    // its device still exists.
    onMetal.shutdown();
}

TEST_F(RenderSystemTest, NoWorldOnlyClearsTheBackBuffer) {
    // Drops what initialize() recorded in SetUp, so that the whole call list can be compared and
    // not just its end.
    device.clearRecords();
    system.render(2048, 1536);
    // The pass on 0xffffffff is the one on the back buffer. No scene target or bloom pass may
    // appear when no world has been started.
    EXPECT_EQ(device.calls, (Calls{"beginPass 0xffffffff 2048 1536", "setDebugMarker Clear back buffer",
                                   "setDebugMarker (null)", "endPass"}));
    EXPECT_EQ(device.passes[0].color[0].action, yorla::RenderTargetAction::Clear);
}

TEST_F(RenderSystemTest, SceneThenBlitWithoutAnActivePostEffect) {
    // The setting is switched on so that the plain blit can only come from the level, which has no
    // PostEffect entity or just an inactive one.
    s_rendererSettings.postEffectEnabled = true;
    for (Post post : {Post::None, Post::Inactive}) {
        SCOPED_TRACE(int(post));
        wake(post);
        device.clearRecords();
        system.render(2048, 1536);
        EXPECT_EQ(markers(), (Calls{"Game", "Blit"}));
        // The world is ended inside the loop because the next round wakes it again. Its entities
        // stay, so the second round runs with the first round's sprite as well.
        system.die(game.world);
        awake = false;
    }
}

// The blit encodes into a linear back buffer (formats 4 and 6) and the post
// effect's block carries the same flag after its strength and gamma.
TEST_F(RenderSystemTest, BackBufferFormatSetsTheBlitAndPostEffectFlag) {
    // Only the entities are made here. The fixture's own system is never woken in this test, so
    // awake stays false and each local system gets its own awake3 and die.
    populate(Post::Active);
    const struct {
        yorla::TexelFormat format;
        float flag;
    } cases[] = {{yorla::TexelFormat::RGBA32_sRGB, 0},
                 {yorla::TexelFormat::RGBA32, 1},
                 {yorla::TexelFormat::BGRA32, 1}};
    for (const auto& k : cases) {
        device.setCaps(yorla::GraphicsPlumbingType::Null, k.format);
        // A new render system is built for each format after the capabilities are set, so it
        // starts out with that back buffer format.
        RenderSystem other{&game.cache, nullptr, nullptr, nullptr, yorla::Display::instanceMutable()};
        other.device = &device;
        other.initialize(nullptr);
        other.awake3(game.world);
        for (bool post : {false, true}) {
            SCOPED_TRACE(testing::Message() << int(k.format) << (post ? " post effect" : " blit"));
            // The setting is changed before frame(), and the records are cleared between frame()
            // and render(), so the markers and uniforms checked below belong to this one render.
            s_rendererSettings.postEffectEnabled = post;
            other.frame(yorla::ComponentPool{}, game.world);
            device.clearRecords();
            other.render(2048, 1536);
            EXPECT_EQ(markers().back(), post ? "PostEffect" : "Blit");
            ASSERT_FALSE(device.uniforms.empty());
            // The blit or post effect is the last section of the frame, so the last uniform block
            // uploaded is its own: 16 bytes, four floats.
            const std::vector<uint8_t>& block = device.uniforms.back().bytes;
            ASSERT_EQ(block.size(), 16u);
            float got[4];
            std::memcpy(got, block.data(), 16);
            // The flag's place depends on the branch. For RGBA32 the post effect expects {0.6,
            // 1.3, 1, 0} and the blit {1, 0, 0, 0}; for RGBA32_sRGB the flag is 0 in both.
            const std::vector<float> expected =
                post ? std::vector<float>{0.6f, 1.3f, k.flag, 0} : std::vector<float>{k.flag, 0, 0, 0};
            EXPECT_EQ(std::vector<float>(got, got + 4), expected);
        }
        other.die(game.world);
        other.shutdown();
    }
}

TEST_F(RenderSystemTest, PostEffectBranchBySettings) {
    // The world is woken once with an active effect; after that only the settings change between
    // cases, and the same system has to follow them. In the last case bloom is on, but without the
    // post effect there is no blur either.
    wake(Post::Active);
    const struct {
        bool postEffect, bloom;
        Calls markers;
    } cases[] = {
        {true, true, {"Game", "Blur", "Blur", "PostEffect"}},
        {true, false, {"Game", "PostEffect"}},
        {false, true, {"Game", "Blit"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.postEffect << k.bloom);
        s_rendererSettings.postEffectEnabled = k.postEffect;
        s_rendererSettings.bloomEnabled = k.bloom;
        system.frame(yorla::ComponentPool{}, game.world);
        device.clearRecords();
        system.render(2048, 1536);
        EXPECT_EQ(markers(), k.markers);
        // The records were cleared just before render(), so this shows that rendering after a
        // switch of settings creates no device objects.
        EXPECT_TRUE(device.callsStartingWith("implCreate").empty()); // nothing rebuilt
        const std::vector<std::string> passes = device.callsStartingWith("beginPass");
        ASSERT_FALSE(passes.empty());
        EXPECT_EQ(passes.back(), "beginPass 0xffffffff 2048 1536");
        // The final pass does not ask for the old contents to be cleared, unlike the frame without
        // a world, whose pass on the same back buffer clears it.
        EXPECT_EQ(device.passes.back().color[0].action, yorla::RenderTargetAction::DontCare);
    }
}

TEST_F(RenderSystemTest, ResizeByTheDisplaysEventAndByRender) {
    // No render() or frame() runs before the checks below, so the new sizes can only come from the
    // display's own event.
    display.resize(1024, 768);
    EXPECT_EQ(system.sceneTarget.width, 1024);
    EXPECT_EQ(system.bloomVertical.height, 384);
    EXPECT_NEAR(system.blur.sigma, 5.12f, 1e-4);
    wake(Post::None);
    // Here the size is passed to render() while the display is still 1024 x 768; the targets
    // follow the argument, and the bloom width is again half, 320.
    system.render(640, 360);
    EXPECT_EQ(system.sceneTarget.width, 640);
    EXPECT_EQ(system.bloomHorizontal.width, 320);
}

TEST_F(RenderSystemTest, FrameRecordsVisibleEntitiesByDepthThenTheFade) {
    // Makes an opaque, untinted sprite on the same board tile each time, so that only the depth
    // and the hide flag vary.
    auto sprite = [&](int32_t depth, bool hide) {
        Entity e = game.create();
        game.add<Sprite>(e).hide = hide;
        Transform& t = game.add<Transform>(e);
        t.scale = 1;
        game.add<BoardPosition>(e) = {3, 2, 1, 1, {0, 0}};
        Layer& layer = game.add<Layer>(e);
        layer.depth = depth;
        layer.visible = true;
        layer.opacity = 1;
        layer.tintColor = {255, 255, 255, 255};
        game.activate(e);
        return e;
    };
    const Entity deep = sprite(2, false);
    sprite(1, true);
    const Entity front = sprite(0, false);
    system.awake3(game.world);
    awake = true;
    // Board entities start at their tile centres.
    EXPECT_FLOAT_EQ(game.get<Transform>(deep)->position.x, 3 * 0.03125f + 0.015625f);
    // A tile is 1/32 wide and 1/18 high, and half a tile is added to reach its centre: tile (3, 2)
    // gives x = 3.5 / 32 = 0.109375 and y = 2.5 / 18 = 0.1389.
    EXPECT_FLOAT_EQ(game.get<Transform>(deep)->position.y, 2 * 0.055555556f + 0.027777778f);

    // Lists the device pipeline of each draw command in recording order, passing over commands of
    // other kinds.
    auto draws = [&] {
        std::vector<uint32_t> pipelines;
        for (int32_t i = 0; i < system.imgfx.numCommands; ++i) {
            if (system.imgfx.commands[i].kind == yorla::IMCommandKind::Draw) {
                pipelines.push_back(system.imgfx.commands[i].draw.pipeline);
            }
        }
        return pipelines;
    };
    // A draw call is found by its entity's index and holds an immediate-mode pipeline. That has to
    // be resolved for the primitive type before it can be compared with the value stored in a
    // command.
    auto pipelineOf = [&](Entity e) {
        return system.imgfx.getPipeline(system.drawCalls[e.index()].pipeline, yorla::IMPrimitiveType::Quads)
            .value;
    };
    system.frame(yorla::ComponentPool{}, game.world);
    EXPECT_EQ(draws(),
              (std::vector<uint32_t>{pipelineOf(front), pipelineOf(deep)})); // the hidden one is not drawn
    // Two visible sprites of one quad each, at 6 vertices a quad, make 12; the hidden sprite adds
    // none.
    EXPECT_EQ(system.imgfx.numVertices, 12);
    // No render() follows in this test, so the recorded commands are dropped by hand; otherwise
    // the next frame's draws would be counted on top of these.
    system.imgfx.rewind();

    // The fade colour is static, shared by all tests. It is set for one frame and put back at
    // once, before an assertion can leave the test early.
    FadeSystem::s_fadeColor = {0, 0, 0, 0.5f};
    system.frame(yorla::ComponentPool{}, game.world);
    FadeSystem::s_fadeColor = {0, 0, 0, 0};
    const std::vector<uint32_t> withFade = draws();
    // The two sprites and the fade make three draws. The size is asserted first because the next
    // check reads index 2.
    ASSERT_EQ(withFade.size(), 3u);
    EXPECT_EQ(withFade[2],
              system.imgfx.getPipeline(system.fadePipeline, yorla::IMPrimitiveType::Triangles).value);
    system.imgfx.rewind();
}

// A scheduler whose render system never started the world, and an entity
// made after the start, have no draw call: they are skipped, not read past.
TEST_F(RenderSystemTest, EntitiesWithoutADrawCallAreNotDrawn) {
    auto drawCount = [&] {
        int count = 0;
        for (int32_t i = 0; i < system.imgfx.numCommands; ++i) {
            count += system.imgfx.commands[i].kind == yorla::IMCommandKind::Draw;
        }
        return count;
    };
    populate(Post::None);
    // This frame runs before awake3 on purpose: the sprite exists and is active, but no draw call
    // has been assigned to it.
    system.frame(yorla::ComponentPool{}, game.world);
    EXPECT_EQ(drawCount(), 0);
    system.imgfx.rewind();

    system.awake3(game.world);
    awake = true;
    system.frame(yorla::ComponentPool{}, game.world);
    // What the world draws after a proper start is the yardstick; the 64 sprites added below must
    // not raise it.
    const int started = drawCount();
    system.imgfx.rewind();
    for (int i = 0; i < 64; ++i) { // past the slots the start saw
        Entity late = game.create();
        game.add<Sprite>(late);
        game.add<Transform>(late).scale = 1;
        game.activate(late);
    }
    system.frame(yorla::ComponentPool{}, game.world);
    EXPECT_EQ(drawCount(), started);
    system.imgfx.rewind();
}

TEST_F(RenderSystemTest, VideoFrameAndParticlesThroughTheFrame) {
    // The particles' shader asset, so that emitters are drawn.
    yorla::ResourceHandle h =
        game.cache.createResource(yorla::AssetID(0x8e03cb81eccde960ull), yorla::k_shaderAssetType,
                                  sizeof(yorla::ShaderResourceWrapper), 8);
    auto* wrapper = new (game.cache.implGetResourceInstance(h, nullptr)) yorla::ShaderResourceWrapper;
    wrapper->shader = device.implCreateShader(yorla::ShaderDesc{});
    wrapper->numAttributes = 0;

    VideoSystem video(nullptr, nullptr, &device, &game.cache);
    addMovie(video);

    ParticleEmitter c{};
    c.maxEmission = 10;
    // Equal lower and upper bounds leave no spread in the particles' energy.
    c.minEnergy = c.maxEnergy = 2;
    c.damping = 1;
    c.emit = true;
    Entity emitter = game.create();
    game.add<ParticleEmitter>(emitter) = c;
    game.add<Transform>(emitter).position = {640, 360, 0};
    Layer& layer = game.add<Layer>(emitter);
    layer.depth = 1;
    layer.visible = true;
    game.activate(emitter);
    ParticleSystem particles;
    particles.initialize(nullptr);
    // The particle system starts the world before the render system does, and the render system
    // gets its pointer before its own awake3, so the emitter's state is there when the frame is
    // recorded.
    particles.awake3(game.world);
    system.particleSystem = &particles;

    system.awake3(game.world);
    awake = true;
    ASSERT_FALSE(system.particlesPipeline.isNull());
    system.frame(yorla::ComponentPool{}, game.world);

    // The video first (depth 0): its frame texture on (-1, 1)..(1, -1).
    const yorla::IMCommand* draw = nullptr;
    const yorla::IMCommand* callback = nullptr;
    for (int32_t i = 0; i < system.imgfx.numCommands; ++i) {
        const yorla::IMCommand& command = system.imgfx.commands[i];
        // Only the first draw is kept, for the video. The emitter is recorded as a callback
        // command instead of a draw, and by the time it turns up a draw must already have been
        // seen.
        if (command.kind == yorla::IMCommandKind::Draw && !draw) {
            draw = &command;
        } else if (command.kind == yorla::IMCommandKind::Callback) {
            callback = &command;
            EXPECT_NE(draw, nullptr) << "the emitter is deeper than the video";
        }
    }
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->draw.texture, 0x6000Cu);
    EXPECT_EQ(system.imgfx.vertexArray[draw->draw.firstVertex].x, -1.0f);
    EXPECT_EQ(system.imgfx.vertexArray[draw->draw.firstVertex].y, 1.0f);
    ASSERT_NE(callback, nullptr);
    // One emitter gives one record. The count is asserted before element 0 is read.
    ASSERT_EQ(system.particleDraws.count(), 1u);
    const ParticleDrawCall& record = system.particleDraws[0];
    // Nothing updates the particles between frame() and this line, so the recorded instance count
    // has to equal the live particles in the emitter's pool.
    EXPECT_EQ(record.instanceCount, uint32_t(particles.stateAt(emitter.index())->pool.count));
    EXPECT_GT(record.instanceCount, 0u);
    EXPECT_EQ(record.pipeline, system.particlesPipeline);
    system.imgfx.rewind();

    // Both systems are local or tied to locals of this test, so the world is ended for each of
    // them here, and awake is cleared to keep TearDown from doing it again.
    particles.die(game.world);
    particles.shutdown();
    system.die(game.world);
    awake = false;
    // TearDown releases just the post-effect shader's record, so this test gives back its own.
    game.cache.destroyResources(&h, 1);
}

// A movie is a 16:9 picture: whole in the window's middle at every shape,
// with bars above and below it (4:3) or beside it (21:9).
TEST_F(RenderSystemTest, TheVideoFrameIsWholeInWindowsOfEveryShape) {
    VideoSystem video(nullptr, nullptr, &device, &game.cache);
    addMovie(video);
    system.awake3(game.world);
    awake = true;
    // For 2048 x 1536 the picture is 2048 * 9 / 16 = 1152 high, which leaves (1536 - 1152) / 2 =
    // 192 above it and ends at 1344. For 2560 x 1080 it is 1080 * 16 / 9 = 1920 wide, leaving 320
    // on either side.
    const struct {
        int width, height;
        float left, top, right, bottom; // the picture in window pixels, by hand
    } shapes[] = {
        {2048, 1536, 0, 192, 2048, 1344},
        {1920, 1080, 0, 0, 1920, 1080},
        {2560, 1080, 320, 0, 2240, 1080},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.width << " x " << shape.height);
        display.resize(shape.width, shape.height);
        // The board's display data is recalculated by hand after each resize, before the frame
        // that is to be measured.
        BoardSystem::calculateBoardDisplayData();
        system.imgfx.rewind();
        system.frame(yorla::ComponentPool{}, game.world);
        const yorla::IMCommand* draw = nullptr;
        // Stops at the first draw that uses the movie's texture, so that a draw of another texture
        // cannot be measured by mistake.
        for (int32_t i = 0; i < system.imgfx.numCommands && !draw; ++i) {
            const yorla::IMCommand& command = system.imgfx.commands[i];
            if (command.kind == yorla::IMCommandKind::Draw && command.draw.texture == 0x6000Cu) {
                draw = &command;
            }
        }
        ASSERT_NE(draw, nullptr);
        // A draw names its matrix by an index into the uniform list, not by value, so the matrix
        // has to be read before rewind().
        const yorla::Matrix4x4& m = system.imgfx.vertexUniforms[draw->draw.vertexUniform].mvpMatrix;
        // The quad's corners (-1, -1) and (1, 1) through the matrix, from
        // clip space to window pixels.
        const auto pixel = [&](float x, float y) {
            // The matrix is stored by columns: x scales elements 0 to 3, y scales 4 to 7, and 12
            // to 15 are the translation. The quad lies at z = 0, so 8 to 11 drop out. After the
            // division by w, -1 maps to pixel 0, 0 to the middle and 1 to the full width or
            // height.
            const float w = m.m[3] * x + m.m[7] * y + m.m[15];
            return std::pair<float, float>{((m.m[0] * x + m.m[4] * y + m.m[12]) / w + 1) * 0.5f * float(shape.width),
                                           ((m.m[1] * x + m.m[5] * y + m.m[13]) / w + 1) * 0.5f * float(shape.height)};
        };
        const auto [x0, y0] = pixel(-1, -1);
        const auto [x1, y1] = pixel(1, 1);
        // The smaller and larger values are taken because the matrix may flip an axis, which would
        // swap the two corners. Half a pixel is allowed for rounding.
        EXPECT_NEAR(std::min(x0, x1), shape.left, 0.5f);
        EXPECT_NEAR(std::max(x0, x1), shape.right, 0.5f);
        EXPECT_NEAR(std::min(y0, y1), shape.top, 0.5f);
        EXPECT_NEAR(std::max(y0, y1), shape.bottom, 0.5f);
    }
    system.imgfx.rewind();
    system.die(game.world);
    awake = false;
    // The board's display data is static and outlives the test, so it is worked out again for the
    // fixture's usual display size.
    display.resize(2048, 1536);
    BoardSystem::calculateBoardDisplayData();
}

// Assets of each kind of draw call: a plain and a premultiplied texture, an
// outline shader and a font at size 10 (scale 1; lines 12 apart). Glyph i of
// k_glyphs is 6 x 8 with advance 8 on u i/16 .. (i + 0.5)/16, so the middle
// of a quad's u names its character; the space is empty with advance 4.
class RenderSystemAssetsTest : public RenderSystemTest {
protected:
    // A character's position in this string fixes its place in the font texture, and drawnGlyphs()
    // reads the string back by that position. A text in these tests can use only these characters.
    static constexpr const char* k_glyphs = "ABLelv7 ";
    static constexpr yorla::TextureHandle k_fontTexture{0x6000D};

    void SetUp() override {
        // The base part comes first, since the assets below need the device and the cache it
        // prepares.
        RenderSystemTest::SetUp();
        game.addTexture("tex/plain.png", yorla::TextureHandle{0x60001});
        game.addTexture("tex/premultiplied.png", yorla::TextureHandle{0x60002}, true);
        yorla::ResourceHandle h =
            game.cache.createResource(yorla::Manifest::hashPath("shaders/outline"), yorla::k_shaderAssetType,
                                      sizeof(yorla::ShaderResourceWrapper), 8);
        auto* outline = new (game.cache.implGetResourceInstance(h, nullptr)) yorla::ShaderResourceWrapper;
        // The handle is kept as well, so that a test can tell whether a pipeline uses the outline
        // shader.
        outline->shader = outlineShader = device.implCreateShader(yorla::ShaderDesc{});
        outline->numAttributes = 0;
        records.push_back(h);
        fontRecord =
            game.cache.createResource(yorla::Manifest::hashPath("fonts/test.font"), yorla::Font::k_assetType,
                                      sizeof(yorla::Font), alignof(yorla::Font));
        font = new (game.cache.implGetResourceInstance(fontRecord, nullptr)) yorla::Font;
        // The distance between lines is ascent minus descent plus gap: 8 + 2 + 2 = 12, the step
        // the wrapping test expects.
        font->ascent = 8;
        font->descent = -2;
        font->lineGap = 2;
        font->texture = k_fontTexture;
        // These two numbers come back as the texture size in a text's outline block.
        font->textureMetadata[0] = 512;
        font->textureMetadata[1] = 256;
        font->addCharacters(10, k_glyphs, nullptr);
        for (int i = 0; k_glyphs[i]; ++i) {
            const float u0 = float(i) / 16, u1 = (float(i) + 0.5f) / 16;
            const bool space = k_glyphs[i] == ' ';
            // The space has no width or height but still an advance of 4, so it moves the next
            // glyph without showing anything itself.
            font->addGlyph(k_glyphs[i], 10,
                           yorla::FontGlyph{u0, 1, u1, 0.5f, space ? 0u : 6u, space ? 0u : 8u, 0, -8,
                                            space ? 4.0f : 8.0f});
        }
    }
    void TearDown() override {
        // The assets go first and the base TearDown last, the reverse of SetUp. The font pointer
        // must not be used after this.
        game.cache.destroyResources(records.data(), uint32_t(records.size()));
        game.cache.destroyResources(&fontRecord, 1); // runs the font's destructor
        RenderSystemTest::TearDown();
    }
    // An active text of the font in red at 40 % at (100, 100), outlined in
    // the outline shader when asked.
    Entity text(const char* name, const char* string, bool wrap, float boundsWidth, bool outlined = false) {
        Entity e = game.create(name);
        Text& t = game.add<Text>(e);
        t.font.set(yorla::Manifest::hashPath("fonts/test.font"));
        t.text.set(game.internString(string));
        t.size = 10;
        t.wrap = wrap;
        // An alpha of 102 out of 255 is the 0.4 that the outline test finds in the uniform block.
        t.color = {255, 0, 0, 102};
        Transform& transform = game.add<Transform>(e);
        transform.position = {100, 100, 0};
        transform.scale = 1;
        // The width is the limit for wrapping and counts only when wrap is set; the height is the
        // same for each text.
        game.add<Bounds>(e) = {boundsWidth, 20};
        if (outlined) {
            game.add<Outline>(e).shader.set(yorla::Manifest::hashPath("shaders/outline"));
        }
        game.activate(e);
        return e;
    }

    struct Glyph {
        char character;
        float left, top; // of the quad, padding included
    };
    // The glyph quads of the frame's font draws, in order; empty glyphs (the
    // space) are left out. Every vertex must be white.
    std::vector<Glyph> drawnGlyphs() const {
        std::vector<Glyph> out;
        for (int32_t i = 0; i < system.imgfx.numCommands; ++i) {
            const yorla::IMCommand& command = system.imgfx.commands[i];
            // The font's texture sets text apart from other pictures drawn in the same frame.
            if (command.kind != yorla::IMCommandKind::Draw || command.draw.texture != k_fontTexture.value) {
                continue;
            }
            // Each glyph takes six vertices, two triangles. One draw may hold a whole text, so it
            // is walked quad by quad, and the bound keeps the six reads inside the draw.
            for (int32_t q = 0; q + 6 <= command.draw.vertexCount; q += 6) {
                const yorla::IMVertex* v = &system.imgfx.vertexArray[command.draw.firstVertex + q];
                // The extents start from the first vertex and grow over all six, so the result
                // does not depend on the order of the corners.
                float x0 = v[0].x, x1 = v[0].x, y1 = v[0].y, u0 = v[0].u, u1 = v[0].u;
                for (int k = 0; k < 6; ++k) {
                    EXPECT_EQ(v[k].color, 0xFFFFFFFFu);
                    x0 = std::min(x0, v[k].x);
                    x1 = std::max(x1, v[k].x);
                    // The y axis points up, so the top of a glyph is its largest y, and a lower
                    // line has a smaller top.
                    y1 = std::max(y1, v[k].y);
                    u0 = std::min(u0, v[k].u);
                    u1 = std::max(u1, v[k].u);
                }
                // A space yields a quad of no width and is dropped here; it shows only as a wider
                // gap before the next glyph.
                if (x1 > x0) {
                    // Taking the middle of u keeps the index away from the cell's edges. For "L"
                    // at index 2, u runs from 0.125 to 0.15625, the middle times 16 is 2.25, and
                    // cutting off the fraction gives 2.
                    out.push_back({k_glyphs[int((u0 + u1) / 2 * 16)], x0, y1});
                }
            }
        }
        return out;
    }
    // The characters line by line, top first.
    static std::vector<std::string> lines(const std::vector<Glyph>& glyphs) {
        std::vector<std::string> out;
        float top = 0;
        for (const Glyph& g : glyphs) {
            // Glyphs here share one height and offset, so a changed top means a new line. The test
            // for an empty list starts the first line even if its top is 0.
            if (out.empty() || g.top != top) {
                out.emplace_back();
                top = g.top;
            }
            out.back() += g.character;
        }
        return out;
    }

    std::vector<yorla::ResourceHandle> records;
    yorla::ResourceHandle fontRecord;
    yorla::Font* font = nullptr;
    yorla::ShaderHandle outlineShader;
};

// The device pipeline each entity's draw call gets at world start.
TEST_F(RenderSystemAssetsTest, PipelinePerEntityKind) {
    enum Kind { PlainSprite, PremultipliedSprite, TextOnly, EmitterOnly, OutlinedSprite, Nothing };
    const struct {
        Kind kind;
        const char* name;
        bool blend;
        bool outlineShader;
    } cases[] = {
        {PlainSprite, "sprite, no blend flag", false, false},
        {PremultipliedSprite, "sprite with blend flag", true, false},
        {TextOnly, "text", true, false},
        {EmitterOnly, "emitter alone", false, false},
        {OutlinedSprite, "outlined sprite", false, true},
        {Nothing, "transform only", false, false},
    };
    // The entities go into one world and are woken together; their order matches the cases, so one
    // index serves both lists.
    std::vector<Entity> entities;
    for (const auto& k : cases) {
        Entity e = game.create();
        game.add<Transform>(e).scale = 1;
        if (k.kind == PlainSprite || k.kind == PremultipliedSprite || k.kind == OutlinedSprite) {
            game.add<Sprite>(e).image.set(yorla::Manifest::hashPath(
                k.kind == PremultipliedSprite ? "tex/premultiplied.png" : "tex/plain.png"));
        }
        if (k.kind == TextOnly) {
            game.add<Text>(e).font.set(yorla::Manifest::hashPath("fonts/test.font"));
        }
        if (k.kind == EmitterOnly) {
            game.add<ParticleEmitter>(e);
        }
        if (k.kind == OutlinedSprite) {
            game.add<Outline>(e).shader.set(yorla::Manifest::hashPath("shaders/outline"));
        }
        game.activate(e);
        entities.push_back(e);
    }
    system.awake3(game.world);
    awake = true;
    for (size_t i = 0; i < entities.size(); ++i) {
        const auto& k = cases[i];
        SCOPED_TRACE(k.name);
        const yorla::IMPipelineHandle handle = system.drawCalls[entities[i].index()].pipeline;
        // An entity with nothing to draw keeps a null pipeline, which must not be resolved, so the
        // loop moves on.
        if (k.kind == Nothing) {
            EXPECT_TRUE(handle.isNull());
            continue;
        }
        ASSERT_FALSE(handle.isNull());
        const uint32_t pipeline = system.imgfx.getPipeline(handle, yorla::IMPrimitiveType::Quads).value;
        const rendertest::RecordingDevice::PipelineCopy* copy = nullptr;
        for (const auto& p : device.pipelines) {
            // The device's copies are searched by handle value, because the description as the
            // device received it is what counts here.
            copy = p.handle.value == pipeline ? &p : copy;
        }
        ASSERT_NE(copy, nullptr);
        // Text blends without any flag of its own, while a sprite takes blending from its texture:
        // only the premultiplied one switches it on.
        EXPECT_EQ(copy->desc.blendState.attachments[0].blend.enabled, k.blend ? 1 : 0);
        // An Outline component replaces the shader; the other kinds share the immediate-mode
        // shader.
        EXPECT_EQ(copy->desc.shaderHandle, k.outlineShader ? outlineShader : system.imgfx.shader);
        EXPECT_EQ(copy->desc.blendState.attachments[0].format, yorla::TexelFormat::RGBA32_sRGB);
    }
}

TEST_F(RenderSystemAssetsTest, LevelNumberDrawnAfterASpace) {
    const Entity level = text("Level", "Level", false, 200);
    // The number comes from the component's data field and not from the string, which holds only
    // the word.
    game.get<Text>(level)->data = 7;
    system.awake3(game.world);
    awake = true;
    system.frame(yorla::ComponentPool{}, game.world);
    const std::vector<Glyph> glyphs = drawnGlyphs();
    // The space leaves no quad, so the line reads "Level7"; the gap checked below is what proves
    // that it was laid out.
    EXPECT_EQ(lines(glyphs), (std::vector<std::string>{"Level7"}));
    ASSERT_EQ(glyphs.size(), 6u);
    EXPECT_FLOAT_EQ(glyphs[5].left - glyphs[4].left, 8 + 4); // the l's advance, then the space's
    system.imgfx.rewind();
}

TEST_F(RenderSystemAssetsTest, TextsWrapAtTheirBoundsWhenAsked) {
    // "AB AB" measures 8 + 8 + 4 + 8 + 6 = 34, the last glyph counting by its width and not its
    // advance. "AB" alone is 14, so a limit of 20 breaks at the space, and a limit of 100 does not
    // break.
    const struct {
        bool wrap;
        float width;
        std::vector<std::string> lines;
    } cases[] = {
        {true, 20, {"AB", "AB"}}, // "AB AB" is 34 wide
        {false, 20, {"ABAB"}},
        {true, 100, {"ABAB"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.wrap << " " << k.width);
        const Entity e = text("Caption", "AB AB", k.wrap, k.width);
        system.awake3(game.world);
        awake = true;
        system.frame(yorla::ComponentPool{}, game.world);
        const std::vector<Glyph> glyphs = drawnGlyphs();
        EXPECT_EQ(lines(glyphs), k.lines);
        if (k.lines.size() == 2) {
            // Glyph 0 is the first line's A and glyph 2 the second line's, as the space is left
            // out of the list.
            EXPECT_FLOAT_EQ(glyphs[0].top - glyphs[2].top, 12); // one line down
        }
        system.imgfx.rewind();
        system.die(game.world);
        awake = false;
        // The text is removed before the next round, or its glyphs would be mixed with those of
        // the next case.
        game.world.destroyEntity(e);
    }
}

// The 48-byte fragment block of an outlined entity as the device receives
// it: a text's colour (glyphs are white) or white, the outline colour and
// width, the texture size and the text flag.
TEST_F(RenderSystemAssetsTest, OutlineBlockUploadedWithTheDraw) {
    // A text takes its outline colour and width from these settings, while the picture below keeps
    // the values of its own Outline component.
    s_rendererSettings.fontOutlineColor = {0.5f, 0, 1};
    s_rendererSettings.fontOutlineWidth = 2;
    text("Caption", "AB", false, 100, true);
    Entity picture = game.create();
    game.add<Transform>(picture).scale = 1;
    game.add<Decoration>(picture); // drawn as a centred picture
    Sprite& sprite = game.add<Sprite>(picture);
    sprite.image.set(yorla::Manifest::hashPath("tex/plain.png"));
    sprite.width = 64;
    sprite.height = 32;
    Layer& layer = game.add<Layer>(picture);
    // The text has no Layer and is drawn at depth 0, so depth 1 puts the picture second and fixes
    // the order of the two blocks.
    layer.depth = 1;
    layer.visible = true;
    layer.opacity = 1;
    Outline& outline = game.add<Outline>(picture);
    outline.shader.set(yorla::Manifest::hashPath("shaders/outline"));
    outline.color = {0, 0.25f, 0.5f, 0.75f};
    outline.width = 3;
    game.activate(picture);
    // A hidden text is not drawn, but its outline follows the settings still.
    const Entity hidden = text("Hidden", "AB", false, 100, true);
    game.get<Text>(hidden)->hide = true;
    system.awake3(game.world);
    awake = true;
    system.frame(yorla::ComponentPool{}, game.world);
    EXPECT_NEAR(game.get<Outline>(hidden)->color.r, 0.214967468f, 1e-6);
    // The width is text size * 0.01 * setting: 10 * 0.01 * 2 = 0.2.
    EXPECT_NEAR(game.get<Outline>(hidden)->width, 0.2f, 1e-6);
    device.clearRecords();
    system.render(2048, 1536);

    std::vector<std::vector<float>> blocks;
    for (const auto& u : device.uniforms) {
        // The size picks the outline blocks out of the frame's other fragment uniforms; the blit's
        // block, for one, has 16 bytes. 48 bytes are 12 floats.
        if (u.stage == yorla::ShaderStageIndex::Fragment && u.bytes.size() == 48) {
            blocks.emplace_back(12);
            std::memcpy(blocks.back().data(), u.bytes.data(), 48);
        }
    }
    // Three entities carry an outline but only two blocks arrive, because the hidden text is not
    // drawn.
    ASSERT_EQ(blocks.size(), 2u);
    // The text first (depth 0). 0.5 through the outline cubic, by hand: 0.214967468.
    const float textBlock[12] = {1, 0, 0, 0.4f, 0.214967468f, 0, 1, 1, 512, 256, 10 * 0.01f * 2, 1};
    // The picture's outline colour arrives unchanged, without the cubic used for the text. The
    // size 64 x 32 is the one set on the sprite, and the last value, the text flag, is 0.
    const float spriteBlock[12] = {1, 1, 1, 1, 0, 0.25f, 0.5f, 0.75f, 64, 32, 3, 0};
    for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(blocks[0][size_t(i)], textBlock[i], 1e-6) << i;
        EXPECT_NEAR(blocks[1][size_t(i)], spriteBlock[i], 1e-6) << i;
    }
}

} // namespace
} // namespace pimoandgrak
