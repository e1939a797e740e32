// The renderer drawing on the GPU through the Metal back end, headless: the
// built-in shader's output read back from a 64 x 64 target.
#include <string>
#include <vector>

#include "metal/mtl_library.h"
#include "render_support/gpu_fixture.h"
#include "yl_render/builtin_shader_imgfx.h"
#include "yl_render/imgfx.h"

using namespace yorla;
using rendertest::GpuFixture;
using rendertest::Rgba;

namespace {

constexpr Rgba k_black{0, 0, 0, 255};
constexpr Rgba k_red{255, 0, 0, 255};
constexpr Rgba k_green{0, 255, 0, 255};
constexpr Rgba k_blue{0, 0, 255, 255};
constexpr Rgba k_white{255, 255, 255, 255};
// Packed colours hold red in the lowest byte and alpha in the highest, so blue is 0xFFFF0000; read
// in the opposite order, that value would be red.
constexpr uint32_t k_packedGreen = 0xFF00FF00u;
constexpr uint32_t k_packedBlue = 0xFFFF0000u;
constexpr uint32_t k_packedWhite = 0xFFFFFFFFu;

// Fixture pairing one renderer with a 64 x 64 colour target. A test calls beginFrame, records its
// draws, then calls finishFrame for the pixels. The renderer is built on the base fixture's back
// end, so it is set up after the base and shut down before it.
class IMGfxGpu : public GpuFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(GpuFixture::SetUp());
        IMGfxDesc desc;
        desc.maxVertices = 1024;
        desc.maxCommands = 64;
        // The formats have to agree with the pass the draws go into: an RGBA colour target and no
        // depth attachment.
        desc.colorFormat = TexelFormat::RGBA32;
        desc.depthFormat = TexelFormat::None;
        gfx.init(desc, &m_backEnd);
        target = renderTarget(64, 64);
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped at its assertion, and then gfx was never
        // initialised.
        if (gfx.device) {
            gfx.shutdown();
        }
        GpuFixture::TearDown();
    }

    // Opens the pass and a fresh frame, as a caller does each frame.
    void beginFrame() {
        beginPass(target, k_black);
        gfx.rewind();
        gfx.defaults();
    }
    std::vector<Rgba> finishFrame() {
        // The recorded commands go into the pass beginFrame opened, so this has to come before
        // endFrame; the target is read only after the frame has ended.
        gfx.draw();
        endFrame();
        return read(target);
    }

    // Projection from pixel coordinates (row 0 at the top) to clip space.
    void pixelProjection() {
        // The last four values are the translation: x becomes x / 32 - 1 and y becomes 1 - y / 32.
        // Pixel position (10.5, 20.5) lands at (-0.671875, 0.359375). The 32 is half the target's
        // side, so a target of another size needs other values.
        const float m[16] = {1.0f / 32, 0, 0, 0, 0, -1.0f / 32, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
        gfx.matrixModeProjection();
        gfx.matrix(m);
        gfx.matrixModeModelView();
    }

    IMGfx gfx;
    Target target{};
};

TEST_F(IMGfxGpu, BuiltInShaderItemsAreOneFunctionContainers) {
    struct {
        const unsigned char* data;
        size_t size;
        mtl::FunctionType type;
        const char* name;
    } const items[] = {
        {k_shader_applea9_imgfx_vs_bytecode, sizeof(k_shader_applea9_imgfx_vs_bytecode),
         mtl::FunctionType::Vertex, "vertexMain"},
        {k_shader_applea9_imgfx_fs_bytecode, sizeof(k_shader_applea9_imgfx_fs_bytecode),
         mtl::FunctionType::Fragment, "fragmentMain"},
    };
    for (const auto& item : items) {
        std::vector<mtl::LibraryFunctionEntry> functions;
        std::string error;
        // These two checks are fatal because functions[0] is read below and must exist.
        ASSERT_TRUE(mtl::parseLibraryData(item.data, item.size, &functions, &error)) << error;
        ASSERT_EQ(functions.size(), 1u);
        EXPECT_EQ(functions[0].type, item.type);
        EXPECT_EQ(functions[0].name, item.name);
    }
}

