// Levels for the kithling tests: the character level with the six kithling
// systems and the idle states after the characters, in the game's order, and
// every kithling of the text board dressed as content has it: resting, a
// Talkable that knows Pimo, Grak and a dust cloud, its own animation, a
// layer, the Cold One's laser and the Blowing One's 17 wind entities.
#pragma once

#include <initializer_list>

#include "character_fixture.h"
#include "pimoandgrak/board/idle_state_system.h"
#include "pimoandgrak/board/kithlings.h"

namespace pimoandgrak {

class KithlingLevel : public CharacterLevel {
public:
    static constexpr int32_t k_laserWidth = 160;

    KithlingLevel() {
        coldAsset = game.addSpriteAnimation(
            "anim/coldone", {{"idle", 4}, {"idleBizzle", 5}, {"blink", 3}, {"beam", 3}, {"land", 2}});
        deadAsset = game.addSpriteAnimation("anim/deadone", {{"fall", 2}, {"idle", 3}, {"land", 2}});
        // "magic" runs over the absolute frames 9-20.
        magicAsset = game.addSpriteAnimation(
            "anim/magicone",
            {{"blink", 3}, {"idle", 4}, {"land", 2}, {"magic", 12}, {"walk", 8}, {"death", 3}});
        scaredAsset = game.addSpriteAnimation(
            "anim/scaredone", {{"idleUp", 3}, {"goDown", 4}, {"idleDown", 2}, {"blinkDown", 3}, {"goUp", 4}});
        lazyAsset =
            game.addSpriteAnimation("anim/lazyone", {{"blink", 3}, {"death", 3}, {"walk", 12}, {"land", 2}});
        blowingAsset = game.addSpriteAnimation(
            "anim/blowingone",
            {{"blow", 4}, {"walk", 10}, {"land", 2}, {"blocked", 3}, {"fall", 2}, {"death", 3}});
        windAsset = game.addSpriteAnimation("anim/wind", {{"wind", 3}});
        laserAsset = game.addSpriteAnimation("anim/laser", {{"laser", 3}});
        game.addSystem(&blowing);
        game.addSystem(&dead);
        game.addSystem(&idle);
        game.addSystem(&lazy);
        game.addSystem(&cold);
        game.addSystem(&magic);
        game.addSystem(&scared);
    }
    // The kithlings' systems die before the world.
    ~KithlingLevel() { game.stop(); }

    void build(std::initializer_list<const char*> rows) {
        CharacterLevel::build(rows);
        kithlingDust = game.create();
        game.add<Dust>(kithlingDust);
        game.add<Sprite>(kithlingDust).hide = true;
        game.add<Transform>(kithlingDust).scale = 1.0f;
        game.add<Animation>(kithlingDust).spriteAnimation.set(dustAsset);
        game.activate(kithlingDust);
        const uint32_t slots = uint32_t(game.world.slotCount());
        for (uint32_t slot = 0; slot < slots; ++slot) {
            dress(yorla::Entity::make(game.world.generations[slot], slot));
        }
    }

    // The kithling at the tile (the first made there), or a null entity.
    yorla::Entity at(int x, int y) {
        for (yorla::Entity e : kithlings) {
            const BoardPosition& p = position(e);
            if (p.x == x && p.y == y) {
                return e;
            }
        }
        return {};
    }

    // Switches off the Collision of the level elements on the tile, as a block taken away.
    void removeBlock(int x, int y) {
        yorla::entity::World& world = game.world;
        for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
            const BoardPosition* p = hasComponent<BoardPosition>(world, slot);
            if (p && p->x == x && p->y == y && !hasComponent<Talkable>(world, slot) &&
                !hasComponent<Controllable>(world, slot)) {
                hasComponent<Collision>(world, slot)->enabled = false;
            }
        }
    }

    // An address as the talk rules leave it.
    void address(yorla::Entity e, TalkableState by, int direction) {
        talkable(e).state = by;
        talkable(e).direction = direction;
    }

    Talkable& talkable(yorla::Entity e) { return *game.get<Talkable>(e); }
    Layer& layer(yorla::Entity e) { return *game.get<Layer>(e); }
    Sprite& sprite(yorla::Entity e) { return *game.get<Sprite>(e); }
    uint32_t word(int x, int y) { return board.word(x, y); }

