// Particles drawn on the GPU as instances: a pool baked into instance records
// and drawn through a callback of the immediate-mode renderer with a pipeline
// whose input layout comes from the shader's attribute names.
#include <cmath>
#include <cstring>
#include <vector>

#include "render_support/gpu_fixture.h"
#include "yl_render/imgfx.h"
#include "yl_render/particle_pool.h"

using namespace yorla;
using rendertest::GpuFixture;
using rendertest::Rgba;

namespace {

// The inputs in an order of their own: the layout must follow the names.
const char* const k_particleShader = R"(GLSLLIB 1
@vertex vmain
#version 450
layout(location = 0) in vec4 scaleRotation;
layout(location = 1) in vec3 instancePosition;
layout(location = 2) in vec2 uv;
layout(location = 3) in vec4 instanceColor;
layout(location = 4) in vec3 corner;
layout(location = 5) in vec4 uvScaleOffset;
layout(location = 0) out vec4 vcolor;
void main() {
    vec2 p = corner.xy * scaleRotation.xy;
    float s = scaleRotation.z, c = scaleRotation.w;
    vec2 turned = vec2(c * p.x - s * p.y, s * p.x + c * p.y);
    // The texture coordinates take no part but must arrive: (1, 1, 0, 0) and 0..1.
    float ok = uvScaleOffset == vec4(1.0, 1.0, 0.0, 0.0) && uv.x >= 0.0 && uv.y <= 1.0 ? 1.0 : 0.0;
    vcolor = instanceColor * ok;
    gl_Position = vec4(instancePosition.xy + turned, 0.5, 1.0);
}
@fragment fmain
#version 450
layout(location = 0) in vec4 vcolor;
layout(location = 0) out vec4 outColor;
void main() { outColor = vcolor; }
)";

// The background fill of 0.25 per channel as read back: 0.25 x 255 = 63.75, rounded to 64.
constexpr Rgba k_grey{64, 64, 64, 255};

// The state one instanced draw needs, handed to the renderer by address as the callback's user
// pointer. It must be filled in and stay alive until gfx.draw() has returned.
struct InstancedDraw {
    PipelineHandle pipeline;
    BufferHandle corners;
    BufferHandle instances;
    int32_t instanceCount;

    // Static, so that it passes as a plain function pointer; `user` brings the object back.
    static void run(GraphicsPlumbing& device, void* user) {
        const InstancedDraw* self = static_cast<const InstancedDraw*>(user);
        device.applyPipelineState(self->pipeline);
        BindingSet bindings;
        // The order of binding matters: corners first, instances second, as the pipeline's vertex
        // layout numbers its buffers.
        bindings.addVertexBuffer(self->corners, 0).addVertexBuffer(self->instances, 0);
        device.bindResources(bindings);
        device.implDraw(0, 4, self->instanceCount);
    }
};

class ParticleGpu : public GpuFixture {};

