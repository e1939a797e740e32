// One particle emitter's draw: its live particles baked into the frame's
// shared instance buffer (at most 4,096 instances a frame; what does not fit
// is not drawn that frame) and the record the immediate-mode renderer's
// callback draws, instanced over the four-corner quad, at the emitter's
// depth. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_core/yl_math_types.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_render/particle_pool.h"

namespace yorla {
class GraphicsPlumbing;
}

namespace pimoandgrak {

struct ParticleDrawCall {
    yorla::PipelineHandle pipeline;
    yorla::BufferHandle quadBuffer;
    yorla::BufferHandle instanceBuffer;
    yorla::TextureHandle texture;
    yorla::Matrix4x4 projection;    // vertex block 1
    yorla::Matrix4x4 model;         // vertex block 0 with the texture matrix
    yorla::Matrix4x4 textureMatrix; // identity
    yorla::Color4 color;            // fragment block 0: white
    uint32_t instanceOffset;        // bytes into the instance buffer
    uint32_t vertexCount;           // 4
    uint32_t instanceCount;
};
static_assert(offsetof(ParticleDrawCall, textureMatrix) == offsetof(ParticleDrawCall, model) + 64,
              "model and texture matrix go up as one 128-byte block");

// The buffers and pipeline every emitter of a frame draws with.
struct ParticleDrawTarget {
    yorla::GraphicsPlumbing* device;
    yorla::PipelineHandle pipeline;
    yorla::BufferHandle quadBuffer;
    yorla::BufferHandle instanceBuffer;
    yorla::Matrix4x4 projection; // display pixels
    float displayWidth, displayHeight;
};

// Bakes the pool through scratch memory and appends as many instances as
// the frame has room for after `usedInstances` (which it advances). False,
// with nothing appended, when the pool is empty or the frame is full. Out of
// scratch memory is fatal.
bool particleDraw_prepare(const ParticleDrawTarget& target, const yorla::ParticlePool& pool,
                          yorla::Vector2 position, yorla::TextureHandle texture, size_t& usedInstances,
                          ParticleDrawCall& out);
// The immediate-mode callback: `record` is a ParticleDrawCall.
void particleDraw_execute(yorla::GraphicsPlumbing& device, void* record);

} // namespace pimoandgrak
