// The fixed-step clock: turns the absolute times of successive frames into a
// whole number of fixed ticks per frame, carrying the remainder over. Times are
// microseconds. A scaled frame delta above the maximum is clamped (unless the
// ticker is unlimited) and the ticks of the lost time are never run.
#pragma once

#include <cstdint>

namespace yorla {

struct FrameTicker {
    int64_t totalTime = 0; // sum of the scaled frame deltas since the start (not clamped)
    int64_t startTime = 0; // absolute time of the first frame; 0: not started
    int64_t lastTime = 0;  // previous absolute time minus the start time
    int64_t remainder = 0; // time not yet consumed by whole ticks
    int64_t tickLength = 16666;
    int64_t tickBase = 0; // simulated time of the first tick of the current frame
    int64_t maxDelta = 1000000;
    float frameDelta = 0.0f; // seconds: the scaled, clamped delta of the last frame
    float timeScale = 1.0f;
    int32_t ticks = 0; // ticks to run in the current frame
    bool unlimited = false;
    bool clamped = false;
    bool scaled = false; // the scale was once seen other than 1.0; never cleared

    // Advances the clock to `now` with the ticker's own time scale and sets the
    // ticks of this frame. The first call after construction or reset only
    // starts the clock (one tick, at time 0) and returns false; later calls true.
    bool frame(int64_t now);
    // Simulated time of tick i of the current frame.
    int64_t tickTime(uint32_t i) const { return tickBase + int64_t(i) * tickLength; }
    void setTimeScale(float scale);
    // The next frame is a first call again.
    void reset();

    static float absToRelTime(int64_t time) { return float(time) * 1e-6f; }
    static double absTimeToSeconds(int64_t time) { return double(time) * 1e-6; }
};

} // namespace yorla
