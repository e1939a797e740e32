// One frame of 211 touch-moved shell events (the shell queue's first block
// holds 211 input events): through ylSokol_eventCallback into the private
// queue, YlSokolInput::dispatchEvents into the shell event queue and
// InputDispatcher::dispatchEvents to three handlers; beside the same events
// made into InputEvent records in a std::vector and handed to the same
// three handlers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "../bench_main.h"
#include "input/input_dispatcher.h"
#include "input/shell_event_queue.h"
#include "input/shell_input.h"

using namespace yorla;

namespace {

constexpr int k_eventsPerFrame = 211;

// Sums what it sees, so that no handler call can be left out.
class SummingHandler : public InputHandler {
public:
    bool onInput(const InputEvent& event, const InputDispatcher&) override {
        sum += event.touch.points[1].x + static_cast<float>(event.touch.count);
        return true;
    }
    float sum = 0.0f;
};

struct Frame {
    std::vector<YlShellEvent> shellEvents;
    SummingHandler handlers[3];

    Frame() : shellEvents(k_eventsPerFrame) {
        for (int i = 0; i < k_eventsPerFrame; ++i) {
            YlShellEvent& event = shellEvents[i];
            event.type = YlShellEventType::touchesMoved;
            event.numTouches = 2;
            event.touches[0] = YlShellTouchPoint{1, 100.0f, 200.0f, false};
            event.touches[1] = YlShellTouchPoint{2, 300.0f + static_cast<float>(i), 400.0f, true};
        }
    }
    float sum() const { return handlers[0].sum + handlers[1].sum + handlers[2].sum; }
};

void throughTheInputPath(benchmark::State& state) {
    Frame frame;
    YlSokolInput input;
    InputDispatcher dispatcher;
    dispatcher.initInput(&input);
    for (SummingHandler& handler : frame.handlers) {
        dispatcher.addInputHandler(&handler);
    }
    EventQueue& shellQueue = *shell_eventQueue();
    dispatcher.dispatchEvents(shellQueue); // the device announcements
    for (auto _ : state) {
        for (const YlShellEvent& event : frame.shellEvents) {
            ylSokol_eventCallback(&event);
        }
        input.dispatchEvents(shellQueue);
        dispatcher.dispatchEvents(shellQueue);
    }
    benchmark::DoNotOptimize(frame.sum());
    dispatcher.shutInput();
    state.SetItemsProcessed(state.iterations() * k_eventsPerFrame);
}
BENCHMARK(throughTheInputPath);

// The same records as the shell's back end makes them, kept in a vector.
void fromAVector(benchmark::State& state) {
    Frame frame;
    InputDispatcher dispatcher; // passed to the handlers, as the input path does
    std::vector<InputEvent> events;
    events.reserve(k_eventsPerFrame);
    InputHandler* handlers[3] = {&frame.handlers[0], &frame.handlers[1], &frame.handlers[2]};
    for (auto _ : state) {
        events.clear();
        for (const YlShellEvent& shellEvent : frame.shellEvents) {
            InputEvent event{};
            event.type = InputEventType::TouchMoved;
            event.device = k_shellTouchscreen;
            for (int t = 0; t < shellEvent.numTouches; ++t) {
                const YlShellTouchPoint& touch = shellEvent.touches[t];
                event.touch.points[t] = TouchPoint{touch.x, touch.y, touch.identifier};
                event.touch.changedMask =
                    static_cast<uint16_t>(event.touch.changedMask | (touch.changed << t));
            }
            event.touch.count = static_cast<uint16_t>(shellEvent.numTouches);
            events.push_back(event);
        }
        for (const InputEvent& event : events) {
            for (InputHandler* handler : handlers) {
                if (!handler->onInput(event, dispatcher)) {
                    break;
                }
            }
        }
    }
    benchmark::DoNotOptimize(frame.sum());
    state.SetItemsProcessed(state.iterations() * k_eventsPerFrame);
}
BENCHMARK(fromAVector);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        run();
        // The shell's private queue outlives the runtime: its storage goes now.
        YlSokolInput().shutPlumbing();
    });
}
