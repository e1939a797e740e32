// A material: the complete GPU state for drawing one piece of geometry. A
// subclass states its pipeline and shader descriptions in implBuild; the base
// turns them into device objects, binds them with the uniform records and
// destroys them. Reference counted without atomics: one thread at a time.
#pragma once

#include <cstdint>

#include "yl_core/dyn_string.h"
#include "yl_core/ref_counted.h"
#include "yl_graphics/binding_set.h"
#include "yl_graphics/display_caps.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/graphics_plumbing_types.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/shader_desc.h"

namespace yorla {

class GraphicsPlumbing;

class Material : public RefCounted {
public:
    static constexpr int k_maxUniforms = 24;

    // The records bind applies after the pipeline; each references bytes it
    // does not own, which must live as long as the binding is used.
    struct UniformList {
        UniformData entries[k_maxUniforms];
        uint64_t count;
    };

    // The parts of the caller's descriptions that implBuild fills.
    struct MaterialDesc {
        DepthStencilState* depthStencil;
        BlendState* blend;
        RasterizerState* raster;
        ShaderDesc* shader;
        UniformList* uniforms; // null: build2, nothing to record
        const DisplayCaps* caps;
    };

    Material();
    // Descriptions, name and device only: no pipeline, shader or uniform
    // records, count 0.
    Material(const Material& other);
    Material& operator=(const Material&) = delete;
    // Destroys the pipeline and shader when either is set.
    ~Material() override;

    // Lets implBuild fill the caller's descriptions (from the state the
    // caller gives), then keeps copies of both.
    void build(PipelineDesc& pipeline, ShaderDesc& shader, const DisplayCaps& caps);
    // Only fills the caller's descriptions; no uniform records are made.
    void build2(PipelineDesc& pipeline, ShaderDesc& shader, const DisplayCaps& caps) const;
    // Keeps the device, creates the shader once per material and a new
    // pipeline on every call (the previous one is destroyed first).
    void createResources(GraphicsPlumbing* device);
    // The pipeline, the bindings, then each uniform record in order.
    void bind(GraphicsPlumbing* device, const BindingSet& bindings) const;
    // Destroys pipeline and shader through the kept device; both become 0.
    void destroyResources();

    PipelineDesc pipelineDesc;
    PipelineHandle pipeline{};
    ShaderDesc shaderDesc{};
    ShaderHandle shader{};
    UniformList uniforms{};
    DynString name;
    GraphicsPlumbing* plumbing = nullptr;

protected:
    // The base states nothing.
    virtual void implBuild(const MaterialDesc& desc) const;
};

} // namespace yorla
