// What the character system's own files share: the view of one character's
// components and small tile helpers.
#pragma once

#include "pimoandgrak/board/pimograk_system.h"

namespace pimoandgrak {

struct PimoGrakSystem::Character {
    bool isPimo;
    PimoGrakState* state;
    Collision* collision; // may be null: no state handler then
    Controllable* controllable;
    BoardPosition* position;
    Transform* transform;
    Animation* animation;
};

inline bool sameTile(const yorla::IntVec2& a, const yorla::IntVec2& b) {
    return a.x == b.x && a.y == b.y;
}

inline yorla::IntVec2 tileOf(const BoardPosition& position) {
    return {position.x, position.y};
}

inline bool isBoardRow(int y) {
    return y >= 0 && y < 18;
}

} // namespace pimoandgrak
