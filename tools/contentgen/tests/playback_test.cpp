// Every level's winning steps played on the loaded world through the game's
// board, animation, character, kithling, idle-state and particle systems:
// after the last step a character stands on the red button, and no frame
// holds 4,096 live particles or more, while a burst torch shows its whole
// burst at once. (The AI that turns taps into targets and talks into
// addresses is not part of this: a tap sends the selected character and a
// talk addresses the kithling as the AI does.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "contentgen/contentgen.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/idle_state_system.h"
#include "pimoandgrak/board/kithlings.h"
#include "pimoandgrak/board/pimograk_system.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/animation_system.h"
#include "pimoandgrak/drawing/particle_system.h"
#include "world/sprite_animation.h"
#include "world/system_scheduler.h"
#include "world/world_loader.h"
#include "yl_assets/assetcache/asset_cache.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_assets/tests/loose_fixture.h"
#include "yl_graphics/null_display.h"
#include "yl_graphics/null_plumbing.h"
#include "yl_graphics/texture.h"
#include "yl_runtime/yl_filesystem.h"

using namespace pimoandgrak;

namespace {

constexpr int64_t k_tick = 16666;
// Long enough for a one-tile walk and a fall of a few rows.
constexpr int k_talkTicks = 240;

// The steps of each level, in index order, from the build's solutions.
std::vector<std::vector<std::string>> solutionSteps() {
    std::ifstream file(CONTENTGEN_CONTENT_DIR "/solutions.json");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::string>> levels;
    for (size_t at = text.find("\"steps\": ["); at != std::string::npos; at = text.find("\"steps\": [", at + 1)) {
        size_t end = text.find(']', at);
        std::vector<std::string> steps;
        for (size_t q = text.find('"', at + 9); q < end; q = text.find('"', q + 1)) {
            size_t close = text.find('"', q + 1);
            steps.push_back(text.substr(q + 1, close - q - 1));
            q = close;
        }
        levels.push_back(steps);
    }
    return levels;
}

struct Level {
    yorla::entity::World* world = nullptr;
    yorla::Entity pimo{}, grak{};
    yorla::IntVec2 button{};
};

Level findThings(yorla::entity::World& world) {
    Level level;
    level.world = &world;
    for (uint32_t s = 0; s < world.slotCount(); ++s) {
        if (world.generations[s] == 0) {
            continue;
        }
        yorla::Entity e = yorla::Entity::make(world.generations[s], s);
        if (hasComponent<Pimo>(world, s)) level.pimo = e;
        if (hasComponent<Grak>(world, s)) level.grak = e;
        if (hasComponent<RedButton>(world, s)) {
            const BoardPosition* p = hasComponent<BoardPosition>(world, s);
            level.button = {p->x, p->y};
        }
    }
    return level;
}

// The kithling standing on the tile (a vanished one keeps its tile but is
// no longer there to talk to).
Talkable* kithlingAt(yorla::entity::World& world, int x, int y) {
    for (uint32_t s = 0; s < world.slotCount(); ++s) {
        const BoardPosition* p = world.generations[s] ? hasComponent<BoardPosition>(world, s) : nullptr;
        Talkable* talkable = p ? hasComponent<Talkable>(world, s) : nullptr;
        if (talkable && talkable->enabled && p->x == x && p->y == y) {
            return talkable;
        }
    }
    return nullptr;
}

// Why a speech bubble flying straight from the speaker's tile centre to the
// kithling's would not address it, or null when it would: the speaker in the
// same column; on the way a wall tile (nothing but a level element), a red
// button, another kithling, or the partner within half a tile each way.
const char* bubbleBlocked(const BoardSystem& board, yorla::IntVec2 from, yorla::IntVec2 to, yorla::IntVec2 partner) {
    if (from.x == to.x) {
        return "speaker in the kithling's column";
    }
    const int samples = 400;
    for (int i = 1; i < samples; ++i) {
        double t = double(i) / samples;
        double x = from.x + 0.5 + (to.x - from.x) * t, y = from.y + 0.5 + (to.y - from.y) * t;
        int tx = int(x), ty = int(y);
        if ((tx == from.x && ty == from.y) || (tx == to.x && ty == to.y)) {
            continue;
        }
        if (std::abs(x - (partner.x + 0.5)) < 0.5 && std::abs(y - (partner.y + 0.5)) < 0.5) {
            return "the partner on the way";
        }
        if (!BoardSystem::isValid(tx, ty)) {
            continue;
        }
        if (board.word(tx, ty) == 1u) {
            return "a wall on the way";
        }
        if (board.isBoardFlagRaised(tx, ty, BoardFlag_RedButton)) {
            return "the red button on the way";
        }
        if (board.isKithling(tx, ty)) {
            return "another kithling on the way";
        }
    }
    return nullptr;
}

// The depot's textures and animations loaded on the null device, and a
// level's steps played on a fresh copy of its world.
class Playback {
public:
    Playback() {
        ylFile_exePath = CONTENTGEN_BIN_DIR "/tumbleroot";
        cache.open({nullptr, nullptr, false, true});
        // The board fits itself to the display.
        yorla::NullDisplay::createNullDisplay()->open(
            yorla::DisplayMode(1280, 720, yorla::DisplayPixelFormat::RGBA32, false, -1, -1, -1),
            yorla::WindowFlags());
        device.init(yorla::GraphicsConfig{});
        // Textures first, on the null device, so that the animations find them.
        for (uint64_t type : {yorla::Texture::k_assetType, yorla::SpriteAnimation::k_assetType}) {
            for (uint32_t i = 0; i < cache.manifest->entries.count(); ++i) {
                const yorla::ManifestEntry& entry = cache.manifest->entries[i];
                if (entry.type == type) {
                    loaded.push_back(
                        yorla::depot_loadAssetBlocking(entry.id, type, cache.depot, cache.resourceCache, &device));
                }
            }
        }
    }
    ~Playback() {
        cache.resourceCache->destroyResources(loaded.data(), uint32_t(loaded.size()));
        cache.shut();
        yorla::Display::destroyDisplay();
        ylFile_exePath = nullptr;
    }

