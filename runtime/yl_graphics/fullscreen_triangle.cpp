/*
 * Builds the pipeline and issues the three-vertex draw that fills a viewport. createPipeline()
 * must come first: it stores the device, the label and the shader that later draws use, and takes
 * the references to the shared buffer and shader. create() does the same and keeps the result as
 * the triangle's own pipeline. destroy() gives the references back, and the GPU objects go when a
 * count reaches 0.
 */
#include "yl_graphics/fullscreen_triangle.h"

#include "yl_core/yl_math.h"
#include "yl_graphics/builtin_shader.h"
#include "yl_graphics/builtin_shader_blit.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/shader_desc.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

namespace {

// The handle is valid only while count is above 0. It is handed out without a look at the device,
// so triangles that share it must use the same one.
template <class H> struct SharedResource {
    H handle;
    int32_t count;
};

SharedResource<BufferHandle> s_fullscreenTriangleVertexBuffer;
SharedResource<ShaderHandle> s_fullscreenTriangleDefaultShader;

// Position (x, y, z, w) and texture coordinate (u, v); the part inside the
// viewport spans u and v from 0 to 1, v = 1 at the top edge.
const float k_vertices[18] = {
    -1.0f, 1.0f,  0.0f, 1.0f, 0.0f, 1.0f,  //
    -1.0f, -3.0f, 0.0f, 1.0f, 0.0f, -1.0f, //
    3.0f,  1.0f,  0.0f, 1.0f, 2.0f, 1.0f,  //
};
// Three vertices of 24 bytes. The viewport's far corner (1, -1) lies exactly on the long edge y =
// x - 2, where the texture coordinate is (1, 0), so a shorter edge would leave that corner bare.
static_assert(sizeof(k_vertices) == 72);

constexpr uint32_t k_stride = 24;

template <class H> bool isReady(GraphicsPlumbing& device, GraphicsResourceType type, H handle) {
    GraphicsResourceState state;
    device.queryResourceStates(type, &handle, sizeof(handle), &state);
    return state == GraphicsResourceState::Ready;
}

} // namespace

void fullscreenTriangle_builtinShaderDesc(ShaderDesc& desc, GraphicsPlumbingType type) {
    desc = ShaderDesc{};
    desc.attributes[0] = {"vertex_position", VertexAttributeSemantic::TextureCoord, 0, 7};
    desc.attributes[1] = {"vertex_texcoord0", VertexAttributeSemantic::TextureCoord, 1, 7};
    desc.numAttributes = 2;

    builtinShader_setCode(desc,
                          type,
                          builtinShader_code(k_shader_applea9_blit_vs_bytecode, k_shader_applea9_blit_vs_source_code,
                                             k_shader_applea9_blit_fs_bytecode, k_shader_applea9_blit_fs_source_code));

    ShaderStageDesc& vertex = desc.stages[int(ShaderStageIndex::Vertex)];
    vertex.entryPoint = "vertexMain";
    // Four Float4 values, 64 bytes, for the matrix that draw() uploads to vertex block 0; the
    // single Float4 of the fragment block below matches its 16-byte plainCopy.
    vertex.uniformBlocks[0] = UniformBlock::fromUniform("UnlitVS", UniformType::Float4, 4);
    vertex.uniformBlocks[0].bindingSlot = 0;
    vertex.numUniformBlocks = 1;

    ShaderStageDesc& fragment = desc.stages[int(ShaderStageIndex::Fragment)];
    fragment.entryPoint = "fragmentMain";
    fragment.uniformBlocks[0] = UniformBlock::fromUniform("_FragmentParams", UniformType::Float4, 1);
    fragment.uniformBlocks[0].bindingSlot = 0;
    fragment.numUniformBlocks = 1;
    fragment.samplers[0] = {"textureMap", 0, TextureType::Texture2D};
    fragment.numSamplers = 1;
    desc.debugLabel = "";
}

FullscreenTriangle::FullscreenTriangle() : matrix(Matrix4x4_Identity), label{} {}

// A triangle used only through createPipeline() has no own pipeline, so its references go back
// only by an explicit destroy().
FullscreenTriangle::~FullscreenTriangle() {
    if (!pipeline.isNull()) {
        destroy();
    }
}

PipelineHandle FullscreenTriangle::create(GraphicsPlumbing& device) {
    const DisplayCaps* caps = device.getCaps();
    FullscreenTriangleDesc desc{BlendState::Defaults, 1, {}, nullptr};
    // A pipeline's formats must agree with the target it draws to, so this one suits passes with
    // the back buffer's color and depth formats.
    desc.blend.attachments[0].format = caps->backBufferColorFormat;
    desc.blend.depthFormat = caps->backBufferDepthFormat;
    desc.blend.attachmentCount = 1;
    return create(device, desc);
}

PipelineHandle FullscreenTriangle::create(GraphicsPlumbing& device, const FullscreenTriangleDesc& desc) {
    pipeline = createPipeline(device, desc);
    return pipeline;
}

