/*
 * Turns a particle pool into an instanced draw in two stages. The prepare step bakes and uploads
 * the instances and fills a self-contained record; the execute step later replays that record on
 * the device. Emitters share one instance buffer through the running usedInstances count, so the
 * same counter must be passed for each emitter of a frame.
 */
#include "pimoandgrak/drawing/particle_draw.h"

#include "pimoandgrak/drawing/entity_drawing.h"
#include "yl_core/span.h"
#include "yl_core/yl_math.h"
#include "yl_graphics/binding_set.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_render/particle_types.h"
#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace pimoandgrak {

bool particleDraw_prepare(const ParticleDrawTarget& target, const yorla::ParticlePool& pool,
                          yorla::Vector2 position, yorla::TextureHandle texture, size_t& usedInstances,
                          ParticleDrawCall& out) {
    const size_t n = size_t(pool.count);
    // Checked before baking, so an empty pool or a full frame costs no scratch memory.
    const size_t take = entityDrawing_particleInstancesToAppend(n, usedInstances);
    if (take == 0) {
        return false;
    }
    // The pool bakes whole groups of four.
    const size_t records = (n + 3) / 4 * 4;
    const size_t bytes = records * sizeof(yorla::ParticleInstance);
    YlAllocator* scratch = ylMemory_scratchAllocator();
    auto* instances = static_cast<yorla::ParticleInstance*>(ylAllocator_alloc(scratch, bytes, 64));
    if (!instances) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Out of memory (failed to allocate %zu bytes)", bytes);
    }
    pool.bakeInstanceBuffer(yorla::Span<yorla::ParticleInstance>{instances, records});

    // Scales from the 2560 x 1440 board to the display. On a 1280-wide display sx is 0.5, so an
    // emitter at x = 1000 is drawn at 500.
    const float sx = target.displayWidth / 2560.0f;
    const float sy = target.displayHeight / 1440.0f;
    out.pipeline = target.pipeline;
    out.quadBuffer = target.quadBuffer;
    out.instanceBuffer = target.instanceBuffer;
    out.texture = texture;
    out.projection = target.projection;
    out.model = yorla::Matrix4x4_Identity;
    out.model.m[0] = sx;
    out.model.m[5] = sy;
    out.model.m[12] = sx * position.x;
    out.model.m[13] = sy * position.y;
    out.textureMatrix = yorla::Matrix4x4_Identity;
    out.color = {1.0f, 1.0f, 1.0f, 1.0f};
    // Only the first `take` records are uploaded, which leaves out the padding. The returned byte
    // offset is where this emitter's instances begin.
    out.instanceOffset = uint32_t(target.device->implAppendBuffer(
        target.instanceBuffer, instances, uint32_t(take * sizeof(yorla::ParticleInstance))));
    out.vertexCount = 4;
    out.instanceCount = uint32_t(take);
    usedInstances += take;
    ylAllocator_freeSize(scratch, instances, bytes);
    return true;
}

void particleDraw_execute(yorla::GraphicsPlumbing& device, void* record) {
    const auto& call = *static_cast<const ParticleDrawCall*>(record);
    device.setDebugMarker("Particles");
    device.applyPipelineState(call.pipeline);
    device.implApplyUniforms(yorla::ShaderStageIndex::Vertex, 1, &call.projection, sizeof(call.projection));
    yorla::BindingSet bindings;
    bindings.addVertexBuffer(call.quadBuffer, 0);
    // The offset makes instance 0 of the draw this emitter's first particle.
    bindings.addVertexBuffer(call.instanceBuffer, call.instanceOffset);
    bindings.addFragmentTexture(call.texture);
    device.bindResources(bindings);
    // Reads on past model into textureMatrix, so the two fields must stay adjacent and in this
    // order.
    device.implApplyUniforms(yorla::ShaderStageIndex::Vertex, 0, &call.model, 2 * sizeof(yorla::Matrix4x4));
    device.implApplyUniforms(yorla::ShaderStageIndex::Fragment, 0, &call.color, sizeof(call.color));
    device.implDraw(0, int32_t(call.vertexCount), int32_t(call.instanceCount));
    device.setDebugMarker(nullptr);
}

} // namespace pimoandgrak
