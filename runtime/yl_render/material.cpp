/*
 * Turns a subclass's descriptions into a device shader and pipeline and applies them for drawing.
 * build has implBuild fill the caller's descriptions and keeps copies, createResources makes
 * device objects from those copies, and bind uses the result, so they are called in that order.
 */
#include "yl_render/material.h"

#include "yl_graphics/graphics_plumbing.h"

namespace yorla {

Material::Material() = default;

// The handles are left out because both destructors would otherwise destroy the same device
// objects.
Material::Material(const Material& other)
    : RefCounted(), pipelineDesc(other.pipelineDesc), shaderDesc(other.shaderDesc), name(other.name),
      plumbing(other.plumbing) {}

Material::~Material() {
    // A material that never had resources created has no device to call.
    if (!pipeline.isNull() || !shader.isNull()) {
        destroyResources();
    }
}

void Material::build(PipelineDesc& pipelineOut, ShaderDesc& shaderOut, const DisplayCaps& caps) {
    implBuild({&pipelineOut.depthStencilState, &pipelineOut.blendState, &pipelineOut.rasterizerState, &shaderOut,
               &uniforms, &caps});
    pipelineDesc = pipelineOut;
    shaderDesc = shaderOut;
}

// A subclass's implBuild must accept the null uniforms pointer passed here.
void Material::build2(PipelineDesc& pipelineOut, ShaderDesc& shaderOut, const DisplayCaps& caps) const {
    implBuild({&pipelineOut.depthStencilState, &pipelineOut.blendState, &pipelineOut.rasterizerState, &shaderOut,
               nullptr, &caps});
}

void Material::createResources(GraphicsPlumbing* device) {
    // The previous pipeline belongs to the device kept with it.
    if (!pipeline.isNull() && plumbing) {
        plumbing->implDestroyPipeline(pipeline);
        pipeline = PipelineHandle{};
    }
    plumbing = device;
    if (shader.isNull()) {
        shader = device->implCreateShader(shaderDesc);
    }
    // The pipeline refers to the shader by handle, so the handle must be stored before the
    // pipeline is created.
    pipelineDesc.shaderHandle = shader;
    pipeline = device->implCreatePipeline(pipelineDesc);
}

void Material::bind(GraphicsPlumbing* device, const BindingSet& bindings) const {
    device->applyPipelineState(pipeline);
    device->bindResources(bindings);
    for (uint64_t i = 0; i < uniforms.count; ++i) {
        const UniformData& record = uniforms.entries[i];
        device->implApplyUniforms(record.stage, record.slot, record.data, record.size);
    }
}

void Material::destroyResources() {
    plumbing->implDestroyPipeline(pipeline);
    plumbing->implDestroyShader(shader);
    // Cleared handles keep the destructor from destroying them again.
    pipeline = PipelineHandle{};
    shader = ShaderHandle{};
}

void Material::implBuild(const MaterialDesc&) const {}

} // namespace yorla
