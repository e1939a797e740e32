// A harness world with the game's sound system over a recording audio device,
// sounds made as bare cache records, and sound on unless a test turns it off.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "pimoandgrak/program/calendar_clock.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/settings_types.h"
#include "pimoandgrak/sound/sound_system.h"
#include "recording_audio.h"
#include "world_harness.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/ref_counted.h"
#include "yl_runtime/yl_log.h"

namespace pimoandgrak {

class SoundWorld : public ::testing::Test {
protected:
    static constexpr int64_t k_pinnedTime = 1700000000;

    SoundWorld() : app(yorla::EngineParts{}), m_audioSettings(s_audioSettings) {
        app.displayActive = true;
        const YlLogLevel level = ylLog_getLevel(0); // opening logs the back end
        ylLog_setLevel(0, YL_LOG_QUIET);
        registerRecordingAudio();
        device.open("Recording");
        ylLog_setLevel(0, level);
        audioRecord() = AudioRecord{};
        s_audioSettings.effectsVolume = 100.0f;
        SoundSystem::s_soundtrackChannel = nullptr;
        SoundSystem::s_playingSoundtrack = -1;
        calendarClock_pin(k_pinnedTime);
        sound = std::make_unique<SoundSystem>(&app, &device, &w.cache);
        calendarClock_unpin();
        w.addSystem(sound.get());
    }
    ~SoundWorld() override {
        sound->stopSoundtrack();
        if (!m_sounds.empty()) {
            w.cache.destroyResources(m_sounds.data(), uint32_t(m_sounds.size()));
        }
        s_audioSettings = m_audioSettings;
    }

    // A cache record of the type under the path's id; the cache destroys
    // every record as a RefCounted object.
    yorla::AssetID addSound(const char* path, uint64_t type = SoundSystem::k_sampleStreamType) {
        const yorla::AssetID id = yorla::AssetID::fromPath(path);
        const yorla::ResourceHandle handle =
            w.cache.createResource(id, type, sizeof(yorla::RefCounted), alignof(yorla::RefCounted));
        new (w.cache.implGetResourceInstance(handle, nullptr)) yorla::RefCounted;
        m_sounds.push_back(handle);
        return id;
    }
    // Adds the system to the world and keeps it among `systems`.
    template <class T> T& own(std::unique_ptr<T> system) {
        T& made = *system;
        w.addSystem(&made);
        systems.push_back(std::move(system));
        return made;
    }
    uint32_t handleOf(yorla::AssetID id) const { return w.cache.lookupResource(id).value; }
    const std::vector<std::string>& lines() const { return audioRecord().lines; }

    PimoandgrakApp app; // its display-active flag
    yorla::AudioDevice device;
    std::unique_ptr<SoundSystem> sound;
    // Further systems of a test; like the sound system they outlive the world,
    // which kills them when it ends.
    std::vector<std::unique_ptr<yorla::System>> systems;
    GameWorld w;

private:
    AudioSettings m_audioSettings;
    std::vector<yorla::ResourceHandle> m_sounds;
};

} // namespace pimoandgrak
