/*
 * Draws full-screen passes by framing one triangle between beginDraw, which binds pipeline, source
 * texture and vertex matrix, and endDraw, which uploads the fragment block and issues the draw.
 * The blur and the blit differ in their shader and in what they put into that block. Each object
 * must be created before its first pass, since the device is reached through its triangle. A full
 * blur takes two calls, one per direction, with the second reading what the first has drawn.
 */
#include "yl_render/postprocess.h"

#include <cstring>

#include "yl_graphics/binding_set.h"
#include "yl_graphics/builtin_shader.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/shader_desc.h"
#include "yl_graphics/texel_format.h"
#include "yl_render/builtin_shader_blur.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"

namespace yorla {

namespace {

// The triangle's inputs, stages and sampler with the blur's own names,
// blocks and code.
ShaderDesc blurShaderDesc(GraphicsPlumbingType type) {
    ShaderDesc desc;
    fullscreenTriangle_builtinShaderDesc(desc, type);
    desc.attributes[1].name = "vertex_texcoord";
    builtinShader_setCode(
        desc, type,
        builtinShader_code(k_shader_applea9_blur_vs_bytecode, k_shader_applea9_blur_vs_source_code,
                           k_shader_applea9_blur_fs_bytecode, k_shader_applea9_blur_fs_source_code));
    // Four Float4 make 64 bytes for the matrix that beginDraw uploads to vertex slot 0.
    UniformBlock& vertexBlock = desc.stages[int(ShaderStageIndex::Vertex)].uniformBlocks[0];
    vertexBlock = UniformBlock::fromUniform("VS", UniformType::Float4, 4);
    vertexBlock.bindingSlot = 0;
    // Seventeen Float4 are the 272 bytes of BlurFragmentParams: one for numTaps and its padding,
    // sixteen for the taps. Changing k_maxValues means changing this count and the struct as well.
    UniformBlock& fragmentBlock = desc.stages[int(ShaderStageIndex::Fragment)].uniformBlocks[0];
    fragmentBlock = UniformBlock::fromUniform("FS", UniformType::Float4, 17);
    fragmentBlock.bindingSlot = 0;
    return desc;
}

// The returned handle alone does not show whether creation worked, so the state is queried; it
// starts as NotCreated, which counts as a failure unless the device reports Ready.
ShaderHandle createShaderOrStop(GraphicsPlumbing& device, const ShaderDesc& desc, const char* failure) {
    ShaderHandle shader = device.implCreateShader(desc);
    GraphicsResourceState state = GraphicsResourceState::NotCreated;
    device.queryResourceStates(GraphicsResourceType::Shader, &shader, sizeof(shader), &state);
    if (state != GraphicsResourceState::Ready) {
        ylErr_callFatalHandlerUnformatted("", 0, failure);
    }
    return shader;
}

// Marker, pipeline, the triangle's vertex buffer with the source, and the
// triangle's matrix: what every full-screen pass here starts with.
GraphicsPlumbing& beginDraw(FullscreenTriangle& triangle, const char* marker, TextureHandle source) {
    GraphicsPlumbing& device = *triangle.device;
    device.setDebugMarker(marker);
    device.applyPipelineState(triangle.pipeline);
    BindingSet bindings;
    bindings.addVertexBuffer(triangle.vertexBuffer, 0);
    bindings.addFragmentTexture(source);
    device.bindResources(bindings);
    device.implApplyUniforms(ShaderStageIndex::Vertex, 0, &triangle.matrix, sizeof(triangle.matrix));
    return device;
}

// size has to match the fragment block of the bound shader: 272 bytes for the blur, 16 for the
// blit. The null marker ends the one set by beginDraw.
void endDraw(GraphicsPlumbing& device, const void* fragmentBlock, uint32_t size) {
    device.implApplyUniforms(ShaderStageIndex::Fragment, 0, fragmentBlock, size);
    device.implDraw(0, 3, 1);
    device.setDebugMarker(nullptr);
}

// The shader goes first, while the triangle still gives access to the device. Clearing the handle
// keeps a second call from destroying the shader again.
void releaseShader(FullscreenTriangle& triangle, ShaderHandle& shader) {
    if (!shader.isNull()) {
        triangle.device->implDestroyShader(shader);
        shader = {};
    }
    triangle.destroy();
}

} // namespace

void GaussianBlurPostProcess::create(GraphicsPlumbing* device, const FullscreenTriangleDesc& desc) {
    shader = createShaderOrStop(*device, blurShaderDesc(device->getCaps()->plumbingType),
                                "Failed to load blur shader");
    // The caller's formats and blend state are kept; only the shader and the label are replaced.
    FullscreenTriangleDesc pipelineDesc = desc;
    pipelineDesc.shader = shader;
    pipelineDesc.label = "Blur";
    triangle.create(*device, pipelineDesc);
}

void GaussianBlurPostProcess::postProcess(TextureHandle source, int size, Pass pass) {
    GraphicsPlumbing& device = beginDraw(triangle, "Blur", source);

    // c_taps holds 16 values: a larger kernel is drawn with the most taps
    // that fit, its weights normalised again over them.
    GaussKernel kernel = *this;
    const int maxTaps = linearSampling ? 4 * k_maxValues - 2 : 2 * k_maxValues;
    if (kernel.taps > maxTaps) {
        if (!cutWarned) {
            ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0, "Blur kernel cut from %d to %d taps",
                              kernel.taps, maxTaps);
            cutWarned = true;
        }
        // Only the local copy is cut, so the object's own taps stay as set. The cut also keeps the
        // number of values within the sixteen entries of weights, offsets and params.taps.
        kernel.taps = maxTaps;
    }

    BlurFragmentParams params;
    // Clearing matters: the component of the other axis must stay 0 so that samples shift only
    // along this pass.
    memset(&params, 0, sizeof(params));
    const int values = kernel.numberOfValues();
    params.numTaps = float(values);
    float weights[k_maxValues];
    float offsets[k_maxValues];
    kernel.getWeightsAndOffsets(weights, offsets);
    for (int i = 0; i < values; ++i) {
        // The value of Pass is the component index, 0 for x and 1 for y. Dividing turns texels
        // into texture coordinates: an offset of 1.5 over a size of 512 gives about 0.00293. size
        // must not be 0.
        params.taps[i][int(pass)] = offsets[i] / float(size);
        params.taps[i][3] = weights[i];
    }
    endDraw(device, &params, sizeof(params));
}

void GaussianBlurPostProcess::destroy() {
    releaseShader(triangle, shader);
}

void BlitPostProcess::create(GraphicsPlumbing* device) {
    // Read once here, so a later change of the back-buffer format needs a new create.
    gammaCorrection = texelFormat_needsGammaCorrection(device->getCaps()->backBufferColorFormat);
    ShaderDesc desc;
    fullscreenTriangle_builtinShaderDesc(desc, device->getCaps()->plumbingType);
    shader = createShaderOrStop(*device, desc, "Failed to load blit shader");
    triangle.create(*device, FullscreenTriangleDesc{BlendState::Defaults, 1, shader, "Blit"});
}

void BlitPostProcess::postProcess(TextureHandle source) {
    GraphicsPlumbing& device = beginDraw(triangle, "Blit", source);
    const float params[4] = {gammaCorrection ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
    endDraw(device, params, sizeof(params));
}

void BlitPostProcess::destroy() {
    releaseShader(triangle, shader);
}

} // namespace yorla
