// Worlds of the game's 62 components built in code for system tests: boards
// drawn as text, the systems under test in their order over one scheduler,
// world time set by the test, a null display of a chosen size, an audio
// device on the null back end, and sprite animations written by the packer's
// writer into a memory depot and loaded into a resource cache.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "pimoandgrak/components/component_access.h"
#include "world/sprite_animation_loader.h"
#include "world/system_scheduler.h"
#include "world/world.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_audio/audiodevice.h"
#include "yl_graphics/texture.h"

namespace pimoandgrak {

// A null display, open at the size, as the display instance while it lives.
class NullDisplayScope {
public:
    NullDisplayScope(int32_t width, int32_t height);
    ~NullDisplayScope();
    NullDisplayScope(const NullDisplayScope&) = delete;
    NullDisplayScope& operator=(const NullDisplayScope&) = delete;

    // A zero width or height leaves the display without a size, as a
    // minimised window does.
    void resize(int32_t width, int32_t height);
};

// The live entity of a loaded world with the name; none (0) when there is none.
yorla::Entity entityNamed(const yorla::entity::World& world, const char* name);

class GameWorld {
public:
    // Absolute time of the scheduler's first frame; frames are given relative to it.
    static constexpr int64_t k_clockStart = 1000000;

    explicit GameWorld(size_t capacity = 512);
    ~GameWorld();
    GameWorld(const GameWorld&) = delete;
    GameWorld& operator=(const GameWorld&) = delete;

    yorla::Entity create(const char* name = nullptr);
    template <class T> T& add(yorla::Entity e, bool active = true) {
        return *static_cast<T*>(world.addComponentToEntity(e, ComponentTypeOf<T>::value, active));
    }
    template <class T> T* get(yorla::Entity e) const { return hasComponent<T>(world, e.index()); }
    void activate(yorla::Entity e) { world.activateEntity(e); }

    // An active board entity: Transform at the tile's centre (scale 1),
    // BoardPosition, Sprite and an enabled Collision.
    yorla::Entity addBoardEntity(int x, int y, int width = 1, int height = 1);
    // The rows are drawn top first; the last row is y = 0 and column 0 is x = 0.
    //   '#' level element   P Pimo   G Grak   L Lazy One   B Blowing One
    //   D Dead One   C Cold One   S Scared One up   s Scared One down
    //   M Magic One   R red button   W wind (enabled)   anything else: empty
    // Returns the entities in the order made (row by row, left to right).
    std::vector<yorla::Entity> addBoard(std::initializer_list<const char*> rows);

    // Animation names and frame counts, in index order; the frames follow one
    // another in the frame list. Returns the asset's id.
    yorla::AssetID addSpriteAnimation(const char* path,
                                      std::initializer_list<std::pair<const char*, int>> animations);
    // The same for an animation built by the caller (events included).
    yorla::AssetID addSpriteAnimation(const char* path, const yorla::SpriteAnimation& animation);
    const yorla::SpriteAnimation& spriteAnimation(yorla::AssetID id) const;

    yorla::StringGUID internString(const char* text) { return world.internString(text); }

    // A texture record under the path holding the caller's handle and blend
    // flag. The world drops the record; the handle stays the caller's.
    yorla::Texture* addTexture(const char* path, yorla::TextureHandle handle, bool premultiplied = false);

    // Systems run in the order added; the scheduler does not own them, and
    // they must outlive the world or its stop.
    void addSystem(yorla::System* system) { scheduler.addSystem(system); }
    // Initialises and wakes the systems, then the first frame (one tick at time 0, no frame pass).
    void start();
    // Kills and shuts down the systems when started, and forgets every
    // system. The world calls its systems until then, the last time when it
    // ends: an owner whose systems die before the world (declared after it,
    // or in a derived class) calls this from its own destructor.
    void stop();
    // One frame at `micros` of world time after the start.
    void frameAt(int64_t micros);
    int64_t now() const { return m_now; }
    // Frames at `fps` from the last frame's time on; returns the last time.
    int64_t runFrames(int count, int fps);

    yorla::entity::World world;
    yorla::SystemScheduler scheduler;
    yorla::AssetLoaderRegistry registry;
    yorla::SpriteAnimationLoader spriteLoader;
    yorla::ResourceCache cache;
    yorla::MemoryDepot depot;
    yorla::AudioDevice audio; // open on the "Null" back end

private:
    std::deque<std::string> m_files; // the depot serves them in place
    std::vector<yorla::ResourceHandle> m_loaded;
    std::vector<std::pair<yorla::Texture*, yorla::ResourceHandle>> m_textures;
    int64_t m_now = 0;
    int m_framesRun = 0;
    bool m_started = false;
};

} // namespace pimoandgrak
