// render/frame: RenderSystem::frame recording a 500-entity level (board
//               sprites on four layers, sorted by depth, each with its layer
//               view, model, scissor, texture and quad) on the null device.
// render/imgfx: the same 500 quads recorded straight into an IMGfx with one
//               pipeline, no sorting and no component look-ups.
// Compare CPU time per iteration.
// render/render_llvmpipe: the same level with the depot's post effect,
//               recorded and rendered at 1280 x 720 on the headless GPU back
//               end (llvmpipe here): the scene pass, both bloom passes and
//               the post effect into the back buffer, one committed frame per
//               iteration (two in flight at most). Real time per frame.
#include <benchmark/benchmark.h>

#include <string>

#include "../bench_main.h"
#include "../metal/headless_view.h"
#include "game_world_bench.h"
#include "null_display_bench.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/drawing/render_system.h"
#include "pimoandgrak/program/settings_types.h"
#include "yl_assets/assetcache/asset_cache.h"
#include "yl_assets/blocking_load.h"
#include "world/world.h"
#include "yl_core/yl_math.h"
#include "yl_graphics/display_mode.h"
#include "yl_graphics/null_display.h"
#include "yl_graphics/shader_loader.h"
#include "yl_graphics/window_flags.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_shell/entry.h"

using namespace pimoandgrak;

// The display switch the render system links reaches the shell's entry.
yorla::YorlaEntry yorla::entry_instance{};

namespace {

constexpr int k_entities = 500;

// Board sprites on four layers, white (no image).
void addLevel(yorla::entity::World& world) {
    for (int i = 0; i < k_entities; ++i) {
        yorla::Entity e = world.createEntity();
        benchWorld_add<Sprite>(world, e) = {{}, 80, 80, {}, false};
        benchWorld_add<Transform>(world, e) = {{0, 0, 0}, {0}, 1, false, false, false};
        benchWorld_add<BoardPosition>(world, e) = {i % 32, i / 32, 1, 1, {0, 0}};
        Layer& layer = benchWorld_add<Layer>(world, e);
        layer.depth = (i * 7) % 4;
        layer.visible = true;
        layer.opacity = 1;
        layer.zoomFactor = 1;
        layer.tintColor = {255, 255, 255, 255};
        world.activateEntity(e);
    }
}

void BM_RenderSystemFrame(benchmark::State& run) {
    NullDisplayOpen open;
    yorla::entity::World world;
    benchWorld_initialize(world, 1024);
    addLevel(world);
    yorla::ResourceCache cache(nullptr, nullptr, nullptr);
    RenderSystem system(&cache, nullptr, nullptr, nullptr, yorla::Display::instanceMutable());
    system.initialize(nullptr);
    system.awake3(world);
    for (auto _ : run) {
        system.frame(yorla::ComponentPool{}, world);
        benchmark::DoNotOptimize(system.imgfx.numVertices);
        system.imgfx.rewind();
    }
    system.die(world);
    system.shutdown();
    world.shutdown();
}
BENCHMARK(BM_RenderSystemFrame)->Name("render/frame")->Unit(benchmark::kMicrosecond);

void BM_IMGfxQuads(benchmark::State& run) {
    NullDisplayOpen open;
    yorla::IMGfx gfx;
    yorla::IMGfxDesc desc;
    desc.depthFormat = yorla::TexelFormat::None;
    gfx.init(desc, yorla::Display::instanceMutable()->device);
    yorla::Matrix4x4 model = yorla::Matrix4x4_Identity;
    for (auto _ : run) {
        for (int i = 0; i < k_entities; ++i) {
            model.m[12] = float(i % 32) * 80.0f;
            model.m[13] = float(i / 32) * 80.0f;
            gfx.matrix(model);
            gfx.begin(yorla::IMPrimitiveType::Quads);
            gfx.vertex(0, 1, 0, 0, 0, 0xFFFFFFFF);
            gfx.vertex(0, 0, 0, 0, 1, 0xFFFFFFFF);
            gfx.vertex(1, 0, 0, 1, 1, 0xFFFFFFFF);
            gfx.vertex(1, 1, 0, 1, 0, 0xFFFFFFFF);
            gfx.end();
        }
        benchmark::DoNotOptimize(gfx.numVertices);
        gfx.rewind();
    }
    gfx.shutdown();
}
BENCHMARK(BM_IMGfxQuads)->Name("render/imgfx")->Unit(benchmark::kMicrosecond);

void BM_RenderSystemRender(benchmark::State& run) {
    benchgpu::HeadlessView gpu;
    std::string error;
    if (!gpu.start(1280, 720, &error)) {
        run.SkipWithError(error.c_str());
        return;
    }
    NullDisplayOpen open;
    ylFile_exePath = PIMOANDGRAK_BIN_DIR "/tumbleroot";
    yorla::AssetCache assets;
    assets.open({nullptr, nullptr, false, true});
    const yorla::AssetID shader = yorla::AssetID::fromPath("shaders/posteffect");
    yorla::ResourceHandle record = yorla::depot_loadAssetBlocking(
        shader, yorla::k_shaderAssetType, assets.depot, assets.resourceCache, &gpu.backEnd);
    yorla::entity::World world;
    benchWorld_initialize(world, 1024);
    addLevel(world);
    yorla::Entity post = world.createEntity();
    benchWorld_add<PostEffect>(world, post).shader.set(shader);
    world.activateEntity(post);
    {
        RenderSystem system(assets.resourceCache, nullptr, nullptr, nullptr,
                            yorla::Display::instanceMutable());
        system.device = &gpu.backEnd;
        system.initialize(nullptr);
        system.awake3(world);
        if (system.postEffect.pipeline.isNull() || !s_rendererSettings.bloomEnabled) {
            run.SkipWithError("no post effect with bloom");
        }
        for (auto _ : run) {
            system.frame(yorla::ComponentPool{}, world);
            system.render(1280, 720);
            gpu.backEnd.commitFrame();
        }
        system.die(world);
        system.shutdown();
    }
    world.shutdown();
    assets.resourceCache->destroyResources(&record, 1);
    assets.shut();
    ylFile_exePath = nullptr;
    gpu.stop();
}
BENCHMARK(BM_RenderSystemRender)
    ->Name("render/render_llvmpipe")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
