// The two video callbacks: one that does each step at once on the ticking
// thread, and one that decodes on a "VideoDecoder" worker thread and converts
// as a pinned task of a task scheduler (graphics calls belong to its thread 0).
#pragma once

#include <cstdint>

#include "yl_audio/video_player.h"
#include "yl_core/task.h"
#include "yl_core/task_scheduler.h"
#include "yl_core/thread_wrappers.h"
#include "yl_core/worker.h"
#include "yl_graphics/gpu_handle.h"

namespace yorla {

class BlockingVideoCallback : public VideoCallback {
public:
    void decodeFrame(VideoStream* stream, VideoPlayer* player) override;
    // Keeps the converted frame in frameTexture.
    void displayFrame(VideoStream* stream, VideoPlayer* player) override;

    TextureHandle frameTexture; // the last displayed frame; 0 before the first
};

class AsyncVideoCallback : public VideoCallback {
public:
    // Decodes the next frame of its stream on the worker thread.
    class DecodeTask : public Task {
    public:
        void execute(Range range) override;
        VideoPlayer* player = nullptr;
        VideoStream* stream = nullptr;
    };
    // Converts the current frame of its stream; result is the RGB texture.
    class DisplayTask : public PinnedTask {
    public:
        void execute(Range range) override;
        VideoPlayer* player = nullptr;
        VideoStream* stream = nullptr;
        TextureHandle result;
    };

    // Removes a remaining thread from the runtime's registry; call stop first
    // when the thread runs.
    ~AsyncVideoCallback() override;

    // Keeps the scheduler (null: displays run at once on the calling thread)
    // and starts the worker on the thread "VideoDecoder" with a 64 KiB stack
    // ("Thread start failed").
    void start(TaskScheduler2* displayScheduler);
    // Stops and joins a started worker ("Thread join failed"), removes its
    // thread from the registry, and forgets the tasks' streams and the scheduler.
    void stop();
    // On the worker; at once on the calling thread while no worker runs
    // (before start, after stop).
    void decodeFrame(VideoStream* stream, VideoPlayer* player) override;
    void displayFrame(VideoStream* stream, VideoPlayer* player) override;

    Worker worker;
    Thread thread;
    DecodeTask decodeTask;
    DisplayTask displayTask;
    TaskScheduler2* scheduler = nullptr;
};

} // namespace yorla
