// A textured, tinted quad pipeline: the smallest complete use of the layer,
// shared by its tests, its benchmark and its demo so that they all draw
// through the same shaders and vertex layout.
#pragma once

#include "metal/mtl_device.h"

namespace mtl {

// Position (x, y) and texture coordinate, read from vertex buffer index 8.
struct TexturedVertex {
    float x, y, u, v;
};

// "vertexMain": a column-major matrix from vertex uniform index 0.
// "fragmentMain": texture and sampler 0, times a tint (four floats) from
// fragment uniform index 0.
extern const char* const k_texturedLibrary;

// A pipeline descriptor of those two functions of `library` drawing into one
// colour attachment of `color`.
RenderPipelineDescriptor texturedPipelineDescriptor(Library* library, PixelFormat color);

} // namespace mtl
