// The render system on the recording device: the clear-only frame without a
// world, the targets and kernel from the display size, the scene pass then
// the blit, the bloom and post-effect branch by the settings and the level,
// and a resize by the display's event.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pimoandgrak/fade_system.h"
#include "pimoandgrak/particle_system.h"
#include "pimoandgrak/render_system.h"
#include "pimoandgrak/settings_types.h"
#include "pimoandgrak/video_system.h"
#include "render_support/recording_device.h"
#include "world_harness.h"
#include "yl_assets/manifest.h"
#include "yl_graphics/shader_loader.h"

namespace pimoandgrak {
namespace {

using Calls = std::vector<std::string>;
using yorla::Entity;

class RenderSystemTest : public testing::Test {
protected:
    void SetUp() override {
        shaderLoader.device = &device;
        game.registry.registerAssetLoader(&shaderLoader);
        yorla::ResourceHandle h =
            game.cache.createResource(yorla::Manifest::hashPath("shaders/posteffect"),
                                      yorla::k_shaderAssetType, sizeof(yorla::ShaderResourceWrapper), 8);
        auto* wrapper = new (game.cache.implGetResourceInstance(h, nullptr)) yorla::ShaderResourceWrapper;
        wrapper->shader = device.implCreateShader(yorla::ShaderDesc{});
        wrapper->numAttributes = 0;
        shaderRecord = h;
        system.device = &device;
        system.initialize(nullptr);
    }
    void TearDown() override {
        if (awake) {
            system.die(game.world);
        }
        system.shutdown();
        game.cache.destroyResources(&shaderRecord, 1);
        s_rendererSettings = k_defaultRendererSettings;
    }
    void wake(bool withPostEffect) {
        Entity e = game.create();
        game.add<Sprite>(e);
        game.add<Transform>(e).scale = 1;
        if (withPostEffect) {
            Entity post = game.create();
            game.add<PostEffect>(post).shader.set(yorla::Manifest::hashPath("shaders/posteffect"));
            game.activate(post);
        }
        game.activate(e);
        system.awake3(game.world);
        awake = true;
        system.frame(yorla::ComponentPool{}, game.world);
    }
    Calls markers() const {
        Calls out;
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
    EXPECT_EQ(system.bloomHorizontal.width, 1024);
    EXPECT_EQ(system.bloomHorizontal.height, 1536);
    EXPECT_EQ(system.bloomVertical.width, 1024);
    EXPECT_EQ(system.bloomVertical.height, 768);
    EXPECT_NEAR(system.blur.sigma, 10.24f, 1e-4);
    EXPECT_EQ(system.blur.taps, 31);
    bool instanceBuffer = false;
    for (const auto& b : device.buffers) {
        if (b.handle == system.instanceBuffer) {
            instanceBuffer = true;
            EXPECT_EQ(b.desc.size, 196608u);
            EXPECT_EQ(b.desc.stride, 48u);
        }
    }
    EXPECT_TRUE(instanceBuffer);
}

TEST_F(RenderSystemTest, SpriteShaderOnlyOnTheMetalBackEnd) {
    EXPECT_TRUE(system.spriteShader.isNull()); // the recording device reports the null back end
    rendertest::RecordingDevice metal;
    metal.setCaps(yorla::GraphicsPlumbingType::Metal, yorla::TexelFormat::BGRA32);
    RenderSystem onMetal{&game.cache, nullptr, nullptr, nullptr, yorla::Display::instanceMutable()};
    onMetal.device = &metal;
    onMetal.initialize(nullptr);
    ASSERT_FALSE(onMetal.spriteShader.isNull());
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
    onMetal.shutdown();
}

TEST_F(RenderSystemTest, NoWorldOnlyClearsTheBackBuffer) {
    device.clearRecords();
    system.render(2048, 1536);
    EXPECT_EQ(device.calls, (Calls{"beginPass 0xffffffff 2048 1536", "setDebugMarker Clear back buffer",
                                   "setDebugMarker (null)", "endPass"}));
    EXPECT_EQ(device.passes[0].color[0].action, yorla::RenderTargetAction::Clear);
}

TEST_F(RenderSystemTest, SceneThenBlitWithoutAPostEffect) {
    s_rendererSettings.postEffectEnabled = true;
    wake(false);
    device.clearRecords();
    system.render(2048, 1536);
    EXPECT_EQ(markers(), (Calls{"Game", "Blit"}));
}

TEST_F(RenderSystemTest, PostEffectBranchBySettings) {
    wake(true);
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
        EXPECT_TRUE(device.callsStartingWith("implCreate").empty()); // nothing rebuilt
        const std::vector<std::string> passes = device.callsStartingWith("beginPass");
        ASSERT_FALSE(passes.empty());
        EXPECT_EQ(passes.back(), "beginPass 0xffffffff 2048 1536");
        EXPECT_EQ(device.passes.back().color[0].action, yorla::RenderTargetAction::DontCare);
    }
}

TEST_F(RenderSystemTest, ResizeByTheDisplaysEventAndByRender) {
    display.resize(1024, 768);
    EXPECT_EQ(system.sceneTarget.width, 1024);
    EXPECT_EQ(system.bloomVertical.height, 384);
    EXPECT_NEAR(system.blur.sigma, 5.12f, 1e-4);
    wake(false);
    system.render(640, 360);
    EXPECT_EQ(system.sceneTarget.width, 640);
    EXPECT_EQ(system.bloomHorizontal.width, 320);
}

TEST_F(RenderSystemTest, FrameRecordsVisibleEntitiesByDepthThenTheFade) {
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
    EXPECT_FLOAT_EQ(game.get<Transform>(deep)->position.y, 2 * 0.055555556f + 0.027777778f);

    auto draws = [&] {
        std::vector<uint32_t> pipelines;
        for (int32_t i = 0; i < system.imgfx.numCommands; ++i) {
            if (system.imgfx.commands[i].kind == yorla::IMCommandKind::Draw) {
                pipelines.push_back(system.imgfx.commands[i].draw.pipeline);
            }
        }
        return pipelines;
    };
    auto pipelineOf = [&](Entity e) {
        return system.imgfx.getPipeline(system.drawCalls[e.index()].pipeline, yorla::IMPrimitiveType::Quads)
            .value;
    };
    system.frame(yorla::ComponentPool{}, game.world);
    EXPECT_EQ(draws(),
              (std::vector<uint32_t>{pipelineOf(front), pipelineOf(deep)})); // the hidden one is not drawn
    EXPECT_EQ(system.imgfx.numVertices, 12);
    system.imgfx.rewind();

    FadeSystem::s_fadeColor = {0, 0, 0, 0.5f};
    system.frame(yorla::ComponentPool{}, game.world);
    FadeSystem::s_fadeColor = {0, 0, 0, 0};
    const std::vector<uint32_t> withFade = draws();
    ASSERT_EQ(withFade.size(), 3u);
    EXPECT_EQ(withFade[2],
              system.imgfx.getPipeline(system.fadePipeline, yorla::IMPrimitiveType::Triangles).value);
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
    video.callback.frameTexture = yorla::TextureHandle{0x6000C};
    system.videoSystem = &video;
    Entity movie = game.create();
    game.add<Sprite>(movie);
    game.add<Video>(movie);
    game.activate(movie);

    ParticleEmitter c{};
    c.maxEmission = 10;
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
    ASSERT_EQ(system.particleDraws.count(), 1u);
    const ParticleDrawCall& record = system.particleDraws[0];
    EXPECT_EQ(record.instanceCount, uint32_t(particles.stateAt(emitter.index())->pool.count));
    EXPECT_GT(record.instanceCount, 0u);
    EXPECT_EQ(record.pipeline, system.particlesPipeline);
    system.imgfx.rewind();

    particles.die(game.world);
    particles.shutdown();
    system.die(game.world);
    awake = false;
    game.cache.destroyResources(&h, 1);
}

} // namespace
} // namespace pimoandgrak
