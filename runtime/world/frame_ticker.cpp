/*
 * Scales the time since the last frame, divides it into whole ticks and carries what is left to
 * the next frame; a start time of 0 makes frame start the clock.
 */
#include "world/frame_ticker.h"

namespace yorla {

bool FrameTicker::frame(int64_t now) {
    if (startTime == 0) {
        totalTime = 0;
        startTime = now;
        tickBase = 0;
        clamped = false;
        lastTime = 0;
        remainder = 0;
        ticks = 1;
        return false;
    }
    int64_t relative = now - startTime;
    int64_t delta = relative - lastTime;
    lastTime = relative;
    int64_t scaledDelta = int64_t(double(delta) * double(timeScale));
    int64_t newTotal = totalTime + scaledDelta;

    int64_t usedDelta;
    int64_t accumulator;
    if (scaledDelta > maxDelta && !unlimited) {
        // Only the last maxDelta of the frame is simulated; its ticks start on
        // the tick boundary at or below where that span begins.
        tickBase = (newTotal - maxDelta) / tickLength * tickLength;
        usedDelta = maxDelta;
        // The extra tick covers the rounding down of tickBase. With the defaults, 1016666 / 16666
        // gives 61 ticks and a remainder of 40; the old remainder is dropped.
        accumulator = maxDelta + tickLength;
        clamped = true;
    } else {
        // ticks still holds the previous frame's count, so this must run before ticks is set
        // below.
        tickBase += tickLength * ticks;
        usedDelta = scaledDelta;
        accumulator = scaledDelta + remainder;
        clamped = false;
    }

    frameDelta = absToRelTime(usedDelta);
    ticks = int32_t(accumulator / tickLength);
    remainder = accumulator - int64_t(ticks) * tickLength;
    totalTime = newTotal;
    return true;
}

void FrameTicker::setTimeScale(float scale) {
    timeScale = scale;
    if (scale != 1.0f) {
        scaled = true;
    }
}

void FrameTicker::reset() {
    totalTime = 0;
    startTime = 0;
}

} // namespace yorla