TEST_F(IMGfxGpu, FullscreenFillsTheTarget) {
    beginFrame();
    imgfx_fullscreen(gfx, Color4{1, 0, 0, 1});
    std::vector<Rgba> pixels = finishFrame();
    EXPECT_EQ(mismatches(pixels, target, [](int, int) { return k_red; }), "");
}

TEST_F(IMGfxGpu, TexturedQuadIsUprightInTheTopLeftCorner) {
    // Row 0 of the texture is its top: red, green over blue, white.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // Nearest filtering keeps each texel a solid 16 x 16 block in the 32 x 32 quad; linear
    // filtering would blend colours across the block edges and break the exact comparison.
    TextureHandle texture =
        m_backEnd.implCreateTexture(TextureDesc::fromPixels(texels, sizeof(texels), 2, 2, TexelFormat::RGBA32)
                                        .filter(SamplerFilter::Nearest, SamplerFilter::Nearest));
    beginFrame();
    gfx.textureEnable(true);
    gfx.texture(texture);
    gfx.begin(IMPrimitiveType::Quads); // the top-left quarter of the target; v = 1 is the texture's top
    gfx.vertex(-1, 1, 0, 0, 1, k_packedWhite);
    gfx.vertex(0, 1, 0, 1, 1, k_packedWhite);
    gfx.vertex(0, 0, 0, 1, 0, k_packedWhite);
    gfx.vertex(-1, 0, 0, 0, 0, k_packedWhite);
    gfx.end();
    std::vector<Rgba> pixels = finishFrame();
    m_backEnd.implDestroyTexture(texture);
    EXPECT_EQ(mismatches(pixels, target,
                         [](int x, int y) {
                             // Pixel (20, 5) falls in the upper right block and must be green, (5,
                             // 20) in the lower left and must be blue.
                             if (x >= 32 || y >= 32) {
                                 return k_black;
                             }
                             return y < 16 ? (x < 16 ? k_red : k_green) : (x < 16 ? k_blue : k_white);
                         }),
              "");
}

TEST_F(IMGfxGpu, PointsAndLinesLightTheirPixels) {
    beginFrame();
    pixelProjection();
    gfx.begin(IMPrimitiveType::Points);
    // The half offsets aim at pixel centres, so 10.5, 20.5 lights pixel (10, 20) without depending
    // on how an edge is rounded.
    gfx.vertex(10.5f, 20.5f, 0, 0, 0, k_packedGreen);
    gfx.vertex(40.5f, 50.5f, 0, 0, 0, k_packedGreen);
    gfx.end();
    gfx.begin(IMPrimitiveType::Lines);
    gfx.vertex(5.5f, 40.5f, 0, 0, 0, k_packedBlue);
    gfx.vertex(30.5f, 40.5f, 0, 0, 0, k_packedBlue);
    gfx.end();
    std::vector<Rgba> pixels = finishFrame();
    EXPECT_TRUE(near(at(pixels, target, 10, 20), k_green));
    EXPECT_TRUE(near(at(pixels, target, 40, 50), k_green));
    // The line runs from the centre of pixel 5 to that of pixel 30. Only 6 to 28 are checked one
    // by one, leaving the pixels near the ends to the rasteriser's end rules; rows 39 and 41 show
    // it is one pixel thick.
    for (int x = 6; x < 29; ++x) {
        EXPECT_TRUE(near(at(pixels, target, x, 40), k_blue)) << x;
        EXPECT_TRUE(near(at(pixels, target, x, 39), k_black)) << x;
        EXPECT_TRUE(near(at(pixels, target, x, 41), k_black)) << x;
    }
    int lit = 0;
    for (const Rgba& p : pixels) {
        lit += !near(p, k_black);
    }
    // Two points plus the 23 line pixels checked above are the least; two points plus all 26
    // pixels from 5 to 30 are the most.
    EXPECT_GE(lit, 2 + 23);
    EXPECT_LE(lit, 2 + 26) << "nothing but the points and the line";
}

