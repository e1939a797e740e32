// The game sound system's frame with 64 animation sound events and six open
// channels on the null audio back end (reported alone), and one step of a
// main-menu slide over 40 elements, resumed in its coroutine, beside
// tween_stepTweens over 40 tweens of the same curve, duration, moving end and
// arrival callback, and a bare coroutine step for the share of the resume and
// yield.
#include <benchmark/benchmark.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "../bench_main.h"
#include "game_world_bench.h"
#include "depotpack/animation_writer.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/gui/menu_tweens.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/settings_types.h"
#include "pimoandgrak/sound/sound_system.h"
#include "world/coroutine_system.h"
#include "world/sprite_animation.h"
#include "world/sprite_animation_loader.h"
#include "world/tween.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_audio/audiodevice.h"
#include "yl_audio/nullaudio.h"
#include "yl_core/byte_stream.h"
#include "yl_core/ref_counted.h"
#include "yl_core/s11n_binary.h"
#include "yl_runtime/yl_coroutine.h"
#include "yl_shell/entry.h"
#include "yl_runtime/yl_log.h"

using namespace pimoandgrak;

// Every program defines the entry record; this one never enters the shell.
yorla::YorlaEntry yorla::entry_instance = {};

namespace {

// Times three kinds of per-frame work: a sound system frame, a menu slide step in a coroutine, and
// the same number of plain tweens. Each benchmark builds its own world or arrays, takes a first
// step outside the timing so that set-up work is not counted, and then repeats that step. The
// slide and tween runs report items per second over the same 40 elements, and the bare coroutine
// run shows how much of a slide step is spent on resuming. main() prepares the log level and the
// audio back end before any of them run.
constexpr int k_events = 64;
constexpr int k_elements = 40;
// Small enough that no slide ends during a run.
constexpr float k_step = 1e-7f;

void initializeWorld(yorla::entity::World& world, size_t capacity) {
    benchWorld_initialize(world, capacity);
}

template <class T> T& add(yorla::entity::World& world, yorla::Entity e) {
    return benchWorld_add<T>(world, e);
}

// Registers a resource under the path's id and constructs a bare RefCounted in its memory, with no
// sample data behind it. The handle is appended to made, which the caller must pass to
// destroyResources before disposing of the cache.
yorla::AssetID addSound(yorla::ResourceCache& cache, std::vector<yorla::ResourceHandle>& made, const std::string& path) {
    const yorla::AssetID id = yorla::AssetID::fromPath(path.c_str());
    yorla::ResourceHandle handle =
        cache.createResource(id, SoundSystem::k_sampleStreamType, sizeof(yorla::RefCounted), alignof(yorla::RefCounted));
    new (cache.implGetResourceInstance(handle, nullptr)) yorla::RefCounted;
    made.push_back(handle);
    return id;
}

void BM_SoundSystemFrame(benchmark::State& state) {
    yorla::AssetLoaderRegistry registry;
    yorla::SpriteAnimationLoader spriteLoader;
    registry.registerAssetLoader(&spriteLoader);
    yorla::ResourceCache cache(nullptr, &registry, nullptr);
    yorla::MemoryDepot depot;
    std::vector<yorla::ResourceHandle> made;

    // One animation of 64 frames, a single-sound event on each.
    yorla::SpriteAnimation animation;
    yorla::SpriteAnimation::AnimationIndex run = animation.addAnimation("run");
    // Gives each frame its own event with its own sound, so that moving to another frame meets a
    // different event.
    for (int f = 0; f < k_events; ++f) {
        animation.addFrame(run, 0);
        const uint64_t payload[3] = {2, addSound(cache, made, "sounds/e" + std::to_string(f) + ".ogg").value, 0};
        animation.addEvent(yorla::SpriteAnimation::FrameIndex(f), 0, payload, sizeof(payload), 8);
    }
    // The animation is written to bytes and loaded back through the depot, which puts it in the
    // cache under an id the Animation component can hold. The loader has to be registered by then.
    yorla::StringSink sink;
    yorla::BinaryS11nToken token;
    yorla::saveSpriteAnimation(sink, token, animation);
    std::string file(sink.string().data, sink.string().size);
    depot.addAsset("animations/bench.anim", file.data(), file.size());
    const yorla::AssetID animationId = yorla::AssetID::fromPath("animations/bench.anim");
    made.push_back(yorla::depot_loadAssetBlocking(animationId, yorla::SpriteAnimation::k_assetType, &depot, &cache,
                                                  nullptr));

    yorla::entity::World world;
    initializeWorld(world, 64);
    yorla::Entity animated = world.createEntity();
    add<Animation>(world, animated).spriteAnimation.set(animationId);
    yorla::Entity music = world.createEntity();
    Soundtrack& soundtrack = add<Soundtrack>(world, music);
    const yorla::AssetID track = addSound(cache, made, "sounds/track.ogg");
    // The tracks share one resource, so made receives a single handle for them.
    for (PackedAssetID& t : soundtrack.track) {
        t.set(track);
    }
    add<AmbientSound>(world, music).sound.set(addSound(cache, made, "sounds/wind.ogg"));
    world.activateEntity(animated);
    world.activateEntity(music);

    yorla::AudioDevice device;
    // Relies on main() having registered the null back end before the benchmarks run.
    device.open("Null");
    s_audioSettings.effectsVolume = 100.0f;
    PimoandgrakApp app(yorla::EngineParts{});
    app.displayActive = true;
    SoundSystem sound(&app, &device, &cache);
    sound.initialize(nullptr);
    sound.awake3(world);
    const yorla::AssetID click = addSound(cache, made, "sounds/click.ogg");
    sound.playSoundtrack(1);
    sound.playButtonSound(click);
    sound.playCheckBoxSound(click);
    sound.playMenuSound(click);
    sound.playVideoSound(cache.lookupResource(click));
    yorla::ComponentPool pool{};
    world.deltaTime = 1.0f / 60.0f;
    componentAt<Animation>(world, animated.index())->imageIndex = 0;
    sound.frame(pool, world); // the ambient loop and the first event start
    // Seven channels are the soundtrack, the four sounds played by hand, the ambient loop and the
    // first event. On a mismatch there is no early return: SkipWithError keeps the timed loop from
    // running, and the clean-up below still takes place.
    if (device.channelCount != 7 || sound.events.count() != k_events) {
        state.SkipWithError("unexpected channels or events");
    }
    int frame = 0;
    for (auto _ : state) {
        // The mask wraps 63 back to 0, which works because k_events is a power of two.
        componentAt<Animation>(world, animated.index())->imageIndex = frame++ & (k_events - 1);
        sound.frame(pool, world);
    }
    // The sound system is shut down and the device closed before the sounds are destroyed, and the
    // cache is disposed of before its loader is unregistered.
    sound.die(world);
    sound.stopSoundtrack();
    sound.shutdown();
    device.close();
    cache.destroyResources(made.data(), uint32_t(made.size()));
    cache.dispose();
    registry.unregisterAssetLoader(&spriteLoader);
    world.shutdown();
}
BENCHMARK(BM_SoundSystemFrame);

void BM_MainMenuSlideStep(benchmark::State& state) {
    yorla::entity::World world;
    initializeWorld(world, 64);
    for (int i = 0; i < k_elements; ++i) {
        yorla::Entity e = world.createEntity();
        add<Transform>(world, e).position.y = float(i);
        add<MenuElement>(world, e).tiledPosition = {0.0f, float(i * 20)};
        world.activateEntity(e);
    }
    // At 1e-7 seconds a step, a slide of one second would need ten million steps to finish.
    world.deltaTime = k_step;
    yorla::CoroutineSystem coroutines;
    coroutines.initialize(nullptr);
    coroutines.awake3(world);
    yorla::CoroutineHandle slide = coroutines.startCoroutine(menu_tweenMainMenuIn);
    coroutines.tick2(world); // builds the list and takes the first step
    for (auto _ : state) {
        coroutines.tick2(world);
    }
    // Checked after the loop: had the slide ended early, the remaining ticks would have timed a
    // system with nothing to resume.
    if (!coroutines.isRunning(slide)) {
        state.SkipWithError("the slide ended");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_elements);
    coroutines.die(world);
    coroutines.shutdown();
    world.shutdown();
}
BENCHMARK(BM_MainMenuSlideStep);

// The coroutine share of a slide step: one body that only yields.
void yieldEveryStep(yorla::entity::World&) {
    // The body never returns, so each tick finds it suspended at the yield, ready to be resumed.
    for (;;) {
        ylCoroutine_yield();
    }
}

void BM_BareCoroutineStep(benchmark::State& state) {
    yorla::entity::World world;
    initializeWorld(world, 4);
    yorla::CoroutineSystem coroutines;
    coroutines.initialize(nullptr);
    coroutines.awake3(world);
    coroutines.startCoroutine(&yieldEveryStep);
    // An untimed tick first, as in the slide benchmark, so that the loop measures resumes and not
    // the start.
    coroutines.tick2(world);
    for (auto _ : state) {
        coroutines.tick2(world);
    }
    coroutines.die(world);
    coroutines.shutdown();
    world.shutdown();
}
BENCHMARK(BM_BareCoroutineStep);

// Acts on Finished alone and ignores other events; userData must point to a bool that outlives the
// tween.
void markArrived(yorla::TweenEvent event, yorla::Tween* tween) {
    if (event == yorla::TweenEvent::Finished) {
        *static_cast<bool*>(tween->userData) = true;
    }
}

// The slide's tweens: each with an arrival callback, told of every update.
void BM_StepTweens(benchmark::State& state) {
    std::vector<float> values(k_elements), ends(k_elements);
    // A plain bool array, because the callback needs a real bool address for each element, which
    // std::vector<bool> cannot give. The trailing parentheses clear it to false.
    std::unique_ptr<bool[]> arrived(new bool[k_elements]());
    std::vector<yorla::Tween> tweens;
    for (int i = 0; i < k_elements; ++i) {
        // Element 2 travels from -1438 to 40. Both vectors have their full size from the start, so
        // the addresses handed to the tweens stay valid.
        values[i] = float(i) - 1440.0f;
        ends[i] = float(i * 20);
        yorla::Tween tween = yorla::tween_to(0.0f, &values[i], 1.0f);
        // Passes the end value by address, in place of the constant 0.0f given to tween_to.
        tween.setTarget(&ends[i]);
        tween.setEquation(yorla::TweenEquation::Cubic, yorla::TweenEase::Out);
        tween.setCallback(markArrived, &arrived[i]);
        tweens.push_back(tween);
    }
    yorla::tween_stepTweens(k_step, tweens.data(), tweens.data() + k_elements);
    for (auto _ : state) {
        benchmark::DoNotOptimize(yorla::tween_stepTweens(k_step, tweens.data(), tweens.data() + k_elements));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_elements);
}
BENCHMARK(BM_StepTweens);

} // namespace

int main(int argc, char** argv) {
    // The set-up has to come before run(), since BM_SoundSystemFrame opens the "Null" device by
    // name.
    return ylBench_main(argc, argv, [](auto run) {
        ylLog_setLevel(0, YL_LOG_QUIET);
        yorla::NullAudioPlumbing::registerNullAudioBackEnd();
        run();
    });
}
