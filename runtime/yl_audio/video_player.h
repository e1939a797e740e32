// Paced playback of a video stream: a state machine with a clock that asks a
// callback to decode the next frame and to display the current one at the
// video's frame rate. tick and rewind belong to one thread; callbacks may
// finish their steps on other threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>

#include "yl_core/thread_wrappers.h"

namespace yorla {

class VideoPlayer;
class VideoStream;

// Does a step for the player and finishes it with frameDecoded or
// frameDisplayed, on any thread.
class VideoCallback {
public:
    virtual void decodeFrame(VideoStream* stream, VideoPlayer* player) = 0;
    virtual void displayFrame(VideoStream* stream, VideoPlayer* player) = 0;
    virtual ~VideoCallback();
};

class VideoPlayer {
public:
    enum State : int32_t {
        Rewound = 0,    // at the first frame; the next tick displays
        Decoding = 1,   // the callback decodes the next frame
        Decoded = 2,    // a frame waits for its display time
        Displaying = 3, // the callback converts the current frame
        Displayed = 4,  // the next tick starts the next decode
        EndOfStream = 5,
    };

    // State 0, clock 0, no stream; the mutex is opened ("Mutex init failed").
    explicit VideoPlayer(VideoCallback* callback = nullptr);
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // Advances the clock by dt seconds and starts the step the state asks
    // for; returns the state after it. Needs a stream.
    State tick(float dt);
    // The state changes below take the mutex.
    void changeState(State next);
    // State 2 with a frame, else 5.
    void frameDecoded(bool ok);
    // State 4.
    void frameDisplayed();
    // Back to state 0 and the stream to its first frame, unless already in
    // state 0. Waits until a decode in flight has finished, so that it never
    // runs beside the jump nor overwrites state 0 afterwards.
    void rewind();
    State getState() const { return state.load(std::memory_order_acquire); }

    VideoCallback* callback;
    VideoStream* stream = nullptr;
    std::atomic<State> state{Rewound}; // written under the mutex, read without it
    float clock = 0;
    Mutex mutex;

private:
    std::condition_variable_any m_stepFinished;
};

} // namespace yorla