    // Plays the steps on the level; true when a character ends on the
    // button. With `strict` every step must reach its tile.
    bool play(int index, const std::vector<std::string>& steps, bool strict);

private:
    QuietInfoLog m_quiet;
    yorla::AssetCache cache;
    yorla::NullGraphicsPlumbing device;
    std::vector<yorla::ResourceHandle> loaded;
};

bool Playback::play(int index, const std::vector<std::string>& steps, bool strict) {
    std::string path = contentGen_worldPath(index);
    yorla::ResourceHandle handle = yorla::depot_loadAssetBlocking(
        yorla::AssetID::fromPath(path.c_str()), yorla::k_worldAssetType, cache.depot, cache.resourceCache, nullptr);
    auto* resource = static_cast<yorla::WorldResource*>(
        cache.resourceCache->getResourceDataTypeChecked(handle, yorla::k_worldAssetType));
    EXPECT_TRUE(resource);
    if (!resource) {
        return false;
    }
    yorla::entity::World& world = resource->world;
    for (uint32_t s = 0; s < world.slotCount(); ++s) {
        if (world.generations[s] != 0) {
            world.activateEntity(yorla::Entity::make(world.generations[s], s));
        }
    }
    AnimationSystem animations(cache.resourceCache, 41667);
    BoardSystem board;
    PimoGrakSystem characters(cache.resourceCache, &board, &animations);
    yorla::SystemScheduler scheduler;
    scheduler.addSystem(&animations);
    scheduler.addSystem(&board);
    scheduler.addSystem(&characters);
    const KithlingArgs args{&board, &animations, cache.resourceCache};
    BlowingOneSystem blowing(args);
    DeadOneSystem dead(args);
    LazyOneSystem lazy(args);
    ColdOneSystem cold(args, &characters);
    MagicOneSystem magic(args);
    ScaredOneSystem scared(args);
    for (yorla::System* system :
         std::initializer_list<yorla::System*>{&blowing, &dead, &lazy, &cold, &magic, &scared}) {
        scheduler.addSystem(system);
    }
    ParticleSystem particles;
    scheduler.addSystem(&particles);
    IdleStateSystem idle(&animations);
    scheduler.addSystem(&idle);
    scheduler.initializeSystems(nullptr);
    scheduler.awakenSystems(world);
    int64_t now = 1000000;
    // The most particles alive in any frame, over all emitters.
    uint64_t peakParticles = 0;
    auto tick = [&] {
        now += k_tick;
        scheduler.process(world, now);
        uint64_t live = 0;
        for (uint32_t i = 0; i < particles.states.count(); ++i) {
            live += particles.states[i].emitter ? particles.states[i].pool.count : 0;
        }
        peakParticles = std::max(peakParticles, live);
    };
    tick();

    Level level = findThings(world);
    yorla::Entity mover = level.pimo;
    for (const std::string& step : steps) {
        if (step == "select pimo" || step == "select grak") {
            mover = step == "select pimo" ? level.pimo : level.grak;
            continue;
        }
        int x = -1, y = -1;
        BoardPosition* position = hasComponent<BoardPosition>(world, mover.index());
        bool isPimo = mover.id == level.pimo.id;
        if (sscanf(step.c_str(), "talk tile %d %d", &x, &y) == 2) {
            Talkable* talkable = kithlingAt(world, x, y);
            EXPECT_TRUE(talkable || !strict) << step;
            if (!talkable) {
                break;
            }
            const BoardPosition* partner =
                hasComponent<BoardPosition>(world, (isPimo ? level.grak : level.pimo).index());
            const char* blocked = bubbleBlocked(board, {position->x, position->y}, {x, y}, {partner->x, partner->y});
            EXPECT_TRUE(!blocked || !strict) << step << ": " << blocked;
            if (blocked) {
                break;
            }
            int side = position->x < x ? -1 : 1;
            talkable->direction = isPimo ? side : -side;
            talkable->state = isPimo ? Talkable_AddressedByPimo : Talkable_AddressedByGrak;
            for (int ticks = 0; ticks < k_talkTicks; ++ticks) {
                tick();
            }
            EXPECT_EQ(talkable->state, Talkable_Settled) << step;
            continue;
        }
        EXPECT_EQ(sscanf(step.c_str(), "tap tile %d %d", &x, &y), 2) << step;
        Controllable* control = hasComponent<Controllable>(world, mover.index());
        int target = characters.landingRow(x, y);
        if (isPimo) {
            characters.setPimoTarget(world, x, y, control, position);
            characters.setPimoSuperTarget(position);
        } else {
            characters.setGrakTarget(world, x, y, control, position);
            characters.setGrakSuperTarget(position);
        }
        int ticks = 0;
        while (ticks < 3000 && !(position->x == x && position->y == target)) {
            tick();
            ++ticks;
        }
        EXPECT_TRUE(!strict || (position->x == x && position->y == target))
            << step << ": " << (isPimo ? "Pimo" : "Grak") << " at (" << position->x << ", " << position->y
            << "), target row " << target;
    }
    const BoardPosition* p = hasComponent<BoardPosition>(world, level.pimo.index());
    const BoardPosition* g = hasComponent<BoardPosition>(world, level.grak.index());
    bool onButton = (p->x == level.button.x && p->y == level.button.y + 1) ||
                    (g->x == level.button.x && g->y == level.button.y + 1);
    EXPECT_TRUE(onButton || !strict) << "button (" << level.button.x << ", " << level.button.y << "), Pimo ("
                                     << p->x << ", " << p->y << "), Grak (" << g->x << ", " << g->y << ")";
    EXPECT_GT(peakParticles, 0u);
    EXPECT_LT(peakParticles, 4096u);
    for (uint32_t s = 0; s < world.slotCount(); ++s) {
        const ParticleEmitter* torch = world.generations[s] ? hasComponent<ParticleEmitter>(world, s) : nullptr;
        if (torch && torch->oneShot) {
            EXPECT_EQ(peakParticles, uint64_t(torch->maxEmission)) << "burst torch";
        }
    }
    scheduler.killSystems(world);
    scheduler.shutdownSystems();
    cache.resourceCache->destroyResources(&handle, 1);
    return onButton;
}

TEST(ContentPlayback, EveryLevelsStepsBringACharacterOntoTheButton) {
    Playback playback;
    std::vector<std::vector<std::string>> solutions = solutionSteps();
    ASSERT_EQ(solutions.size(), 80u);
    for (int index = 0; index < 80; ++index) {
        SCOPED_TRACE(contentGen_worldPath(index));
        EXPECT_TRUE(playback.play(index, solutions[size_t(index)], true));
    }
}

// The first level of each kithling chapter (and the Scared Ones' second
// half, where Pimo raises one) needs its kithling: without the first talk
// no character reaches the button.
TEST(ContentPlayback, TheFirstLevelOfAChapterNeedsItsKithling) {
    Playback playback;
    std::vector<std::vector<std::string>> solutions = solutionSteps();
    ASSERT_EQ(solutions.size(), 80u);
    for (int index : {4, 13, 22, 25, 33, 42, 60}) {
        SCOPED_TRACE(contentGen_worldPath(index));
        std::vector<std::string> steps = solutions[size_t(index)];
        auto talk = std::find_if(steps.begin(), steps.end(),
                                 [](const std::string& s) { return s.rfind("talk tile ", 0) == 0; });
        ASSERT_NE(talk, steps.end());
        steps.erase(talk);
        EXPECT_FALSE(playback.play(index, steps, false));
    }
}

} // namespace
