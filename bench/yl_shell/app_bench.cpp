// The application frame and the online event queue, each beside a plain peer.
//
// Loop: App::mainLoop, not threaded, with tick and frame rates so high that
// their periods are 0, so every pass ticks and frames, beside a bare loop that
// calls the same virtual tick, handleInput and frame; both run 1,000 passes per
// iteration (the frame quits at the last).
// Events: 10,000 authentication events posted through the offline service
// (each under the queue's mutex) and drained through online_eventQueue, beside
// a std::deque of the same records under a std::mutex.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <mutex>

#include "bench_main.h"
#include "yl_shell/app.h"
#include "yl_shell/online.h"

namespace {

using namespace yorla;

constexpr int k_passes = 1000;
constexpr int k_events = 10000;

class CountingApp : public App {
public:
    AppState tick(float seconds) override {
        ticks += seconds > 0.0f ? 1 : 0;
        return AppState::Running;
    }
    AppState frame() override { return ++frames % k_passes == 0 ? AppState::Quit : AppState::Running; }

    int64_t ticks = 0;
    int64_t frames = 0;
};

void BM_AppMainLoop(benchmark::State& state) {
    CountingApp app;
    app.threaded = false;
    app.tickRate = INT32_MAX; // periods of 0 clock ticks: every pass ticks and frames
    app.frameRate = INT32_MAX;
    for (auto _ : state) {
        app.state.store(AppState::Running);
        app.tickCount.store(0);
        ++app.frames; // the loop's first frame is not a pass
        app.mainLoop();
    }
    benchmark::DoNotOptimize(app.ticks);
    state.SetItemsProcessed(state.iterations() * k_passes);
}

// The same virtual calls, without clock, state or counters.
void BM_BareVirtualLoop(benchmark::State& state) {
    CountingApp app;
    App* base = &app;
    benchmark::DoNotOptimize(base);
    const float seconds = 1.0f / 60.0f;
    for (auto _ : state) {
        ++app.frames;
        for (;;) {
            base->tick(seconds);
            if (base->handleInput() == AppState::Running && base->frame() == AppState::Quit) {
                break;
            }
        }
    }
    benchmark::DoNotOptimize(app.ticks);
    state.SetItemsProcessed(state.iterations() * k_passes);
}

void BM_OnlineEventQueue(benchmark::State& state) {
    // Room for the grown queue: 10,000 records of 24 bytes.
    online_init(OnlineSettings{nullptr, 4u << 20, nullptr});
    auto* service = static_cast<DefaultOnlineService*>(online_service());
    const AuthEvent event = AuthEvent::from(UserID{7}, AuthEvent::State{1});
    uint64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < k_events; ++i) {
            service->implEnqueueEvent(&event, sizeof(event), int(OnlineEventType::Auth));
        }
        MutexedEventQueue* guarded = online_eventQueue();
        guarded->lock();
        AuthEvent read;
        while (guarded->queue()->consumeEvent(&read, sizeof(read)) >= 0) {
            sum += read.user;
        }
        guarded->unlock();
    }
    benchmark::DoNotOptimize(sum);
    online_shut();
    state.SetItemsProcessed(state.iterations() * k_events);
}

void BM_MutexedDeque(benchmark::State& state) {
    std::deque<AuthEvent> queue;
    std::mutex mutex;
    const AuthEvent event = AuthEvent::from(UserID{7}, AuthEvent::State{1});
    uint64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < k_events; ++i) {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(event);
        }
        std::lock_guard<std::mutex> lock(mutex);
        while (!queue.empty()) {
            sum += queue.front().user;
            queue.pop_front();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * k_events);
}

BENCHMARK(BM_AppMainLoop);
BENCHMARK(BM_BareVirtualLoop);
BENCHMARK(BM_OnlineEventQueue);
BENCHMARK(BM_MutexedDeque);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
