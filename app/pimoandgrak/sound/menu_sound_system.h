// The sound of menu worlds: the opening sound and the soundtrack when the
// world starts, and the closing sound once after the game state system says
// the menu closes. It owns no channel; it drives its scheduler's sound system.
// Main thread only.
#pragma once

#include "world/system.h"

namespace yorla {
class WorldSwapper;
}

namespace pimoandgrak {

class SoundSystem;

class MenuSoundSystem : public yorla::entity::DefaultSystem {
public:
    MenuSoundSystem(const yorla::WorldSwapper* worldSwapper, SoundSystem* soundSystem)
        : worldSwapper(worldSwapper), soundSystem(soundSystem) {}

    // Does nothing.
    void initialize(YlAllocator* allocator) override;
    // Stops the sound system's menu sound.
    void shutdown() override;
    void awake3(yorla::entity::World& world) override;
    void frame(const yorla::ComponentPool& pool, yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;

    // The closing sound plays in the next frame, once per world run.
    void closeMenu() { closing = true; }

    const yorla::WorldSwapper* worldSwapper;
    SoundSystem* soundSystem;
    bool played = false;
    bool closing = false;

private:
    // The track of a MenuSoundtrack type, or -1 for none; type 6 follows the
    // script index of the level in world slot 0.
    int soundtrackFor(int type) const;
};

} // namespace pimoandgrak
