// Levels for the character tests: a text board whose P and G become Pimo and
// Grak with their partner, speech bubble and dust entities, the systems in
// their order (animation, board, characters, undo) over one scheduler, and
// one fixed tick per frame.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <vector>

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/pimograk_system.h"
#include "pimoandgrak/board/save_game_system.h"
#include "pimoandgrak/drawing/animation_system.h"
#include "world_harness.h"

namespace pimoandgrak {

class CharacterLevel {
public:
    static constexpr int64_t k_tick = 16666;
    static constexpr int k_walkFrames = 12;

    CharacterLevel(int32_t width = 1280, int32_t height = 720, YlAllocator* snapshotAllocator = nullptr)
        : display(width, height), saveGame(&pimoGrak, &board, &game.scheduler, snapshotAllocator) {
        characterAsset = game.addSpriteAnimation(
            "anim/character", {{"walk", k_walkFrames}, {"talk", 4}, {"jump", 3}, {"land", 2}, {"idle", 5},
                               {"idle1", 2}, {"idle2", 2}, {"idle3", 2}, {"beam", 3}, {"wontFall", 3},
                               {"wontClimb", 3}, {"hover", 4}, {"fly", 4}, {"windLost", 3}, {"windLost2", 3},
                               {"fall", 2}, {"wontTalk", 3}, {"emotion", 3}, {"turnaround", 2}});
        dustAsset = game.addSpriteAnimation("anim/dust", {{"dust", 4}});
        game.addSystem(&animations);
        game.addSystem(&board);
        game.addSystem(&pimoGrak);
        game.addSystem(&saveGame);
    }
    // The systems die before the world.
    ~CharacterLevel() { game.stop(); }

    // The board (see GameWorld::addBoard); P and G become the characters.
    void build(std::initializer_list<const char*> rows) {
        std::vector<yorla::Entity> made = game.addBoard(rows);
        for (yorla::Entity e : made) {
            if (game.get<Pimo>(e)) {
                pimo = e;
            } else if (game.get<Grak>(e)) {
                grak = e;
            }
        }
        talk = game.create();
        game.add<Talk>(talk).state = Talk_Spent;
        game.add<Transform>(talk).scale = 1.0f;
        game.activate(talk);
        if (!grak.id) {
            // The characters' animation names are resolved from a Grak.
            yorla::Entity names = game.create();
            game.add<Grak>(names).state = PimoGrak_Idle;
            game.add<Sprite>(names);
            game.add<Animation>(names).spriteAnimation.set(characterAsset);
            game.activate(names);
        }
        for (yorla::Entity e : {pimo, grak}) {
            if (e.id) {
                dress(e, e.id == pimo.id ? grak : pimo);
            }
        }
    }

    // Wakes the systems (one tick at time 0).
    void start() { game.start(); }
    // One frame of one tick.
    void tick() { game.frameAt(game.now() + k_tick); }
    void ticks(int count) {
        for (int i = 0; i < count; ++i) {
            tick();
        }
    }
    // Ticks until the condition holds; the ticks run, or -1 past the limit.
    template <class Condition> int tickUntil(Condition condition, int limit = 2000) {
        for (int i = 1; i <= limit; ++i) {
            tick();
            if (condition()) {
                return i;
            }
        }
        return -1;
    }

    PimoGrakState& state(yorla::Entity e) {
        return e.id == pimo.id ? game.get<Pimo>(e)->state : game.get<Grak>(e)->state;
    }
    Controllable& control(yorla::Entity e) { return *game.get<Controllable>(e); }
    BoardPosition& position(yorla::Entity e) { return *game.get<BoardPosition>(e); }
    Transform& transform(yorla::Entity e) { return *game.get<Transform>(e); }
    Animation& animation(yorla::Entity e) { return *game.get<Animation>(e); }
    yorla::IntVec2 tile(yorla::Entity e) { return {position(e).x, position(e).y}; }

    // Sends the character as a tap would: target, search, super target.
    void send(yorla::Entity e, int x, int y) {
        if (e.id == pimo.id) {
            pimoGrak.setPimoTarget(game.world, x, y, &control(e), &position(e));
            pimoGrak.setPimoSuperTarget(&position(e));
        } else {
            pimoGrak.setGrakTarget(game.world, x, y, &control(e), &position(e));
            pimoGrak.setGrakSuperTarget(&position(e));
        }
    }

    // imageIndex of frame `frame` of the named animation of the character asset.
    int32_t frameOf(const char* name, int frame = 0) {
        const yorla::SpriteAnimation& asset = game.spriteAnimation(characterAsset);
        const int index = asset.getAnimationIndex(name);
        return int32_t(uint32_t(index) << 16 | (asset.animations[uint32_t(index)].firstFrame + frame));
    }

    // Adds a wind entity at the tile (beside what stands there).
    yorla::Entity addWind(int x, int y) {
        yorla::Entity e = game.addBoardEntity(x, y);
        game.add<BlowingWind>(e).enabled = true;
        game.activate(e);
        return e;
    }

    NullDisplayScope display;
    GameWorld game;
    AnimationSystem animations{&game.cache, 41667};
    BoardSystem board;
    PimoGrakSystem pimoGrak{&game.cache, &board, &animations};
    SaveGameSystem saveGame;
    yorla::AssetID characterAsset;
    yorla::AssetID dustAsset;
    yorla::Entity pimo{};
    yorla::Entity grak{};
    yorla::Entity talk{};
    yorla::Entity dust{};

private:
    void dress(yorla::Entity e, yorla::Entity partner) {
        yorla::Entity cloud = game.create();
        game.add<Dust>(cloud);
        game.add<Sprite>(cloud).hide = true;
        game.add<Transform>(cloud).scale = 1.0f;
        game.add<Animation>(cloud).spriteAnimation.set(dustAsset);
        game.activate(cloud);
        if (e.id == pimo.id) {
            dust = cloud;
        }
        game.add<Animation>(e).spriteAnimation.set(characterAsset);
        Controllable& c = game.add<Controllable>(e);
        c.partner = partner;
        c.talk = talk;
        c.dust = cloud;
        game.activate(e);
    }
};

} // namespace pimoandgrak

// Tiles compared and printed in test messages.
namespace yorla {
inline bool operator==(const IntVec2& a, const IntVec2& b) {
    return a.x == b.x && a.y == b.y;
}
inline std::ostream& operator<<(std::ostream& out, const IntVec2& v) {
    return out << '(' << v.x << ", " << v.y << ')';
}
} // namespace yorla
