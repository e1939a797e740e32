// The per-plane textures of decoded video frames, and the frame layout the
// video decoder describes them with.
#pragma once

#include <cstdint>

#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/texture_format.h"

namespace yorla {

class GraphicsPlumbing;

// A decoded frame as texture shapes: one 2D, one-level format per plane.
struct VPXFrameFormat {
    TextureFormat planes[4];
    uint64_t planeCount; // 1, 3 or 4
    uint64_t rgbBytes;   // displayed width x height x 3
};

// Y, U and V, and an optional fourth plane (0 when absent). The video stream
// uploads each frame's planes into them.
struct YUVTexture {
    TextureHandle planes[4];

    // Updatable one-level textures (usage 2) of the plane shapes; the fourth
    // only when the frame has at least 4 planes.
    void create(const VPXFrameFormat& frameFormat, GraphicsPlumbing* plumbing);
    // Destroys the three planes and a non-zero fourth; all four become 0.
    void destroy(GraphicsPlumbing* plumbing);
};

} // namespace yorla