TEST_F(IMGfxGpu, ScissorClipsFromTheTopLeft) {
    beginFrame();
    // x, y, width and height: columns 8 to 27 and rows 16 to 25 from the top. Measured from the
    // bottom, the same box would cover rows 38 to 47, so a flipped origin fails the test.
    gfx.scissor(8, 16, 20, 10, false);
    imgfx_fullscreen(gfx, Color4{1, 0, 0, 1});
    std::vector<Rgba> pixels = finishFrame();
    EXPECT_EQ(
        mismatches(pixels, target,
                   [](int x, int y) { return x >= 8 && x < 28 && y >= 16 && y < 26 ? k_red : k_black; }),
        "");
}

// The callback's own draw: the left half in green through a pipeline of its own.
struct OwnDraw {
    PipelineHandle pipeline;
    BufferHandle vertices;

    static void run(GraphicsPlumbing& device, void* user) {
        // The user pointer is the OwnDraw given to gfx.callback, which has to stay alive until
        // gfx.draw has run.
        OwnDraw* self = static_cast<OwnDraw*>(user);
        device.applyPipelineState(self->pipeline);
        device.bindResources(BindingSet::fromVertexBuffer(self->vertices));
        const float green[4] = {0, 1, 0, 1};
        device.implApplyUniforms(ShaderStageIndex::Fragment, 0, green, sizeof(green));
        device.implDraw(0, 6, 1);
    }
};

TEST_F(IMGfxGpu, CallbackDrawsBetweenTheRecordedDraws) {
    const float leftHalf[12] = {-1, 1, 0, 1, 0, -1, -1, 1, 0, -1, -1, -1};
    // The stride of 8 bytes is two floats, so the 48 bytes hold six vertices: two triangles over x
    // -1 to 0, pixel columns 0 to 31.
    BufferDesc bufferDesc(DisplayBufferType::Vertex, DisplayBufferUsage::Immutable, sizeof(leftHalf),
                          leftHalf, 8);
    OwnDraw own{};
    m_backEnd.implCreateBuffers(&bufferDesc, 1, &own.vertices);
    ShaderHandle solid = shader(metaltest::k_solidShader);
    own.pipeline = m_backEnd.implCreatePipeline(solidPipelineDesc(solid, TexelFormat::RGBA32));

    beginFrame();
    imgfx_fullscreen(gfx, Color4{1, 0, 0, 1});
    // Recorded between the two quads, so its place in the order shows in the pixels: run too
    // early, the red would cover the green; run too late, the green would cover the blue in the
    // top left quarter. The blue quad also shows that the renderer returns to its own pipeline
    // after the callback has applied another.
    gfx.callback(OwnDraw::run, &own);
    gfx.matrixModeModelView();
    gfx.begin(IMPrimitiveType::Quads); // the top half, in blue
    gfx.vertex(-1, 1, 0, 0, 0, k_packedBlue);
    gfx.vertex(1, 1, 0, 0, 0, k_packedBlue);
    gfx.vertex(1, 0, 0, 0, 0, k_packedBlue);
    gfx.vertex(-1, 0, 0, 0, 0, k_packedBlue);
    gfx.end();
    std::vector<Rgba> pixels = finishFrame();
    // The callback uses these during finishFrame, so they are destroyed only after it.
    m_backEnd.implDestroyPipeline(own.pipeline);
    m_backEnd.implDestroyShader(solid);
    m_backEnd.implDestroyBuffers(&own.vertices, 1);
    EXPECT_EQ(
        mismatches(pixels, target, [](int x, int y) { return y < 32   ? k_blue
                                                             : x < 32 ? k_green
                                                                      : k_red; }),
        "");
}

} // namespace
