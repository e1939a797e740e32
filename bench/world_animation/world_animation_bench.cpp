// Tweens: 10,000 active cubic in-out tweens stepped once per frame by the tween
// system's frame pass, beside tween_stepTweens over a plain array of the same
// tweens. The tweens last far longer than any run, so every frame steps all.
//
// Keyframes: 1,000 linear tracks of 64 keys each (one every 0.25 s), each
// sampled once per frame at steadily advancing times through one cache, and
// all sampled after a jump back from near the end to the start, which
// searches every track from the first key of the animation.
#include <benchmark/benchmark.h>

#include <vector>

#include "../bench_main.h"
#include "world/keyframe_animation.h"
#include "world/tween.h"
#include "world/tween_system.h"
#include "world/world.h"

using namespace yorla;

namespace {

constexpr int k_tweens = 10000;
constexpr float k_dt = 1.0f / 60.0f;

Tween makeTween(float* variable, int i) {
    Tween tween = tween_to(100.0f + float(i), variable, 1e7f);
    tween.setEquation(TweenEquation::Cubic, TweenEase::InOut);
    return tween;
}

void BM_TweenSystemFrame(benchmark::State& state) {
    std::vector<float> variables(k_tweens, 0.0f);
    entity::World world;
    world.deltaTime = k_dt;
    TweenSystem system;
    system.initialize(nullptr);
    for (int i = 0; i < k_tweens; ++i) {
        system.addTween(makeTween(&variables[i], i));
    }
    system.tick2(world); // the new tweens become due
    for (auto _ : state) {
        system.frame2(world);
        benchmark::DoNotOptimize(variables.data());
        benchmark::ClobberMemory();
    }
    system.die(world);
    system.shutdown();
}
BENCHMARK(BM_TweenSystemFrame)->Unit(benchmark::kMicrosecond);

void BM_StepTweensArray(benchmark::State& state) {
    std::vector<float> variables(k_tweens, 0.0f);
    std::vector<Tween> tweens;
    for (int i = 0; i < k_tweens; ++i) {
        tweens.push_back(makeTween(&variables[i], i));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tween_stepTweens(k_dt, tweens.data(), tweens.data() + tweens.size()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StepTweensArray)->Unit(benchmark::kMicrosecond);

constexpr int k_tracks = 1000;
constexpr int k_keysPerTrack = 64;
constexpr float k_keySpacing = 0.25f;

struct Curves {
    StringInterner strings;
    MutexedStringInterner shared{&strings};
    KeyframeAnimation animation{&shared, nullptr};
    std::vector<KeyframeCacheEntry> entries;
    KeyframeCache cache;

    Curves() {
        std::vector<Keyframe> keys;
        for (int track = 0; track < k_tracks; ++track) {
            for (int i = 0; i < k_keysPerTrack; ++i) {
                float value = float((track * 7 + i * 3) % 11);
                keys.push_back({float(i) * k_keySpacing, value, 0, 0, 2, 2, int16_t(track)});
            }
        }
        animation.addKeys(keys.data(), keys.size()); // already in order: one pass
        Keyframe none{0, 0, 0, 0, 0, 0, -1};
        entries.assign(k_tracks, KeyframeCacheEntry{none, none, -1, -1});
        cache.entries = entries.data();
    }

    float sampleAll(float time) {
        float sum = 0.0f;
        for (int track = 0; track < k_tracks; ++track) {
            sum += animation.sampleLinear(time, int16_t(track), cache, AnimationWrapMode::None);
        }
        return sum;
    }
};

void BM_KeyframesAdvancing(benchmark::State& state) {
    Curves curves;
    const float end = float(k_keysPerTrack - 1) * k_keySpacing;
    float time = 0.0f;
    curves.sampleAll(time);
    for (auto _ : state) {
        time += k_dt;
        if (time >= end) {
            state.PauseTiming(); // the jump back is the other benchmark's
            time = 0.0f;
            curves.sampleAll(time);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(curves.sampleAll(time));
    }
}
BENCHMARK(BM_KeyframesAdvancing)->Unit(benchmark::kMicrosecond);

void BM_KeyframesAfterJumpBack(benchmark::State& state) {
    Curves curves;
    const float late = float(k_keysPerTrack - 2) * k_keySpacing;
    for (auto _ : state) {
        state.PauseTiming();
        curves.sampleAll(late);
        state.ResumeTiming();
        benchmark::DoNotOptimize(curves.sampleAll(0.1f));
    }
}
BENCHMARK(BM_KeyframesAfterJumpBack)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