    // imageIndex of frame `frame` of the named animation of an asset.
    int32_t frameIn(yorla::AssetID asset, const char* name, int frame = 0) {
        const yorla::SpriteAnimation& a = game.spriteAnimation(asset);
        const int index = a.getAnimationIndex(name);
        return int32_t(uint32_t(index) << 16 | (a.animations[uint32_t(index)].firstFrame + frame));
    }
    // The animation index of the entity's running animation.
    int runningIn(yorla::Entity e) { return int(uint32_t(animation(e).imageIndex) >> 16); }
    int indexIn(yorla::AssetID asset, const char* name) {
        return game.spriteAnimation(asset).getAnimationIndex(name);
    }

    // Enabled wind entities of a Blowing One.
    int windOn(yorla::Entity blowingOne) {
        int count = 0;
        for (yorla::Entity w : game.get<BlowingOne>(blowingOne)->wind) {
            count += game.get<BlowingWind>(w)->enabled;
        }
        return count;
    }

    BlowingOneSystem blowing{{&board, &animations, &game.cache}};
    DeadOneSystem dead{{&board, &animations, &game.cache}};
    IdleStateSystem idle{&animations};
    LazyOneSystem lazy{{&board, &animations, &game.cache}};
    ColdOneSystem cold{{&board, &animations, &game.cache}, &pimoGrak};
    MagicOneSystem magic{{&board, &animations, &game.cache}};
    ScaredOneSystem scared{{&board, &animations, &game.cache}};

    yorla::AssetID coldAsset, deadAsset, magicAsset, scaredAsset, lazyAsset, blowingAsset, windAsset,
        laserAsset;
    yorla::Entity kithlingDust{};
    std::vector<yorla::Entity> kithlings;

private:
    void dress(yorla::Entity e) {
        yorla::AssetID asset{0};
        if (ColdOne* c = game.get<ColdOne>(e)) {
            c->state = ColdOne_Resting;
            c->laser = makeLaser();
            asset = coldAsset;
        } else if (DeadOne* d = game.get<DeadOne>(e)) {
            d->state = DeadOne_Resting;
            asset = deadAsset;
        } else if (MagicOne* m = game.get<MagicOne>(e)) {
            m->state = MagicOne_Resting;
            asset = magicAsset;
        } else if (ScaredOne* s = game.get<ScaredOne>(e)) {
            s->isDown = s->state == ScaredOne_Ducked;
            asset = scaredAsset;
        } else if (LazyOne* l = game.get<LazyOne>(e)) {
            l->state = LazyOne_Resting;
            asset = lazyAsset;
        } else if (BlowingOne* b = game.get<BlowingOne>(e)) {
            b->state = BlowingOne_Blowing;
            for (yorla::Entity& w : b->wind) {
                w = makeWind(position(e));
            }
            asset = blowingAsset;
        } else {
            return;
        }
        Talkable& t = game.add<Talkable>(e);
        t.pimo = pimo;
        t.grak = grak;
        t.talk = talk;
        t.dust = kithlingDust;
        t.state = Talkable_Settled;
        t.direction = 1;
        t.enabled = true;
        game.add<Animation>(e).spriteAnimation.set(asset);
        game.add<Layer>(e);
        game.activate(e);
        kithlings.push_back(e);
    }

    yorla::Entity makeLaser() {
        yorla::Entity e = game.create();
        game.add<ColdOneLaser>(e).state = ColdOneLaser_Hidden;
        Sprite& s = game.add<Sprite>(e);
        s.width = k_laserWidth;
        s.hide = true;
        game.add<Transform>(e).scale = 1.0f;
        Animation& a = game.add<Animation>(e);
        a.spriteAnimation.set(laserAsset);
        a.enabled = true;
        game.activate(e);
        return e;
    }

    yorla::Entity makeWind(const BoardPosition& at) {
        yorla::Entity e = game.addBoardEntity(at.x, at.y);
        game.add<BlowingWind>(e).enabled = false;
        game.get<Sprite>(e)->hide = true;
        game.add<Animation>(e).spriteAnimation.set(windAsset);
        game.activate(e);
        return e;
    }
};

} // namespace pimoandgrak
