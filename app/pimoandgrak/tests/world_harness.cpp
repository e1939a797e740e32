/*
 * Builds game worlds in code for tests and drives them on a clock the test controls. The GameWorld
 * constructor sets up the entity world, asset loader and audio device. Entities, animations and
 * textures are then added through its methods, and `start` runs the first frame before `frameAt`
 * or `runFrames` move time on. Animations take the full asset path: they are serialised, put into
 * the memory depot and loaded back into the cache. The handles kept on the way let the destructor
 * release every resource before the cache and the world go.
 */
#include "world_harness.h"

#include <gtest/gtest.h>

#include <cstring>

#include "depotpack/animation_writer.h"
#include "pimoandgrak/board/board_system.h"
#include "yl_assets/blocking_load.h"
#include "yl_audio/nullaudio.h"
#include "yl_core/byte_stream.h"
#include "yl_core/s11n_binary.h"
#include "yl_graphics/display.h"
#include "yl_graphics/null_display.h"
#include "yl_graphics/window_flags.h"
#include "yl_runtime/yl_log.h"

namespace pimoandgrak {

using yorla::Entity;

namespace {

// Opening and closing log the mode; a passing run stays quiet.
class QuietLog {
public:
    // The member is initialised before the body runs, so the old level is read before it is
    // overwritten.
    QuietLog() : m_level(ylLog_getLevel(0)) { ylLog_setLevel(0, YL_LOG_QUIET); }
    ~QuietLog() { ylLog_setLevel(0, m_level); }

private:
    YlLogLevel m_level;
};

} // namespace

// Walks the slots in order and returns the first match, so with duplicate names the lowest slot
// wins. A slot whose generation is 0 is passed over without asking for its name.
Entity entityNamed(const yorla::entity::World& world, const char* name) {
    for (uint32_t s = 0; s < world.slotCount(); ++s) {
        const char* n = world.generations[s] ? world.getEntityName(size_t(s)) : nullptr;
        if (n && strcmp(n, name) == 0) {
            return Entity::make(world.generations[s], s);
        }
    }
    return Entity{0};
}

NullDisplayScope::NullDisplayScope(int32_t width, int32_t height) {
    QuietLog quiet;
    yorla::Display* display = yorla::NullDisplay::createNullDisplay();
    display->open(yorla::DisplayMode(width, height, yorla::DisplayPixelFormat::RGBA32, false, -1, -1, -1),
                  yorla::WindowFlags());
}

NullDisplayScope::~NullDisplayScope() {
    QuietLog quiet;
    // Works on the process-wide display instance, not on one held by this object, so two scopes
    // must not overlap.
    yorla::Display::destroyDisplay();
}

void NullDisplayScope::resize(int32_t width, int32_t height) {
    yorla::Display::instanceMutable()->onResize(width, height, 0, 0);
}

namespace {

// The array is static so that the returned pointer outlives the call. Each size is narrowed to 16
// bits, so a record must stay below 65536 bytes.
uint16_t* componentSizes() {
    static uint16_t sizes[k_componentClassCount];
    for (int t = 0; t < k_componentClassCount; ++t) {
        sizes[t] = uint16_t(k_componentRecordSizes[t]);
    }
    return sizes;
}

} // namespace

GameWorld::GameWorld(size_t capacity) : cache(nullptr, &registry, nullptr) {
    world.initialize(componentSizes(), k_componentClassCount, capacity, nullptr);
    registry.registerAssetLoader(&spriteLoader);
    QuietLog quiet;
    // The initialiser of a function-local static runs once per process, so the back end is
    // registered a single time however many worlds a test binary builds.
    static const bool s_registered = [] {
        yorla::NullAudioPlumbing::registerNullAudioBackEnd();
        return true;
    }();
    (void)s_registered;
    audio.open("Null");
}

GameWorld::~GameWorld() {
    // Systems go first because killing them still needs the world. Resources follow while the
    // cache and the sprite loader's registration are in place, and the world is shut down last.
    stop();
    if (!m_loaded.empty()) {
        cache.destroyResources(m_loaded.data(), uint32_t(m_loaded.size()));
    }
    for (auto& [texture, record] : m_textures) {
        // Cleared before the record is destroyed, so that the destruction finds no handle of the
        // caller's to release.
        texture->handle = {}; // the caller's
        cache.destroyResources(&record, 1);
    }
    cache.dispose();
    registry.unregisterAssetLoader(&spriteLoader);
    world.shutdown();
}

void GameWorld::stop() {
    // Kill and shutdown are skipped when `start` never ran. Clearing the flag makes a second call
    // harmless, which matters because the destructor calls this again.
    if (m_started) {
        scheduler.killSystems(world);
        scheduler.shutdownSystems();
        m_started = false;
    }
    scheduler.removeAllSystems();
}

Entity GameWorld::create(const char* name) {
    return name ? world.createEntity(name) : world.createEntity();
}

Entity GameWorld::addBoardEntity(int x, int y, int width, int height) {
    Entity e = create();
    yorla::Vector2 centre = BoardSystem::fromTileToTransform({x, y});
    Transform& transform = add<Transform>(e);
    transform.position = {centre.x, centre.y, 0.0f};
    transform.scale = 1.0f;
    add<BoardPosition>(e) = {x, y, width, height, {0, 0}};
    add<Sprite>(e);
    add<Collision>(e).enabled = true;
    return e;
}

std::vector<Entity> GameWorld::addBoard(std::initializer_list<const char*> rows) {
    std::vector<Entity> made;
    // The first row gets the highest y: with three rows they are 2, 1 and 0. Rows may differ in
    // length, since each ends at its own terminator.
    int y = int(rows.size()) - 1;
    for (const char* row : rows) {
        for (int x = 0; row[x] != '\0'; ++x) {
            const char c = row[x];
            // A skipped character still advances x, so blanks keep the later columns in place.
            if (!strchr("#PGLBDCSsMRW", c)) {
                continue;
            }
            Entity e = addBoardEntity(x, y);
            switch (c) {
            case 'P': add<Pimo>(e); break;
            case 'G': add<Grak>(e); break;
            case 'L': add<LazyOne>(e); break;
            case 'B': add<BlowingOne>(e); break;
            case 'D': add<DeadOne>(e); break;
            case 'C': add<ColdOne>(e); break;
            case 'S': add<ScaredOne>(e).state = ScaredOne_Standing; break;
            case 's': add<ScaredOne>(e).state = ScaredOne_Ducked; break;
            case 'M': add<MagicOne>(e); break;
            case 'R': add<RedButton>(e); break;
            case 'W': add<BlowingWind>(e).enabled = true; break;
            // '#' ends here and stays a plain board entity with no further component.
            default: break;
            }
            // Activation waits until the letter's component is on the entity.
            activate(e);
            made.push_back(e);
        }
        --y;
    }
    return made;
}

yorla::AssetID GameWorld::addSpriteAnimation(const char* path,
                                             std::initializer_list<std::pair<const char*, int>> animations) {
    yorla::SpriteAnimation animation;
    for (const auto& [name, frames] : animations) {
        yorla::SpriteAnimation::AnimationIndex index = animation.addAnimation(name);
        for (int i = 0; i < frames; ++i) {
            animation.addFrame(index, 0);
        }
    }
    return addSpriteAnimation(path, animation);
}

yorla::AssetID GameWorld::addSpriteAnimation(const char* path, const yorla::SpriteAnimation& animation) {
    yorla::StringSink sink;
    yorla::BinaryS11nToken token;
    yorla::saveSpriteAnimation(sink, token, animation);
    yorla::StringView bytes = sink.string();
    // The bytes are copied because the sink dies with this call. A deque keeps its existing
    // strings in place when it grows, so pointers handed to the depot stay valid.
    const std::string& file = m_files.emplace_back(bytes.data, bytes.size);
    depot.addAsset(path, file.data(), file.size());
    const yorla::AssetID id = yorla::AssetID::fromPath(path);
    m_loaded.push_back(
        yorla::depot_loadAssetBlocking(id, yorla::SpriteAnimation::k_assetType, &depot, &cache, nullptr));
    return id;
}

const yorla::SpriteAnimation& GameWorld::spriteAnimation(yorla::AssetID id) const {
    // The result is dereferenced unchecked, so the id must belong to an animation that is already
    // loaded.
    return *static_cast<const yorla::SpriteAnimation*>(
        cache.lookupDataTypeChecked(id, yorla::SpriteAnimation::k_assetType));
}

yorla::Texture* GameWorld::addTexture(const char* path, yorla::TextureHandle handle, bool premultiplied) {
    yorla::Texture* texture = yorla::TextureResource::createResource(path, cache, nullptr);
    texture->metadata.premultipliedAlpha = premultiplied ? 1 : 0;
    texture->handle = handle;
    // The handle is looked up by the same path, as the destructor needs it to destroy the record.
    m_textures.emplace_back(texture,
                            cache.lookupResourceTypeChecked(yorla::AssetID::fromPath(path), yorla::Texture::k_assetType));
    return texture;
}

void GameWorld::start() {
    scheduler.initializeSystems(nullptr);
    scheduler.awakenSystems(world);
    scheduler.process(world, k_clockStart);
    m_started = true;
}

void GameWorld::frameAt(int64_t micros) {
    m_now = micros;
    scheduler.process(world, k_clockStart + micros);
}

int64_t GameWorld::runFrames(int count, int fps) {
    for (int i = 0; i < count; ++i) {
        ++m_framesRun;
        // Time comes from the running frame count, not from adding rounded steps, so rounding
        // errors don't build up: at 60 fps the first three frames fall at 16666, 33333 and 50000.
        // The 64-bit cast comes before the multiplication, which would overflow an int from frame
        // 2148 on.
        frameAt(int64_t(m_framesRun) * 1000000 / fps);
    }
    return m_now;
}

} // namespace pimoandgrak