TEST_F(ParticleGpu, FourBakedParticlesDrawAsColouredSquares) {
    // The renderer's formats have to agree with the pass it draws in: RGBA32 colour and no depth.
    IMGfxDesc gfxDesc;
    gfxDesc.maxVertices = 64;
    gfxDesc.maxCommands = 8;
    gfxDesc.colorFormat = TexelFormat::RGBA32;
    gfxDesc.depthFormat = TexelFormat::None;
    IMGfx gfx;
    gfx.init(gfxDesc, &m_backEnd);
    Target target = renderTarget(64, 64);

    ShaderDesc shaderDesc{};
    // The entries stand in the order of the shader's locations 0 to 5, while the semantic indices
    // are shuffled and one name is in capitals.
    shaderDesc.attribute("particle_INSTANCESCALEROTATION", VertexAttributeSemantic::TextureCoord, 4)
        .attribute("particle_instancePosition", VertexAttributeSemantic::TextureCoord, 1)
        .attribute("particle_texcoord0", VertexAttributeSemantic::TextureCoord, 0)
        .attribute("particle_instanceColor", VertexAttributeSemantic::TextureCoord, 2)
        .attribute("particle_Position", VertexAttributeSemantic::Position, 0)
        .attribute("particle_instanceUVScaleOffset", VertexAttributeSemantic::TextureCoord, 3);
    // Nine is the length of "particle_", leaving the bare name to be matched. It has to be set
    // before the layout is derived from these attributes below.
    for (int k = 0; k < shaderDesc.numAttributes; ++k) {
        shaderDesc.attributes[k].namePrefixLength = 9;
    }
    // Both stages get the same text; the entry point names tell the @vertex section from the
    // @fragment one.
    shaderDesc.vertexShader(k_particleShader, strlen(k_particleShader));
    shaderDesc.fragmentShader(k_particleShader, strlen(k_particleShader));
    shaderDesc.stages[0].entryPoint = "vmain";
    shaderDesc.stages[1].entryPoint = "fmain";
    ShaderHandle shaderHandle = m_backEnd.implCreateShader(shaderDesc);
    ASSERT_EQ(state(GraphicsResourceType::Shader, shaderHandle.value), GraphicsResourceState::Ready);

    PipelineDesc pipelineDesc;
    pipelineDesc.vertexLayout = particlePool_vertexBufferLayout(
        Span<const ShaderAttributeDesc>(shaderDesc.attributes, shaderDesc.numAttributes));
    pipelineDesc.shader(shaderHandle)
        .primitive(PrimitiveType::TriangleStrip)
        .cullMode(CullMode::None)
        .depthCompare(CompareFunc::Always)
        .depthWriteEnabled(false)
        .blendFormat(TexelFormat::RGBA32, TexelFormat::None);

    // Quarter-target squares in the middle of each quadrant; the last one
    // turned an eighth, so its square's corners fall outside it.
    ParticlePool pool;
    pool.create(4, nullptr, false);
    // Centres in clip space, y up: particle 0 is top left, 1 top right, 2 bottom left, 3 bottom
    // right.
    const float x[4] = {-0.5f, 0.5f, -0.5f, 0.5f}, y[4] = {0.5f, 0.5f, -0.5f, -0.5f};
    const Color4 colours[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    for (size_t i = 0; i < 4; ++i) {
        pool.posX[i] = x[i];
        pool.posY[i] = y[i];
        // Clip space is 2 wide, so 0.5 covers 16 of the 64 pixels, 0.25 to each side of the
        // centre.
        pool.size[i] = 0.5f;
        pool.colorR[i] = colours[i].r;
        pool.colorG[i] = colours[i].g;
        pool.colorB[i] = colours[i].b;
        pool.colorA[i] = colours[i].a;
    }
    // A quarter of pi in radians. Only this particle is given a rotation; the check below expects
    // the other three upright.
    pool.rotation[3] = 0.7853982f;
    pool.count = 4;
    ParticleInstance instances[4];
    // The records are copied out into `instances`, so the pool can go before the buffers are made.
    pool.bakeInstanceBuffer(Span<ParticleInstance>(instances, 4));
    pool.destroy();
    // Strip order: top left, bottom left, top right, bottom right. The corners lie at half a unit,
    // so a particle's size is its full width.
    const ParticleVertex corners[4] = {
        {-0.5f, 0.5f, 0, 0, 1}, {-0.5f, -0.5f, 0, 0, 0}, {0.5f, 0.5f, 0, 1, 1}, {0.5f, -0.5f, 0, 1, 0}};

    InstancedDraw draw{};
    draw.instanceCount = 4;
    const BufferDesc buffers[2] = {
        BufferDesc(DisplayBufferType::Vertex, DisplayBufferUsage::Immutable, sizeof(corners), corners,
                   sizeof(ParticleVertex)),
        BufferDesc(DisplayBufferType::Vertex, DisplayBufferUsage::Immutable, sizeof(instances), instances,
                   sizeof(ParticleInstance))};
    m_backEnd.implCreateBuffers(&buffers[0], 1, &draw.corners);
    m_backEnd.implCreateBuffers(&buffers[1], 1, &draw.instances);
    draw.pipeline = m_backEnd.implCreatePipeline(pipelineDesc);
    ASSERT_EQ(state(GraphicsResourceType::Pipeline, draw.pipeline.value), GraphicsResourceState::Ready);

    // Cleared to black, not grey, so a lost background fill shows up as a mismatch.
    beginPass(target, Rgba{0, 0, 0, 255});
    gfx.rewind();
    gfx.defaults();
    imgfx_fullscreen(gfx, Color4{0.25f, 0.25f, 0.25f, 1.0f}); // the callback draws over it
    gfx.callback(InstancedDraw::run, &draw);
    gfx.draw();
    endFrame();
    std::vector<Rgba> pixels = read(target);

    // The pixels are already in `pixels`, so the checks below need none of these objects.
    m_backEnd.implDestroyPipeline(draw.pipeline);
    m_backEnd.implDestroyBuffers(&draw.corners, 1);
    m_backEnd.implDestroyBuffers(&draw.instances, 1);
    m_backEnd.implDestroyShader(shaderHandle);
    gfx.shutdown();

    const Rgba expected[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    EXPECT_EQ(mismatches(pixels, target,
                         [&](int px, int py) {
                             // Pixel centres in clip space; row 0 is the top.
                             const float cx = (float(px) + 0.5f) / 32.0f - 1.0f;
                             // Flipped because rows run down while clip space runs up: row 48
                             // gives 1 - 48.5 / 32 = -0.516, beside the lower centres at -0.5.
                             const float cy = 1.0f - (float(py) + 0.5f) / 32.0f;
                             for (int i = 0; i < 4; ++i) {
                                 const float dx = std::fabs(cx - x[i]), dy = std::fabs(cy - y[i]);
                                 // An upright square bounds each distance by 0.25. Turned an
                                 // eighth it is a diamond, which bounds their sum by 0.25 x
                                 // sqrt(2) = 0.3536.
                                 const bool inside = i < 3 ? dx < 0.25f && dy < 0.25f
                                                           : dx + dy < 0.25f * std::sqrt(2.0f);
                                 // Edge pixels may go either way.
                                 const bool edge = i < 3 ? std::fabs(std::max(dx, dy) - 0.25f) < 0.04f
                                                         : std::fabs(dx + dy - 0.3536f) < 0.05f;
                                 if (edge) {
                                     // Returning the pixel itself makes it match whatever was
                                     // drawn. For the squares the 0.04 band takes one pixel on
                                     // either side of the edge, as pixels are 0.031 apart.
                                     return at(pixels, target, px, py);
                                 }
                                 if (inside) {
                                     return expected[i];
                                 }
                             }
                             return k_grey;
                         }),
              "");
    // The turned one's square corners would be white without the rotation.
    EXPECT_TRUE(near(at(pixels, target, 32 + 16 + 6, 32 + 16 + 6), k_grey));
    EXPECT_TRUE(near(at(pixels, target, 32 + 16, 32 + 16), expected[3]));
}

} // namespace
