#include "yl_audio/video_callbacks.h"

#include "yl_audio/video_stream.h"

#include <thread>

namespace yorla {

void BlockingVideoCallback::decodeFrame(VideoStream* stream, VideoPlayer* player) {
    player->frameDecoded(stream->decodeNextFrame());
}

void BlockingVideoCallback::displayFrame(VideoStream* stream, VideoPlayer* player) {
    frameTexture = stream->convertFrameToRGB();
    player->frameDisplayed();
}

void AsyncVideoCallback::DecodeTask::execute(Range) {
    bool ok = stream && stream->decodeNextFrame();
    // The player may request the next decode as soon as this returns: nothing
    // of the task is touched after it.
    player->frameDecoded(ok);
}

void AsyncVideoCallback::DisplayTask::execute(Range) {
    if (stream) {
        result = stream->convertFrameToRGB();
    }
    player->frameDisplayed();
}

AsyncVideoCallback::~AsyncVideoCallback() = default;

void AsyncVideoCallback::start(TaskScheduler2* displayScheduler) {
    scheduler = displayScheduler;
    thread.create("VideoDecoder", 65536);
    thread.start(worker);
    // The worker reads as stopped until its thread enters the loop; a stop
    // before then would skip the stop request and wait on the join for good.
    while (worker.state() == Worker::Stopped) {
        std::this_thread::yield();
    }
}

void AsyncVideoCallback::stop() {
    if (thread.state() == Thread::Started) {
        worker.stop(); // nothing when it reports stopped already
        thread.join();
        thread.destroy();
    }
    decodeTask.stream = nullptr;
    displayTask.stream = nullptr;
    scheduler = nullptr;
}

void AsyncVideoCallback::decodeFrame(VideoStream* stream, VideoPlayer* player) {
    decodeTask.player = player;
    decodeTask.stream = stream;
    // A worker not started, or stopped, would leave the task queued and the
    // player decoding for good (and a rewind waiting on it): decode here.
    if (thread.state() != Thread::Started) {
        decodeTask.execute(Task::Range());
        return;
    }
    worker.addTask(&decodeTask);
}

void AsyncVideoCallback::displayFrame(VideoStream* stream, VideoPlayer* player) {
    displayTask.player = player;
    displayTask.stream = stream;
    if (scheduler) {
        scheduler->addPinnedTask(&displayTask);
    } else {
        displayTask.execute(Task::Range());
    }
}

} // namespace yorla
