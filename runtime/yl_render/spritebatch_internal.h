// Shared by the sprite batch's own files only.
#pragma once

#include "yl_render/spritebatch.h"

namespace yorla {

// Positions of a w x h sprite at (x, y, z) turned by `rotation`: corner 0 at
// (x, y), 3 along the width, 1 along the height (downwards at rotation 0).
void spriteBatch_corners(SpriteVertex (&out)[4], float x, float y, float z, float w, float h, float rotation);

} // namespace yorla
