// An audio back end for the game's sound tests: every channel call is logged
// as one line ("open 7", "play 7", "volume 7 0", ...), channel numbers count
// from 1 in opening order, and a test ends a sound by clearing its playing flag.
#pragma once

#include <string>
#include <vector>

#include "yl_audio/audiodevice.h"

namespace pimoandgrak {

struct AudioRecord {
    std::vector<std::string> lines;
    int opened = 0;
    int refills = 0;

    void clear() { lines.clear(); }
    int count(const std::string& prefix) const;
    // The "play" lines of the record whose channel was not at volume 0 when
    // it played (a channel starts at 1); the record must hold its opening.
    std::vector<std::string> loudPlays() const;
};

// The record every "Recording" back end writes into.
AudioRecord& audioRecord();
// Registers "Recording" once.
void registerRecordingAudio();

class RecordingChannel : public yorla::OutputChannel {
public:
    explicit RecordingChannel(int id) : id(id) {}
    void play(yorla::ResourceHandle handle, const yorla::ResourceCache& cache) override;
    void stop() override;
    void pause() override {}
    void resume() override {}
    void setPitch(float pitch) override;
    void setLoop(bool loop) override;
    void setVolume(float volume) override;
    void setPosition(const yorla::Vector3& position) override;
    bool supportsPositioning() const override { return true; }

    int id;
    float pitch = 1.0f;

protected:
    void bufferImpl(yorla::ResourceHandle, const yorla::ResourceCache&, bool) override {}
};

} // namespace pimoandgrak
