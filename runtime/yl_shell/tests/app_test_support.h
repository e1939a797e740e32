// An App that records its steps as letters (C create, G initGraphics, S
// shutGraphics, I handleInput, T tick, F frame, Q quit), and a clock that
// moves on by a fixed step at every read, so frame and tick gating runs
// without waiting in real time.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "yl_runtime/yl_time.h"
#include "yl_shell/app.h"

namespace apptest {

class RecordingApp : public yorla::App {
public:
    using AppState = yorla::AppState;

    AppState create() override {
        record('C');
        return createResult;
    }
    AppState initGraphics() override {
        record('G');
        return AppState::Created;
    }
    void shutGraphics() override { record('S'); }
    AppState handleInput() override {
        record('I');
        return AppState::Running;
    }
    AppState tick(float seconds) override {
        record('T');
        lastTickSeconds = seconds;
        ticks.fetch_add(1);
        return AppState::Running;
    }
    AppState frame() override {
        record('F');
        const int count = frames.fetch_add(1) + 1;
        return count == quitAtFrame ? AppState::Quit : AppState::Running;
    }
    AppState quit() override {
        record('Q');
        return AppState{0};
    }

    // The letters without the input steps.
    std::string steps() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string out;
        for (char c : calls) {
            if (c != 'I') {
                out += c;
            }
        }
        return out;
    }

    std::string calls;
    AppState createResult = AppState::Created;
    int quitAtFrame = 0; // 0: never
    std::atomic<int> frames{0};
    std::atomic<int> ticks{0};
    float lastTickSeconds = 0.0f;

private:
    void record(char c) {
        std::lock_guard<std::mutex> lock(m_mutex);
        calls += c;
    }
    std::mutex m_mutex;
};

// Each read of the runtime clock moves it on by `step` ticks.
class SteppingClock {
public:
    explicit SteppingClock(int64_t step) {
        s_step = step;
        s_now = 0;
        time_setTickClock([] { return s_now += s_step; });
    }
    ~SteppingClock() { time_setTickClock(nullptr); }

    static inline int64_t s_now = 0;
    static inline int64_t s_step = 0;
};

} // namespace apptest
