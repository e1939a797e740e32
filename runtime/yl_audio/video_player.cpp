/*
 * Paces a video by a clock. tick adds the elapsed time and moves on by at most one step, which the
 * callback ends through frameDecoded or frameDisplayed, perhaps from another thread. While a step
 * runs, ticks only add to the clock.
 */
#include "yl_audio/video_player.h"

#include <mutex>

#include "yl_audio/video_stream.h"

namespace yorla {

VideoCallback::~VideoCallback() = default;

VideoPlayer::VideoPlayer(VideoCallback* videoCallback) : callback(videoCallback) {}

VideoPlayer::State VideoPlayer::tick(float dt) {
    clock += dt;
    switch (getState()) {
    case Displayed:
        // Subtracting keeps the surplus: with 0.04 s frames a clock of 0.05 goes on from 0.01.
        clock -= stream->frameDuration;
        changeState(Decoding);
        callback->decodeFrame(stream, this);
        break;
    case Decoded:
        if (clock >= stream->frameDuration) {
            // Set before the call, since a callback that finishes at once sets Displayed inside
            // it.
            changeState(Displaying);
            callback->displayFrame(stream, this);
        }
        break;
    case Rewound:
        changeState(Displaying);
        clock = stream->frameDuration;
        callback->displayFrame(stream, this);
        break;
    default:
        break;
    }
    return getState();
}

void VideoPlayer::changeState(State next) {
    std::lock_guard<Mutex> lock(mutex);
    state.store(next, std::memory_order_release);
    m_stepFinished.notify_all();
}

void VideoPlayer::frameDecoded(bool ok) {
    changeState(ok ? Decoded : EndOfStream);
}

void VideoPlayer::frameDisplayed() {
    changeState(Displayed);
}

void VideoPlayer::rewind() {
    {
        std::unique_lock<Mutex> lock(mutex);
        m_stepFinished.wait(lock, [this] { return getState() != Decoding; });
        if (getState() == Rewound) {
            return;
        }
        state.store(Rewound, std::memory_order_release);
    }
    if (stream) {
        stream->jumpToFirstFrame();
    }
}

} // namespace yorla
