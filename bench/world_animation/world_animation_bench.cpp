// 10,000 active cubic in-out tweens stepped once per frame by the tween
// system's frame pass, beside tween_stepTweens over a plain array of the same
// tweens. The tweens last far longer than any run, so every frame steps all.
#include <benchmark/benchmark.h>

#include <vector>

#include "../bench_main.h"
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

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
