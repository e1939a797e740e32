/*
 * Turns calls made on sound channels into text lines in one process-wide record, which a test then
 * searches. Registering puts a factory under the name "Recording"; the plumbing it builds numbers
 * each channel from the record's running count, and the channels append their own lines to that
 * same record. Buffering requests are counted instead of logged. The record outlives the back ends
 * and their channels, so a test that wants a fresh log has to clear the lines itself.
 */
#include "recording_audio.h"

#include <cstdio>
#include <map>
#include <new>

#include "yl_runtime/yl_allocator.h"

namespace pimoandgrak {

namespace {

std::string line(const char* what, int id, const std::string& rest = {}) {
    return std::string(what) + " " + std::to_string(id) + (rest.empty() ? "" : " " + rest);
}

std::string number(float value) {
    char text[32];
    // "%g" drops trailing zeros, so 1.0f is logged as "1" and 0.5f as "0.5"; expected lines have
    // to be written that way.
    snprintf(text, sizeof(text), "%g", value);
    return text;
}

class RecordingPlumbing : public yorla::AudioPlumbing {
public:
    yorla::AudioOpenResult open() override { return {false, ""}; }
    void close() override {}
    void setListenerPosition(const float*) override {}
    void setListenerDirection(const float*) override {}
    void setListenerVelocity(const float*) override {}
    yorla::OutputChannel* openChannel(yorla::ResourceHandle handle, const yorla::ResourceCache&) override {
        AudioRecord& record = audioRecord();
        // The count rises before it is used, so the first id is 1. AudioRecord::clear() leaves the
        // count alone, so ids go on rising after the log is emptied.
        RecordingChannel* channel = new RecordingChannel(++record.opened);
        channel->resource = handle;
        record.lines.push_back(line("open", channel->id, std::to_string(handle.value)));
        return channel;
    }
    void closeChannel(yorla::OutputChannel* channel) override {
        // The cast is unchecked and relies on the channel having come from openChannel(). The id
        // is logged before the delete, while it can still be read.
        RecordingChannel* recording = static_cast<RecordingChannel*>(channel);
        audioRecord().lines.push_back(line("close", recording->id));
        delete recording;
    }
    void bufferChannels(yorla::OutputChannel**, int, const yorla::ResourceCache&) override {
        ++audioRecord().refills;
    }
};

yorla::AudioPlumbing* createRecording(const char*, YlAllocator* allocator) {
    // The object is built in place in the given allocator's memory; a failed allocation gives a
    // null back end.
    void* block = ylAllocator_alloc(allocator, sizeof(RecordingPlumbing), alignof(RecordingPlumbing));
    return block ? new (block) RecordingPlumbing : nullptr;
}

} // namespace

int AudioRecord::count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& text : lines) {
        // The match is plain text from the start of the line: "play 1" also counts "play 12 5",
        // and an empty prefix counts every line.
        n += text.compare(0, prefix.size(), prefix) == 0;
    }
    return n;
}

std::vector<std::string> AudioRecord::loudPlays() const {
    std::map<int, float> volumes;
    std::vector<std::string> loud;
    for (const std::string& text : lines) {
        int id = 0;
        float value = 0.0f;
        // sscanf returns the number of values it read, so a line of another kind falls through to
        // the next test. The log is replayed in order: after "open 7 3" and "volume 7 0", a "play
        // 7 3" is left out until a later volume line raises channel 7 again.
        if (sscanf(text.c_str(), "open %d", &id) == 1) {
            volumes[id] = 1.0f;
        } else if (sscanf(text.c_str(), "volume %d %f", &id, &value) == 2) {
            volumes[id] = value;
        } else if (sscanf(text.c_str(), "play %d", &id) == 1 && volumes[id] != 0.0f) {
            loud.push_back(text);
        }
    }
    return loud;
}

AudioRecord& audioRecord() {
    static AudioRecord s_record;
    return s_record;
}

void registerRecordingAudio() {
    // The initialiser of a static local runs once, so repeated calls register nothing more.
    static const bool s_registered = [] {
        yorla::AudioDevice::registerAudioPlumbing("Recording", createRecording);
        return true;
    }();
    (void)s_registered;
}

void RecordingChannel::play(yorla::ResourceHandle handle, const yorla::ResourceCache&) {
    playing = true;
    audioRecord().lines.push_back(line("play", id, std::to_string(handle.value)));
}

void RecordingChannel::stop() {
    playing = false;
    audioRecord().lines.push_back(line("stop", id));
}

void RecordingChannel::setPitch(float value) {
    pitch = value;
    audioRecord().lines.push_back(line("pitch", id, number(value)));
}

void RecordingChannel::setLoop(bool loop) {
    OutputChannel::setLoop(loop);
    audioRecord().lines.push_back(line("loop", id, loop ? "1" : "0"));
}

void RecordingChannel::setVolume(float value) {
    OutputChannel::setVolume(value);
    audioRecord().lines.push_back(line("volume", id, number(value)));
}

void RecordingChannel::setPosition(const yorla::Vector3& value) {
    OutputChannel::setPosition(value);
    audioRecord().lines.push_back(line("position", id, number(value.x) + " " + number(value.y) + " " + number(value.z)));
}

} // namespace pimoandgrak
