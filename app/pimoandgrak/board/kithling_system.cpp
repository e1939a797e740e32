/*
 * Runs the frame loop and the movement rules that the six kithling systems share. For each
 * matching slot the loop collects the components, lets the subclass decide and move in doAI, and
 * on a gated step lets it advance frames in doAnimation. Positions live twice: BoardPosition holds
 * the tile, Transform the fraction of the board, and the tile changes only when a fall or walk
 * reaches the next centre. Subclasses keep their own states and use the return values here to
 * change them.
 */
#include "pimoandgrak/board/kithling_system.h"

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/dust_cloud.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/animation_system.h"
#include "pimoandgrak/program/calendar_clock.h"
#include "world/sprite_animation.h"
#include "yl_assets/resource_cache.h"

namespace pimoandgrak {

using yorla::entity::World;

namespace {

// A walk of F frames at 41,667 us each lasts F / 24 seconds, so one pass covers 0.75 / 24 =
// 0.03125 board widths whatever F is. Changing the animation period alone changes that distance.
constexpr float k_kithlingWalkSpeed = 0.75f; // board widths per second times the walk's frame count
constexpr float k_kithlingFallSpeed = 2.0f;  // board heights per second

// Positions against tile centres in display pixels, as the drawn board has them.
float centrePixels(int tile) {
    // Tile 0 has its centre half a tile in; row -1 gives minus half a tile, which a fall off the
    // board needs as its target.
    return BoardSystem::s_halfTileDisplayPixels + float(tile) * BoardSystem::s_tileDisplayPixels;
}

} // namespace

KithlingSystem::KithlingSystem(const KithlingArgs& args)
    : resourceCache(args.cache), board(args.board), animationSystem(args.animation) {}

void KithlingSystem::awake3(World& world) {
    // A clock kept from a world with a later time would hold back every step until this world had
    // passed it.
    lastAnimationTime = 0;
    // The subclasses inherit this method, so each system writes the direction of every Talkable,
    // not just of its own kind, and the last one to run decides.
    uint32_t random = uint32_t(uint64_t(calendarClock_now()) * 4561u + 234202789u);
    const uint32_t slots = uint32_t(world.slotCount());
    for (uint32_t slot = 0; slot < slots; ++slot) {
        if (Talkable* talkable = hasComponent<Talkable>(world, slot)) {
            random = random * 4561u + 51349u;
            // The sign is the top bit of the 32-bit state.
            talkable->direction = int32_t(random) < 0 ? -1 : 1;
        }
    }
}

void KithlingSystem::getDescription(yorla::SystemDescription& description) const {
    description.name = "KithlingSystem";
}

void KithlingSystem::frame(const yorla::ComponentPool& pool, World& world) {
    const uint64_t now = uint64_t(world.currentTime);
    // Missed steps are not made up: after a step at 0, a frame at 100,000 us makes one step, and
    // the next comes after 141,667 us.
    const bool animationStep = now > lastAnimationTime + animationPeriod;
    if (animationStep) {
        lastAnimationTime = now;
    }
    const uint8_t type = kithlingType();
    for (uint32_t slot = 0; slot < pool.slotCount; ++slot) {
        if (!isActiveSlot(world, slot)) {
            continue;
        }
        Kithling k{slot,
                   activeComponent<Talkable>(world, slot),
                   activeComponent<BoardPosition>(world, slot),
                   activeComponent<Transform>(world, slot),
                   activeComponent<Animation>(world, slot),
                   activeComponent<Layer>(world, slot)};
        // The subclasses dereference their own component without a test and rely on this mask
        // check; the layer is left out because it may be null.
        if (world.activeMasks[slot].has(type) && k.talkable && k.position && k.transform && k.animation) {
            // Decisions come first, so the animation step already sees the state chosen in this
            // frame.
            doAI(world, k);
            if (animationStep) {
                doAnimation(world, k);
            }
        }
        frameSlot(world, slot, animationStep);
    }
}

void KithlingSystem::showDust(World& world, const Transform* transform, yorla::Entity dust) const {
    dustCloud_show(world, *animationSystem, *transform, dust);
}

bool KithlingSystem::fallStep(World& world, Kithling& k, int landAnimation) const {
    if (!fall(k, world.deltaTime)) {
        return false;
    }
    if (landAnimation >= 0) {
        start(k, uint32_t(landAnimation));
    }
    showDust(world, k.transform, k.talkable->dust);
    return true;
}

void KithlingSystem::start(Kithling& k, uint32_t which) const {
    animationSystem->startAnimation(k.animation, AnimationEnum(which));
}

const yorla::SpriteAnimation& KithlingSystem::spriteAnimationOf(const Animation& animation) const {
    return *static_cast<const yorla::SpriteAnimation*>(resourceCache->lookupDataTypeChecked(
        animation.spriteAnimation.get(), yorla::SpriteAnimation::k_assetType));
}

float KithlingSystem::walkFrames(const Animation& animation) const {
    const yorla::SpriteAnimation& asset = spriteAnimationOf(animation);
    // Used as a divisor by walkToward, so "walk" must have at least one frame.
    return float(asset.getLength(asset.getAnimationIndex("walk")));
}

namespace {

// The run of frames the image index stands in; false when the index or the
// frame is not the asset's.
bool runOf(const yorla::SpriteAnimation& asset, uint32_t value, uint32_t& first, uint32_t& last) {
    // The upper 16 bits select the animation, the lower 16 the frame counted over the whole asset:
    // 0x0002000A is animation 2, frame 10.
    const uint32_t index = value >> 16;
    if (index >= asset.animations.count() || (value & 0xFFFF) >= asset.frames.count()) {
        return false;
    }
    first = asset.animations[index].firstFrame;
    // Inclusive: first frame 8 with 4 frames ends at 11.
    last = first + asset.animations[index].frameCount - 1;
    return true;
}

} // namespace

bool KithlingSystem::stepOnce(Animation& animation) const {
    // Without this pass a freshly started animation would move on before its first frame had been
    // shown.
    if (animation.firstFrame) {
        animation.firstFrame = false;
        return false;
    }
    const uint32_t value = uint32_t(animation.imageIndex);
    uint32_t first = 0;
    uint32_t last = 0;
    // An index the asset does not have counts as finished, so a state that waits for the end of
    // its animation still moves on.
    if (!runOf(spriteAnimationOf(animation), value, first, last) || (value & 0xFFFF) >= last) {
        return true;
    }
    animation.imageIndex = int32_t(value + 1);
    return false;
}

void KithlingSystem::stepLooping(Animation& animation) const {
    if (animation.firstFrame) {
        animation.firstFrame = false;
        return;
    }
    loopFrame(animation);
}

void KithlingSystem::loopFrame(Animation& animation) const {
    const uint32_t value = uint32_t(animation.imageIndex);
    uint32_t first = 0;
    uint32_t last = 0;
    if (!runOf(spriteAnimationOf(animation), value, first, last)) {
        return;
    }
    // The wrap keeps the upper half, so the same animation goes on: with a run of 8 to 11, frame
    // 11 goes back to 8.
    animation.imageIndex = int32_t((value & 0xFFFF) >= last ? (value & 0xFFFF0000u) | first : value + 1);
}

bool KithlingSystem::settleAddress(Talkable& talkable) {
    if (talkable.state != Talkable_AddressedByPimo && talkable.state != Talkable_AddressedByGrak) {
        return false;
    }
    // Settling uses the address up, so the caller reacts in one frame only, even if it then
    // decides not to walk.
    talkable.state = Talkable_Settled;
    return true;
}

bool KithlingSystem::withoutGround(const BoardPosition& position) const {
    const bool onColumns = position.x >= 0 && position.x < BoardSystem::BOARD_ARRAY_X;
    // The row test comes first and keeps y - 1 at 0 or above for the lookup. Beside the board,
    // rows 1 to 18 count as ground.
    return position.y < 1 || position.y > 18 || (onColumns && board->isBoardFree(position.x, position.y - 1));
}

bool KithlingSystem::fall(Kithling& k, float dt) const {
    BoardPosition& p = *k.position;
    Transform& t = *k.transform;
    // The target is the centre of the row below; p.y stays the row being left until that centre is
    // reached.
    const float centre = centrePixels(p.y - 1);
    if (t.position.y * BoardSystem::BOARD_DISPLAY_HEIGHT > centre) {
        t.position.y -= k_kithlingFallSpeed * dt;
    }
    // Tested again after the move, so arrival counts in the same frame. One call descends one row
    // at most, however long the frame was.
    if (t.position.y * BoardSystem::BOARD_DISPLAY_HEIGHT > centre) {
        return false;
    }
    p.y -= 1;
    // Snapping removes the overshoot, which would otherwise add up from row to row.
    t.position.y = BoardSystem::fromTileToTransform({p.x, p.y}).y;
    const bool onColumns = p.x >= 0 && p.x < BoardSystem::BOARD_ARRAY_X;
    const bool rowBelowOnBoard = p.y - 1 >= 0 && p.y - 1 < BoardSystem::BOARD_ARRAY_Y;
    // With the row below off the board the fall goes on: from row 0 it reaches row -1, where
    // fallOrDie ends it.
    return !onColumns || (rowBelowOnBoard && !board->isBoardFree(p.x, p.y - 1));
}

bool KithlingSystem::walkRefused(int nx, int y) const {
    const bool onRows = y >= 0 && y < BoardSystem::BOARD_ARRAY_Y;
    // Off the board's rows nothing blocks a walk, whatever the column.
    return onRows && (nx < 0 || nx >= BoardSystem::BOARD_ARRAY_X || !board->isBoardFree(nx, y));
}

bool KithlingSystem::addressWalks(int nx, int y) const {
    // Asked once, when an address is taken; the walk itself asks walkRefused in each frame,
    // because the tile ahead may fill up meanwhile.
    return y > 17 || (nx >= 0 && nx < BoardSystem::BOARD_ARRAY_X && board->isBoardFree(nx, y));
}

bool KithlingSystem::walkToward(Transform& transform, BoardPosition& position, const Animation& animation,
                                int nx, int d, float dt) const {
    const float target = centrePixels(nx);
    auto reached = [&] {
        const float x = transform.position.x * BoardSystem::BOARD_DISPLAY_WIDTH;
        // The comparison turns with the direction, since a walk to the left arrives from above the
        // target.
        return d > 0 ? x >= target : x <= target;
    };
    if (!reached()) {
        transform.position.x += float(d) * k_kithlingWalkSpeed * dt / walkFrames(animation);
        if (!reached()) {
            return false;
        }
    }
    // The column changes only on arrival. Callers compute nx from it in each frame, so from column
    // 5 going left the target stays 4; an earlier change would push the target ahead.
    position.x = nx;
    const yorla::Vector2 centre = BoardSystem::fromTileToTransform({nx, position.y});
    transform.position.x = centre.x;
    transform.position.y = centre.y;
    return true;
}

} // namespace pimoandgrak
