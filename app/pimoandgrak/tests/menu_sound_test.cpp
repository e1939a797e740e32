/*
 * Checks which soundtrack a menu world picks, when its opening and closing sounds play, and that
 * channels stay silent while the display is inactive. Each test adds entities to the fixture's
 * world before starting it, then drives the menu sound system through awake3, closeMenu and
 * frames. Results are read from the playing track index, the recorded audio lines and the device's
 * channel volumes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pimoandgrak/sound/menu_sound_system.h"
#include "sound_fixture.h"
#include "world/world_swapper.h"

namespace pimoandgrak {

using yorla::AssetID;
using yorla::Entity;

namespace {

class MenuSoundTest : public SoundWorld {
protected:
    MenuSoundTest() : swapper(nullptr, nullptr) {
        systems.push_back(std::make_unique<MenuSoundSystem>(&swapper, sound.get()));
        // The vector keeps ownership; this raw pointer stays valid if the vector grows, because
        // only the unique_ptr moves.
        menuSound = static_cast<MenuSoundSystem*>(systems.back().get());
        w.addSystem(menuSound);
        Entity e = w.create();
        Soundtrack& soundtrack = w.add<Soundtrack>(e);
        for (int t = 0; t < 5; ++t) {
            std::string path = "sounds/track" + std::to_string(t) + ".ogg";
            soundtrack.track[t].set(addSound(path.c_str()));
        }
        w.activate(e);
        opening = addSound("sounds/open.ogg");
        closing = addSound("sounds/close.ogg");
    }
    // Slot 0 is the opening sound and slot 1 the closing one. This is left out of the constructor
    // so that a test can run a world without them.
    void addMenuSounds() {
        Entity e = w.create();
        MenuSounds& sounds = w.add<MenuSounds>(e);
        sounds.sound[0].set(opening);
        sounds.sound[1].set(closing);
        w.activate(e);
    }
    Entity addMenuSoundtrack(int type) {
        Entity e = w.create();
        w.add<MenuSoundtrack>(e).type = SoundtrackType(type);
        w.activate(e);
        return e;
    }
    // The menu channel's plays of the sound.
    int menuPlays(AssetID id) const {
        int n = 0;
        // The leading space keeps handle 1 from matching a line that ends in 11.
        const std::string handle = " " + std::to_string(handleOf(id));
        for (const std::string& text : lines()) {
            // The size check comes first because the subtraction in compare would wrap on a line
            // shorter than the handle.
            n += text.rfind("play ", 0) == 0 && text.size() > handle.size() &&
                 text.compare(text.size() - handle.size(), handle.size(), handle) == 0;
        }
        return n;
    }

    yorla::WorldSwapper swapper;
    MenuSoundSystem* menuSound;
    AssetID opening, closing;
};

} // namespace

TEST_F(MenuSoundTest, SoundtrackByTypeAndByTheLevelInSlotZero) {
    Entity music = addMenuSoundtrack(0);
    w.start();
    struct Case {
        int type, level, track;
    };
    // Type 7 and above make no call: the track before stays.
    for (Case c : {Case{0, -1, 0}, Case{1, -1, 0}, Case{2, -1, 1}, Case{3, -1, 2}, Case{4, -1, 3}, Case{5, -1, 4},
                   Case{6, -1, 0}, Case{6, 19, 0}, Case{6, 20, 1}, Case{6, 45, 2}, Case{6, 79, 3}, Case{6, 80, 0},
                   Case{7, 45, 4}, Case{12, 45, 4}}) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.level);
        sound->stopSoundtrack();
        // Track 4 is the known start: types 0 to 4 and 6 must move away from it, while 7 and 12
        // must leave it.
        sound->playSoundtrack(4);
        w.get<MenuSoundtrack>(music)->type = SoundtrackType(c.type);
        // Only type 6 depends on this level: 45 gives track 2 and 79 gives track 3, but 80 goes
        // back to track 0.
        swapper.scriptIndices[0] = c.level;
        menuSound->awake3(w.world);
        EXPECT_EQ(SoundSystem::s_playingSoundtrack, c.track);
    }
}

TEST_F(MenuSoundTest, OpeningAtAwakeAndTheClosingSoundOncePerRun) {
    addMenuSounds();
    w.start();
    EXPECT_EQ(menuPlays(opening), 1);
    menuSound->closeMenu();
    // closeMenu only requests the sound; it plays in the next frame.
    EXPECT_EQ(menuPlays(closing), 0);
    w.runFrames(1, 60);
    EXPECT_EQ(menuPlays(closing), 1);
    menuSound->closeMenu();
    w.runFrames(3, 60);
    EXPECT_EQ(menuPlays(closing), 1);
    // The next run of the world may close again.
    menuSound->awake3(w.world);
    menuSound->closeMenu();
    w.runFrames(1, 60);
    EXPECT_EQ(menuPlays(closing), 2);
    // awake3 played the opening sound again as well as allowing another close.
    EXPECT_EQ(menuPlays(opening), 2);
}

TEST_F(MenuSoundTest, WorldWithoutMenuSoundsIgnoresClose) {
    w.start();
    menuSound->closeMenu();
    w.runFrames(3, 60);
    EXPECT_EQ(audioRecord().count("open"), 0);
}

// A world that starts while the game cannot be seen or has no focus opens
// every channel silent (the menu's opening sound and soundtrack from its
// start, its ambient loop at the first frame, a one-shot later) until the
// display is active again.
TEST_F(MenuSoundTest, AWorldStartedWhileInactiveOpensEveryChannelSilentUntilActive) {
    addMenuSounds();
    addMenuSoundtrack(2);
    Entity wind = w.create();
    w.add<AmbientSound>(wind).sound.set(addSound("sounds/wind.ogg"));
    w.activate(wind);
    // Set before the start, so that the channels opened during it are already silent.
    app.displayActive = false;
    w.start();
    w.runFrames(2, 60);
    sound->playButtonSound(closing);
    // An assertion that stops the test, since the silence checks below would pass trivially if
    // nothing had played.
    ASSERT_EQ(audioRecord().count("play"), 4); // opening sound, track, ambient, button
    EXPECT_EQ(audioRecord().loudPlays(), std::vector<std::string>{});
    for (int64_t c = 0; c < device.channelCount; ++c) {
        EXPECT_EQ(device.channels[c]->volume, 0.0f) << c;
    }
    app.displayActive = true;
    w.runFrames(1, 60);
    for (int64_t c = 0; c < device.channelCount; ++c) {
        EXPECT_EQ(device.channels[c]->volume, 1.0f) << c;
    }
}

} // namespace pimoandgrak
