// The pipeline description of an entity's draw call at world start: scene
// colour format without depth, premultiplied blending for sprites whose
// texture asks for it and for every text (none for an emitter alone),
// culling off for sprites, and the outline shader or the sprite shader.
// Main thread only.
#pragma once

#include <cstdint>

#include "world/world.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/texel_format.h"

namespace pimoandgrak {

// Scene colour format, no depth, depth test and writes off.
void entityPipeline_prepare(yorla::PipelineDesc& desc, yorla::TexelFormat sceneFormat);
// source x One + destination x (1 - source alpha); alpha source x One + destination x Zero.
void entityPipeline_premultiplied(yorla::PipelineDesc& desc);
// For a slot with a Sprite, Text or ParticleEmitter. Resolves the sprite's
// texture, and fills an Outline's texture size (the sprite's, or the font
// atlas's) and takes its shader asset (null when it is not loaded).
yorla::PipelineDesc entityPipeline_desc(const yorla::entity::World& world, uint32_t slot,
                                        const yorla::ResourceCache& cache, yorla::TexelFormat sceneFormat,
                                        yorla::ShaderHandle spriteShader);

} // namespace pimoandgrak
