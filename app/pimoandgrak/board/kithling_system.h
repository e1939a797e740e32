// The common base of the six kithlings' systems: the shared references, the
// animation step every 41,667 us of world time, random walking directions at
// level start, and the rules the six repeat (falling, the ground test, the
// one-tile walk, dust). Each system runs per frame over the slots that carry
// its kithling component, Talkable, BoardPosition, Transform and Animation;
// a slot missing one of them is left alone. Main thread only.
#pragma once

#include <cstdint>

#include "pimoandgrak/components/components.h"
#include "world/system.h"
#include "world/world.h"

namespace yorla {
class ResourceCache;
class SpriteAnimation;
} // namespace yorla

namespace pimoandgrak {

class AnimationSystem;
class BoardSystem;

struct KithlingArgs {
    const BoardSystem* board;
    AnimationSystem* animation;
    const yorla::ResourceCache* cache;
};

// One kithling's components for a frame; layer may be null.
struct Kithling {
    uint32_t slot;
    Talkable* talkable;
    BoardPosition* position;
    Transform* transform;
    Animation* animation;
    Layer* layer;
};

class KithlingSystem : public yorla::entity::DefaultSystem {
public:
    static constexpr uint64_t k_animationPeriod = 41667;

    explicit KithlingSystem(const KithlingArgs& args);

    // Animation clock to 0; every Talkable gets a direction from one sequence
    // seeded by the calendar clock's second, in slot order.
    void awake3(yorla::entity::World& world) override;
    // Sets only the name: "KithlingSystem".
    void getDescription(yorla::SystemDescription& description) const override;
    // The animation gate, then per active kithling doAI and, on an animation
    // step, doAnimation; then the system's extra per-slot work.
    void frame(const yorla::ComponentPool& pool, yorla::entity::World& world) override;

    // Shows the dust entity at the lower-left corner of the kithling's tile;
    // an invalid dust entity or one without its components is left alone.
    void showDust(yorla::entity::World& world, const Transform* transform, yorla::Entity dust) const;

    // The one-tile walk in Talkable.direction at 0.75 / F board widths per
    // second (F the frame count of "walk"): refused at once (state :=
    // endState) when the next tile on a board row is off the board or not
    // free; state := endState on arrival at the next tile's centre.
    template <class State>
    void handleKithlingWalk(Transform* transform, Talkable* talkable, BoardPosition* position,
                            Animation* animation, yorla::entity::World& world, State* state,
                            State endState) const {
        const int nx = position->x + talkable->direction;
        if (walkRefused(nx, position->y) ||
            walkToward(*transform, *position, *animation, nx, talkable->direction, world.deltaTime)) {
            *state = endState;
        }
    }

    const yorla::ResourceCache* resourceCache;
    const BoardSystem* board;
    AnimationSystem* animationSystem;
    uint64_t lastAnimationTime = 0;
    uint64_t animationPeriod = k_animationPeriod;

protected:
    // The system's own kithling component type.
    virtual uint8_t kithlingType() const = 0;
    virtual void doAI(yorla::entity::World& world, Kithling& k) = 0;
    virtual void doAnimation(yorla::entity::World& world, Kithling& k) = 0;
    // Extra work on every active slot (the laser, the wind); nothing by default.
    virtual void frameSlot(yorla::entity::World&, uint32_t, bool) {}

    void start(Kithling& k, uint32_t which) const;
    const yorla::SpriteAnimation& spriteAnimationOf(const Animation& animation) const;
    // Frame count of the kithling's "walk".
    float walkFrames(const Animation& animation) const;

    // The animation step of a kithling: a first frame is shown once, then the
    // frame advances; true when it already stood on its last frame (it stays).
    bool stepOnce(Animation& animation) const;
    // The same, back to the first frame after the last; never finished.
    void stepLooping(Animation& animation) const;
    // Advances and wraps after the last frame, whatever the first-frame flag.
    void loopFrame(Animation& animation) const;

    // No ground: the row outside 1..18, or a free tile below on the board.
    bool withoutGround(const BoardPosition& position) const;
    // The resting states' ground test: without ground `falling`; with
    // ground an ended walk rests, the other states stay.
    template <class State>
    void restOrFall(const Kithling& k, State& state, State walkEnded, State resting, State falling) const {
        if (withoutGround(*k.position)) {
            state = falling;
        } else if (state == walkEnded) {
            state = resting;
        }
    }
    // An open address (0 or 1) becomes settled (2); true when there was one.
    static bool settleAddress(Talkable& talkable);
    // One frame of falling at two board heights a second; true on landing.
    bool fall(Kithling& k, float dt) const;
    // The same; on landing the animation starts (none below 0) and dust shows.
    bool fallStep(yorla::entity::World& world, Kithling& k, int landAnimation) const;
    // Falling for the kithlings that die: landing, or death once the row is
    // below 0.
    template <class State>
    void fallOrDie(yorla::entity::World& world, Kithling& k, State& state, State landing, uint32_t land,
                   State dead, uint32_t death) const {
        if (fallStep(world, k, int(land))) {
            state = landing;
        }
        if (k.position->y < 0) {
            state = dead;
            start(k, death);
        }
    }
    // The next tile on a board row is off the board or not free.
    bool walkRefused(int nx, int y) const;
    // An address starts a walk: the row above 17, or column nx on the board
    // and (nx, y) free.
    bool addressWalks(int nx, int y) const;
    // Moves toward the centre of column nx; true when reached (the tile and
    // the position are then the centre of (nx, y)).
    bool walkToward(Transform& transform, BoardPosition& position, const Animation& animation, int nx, int d,
                    float dt) const;
};

} // namespace pimoandgrak
