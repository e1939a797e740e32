#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../mixer_fixture.h"

using namespace yorla;
using namespace mixertest;

namespace {

class AudioMixerThreadTest : public MixerFixture {};

// The instance array grows under the creating thread while another one sets
// and stops instances made before: the setters hold the mixer's lock too.
TEST_F(AudioMixerThreadTest, SettersRaceNoCreation) {
    addSound(1);
    SoundInstanceHandle first = mixer.createInstance(AssetID(1), false);
    std::atomic<bool> done{false};
    std::thread creator([&] {
        for (int i = 0; i < 10000; ++i) {
            mixer.createInstance(AssetID(1), false);
        }
        done = true;
    });
    int rounds = 0;
    while (!done || rounds == 0) {
        mixer.setVolume(first, 0.5f);
        mixer.setPanning(first, 0.25f);
        mixer.setLoop(first, true);
        EXPECT_TRUE(mixer.isSoundValid(first));
        ++rounds;
    }
    creator.join();
    mixer.stop(first);
    EXPECT_EQ(mixer.instances.liveCount(), 10001u);
    const SoundInstance* instance =
        static_cast<const SoundInstance*>(mixer.instances.dereference(first.index(), first.generation()));
    EXPECT_FLOAT_EQ(instance->volume, 0.5f);
    EXPECT_TRUE(instance->stopRequested);
}

} // namespace
