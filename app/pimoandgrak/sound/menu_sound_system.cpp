/*
 * Starts a menu world's sounds and later its closing sound. awake3 clears both flags, plays the
 * opening sound and picks the soundtrack; closeMenu() sets closing, which frame acts on once, with
 * played as the guard. Channels and volumes are left to the sound system.
 */
#include "pimoandgrak/sound/menu_sound_system.h"

#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/sound/sound_system.h"
#include "world/world.h"
#include "world/world_swapper.h"

namespace pimoandgrak {

using yorla::entity::World;

namespace {

constexpr int k_soundtrackByLevel = 6;

bool isLive(const World& world, uint32_t slot) {
    return world.states[slot] >= uint8_t(yorla::EntityState::Active) && world.generations[slot] != 0;
}

} // namespace

void MenuSoundSystem::initialize(YlAllocator*) {}

void MenuSoundSystem::shutdown() {
    soundSystem->stopMenuSound();
}

void MenuSoundSystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "MenuSoundSystem";
}

// Types 0 and 1 share track 0, and types 2 to 5 give tracks 1 to 4.
int MenuSoundSystem::soundtrackFor(int type) const {
    static const int k_tracks[] = {0, 0, 1, 2, 3, 4};
    if (type >= 0 && type < k_soundtrackByLevel) {
        return k_tracks[type];
    }
    if (type != k_soundtrackByLevel) {
        return -1;
    }
    const int level = worldSwapper->scriptIndices[0];
    if (level < 0 || level >= 80) {
        return 0;
    }
    // Twenty levels share a track: index 45 gives 2. The range check above keeps the result within
    // 0 to 3.
    return level / 20;
}

void MenuSoundSystem::awake3(World& world) {
    played = false;
    closing = false;
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        const MenuSounds* sounds = isActiveSlot(world, slot) ? hasComponent<MenuSounds>(world, slot) : nullptr;
        if (sounds) {
            soundSystem->playMenuSound(sounds->sound[0].get());
        }
    }
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        const MenuSoundtrack* music = isActiveSlot(world, slot) ? hasComponent<MenuSoundtrack>(world, slot) : nullptr;
        const int track = music ? soundtrackFor(int(music->type)) : -1;
        if (track >= 0) {
            // Ignored while the sound system holds no Soundtrack, which its own awake3 looks up.
            soundSystem->playSoundtrack(track);
        }
    }
}

void MenuSoundSystem::frame(const yorla::ComponentPool&, World& world) {
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        const MenuSounds* sounds = isLive(world, slot) ? activeComponent<MenuSounds>(world, slot) : nullptr;
        if (sounds && closing && !played) {
            soundSystem->playMenuSound(sounds->sound[1].get());
            // Set inside the loop, so only the first slot with MenuSounds is heard.
            played = true;
        }
    }
}

} // namespace pimoandgrak