PipelineHandle FullscreenTriangle::createPipeline(GraphicsPlumbing& device, const FullscreenTriangleDesc& desc) {
    // Kept as a plain pointer for draw() and destroy(), so the device must outlive the triangle's
    // last use of it.
    this->device = &device;
    ylStr_copyTruncate(label, sizeof(label), desc.label ? desc.label : "");

    // The handle stays set until destroy(), so further pipelines of this triangle take no second
    // reference. Two triangles make the count 2, and the buffer outlives the first one's
    // destroy().
    if (vertexBuffer.isNull()) {
        SharedResource<BufferHandle>& shared = s_fullscreenTriangleVertexBuffer;
        if (shared.count > 0) {
            ++shared.count;
        } else {
            BufferDesc bufferDesc(DisplayBufferType::Vertex, DisplayBufferUsage::Immutable, sizeof(k_vertices),
                                  k_vertices, k_stride);
            device.implCreateBuffers(&bufferDesc, 1, &shared.handle);
            shared.count = 1;
        }
        vertexBuffer = shared.handle;
    }

    if (!desc.shader.isNull()) {
        // The caller's shader is not counted here and stays the caller's to destroy.
        shader = desc.shader;
    } else {
        SharedResource<ShaderHandle>& shared = s_fullscreenTriangleDefaultShader;
        if (shared.count > 0) {
            ++shared.count;
        } else {
            ShaderDesc shaderDesc;
            fullscreenTriangle_builtinShaderDesc(shaderDesc, device.getCaps()->plumbingType);
            shared.handle = device.implCreateShader(shaderDesc);
            shared.count = 1;
        }
        shader = shared.handle;
    }
    if (!isReady(device, GraphicsResourceType::Shader, shader)) {
        ylErr_callFatalHandler("", 0, "Failed to load fullscreen triangle shader");
    }

    PipelineDesc pipelineDesc;
    // Position at byte 0 and texture coordinate at byte 16 make up the 24-byte stride. A caller's
    // shader must take them in this order, as the built-in one does.
    pipelineDesc.attribute(VertexAttributeFormat::Float4, 0, 0).attribute(VertexAttributeFormat::Float2, 16, 0);
    pipelineDesc.vertexLayout.buffers[0] = {k_stride, VertexBufferLayout::PerVertex, 1};
    // Without culling the winding does not matter, even when the matrix mirrors the triangle;
    // without depth it covers whatever was drawn before.
    pipelineDesc.shader(shader)
        .depthStencil(DepthStencilState::Disabled)
        .blend(desc.blend)
        .cullMode(CullMode::None)
        .numSamples(desc.samples)
        .primitive(PrimitiveType::TriangleList)
        .index(IndexType::None);
    PipelineHandle created = device.implCreatePipeline(pipelineDesc);
    if (!isReady(device, GraphicsResourceType::Pipeline, created)) {
        ylErr_callFatalHandler("", 0, "Failed to create fullscreen triangle pipeline");
    }
    return created;
}

void FullscreenTriangle::draw(TextureHandle texture) {
    draw(&texture, 1, pipeline);
}

void FullscreenTriangle::draw(const TextureHandle* textures, uint32_t count) {
    draw(textures, count, pipeline);
}

void FullscreenTriangle::draw(const TextureHandle* textures, uint32_t count, PipelineHandle drawPipeline) {
    if (label[0]) {
        device->setDebugMarker(label);
    }
    BindingSet bindings;
    bindings.addVertexBuffer(vertexBuffer, 0);
    for (uint32_t i = 0; i < count; ++i) {
        bindings.addFragmentTexture(textures[i]);
    }
    device->applyPipelineState(drawPipeline);
    device->bindResources(bindings);
    // Sent with every draw, so a change to the matrix takes effect without a new pipeline.
    device->implApplyUniforms(ShaderStageIndex::Vertex, 0, &matrix, sizeof(matrix));
    // Decided by the shader of the last createPipeline(), not by drawPipeline. The null test
    // matters because the shared handle is itself null while no built-in shader exists.
    if (!shader.isNull() && shader == s_fullscreenTriangleDefaultShader.handle) {
        // The built-in shader gamma-encodes when its block says so: a plain
        // copy must not read another draw's bytes there.
        const float plainCopy[4] = {};
        device->implApplyUniforms(ShaderStageIndex::Fragment, 0, plainCopy, sizeof(plainCopy));
    }
    device->implDraw(0, 3, 1);
    if (label[0]) {
        device->setDebugMarker(nullptr);
    }
}

void FullscreenTriangle::destroy() {
    if (!pipeline.isNull()) {
        device->implDestroyPipeline(pipeline);
        pipeline = {};
    }
    if (!vertexBuffer.isNull()) {
        SharedResource<BufferHandle>& shared = s_fullscreenTriangleVertexBuffer;
        // Only the last holder destroys the buffer; clearing the shared handle keeps a stale value
        // from staying behind.
        if (--shared.count == 0) {
            device->implDestroyBuffers(&shared.handle, 1);
            shared.handle = {};
        }
    }
    if (!shader.isNull() && shader == s_fullscreenTriangleDefaultShader.handle) {
        SharedResource<ShaderHandle>& shared = s_fullscreenTriangleDefaultShader;
        if (--shared.count == 0) {
            device->implDestroyShader(shared.handle);
            shared.handle = {};
        }
    }
    // Makes the next createPipeline() take a new reference, since the shared buffer may be gone by
    // then.
    vertexBuffer = {};
}

} // namespace yorla
