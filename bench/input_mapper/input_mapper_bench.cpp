/*
 * Times mouse and touch events sent through InputDispatcher to an InputMapper that maps once per
 * frame, beside the same events dispatched with no handler. Both benchmarks build their stream
 * from repeated cycles before timing starts. Time is simulated: the mapper is given benchClock,
 * and the loop moves s_now on by one frame before each mapping. The clock is set through a free
 * function, so it is put back to null when the run ends.
 */
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "../bench_main.h"
#include "input/input_dispatcher.h"
#include "input/tests/game_input_contexts.h"
#include "input/input_mapper.h"
#include "input/input_mapper_internal.h"
#include "yl_runtime/yl_time.h"

using namespace yorla;

namespace {

using T = InputEventType;

constexpr int k_framesPerRun = 64;

// Never reset, so time keeps moving forward when the library runs the benchmark function again.
int64_t s_now = 0;
int64_t benchClock() {
    return s_now;
}

// The mask has one bit per touch point: 1 marks the first as changed, 2 the second and 3 both.
InputEvent touch(T type, float x0, float y0, int count, float x1 = 0, float y1 = 0, uint16_t mask = 1) {
    InputEvent event{};
    event.type = type;
    event.touch.points[0] = TouchPoint{x0, y0, 1};
    event.touch.points[1] = TouchPoint{x1, y1, 2};
    event.touch.count = static_cast<uint16_t>(count);
    event.touch.changedMask = mask;
    return event;
}

// One cycle of recorded input: mouse moves, a tap, a drag and a pinch.
std::vector<InputEvent> cycle(float shift) {
    // One cycle is 25 events: 6 mouse moves, 2 for the tap, 8 for the drag and 9 for the pinch.
    std::vector<InputEvent> events;
    for (int i = 0; i < 6; ++i) {
        events.push_back(InputEvent::fromMouseMove(100 + shift + i * 7, 200 - i * 3));
    }
    events.push_back(touch(T::TouchBegan, 400 + shift, 300, 1));
    events.push_back(touch(T::TouchEnded, 402 + shift, 301, 1));
    events.push_back(touch(T::TouchBegan, 600, 400 + shift, 1));
    for (int i = 1; i <= 6; ++i) {
        events.push_back(touch(T::TouchMoved, 600 + i * 30, 400 + shift + i * 5, 1));
    }
    events.push_back(touch(T::TouchEnded, 780, 430 + shift, 1));
    events.push_back(touch(T::TouchBegan, 300, 300, 1));
    events.push_back(touch(T::TouchBegan, 300, 300, 2, 400 + shift, 300, 2));
    // The first finger goes from x 300 to 240 and the second from 400 to 460, so with no shift
    // their horizontal gap grows from 100 to 220.
    for (int i = 1; i <= 6; ++i) {
        events.push_back(touch(T::TouchMoved, 300 - i * 10, 300, 2, 400 + shift + i * 10, 300 + i, 3));
    }
    events.push_back(touch(T::TouchEnded, 240, 300, 2, 460 + shift, 306, 2));
    return events;
}

// k_framesPerRun frames of `perFrame` events each.
std::vector<InputEvent> recordedStream(int perFrame) {
    std::vector<InputEvent> stream;
    for (int c = 0; stream.size() < static_cast<size_t>(perFrame) * k_framesPerRun; ++c) {
        std::vector<InputEvent> events = cycle(static_cast<float>(c % 17));
        stream.insert(stream.end(), events.begin(), events.end());
    }
    // Cuts the surplus of the last cycle. At 20 events a frame, 52 cycles give 1,300 events and
    // 1,280 are kept; the 5 left of the last cycle are mouse moves, so no gesture is cut in half.
    stream.resize(static_cast<size_t>(perFrame) * k_framesPerRun);
    return stream;
}

// Frames of 16 ms: every event dispatched, then the frame mapped.
void BM_MappedFrames(benchmark::State& state) {
    const int perFrame = static_cast<int>(state.range(0));
    const std::vector<InputEvent> stream = recordedStream(perFrame);
    InputDispatcher dispatcher;
    InputMapper mapper(nullptr);
    GameInputContexts contexts(mapper);
    dispatcher.addInputHandler(&mapper);
    inputMapper_setClock(benchClock);
    // Multiplies before dividing, so the integer division loses less than one tick.
    const int64_t frameTicks = ylTime_clockFrequency() * 16 / 1000;
    uint32_t fired = 0;
    for (auto _ : state) {
        const InputEvent* event = stream.data();
        for (int f = 0; f < k_framesPerRun; ++f) {
            for (int i = 0; i < perFrame; ++i) {
                dispatcher.raiseInputEvent(*event++);
            }
            // The clock moves after the frame's events are raised and before they are mapped, so
            // mapping sees the time at the end of the frame.
            s_now += frameTicks;
            mapper.mapInputEvents();
            fired += contexts.states[GameInputContexts::Camera].actionTriggered(9);
        }
    }
    benchmark::DoNotOptimize(fired);
    inputMapper_setClock(nullptr);
    // The dispatcher was given the mapper's address, so the mapper is taken out before it is
    // disposed.
    dispatcher.removeInputHandler(&mapper);
    mapper.dispose();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}

// The same events dispatched with no handler registered.
void BM_DispatchOnly(benchmark::State& state) {
    const int perFrame = static_cast<int>(state.range(0));
    const std::vector<InputEvent> stream = recordedStream(perFrame);
    InputDispatcher dispatcher;
    for (auto _ : state) {
        for (const InputEvent& event : stream) {
            dispatcher.raiseInputEvent(event);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}

// The argument is the number of events per frame, so one iteration handles 1,280 or 13,504 events.
BENCHMARK(BM_MappedFrames)->Arg(20)->Arg(211);
BENCHMARK(BM_DispatchOnly)->Arg(20)->Arg(211);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
