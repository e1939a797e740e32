// The characters' moves on the tick: a step toward the target column (walk,
// jump or refusal), the walk, the flight in wind, the fall and the loss of
// the wind.
#include <algorithm>

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/pimograk_internal.h"
#include "pimoandgrak/board/pimograk_system.h"
#include "pimoandgrak/drawing/animation_system.h"
#include "world/sprite_animation.h"

namespace pimoandgrak {

using yorla::IntVec2;
using yorla::entity::World;

namespace {

constexpr float k_walkSpeed = 0.6875f; // board widths per second times the walk's frame count
constexpr float k_flySpeed = 0.1f;     // board heights per second
constexpr float k_fallSpeed = 2.0f;

// Tile centres and positions in display pixels: the comparisons follow the
// display statics, as the drawn board does.
float columnCentrePixels(int x) {
    return BoardSystem::s_halfTileDisplayPixels + float(x) * BoardSystem::s_tileDisplayPixels;
}
float rowCentrePixels(int y) {
    return BoardSystem::s_halfTileDisplayPixels + float(y) * BoardSystem::s_tileDisplayPixels;
}
float xPixels(const Transform& transform) {
    return transform.position.x * BoardSystem::BOARD_DISPLAY_WIDTH;
}
float yPixels(const Transform& transform) {
    return transform.position.y * BoardSystem::BOARD_DISPLAY_HEIGHT;
}

} // namespace

// The windlost flag set here lasts until the Landed state reads and clears it; there it makes the
// character give up its super target. The fall itself starts only when doAnimation finds the
// wind-lost animation finished.
void PimoGrakSystem::windLost(Character& c) const {
    *c.state = PimoGrak_WindLost;
    c.controllable->windlost = true;
    const int x = c.position->x;
    uint32_t which = Animation_WindLost;
    if (x >= 0 && x < BoardSystem::BOARD_ARRAY_X) {
        // The scan starts one row down, so the character does not find itself, and the minimum
        // keeps the start inside the array for a character above the board. Another character met
        // before a Blowing One selects the second animation.
        for (int y = std::min(c.position->y - 1, BoardSystem::BOARD_ARRAY_Y - 1); y >= 0; --y) {
            if (board->isBoardFlagRaised(x, y, BoardFlag_BlowingOne)) {
                break;
            }
            if (board->isBoardFlagRaised(x, y, BoardFlag_Pimo) || board->isBoardFlagRaised(x, y, BoardFlag_Grak)) {
                which = Animation_WindLost2;
                break;
            }
        }
    }
    startAnimation(c, which);
}

// The order of the tests matters: what lies under the character comes first, then the board edge,
// then the neighbour tile, and a jump is what remains when nothing else applied.
void PimoGrakSystem::handleDirection(World&, Character& c, int direction) {
    c.transform->flipH = direction == -1;
    BoardPosition& p = *c.position;
    const int x = p.x;
    const int y = p.y;
    const int nx = x + direction;
    // On a red button the target becomes the own tile, so the move toward the old target is
    // dropped.
    if (board->isBoardFlagRaised(x, y - 1, BoardFlag_RedButton)) {
        c.controllable->target = tileOf(p);
        *c.state = PimoGrak_Idle;
        return;
    }
    if (board->isBoardFree(x, y - 1) && !board->isBoardFlagRaised(x, y - 1, BoardFlag_Wind)) {
        *c.state = PimoGrak_Falling;
        return;
    }
    if (nx < 0 || nx >= BoardSystem::BOARD_ARRAY_X) {
        // At the top row the jump leaves the board.
        if (y == BoardSystem::BOARD_ARRAY_Y - 1) {
            jump(c, nx);
        } else {
            *c.state = PimoGrak_WontClimb;
            startAnimation(c, Animation_WontClimb);
        }
        return;
    }
    if (board->isBoardFree(nx, y)) {
        if (board->isGroundBelow(nx, y)) {
            *c.state = PimoGrak_Walking;
            startAnimation(c, Animation_Walk);
        } else {
            *c.state = PimoGrak_WontFall;
            startAnimation(c, Animation_WontFall);
        }
        return;
    }
    // An obstacle two tiles high is refused: from row 5, taken tiles at rows 5 and 6 of the next
    // column give WontClimb. The limit of 16 keeps y + 1 within rows 0 to 17.
    if (y <= 16 && !board->isBoardFree(nx, y + 1)) {
        *c.state = PimoGrak_WontClimb;
        startAnimation(c, Animation_WontClimb);
        return;
    }
    const BoardFlags own = c.isPimo ? BoardFlag_Pimo : BoardFlag_Grak;
    // A jump also needs headroom, so a taken tile above the character ends in Idle with the target
    // given up.
    if (board->isBoardFlagRaised(nx, y, own) || (y <= 16 && !board->isBoardFree(x, y + 1))) {
        c.controllable->target = tileOf(p);
        *c.state = PimoGrak_Idle;
        return;
    }
    jump(c, nx);
}

void PimoGrakSystem::jump(Character& c, int nx) {
    BoardPosition& p = *c.position;
    // A hovering character does not leap. Its target is raised one row and it flies up instead; if
    // the target already lies in another row, nothing changes here.
    if (*c.state == PimoGrak_Hovering) {
        if (c.controllable->target.y == p.y) {
            c.controllable->target.y = p.y + 1;
            *c.state = PimoGrak_Flying;
            startAnimation(c, Animation_Fly);
        }
        return;
    }
    *c.state = PimoGrak_Jumping;
    startAnimation(c, Animation_Jump);
    // Tile and transform move to the destination at once, so the jump animation plays there: from
    // (4, 2) with nx = 5 the character is at (5, 3) before the first jump frame is stepped.
    p.x = nx;
    p.y += 1;
    const yorla::Vector2 centre = BoardSystem::fromTileToTransform(tileOf(p));
    c.transform->position.x = centre.x;
    c.transform->position.y = centre.y;
}

void PimoGrakSystem::walkStep(World& world, Character& c) {
    BoardPosition& p = *c.position;
    Transform& transform = *c.transform;
    const int x = p.x;
    const int y = p.y;
    if (x == c.controllable->target.x) {
        return;
    }
    const int d = x < c.controllable->target.x ? 1 : -1;
    transform.flipH = d == -1;
    const yorla::SpriteAnimation& asset = spriteAnimationOf(*c.animation);
    // Speed is divided by the frame count while a loop takes time in proportion to it, so one walk
    // loop covers about the same distance for any count: 0.6875 x 0.041667 s, roughly 0.029 board
    // widths.
    const float frames = float(asset.animations[uint32_t(asset.getAnimationIndex("walk"))].frameCount);
    const float next = columnCentrePixels(x + d);
    // This reads the transform at each call, so it can be asked both before and after this tick's
    // movement.
    auto reached = [&] { return d > 0 ? xPixels(transform) >= next : xPixels(transform) <= next; };
    if (!reached()) {
        // The missing-ground test applies only while the character stands exactly on its tile
        // centre; between two centres the step goes on.
        const bool atCentre = xPixels(transform) == columnCentrePixels(x);
        if (atCentre && board->isBoardFree(x, y - 1) && !board->isBoardFlagRaised(x, y, BoardFlag_Wind)) {
            windLost(c);
            return;
        }
        const bool standsOnPartner =
            board->isBoardFlagRaised(x, y - 1, BoardFlag_Pimo) || board->isBoardFlagRaised(x, y - 1, BoardFlag_Grak);
        // Standing on the partner is firm enough to walk from only if the tile beneath the partner
        // is taken.
        if ((isBoardRow(y - 2) && !board->isBoardFree(x, y - 2)) || !standsOnPartner) {
            transform.position.x += float(d) * k_walkSpeed * world.deltaTime / frames;
        } else {
            // The partner under it floats in wind.
            windLost(c);
            return;
        }
        if (!reached()) {
            return;
        }
    }
    // The next point is chosen while the position still names the tile being left. Then tile and
    // transform move on together, and snapping to the centre drops any overshoot of this tick.
    setNextNavigationPoint(c.isPimo, c.controllable, c.position, world);
    p.x += d;
    transform.position.x = BoardSystem::fromTileToTransform(tileOf(p)).x;
    if (board->isBoardFlagRaised(p.x, y, BoardFlag_Wind)) {
        // Entering a stream that already carries the partner can cost this character the wind.
        // With the partner below, a Blowing One two rows down prevents it; with the partner above,
        // one directly below does.
        if (isPimoOrGrakInWindBelow(p.x, y) && !board->isBoardFlagRaised(p.x, y - 2, BoardFlag_BlowingOne)) {
            *c.state = PimoGrak_WindLost;
            startAnimation(c, Animation_WindLost2);
            c.controllable->windlost = true;
            return;
        }
        if (isPimoOrGrakInWindAbove(p.x, y) && !board->isBoardFlagRaised(p.x, y - 1, BoardFlag_BlowingOne)) {
            *c.state = PimoGrak_WindLost;
            startAnimation(c, Animation_WindLost);
            c.controllable->windlost = true;
            return;
        }
    }
    checkForNextPimoGrakState(world, c);
}

void PimoGrakSystem::flyDecision(World& world, Character& c) {
    const BoardPosition& p = *c.position;
    // This is a copy, so both row tests use the target from before setNextNavigationPoint; the
    // column test after that call reads the controllable again to see the new one.
    const IntVec2 target = c.controllable->target;
    if (p.y < target.y && board->isBoardFree(target)) {
        fly(world, c, 1);
        return;
    }
    if (target.y < p.y && board->isBoardFree(target)) {
        fly(world, c, -1);
        return;
    }
    setNextNavigationPoint(c.isPimo, c.controllable, c.position, world);
    // A target in another column ends the vertical flight. The Hovering handler then lets
    // checkForNextPimoGrakState make the sideways move.
    if (p.x != c.controllable->target.x) {
        *c.state = PimoGrak_Hovering;
    }
    if (sameTile(tileOf(p), superTargetOf(c.isPimo))) {
        hover(c);
    }
}

void PimoGrakSystem::fly(World& world, Character& c, int d) {
    BoardPosition& p = *c.position;
    Transform& transform = *c.transform;
    IntVec2& target = c.controllable->target;
    // A blocked next row ends the flight where it is, and the target row is pulled back to the own
    // row so that the flight is not resumed toward it.
    if (p.y == target.y || (isBoardRow(p.y + d) && !board->isBoardFree(p.x, p.y + d))) {
        hover(c);
        target.y = p.y;
        return;
    }
    const float next = rowCentrePixels(p.y + d);
    const bool reached = d > 0 ? yPixels(transform) >= next : yPixels(transform) <= next;
    // The row changes only when the transform has reached the next centre, and that tick does no
    // other movement. Until then the character rises or sinks only while its own tile has wind.
    if (reached) {
        setNextNavigationPoint(c.isPimo, c.controllable, c.position, world);
        p.y += d;
        transform.position.y = BoardSystem::fromTileToTransform(tileOf(p)).y;
    } else if (board->isBoardFlagRaised(p.x, p.y, BoardFlag_Wind)) {
        transform.position.y += float(d) * k_flySpeed * world.deltaTime;
    } else if (isPimoOrGrakInWindBelow(p.x, p.y) && board->isBoardFlagRaised(p.x, p.y - 2, BoardFlag_BlowingOne)) {
        *c.state = PimoGrak_Idle;
    } else {
        windLost(c);
    }
}

void PimoGrakSystem::fallStep(World& world, Character& c) {
    BoardPosition& p = *c.position;
    Transform& transform = *c.transform;
    // Onto a Blowing One the fall ends in the own row; otherwise row by row.
    const bool ontoBlowingOne = board->isBoardFlagRaised(p.x, p.y - 1, BoardFlag_BlowingOne);
    // From row 5 with a Blowing One at row 4 the fall ends at the centre of row 5; otherwise it
    // aims at the centre of row 4 and looks at row 3 to decide whether to go on.
    const int row = ontoBlowingOne ? p.y : p.y - 1;
    const float centre = rowCentrePixels(row);
    if (yPixels(transform) > centre) {
        transform.position.y -= k_fallSpeed * world.deltaTime;
    }
    // The same test is repeated because the movement above may just have crossed the centre.
    // Snapping to the row afterwards limits a fall to one row per tick, however long the tick was.
    if (yPixels(transform) > centre) {
        return;
    }
    p.y = row;
    transform.position.y = BoardSystem::fromTileToTransform(tileOf(p)).y;
    const bool keepFalling = !ontoBlowingOne && board->isBoardFree(p.x, p.y - 1);
    *c.state = keepFalling ? PimoGrak_Falling : PimoGrak_Landing;
}

} // namespace pimoandgrak
