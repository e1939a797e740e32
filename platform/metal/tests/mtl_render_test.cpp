// Drawing on the headless device: clears, textured and instanced draws,
// multisampling, blending, depth and stencil, and the orientation the engine's
// shaders rely on.
#include "mtl_test_support.h"

#include <cstring>

using namespace mtl;
using namespace mtltest;

namespace {

using mtltest::PrintTo;

class RenderTest : public GpuTest {};

// ---------------------------------------------------------------- clears

struct ClearCase {
    const char* name;
    PixelFormat format;
    Color clear;
    std::vector<uint8_t> expected; // the first texel as the format stores it
};

class ClearTest : public GpuTest, public ::testing::WithParamInterface<ClearCase> {};

// Nothing is drawn: opening and ending the encoder must be enough to carry out the clear.
TEST_P(ClearTest, ClearedTargetReadsBackInItsOwnLayout) {
    const ClearCase& c = GetParam();
    Ref<Texture> t = target(c.format, 16, 8);
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass(t.get(), c.clear));
    ASSERT_TRUE(e);
    e->endEncoding();
    runAndWait(cb);
    // The length of the expected bytes doubles as the texel size: 1 for R8, 4 for the 8-bit and
    // 10-bit colour formats, 16 for Rgba32Float. A row of expected bytes with the wrong length
    // would therefore also make the read-back use a wrong row pitch.
    size_t texel = c.expected.size();
    std::vector<uint8_t> bytes(16 * 8 * texel);
    t->getBytes(bytes.data(), 16 * texel, Region::make2D(0, 0, 16, 8), 0);
    for (size_t i = 0; i < 16 * 8; ++i) {
        // An exact comparison without tolerance, over the whole target. ASSERT stops at the first
        // bad texel, where EXPECT could print 128 failures.
        ASSERT_EQ(0, memcmp(&bytes[i * texel], c.expected.data(), texel)) << "texel " << i;
    }
}

// Red takes the lowest 10 bits and alpha the top 2. Nothing is masked, so r, g and b must stay
// within 1023 and a within 3, or they spill into the neighbour. For example (1023, 0, 0, 3) gives
// 0xC00003FF.
uint32_t packRgb10a2(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | g << 10 | b << 20 | a << 30;
}

// Lowest byte first, as a little-endian machine stores the word: 0xC00003FF becomes FF 03 00 C0.
std::vector<uint8_t> bytesOf(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Copies the floats as they lie in memory, 4 bytes each, so four channels give the 16 bytes of an
// RGBA32Float texel.
std::vector<uint8_t> bytesOf(std::initializer_list<float> values) {
    std::vector<uint8_t> out(values.size() * 4);
    memcpy(out.data(), values.begin(), out.size());
    return out;
}

// The clear colour is given as RGBA whatever the format, and the expected bytes follow the storage
// order. For Bgra8 the colour {1, 0.5, 0, 1} is stored as blue 0, green 128, red 255, alpha 255.
// R8 keeps red alone, and the float format keeps -2 and 8 unclamped.
INSTANTIATE_TEST_SUITE_P(
    Formats, ClearTest,
    ::testing::Values(
        ClearCase{"Rgba8", PixelFormat::RGBA8Unorm, {1, 0, 0, 1}, {255, 0, 0, 255}},
        ClearCase{"Bgra8", PixelFormat::BGRA8Unorm, {1, 0.5f, 0, 1}, {0, 128, 255, 255}},
        ClearCase{"R8", PixelFormat::R8Unorm, {0.5f, 1, 1, 1}, {128}},
        // Linear 0.5 is stored as sRGB 188.
        ClearCase{"Rgba8Srgb", PixelFormat::RGBA8Unorm_sRGB, {0.5f, 0, 1, 1}, {188, 0, 255, 255}},
        ClearCase{"Bgra8Srgb", PixelFormat::BGRA8Unorm_sRGB, {0.5f, 0, 1, 1}, {255, 0, 188, 255}},
        ClearCase{"Rgb10a2", PixelFormat::RGB10A2Unorm, {1, 0, 0, 1}, bytesOf(packRgb10a2(1023, 0, 0, 3))},
        ClearCase{
            "Rgba32Float", PixelFormat::RGBA32Float, {0.25f, -2, 8, 1}, bytesOf({0.25f, -2.0f, 8.0f, 1.0f})}),
    CaseName{});

// ---------------------------------------------------------------- textured quad

struct IndexBufferCase {
    const char* name;
    IndexType type;
    uint64_t offset; // where the six indices start
};

class TexturedQuadTest : public GpuTest, public ::testing::WithParamInterface<IndexBufferCase> {};

// The lambda replaces the helper's own draw call, so the same quad is drawn through an index
// buffer. The tint halves green, which shows that the uniform reaches the shader: the green texel
// comes out as 128 and white as {255, 128, 255}.
TEST_P(TexturedQuadTest, IndexedQuadSamplesTheTextureAndTheUniformBlocks) {
    const IndexBufferCase& c = GetParam();
    // A 2 x 2 texture: row 0 red, green; row 1 blue, white.
    const uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Ref<Texture> tex = texture(PixelFormat::RGBA8Unorm, 2, 2, texels, 8);
    // Two triangles that share the edge between corners 1 and 2.
    const uint16_t i16[] = {0, 1, 2, 2, 1, 3};
    // The three leading 7s are padding: 3 * 4 bytes is the offset 12 of the UInt32 row. They name
    // none of the corners 0 to 3, so a draw that ignored the offset would not give the same
    // picture.
    const uint32_t i32[] = {7, 7, 7, 0, 1, 2, 2, 1, 3};
    Ref<Buffer> indices = c.type == IndexType::UInt16
                              ? m_device->newBufferWithBytes(i16, sizeof i16, ResourceOptions{})
                              : m_device->newBufferWithBytes(i32, sizeof i32, ResourceOptions{});

    Ref<Texture> t = target(PixelFormat::RGBA8Unorm);
    drawTexturedQuad(t.get(), tex.get(), {1, 0.5f, 1, 1}, [&](RenderCommandEncoder* e) {
        e->drawIndexedPrimitives(PrimitiveType::Triangle, 6, c.type, indices.get(), c.offset);
    });

    // One pixel inside each quarter of the 64 x 64 target, away from the middle, where the texels
    // meet.
    Pixels px = readRgba8(t.get());
    EXPECT_TRUE(near(px.at(10, 10), {255, 0, 0, 255}));
    EXPECT_TRUE(near(px.at(50, 10), {0, 128, 0, 255}));
    EXPECT_TRUE(near(px.at(10, 50), {0, 0, 255, 255}));
    EXPECT_TRUE(near(px.at(50, 50), {255, 128, 255, 255}));
}

INSTANTIATE_TEST_SUITE_P(Indices, TexturedQuadTest,
                         ::testing::Values(IndexBufferCase{"UInt16", IndexType::UInt16, 0},
                                           IndexBufferCase{"UInt32AtAnOffset", IndexType::UInt32, 12}),
                         CaseName{});

// ---------------------------------------------------------------- orientation

TEST_F(RenderTest, TextureRowZeroIsTheTopRowOfTheTarget) {
    // Row 0 red, row 1 blue, drawn over the whole target with (0, 0) at the
    // top-left corner.
    const uint8_t texels[] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    Ref<Texture> tex = texture(PixelFormat::RGBA8Unorm, 2, 2, texels, 8);
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm);
    drawTexturedQuad(t.get(), tex.get(), {1, 1, 1, 1});

    // The colours change at row 32. Rows 0 and 20 lie above it, rows 40 and 63 below, so a flipped
    // picture fails all four checks.
    Pixels px = readRgba8(t.get());
    EXPECT_TRUE(near(px.at(5, 0), k_red));
    EXPECT_TRUE(near(px.at(60, 20), k_red));
    EXPECT_TRUE(near(px.at(5, 63), k_blue));
    EXPECT_TRUE(near(px.at(60, 40), k_blue));
}

TEST_F(RenderTest, ClipSpaceTopLandsInRowZeroAndDepthRunsFromZeroToOne) {
    Ref<RenderPipelineState> p = solidPipeline(PixelFormat::RGBA8Unorm);
    // A band at the top of clip space, and two bands whose z lies outside 0..1
    // (drawn by a -1..1 convention, clipped by this one).
    Ref<Buffer> vertices =
        rects({rect(-1, 1, 1, 0.5f), rect(-1, 0.25f, 1, 0, -0.5f), rect(-1, -0.5f, 1, -1, 1.5f)});
    // Clip-space y maps to rows as (1 - y) / 2 * 64. The first band, y from 1 to 0.5, fills rows 0
    // to 15. The second would fill rows 24 to 31 and the third rows 48 to 63, if they were not
    // clipped.
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm);
    renderAndWait(pass(t.get()), [&](RenderCommandEncoder* e, UniformArena& uniforms) {
        e->setRenderPipelineState(p.get());
        for (int i = 0; i < 3; ++i) {
            // Each band is four vertices, so band i starts i * 4 vertices into the buffer.
            drawRect(e, uniforms, vertices.get(), i * 4 * sizeof(SolidVertex), {1, 0, 0, 1});
        }
    });

    Pixels px = readRgba8(t.get());
    EXPECT_TRUE(near(px.at(32, 0), k_red));
    EXPECT_TRUE(near(px.at(32, 15), k_red));
    EXPECT_TRUE(near(px.at(32, 17), k_black));
    // This is the check that tells the two depth conventions apart, since -0.5 lies inside -1..1.
    EXPECT_TRUE(near(px.at(32, 28), k_black)) << "a z of -0.5 is clipped";
    EXPECT_TRUE(near(px.at(32, 60), k_black)) << "a z of 1.5 is clipped";
}

TEST_F(RenderTest, ViewportAndScissorOriginsAreTheTopLeftCorner) {
    Ref<RenderPipelineState> p = solidPipeline(PixelFormat::RGBA8Unorm);
    Ref<Buffer> full = rects({rect(-1, 1, 1, -1)});
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm);
    renderAndWait(pass(t.get()), [&](RenderCommandEncoder* e, UniformArena& uniforms) {
        e->setRenderPipelineState(p.get());
        e->setViewport({0, 0, 32, 16, 0, 1}); // the top-left 32 x 16
        drawRect(e, uniforms, full.get(), 0, {1, 0, 0, 1});
        // The viewport goes back to the whole target first. Left at 32 x 16, the quad would not
        // reach the scissor rectangle, which starts at column 48.
        e->setViewport({0, 0, 64, 64, 0, 1});
        e->setScissorRect({48, 0, 16, 8}); // the top-right 16 x 8
        drawRect(e, uniforms, full.get(), 0, {0, 1, 0, 1});
    });

    // The pixels sit on both sides of each edge: columns 31 and 32 and rows 15 and 16 for the
    // viewport, columns 47 and 48 and rows 7 and 8 for the scissor. With a bottom-left origin the
    // red area would be rows 48 to 63 instead.
    Pixels px = readRgba8(t.get());
    EXPECT_TRUE(near(px.at(0, 0), k_red));
    EXPECT_TRUE(near(px.at(31, 15), k_red));
    EXPECT_TRUE(near(px.at(32, 15), k_black));
    EXPECT_TRUE(near(px.at(31, 16), k_black));
    EXPECT_TRUE(near(px.at(48, 0), k_green));
    EXPECT_TRUE(near(px.at(63, 7), k_green));
    EXPECT_TRUE(near(px.at(63, 8), k_black));
    EXPECT_TRUE(near(px.at(47, 0), k_black));
}

// ---------------------------------------------------------------- faces

struct CullCase {
    const char* name;
    Winding winding;
    CullMode cull;
    bool drawn;
};

class CullTest : public GpuTest, public ::testing::WithParamInterface<CullCase> {};

// The same triangle is drawn in each case and only the winding and cull mode change. It guards
// against a flipped y axis on the way to GL, which would swap front and back faces.
TEST_P(CullTest, FacingIsJudgedAsTheTriangleAppearsInThePicture) {
    const CullCase& c = GetParam();
    Ref<RenderPipelineState> p = solidPipeline(PixelFormat::RGBA8Unorm);
    // Top, bottom-left, bottom-right: counter-clockwise as it appears.
    const SolidVertex tri[] = {{0, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    Ref<Buffer> vertices = m_device->newBufferWithBytes(tri, sizeof tri, ResourceOptions{});
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm);
    renderAndWait(pass(t.get()), [&](RenderCommandEncoder* e, UniformArena& uniforms) {
        e->setRenderPipelineState(p.get());
        e->setFrontFacingWinding(c.winding);
        e->setCullMode(c.cull);
        // push hands back the offset of the colour within the arena's buffer, and fragment slot 0
        // is where the solid shader reads it.
        e->setFragmentBuffer(uniforms.buffer(), uniforms.push(Color{1, 0, 0, 1}), 0);
        e->setVertexBuffer(vertices.get(), 0, 8);
        e->drawPrimitives(PrimitiveType::Triangle, 0, 3);
    });
    // Pixel (32, 40) lies well inside the triangle, so it is red when the triangle is drawn and
    // keeps the black clear when it is culled.
    EXPECT_TRUE(near(readRgba8(t.get()).at(32, 40), c.drawn ? k_red : k_black));
}

// The triangle is a front face under CounterClockwise and a back face under Clockwise, so the same
// cull mode gives opposite results in the first four rows. The last row is a back face that still
// shows, because nothing is culled.
INSTANTIATE_TEST_SUITE_P(
    Windings, CullTest,
    ::testing::Values(CullCase{"CcwFrontCullBack", Winding::CounterClockwise, CullMode::Back, true},
                      CullCase{"CcwFrontCullFront", Winding::CounterClockwise, CullMode::Front, false},
                      CullCase{"CwFrontCullBack", Winding::Clockwise, CullMode::Back, false},
                      CullCase{"CwFrontCullFront", Winding::Clockwise, CullMode::Front, true},
                      CullCase{"NoCulling", Winding::Clockwise, CullMode::None, true}),
    CaseName{});

// ---------------------------------------------------------------- instancing

struct InstanceCase {
    const char* name;
    // How many consecutive instances read the same element of the instance buffer before it
    // advances.
    uint64_t stepRate;
    bool indexed;
};

class InstanceTest : public GpuTest, public ::testing::WithParamInterface<InstanceCase> {};

TEST_P(InstanceTest, InstancedDrawReadsAPerInstanceStream) {
    const uint64_t stepRate = GetParam().stepRate;
    // The header must be the very first text of the container, so it follows the opening
    // parenthesis of the raw string directly.
    const char* source = R"(GLSLLIB 1
@vertex instVertex
#version 450
layout(location = 0) in vec2 corner;
layout(location = 1) in vec2 offset;
layout(location = 2) in vec4 color;
layout(location = 0) out vec4 v_color;
void main() { v_color = color; gl_Position = vec4(corner + offset, 0.5, 1.0); }
@fragment instFragment
#version 450
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 outColor;
void main() { outColor = v_color; }
)";
    Ref<Library> lib = library(source);
    RenderPipelineDescriptor d;
    d.vertexFunction = lib->newFunctionWithName("instVertex");
    d.fragmentFunction = lib->newFunctionWithName("instFragment");
    // Attributes are given as format, byte offset and buffer index. Corners come from buffer 8.
    // Offset and colour are interleaved in buffer 9, where the colour starts at byte 8, after two
    // floats.
    d.vertexDescriptor.attributes[0] = {VertexFormat::Float2, 0, 8};
    d.vertexDescriptor.attributes[1] = {VertexFormat::Float2, 0, 9};
    // Normalised, so a byte of 255 arrives in the shader as 1.0.
    d.vertexDescriptor.attributes[2] = {VertexFormat::UChar4Normalized, 8, 9};
    d.vertexDescriptor.layouts[8].stride = 8;
    d.vertexDescriptor.layouts[9] = {12, VertexStepFunction::PerInstance, stepRate};
    d.colorAttachments[0].pixelFormat = PixelFormat::RGBA8Unorm;
    Ref<RenderPipelineState> p = pipeline(d);
    ASSERT_TRUE(p);

    // A quad covering the top-left quarter; instances move it to the others.
    const float corners[] = {-1, 1, 0, 1, -1, 0, 0, 0};
    struct Instance {
        float x, y;
        uint8_t rgba[4];
    };
    const Instance instances[] = {{0, 0, {255, 0, 0, 255}},
                                  {1, 0, {0, 255, 0, 255}},
                                  {0, -1, {0, 0, 255, 255}},
                                  {1, -1, {255, 255, 255, 255}}};
    // The stride of layout 9 is written as 12, that is 8 bytes of floats and 4 of colour. Padding
    // in the struct would make each later instance read from the wrong place.
    static_assert(sizeof(Instance) == 12);
    Ref<Buffer> cornerBuffer = m_device->newBufferWithBytes(corners, sizeof corners, ResourceOptions{});
    Ref<Buffer> instanceBuffer = m_device->newBufferWithBytes(instances, sizeof instances, ResourceOptions{});
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm);
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    // The cleared black of this pass is what the bottom half shows when no instance lands there.
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass(t.get()));
    e->setRenderPipelineState(p.get());
    e->setVertexBuffer(cornerBuffer.get(), 0, 8);
    e->setVertexBuffer(instanceBuffer.get(), 0, 9);
    const uint16_t quadIndices[] = {0, 1, 2, 2, 1, 3};
    Ref<Buffer> indices = m_device->newBufferWithBytes(quadIndices, sizeof quadIndices, ResourceOptions{});
    // Both branches draw four instances of the same quad, once as two indexed triangles and once
    // as a strip of the four corners.
    if (GetParam().indexed) {
        e->drawIndexedPrimitives(PrimitiveType::Triangle, 6, IndexType::UInt16, indices.get(), 0, 4);
    } else {
        e->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4, 4);
    }
    e->endEncoding();
    runAndWait(cb);

    Pixels px = readRgba8(t.get());
    // Instance i reads element i / stepRate. With a rate of 1 the four instances fill the four
    // quarters.
    if (stepRate == 1) {
        EXPECT_TRUE(near(px.at(16, 16), k_red));
        EXPECT_TRUE(near(px.at(48, 16), k_green));
        EXPECT_TRUE(near(px.at(16, 48), k_blue));
        EXPECT_TRUE(near(px.at(48, 48), k_white));
    } else {
        // Instances 0 and 1 share element 0, instances 2 and 3 element 1:
        // both sit on the right places' neighbours.
        EXPECT_TRUE(near(px.at(16, 16), k_red));
        EXPECT_TRUE(near(px.at(48, 16), k_green));
        // With a rate of 2, the four instances read elements 0, 0, 1 and 1. Those are the red one
        // at the top left and the green one at the top right, so the blue and white elements are
        // never reached and the bottom half stays black.
        EXPECT_TRUE(near(px.at(16, 48), k_black));
        EXPECT_TRUE(near(px.at(48, 48), k_black));
    }
}

INSTANTIATE_TEST_SUITE_P(Draws, InstanceTest,
                         ::testing::Values(InstanceCase{"EveryInstance", 1, false},
                                           InstanceCase{"EveryOtherInstance", 2, false},
                                           InstanceCase{"Indexed", 1, true}),
                         CaseName{});

// ---------------------------------------------------------------- multisampling

TEST_F(RenderTest, MultisamplePassResolvesIntoATexture) {
    Ref<Texture> msaa = target(PixelFormat::RGBA8Unorm, 64, 64, 4);
    Ref<Texture> resolved = target(PixelFormat::RGBA8Unorm);
    ASSERT_TRUE(msaa && resolved);
    // The pipeline's sample count has to agree with the 4 samples of the texture it renders to.
    Ref<RenderPipelineState> p = solidPipeline(PixelFormat::RGBA8Unorm, PixelFormat::Invalid, 4);
    // A triangle with a slanted edge through the target.
    const SolidVertex tri[] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -0.9f, 0.5f}};
    Ref<Buffer> vertices = m_device->newBufferWithBytes(tri, sizeof tri, ResourceOptions{});
    UniformArena uniforms(m_device.get());

    RenderPassDescriptor d = pass(msaa.get());
    // The store action and the resolve texture go together: the first asks for the resolve, the
    // second says where it lands. The resolved texture is the one read back.
    d.colorAttachments[0].storeAction = StoreAction::MultisampleResolve;
    d.colorAttachments[0].resolveTexture = resolved.get();
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(d);
    ASSERT_TRUE(e);
    e->setRenderPipelineState(p.get());
    e->setFragmentBuffer(uniforms.buffer(), uniforms.push(Color{1, 1, 1, 1}), 0);
    e->setVertexBuffer(vertices.get(), 0, 8);
    e->drawPrimitives(PrimitiveType::Triangle, 0, 3);
    e->endEncoding();
    runAndWait(cb);

    Pixels px = readRgba8(resolved.get());
    EXPECT_TRUE(near(px.at(2, 2), k_white));
    EXPECT_TRUE(near(px.at(61, 61), k_black));
    // Counts pixels that are neither white nor black. With 4 samples, an edge pixel of a white
    // triangle on black can come out near 64, 128 or 191, all within 20 to 235. Without
    // multisampling each pixel would be 0 or 255 and the count would stay 0.
    int partial = 0;
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            uint8_t r = px.at(x, y)[0];
            partial += r > 20 && r < 235;
        }
    }
    // The slanted edge runs from the top right corner down to y = -0.9, across about 60 rows, so
    // 16 is a loose lower bound that does not depend on the exact sample positions.
    EXPECT_GT(partial, 16) << "edge pixels blend samples of both sides";
}

// ---------------------------------------------------------------- blending

// Source and destination factors of the RGB and the alpha equations.
struct BlendFactors {
    BlendFactor srcRGB, dstRGB, srcAlpha, dstAlpha;
};

struct BlendCase {
    const char* name;
    // Put into the target by the clear of the pass, so a single draw is enough to blend against
    // it.
    Color destination;
    Color source;
    BlendFactors factors;
    BlendOperation op;
    Rgba expected;
    // The last two members have defaults, so rows that leave them out write all channels with
    // blending on.
    ColorWriteMask mask = ColorWriteMask::All;
    bool blending = true;
};

class BlendTest : public GpuTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(BlendTest, BlendsWithTheTarget) {
    const BlendCase& c = GetParam();
    RenderPipelineDescriptor d = solidDescriptor(PixelFormat::RGBA8Unorm);
    // A reference into the descriptor, so the assignments below change d itself. They must come
    // before pipeline(d), since blending belongs to the pipeline state and not to the encoder.
    RenderPipelineColorAttachmentDescriptor& a = d.colorAttachments[0];
    a.blendingEnabled = c.blending;
    a.sourceRGBBlendFactor = c.factors.srcRGB;
    a.destinationRGBBlendFactor = c.factors.dstRGB;
    a.sourceAlphaBlendFactor = c.factors.srcAlpha;
    a.destinationAlphaBlendFactor = c.factors.dstAlpha;
    a.rgbBlendOperation = c.op;
    a.alphaBlendOperation = c.op;
    a.writeMask = c.mask;
    Ref<RenderPipelineState> p = pipeline(d);
    Ref<Buffer> full = rects({rect(-1, 1, 1, -1)});
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm, 8, 8);
    renderAndWait(pass(t.get(), c.destination), [&](RenderCommandEncoder* e, UniformArena& uniforms) {
        e->setRenderPipelineState(p.get());
        // Set for all rows but used by "BlendColour" alone: 0.2, 0.4, 0.6 and 0.5 become its
        // expected 51, 102, 153 and 128.
        e->setBlendColor(0.2f, 0.4f, 0.6f, 0.5f);
        drawRect(e, uniforms, full.get(), 0, c.source);
    });
    EXPECT_TRUE(near(readRgba8(t.get()).at(4, 4), c.expected)) << c.name;
}

using BF = BlendFactor;
using BO = BlendOperation;
using CM = ColorWriteMask;

// Alpha takes the source with factor One, not SourceAlpha. Red at alpha 0.5 over opaque blue gives
// red 0.5, blue 0.5 and alpha 0.5 + 1 * 0.5 = 1, hence {128, 0, 128, 255}.
constexpr BlendFactors k_over{BF::SourceAlpha, BF::OneMinusSourceAlpha, BF::One, BF::OneMinusSourceAlpha};
constexpr BlendFactors k_sum{BF::One, BF::One, BF::One, BF::One};
constexpr BlendFactors k_blendColour{BF::BlendColor, BF::Zero, BF::BlendAlpha, BF::Zero};
// Max ignores the factors. All of them are zero here, so an implementation that applied them would
// give black instead of the larger value of each channel.
constexpr BlendFactors k_none{BF::Zero, BF::Zero, BF::Zero, BF::Zero};
constexpr BlendFactors k_source{BF::One, BF::Zero, BF::One, BF::Zero};
constexpr ColorWriteMask k_redAlpha = CM::Red | CM::Alpha;

// ReverseSubtract is destination minus source: 1 - 0.25 gives 191, 1 - 0.5 gives 128 and 1 - 1
// gives 0. In "WriteMask" red and alpha take the source's 1 and 0, while green and blue keep the
// destination's 0 and 1.
const BlendCase k_blendCases[] = {
    {"Over", {0, 0, 1, 1}, {1, 0, 0, 0.5f}, k_over, BO::Add, {128, 0, 128, 255}},
    {"Additive", {0.5f, 0, 0, 1}, {0.25f, 0.5f, 0, 0}, k_sum, BO::Add, {191, 128, 0, 255}},
    {"BlendColour", {0, 0, 0, 0}, {1, 1, 1, 1}, k_blendColour, BO::Add, {51, 102, 153, 128}},
    {"ReverseSubtract", {1, 1, 1, 1}, {0.25f, 0.5f, 1, 0}, k_sum, BO::ReverseSubtract, {191, 128, 0, 255}},
    {"Max", {0.5f, 0, 1, 1}, {1, 0.5f, 0, 0}, k_none, BO::Max, {255, 128, 255, 255}},
    // Blending off: the write mask alone decides what changes.
    {"WriteMask", {0, 0, 1, 1}, {1, 1, 0, 0}, k_source, BO::Add, {255, 0, 255, 0}, k_redAlpha, false},
};

INSTANTIATE_TEST_SUITE_P(Modes, BlendTest, ::testing::ValuesIn(k_blendCases), CaseName{});

// ---------------------------------------------------------------- depth and stencil

struct DepthCase {
    const char* name;
    CompareFunction compare;
    bool write;
    Rgba overlap; // a near red quad is drawn first, then a far green one
    Rgba farAlone;
    float depthAfter; // where only the near quad was drawn
};

class DepthTest : public GpuTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(DepthTest, DepthStateDecidesWhatTheSecondQuadCovers) {
    const DepthCase& c = GetParam();
    Ref<Texture> color = target(PixelFormat::RGBA8Unorm);
    Ref<Texture> depth = target(PixelFormat::Depth32Float);
    Ref<RenderPipelineState> p = solidPipeline(PixelFormat::RGBA8Unorm, PixelFormat::Depth32Float);
    DepthStencilDescriptor dd;
    dd.depthCompareFunction = c.compare;
    dd.depthWriteEnabled = c.write;
    Ref<DepthStencilState> ds = m_device->newDepthStencilStateWithDescriptor(dd);
    // The near quad at z 0.25 covers columns 0 to 47 and the far one at z 0.75 columns 16 to 63.
    // Column 32 is therefore the overlap, column 56 far alone and column 4 near alone.
    Ref<Buffer> vertices = rects({rect(-1, 1, 0.5f, -1, 0.25f), rect(-0.5f, 1, 1, -1, 0.75f)});
    renderAndWait(pass(color.get(), {0, 0, 0, 1}, depth.get()),
                  [&](RenderCommandEncoder* e, UniformArena& uniforms) {
                      e->setRenderPipelineState(p.get());
                      e->setDepthStencilState(ds.get());
                      drawRect(e, uniforms, vertices.get(), 0, {1, 0, 0, 1});
                      drawRect(e, uniforms, vertices.get(), 4 * sizeof(SolidVertex), {0, 1, 0, 1});
                  });

    Pixels px = readRgba8(color.get());
    EXPECT_TRUE(near(px.at(32, 32), c.overlap));
    EXPECT_TRUE(near(px.at(56, 32), c.farAlone)) << "against the cleared 1.0";
    float d[1] = {};
    // Column 4 is out of the far quad's reach, so this shows whether the near quad wrote its
    // depth.
    depth->getBytes(d, 4, Region::make2D(4, 32, 1, 1), 0);
    EXPECT_FLOAT_EQ(d[0], c.depthAfter);
}

INSTANTIATE_TEST_SUITE_P(
    States, DepthTest,
    ::testing::Values(DepthCase{"LessWrites", CompareFunction::Less, true, k_red, k_green, 0.25f},
                      DepthCase{"LessReadOnly", CompareFunction::Less, false, k_green, k_green, 1.0f},
                      DepthCase{"AlwaysWrites", CompareFunction::Always, true, k_green, k_green, 0.25f},
                      DepthCase{"Greater", CompareFunction::Greater, true, k_black, k_black, 1.0f}),
    CaseName{});

TEST_F(RenderTest, DepthBiasPullsACoplanarQuadInFront) {
    Ref<Texture> color = target(PixelFormat::RGBA8Unorm);
    Ref<Texture> depth = target(PixelFormat::Depth32Float);
    Ref<RenderPipelineState> p = solidPipeline(PixelFormat::RGBA8Unorm, PixelFormat::Depth32Float);
    DepthStencilDescriptor dd;
    dd.depthCompareFunction = CompareFunction::Less;
    dd.depthWriteEnabled = true;
    Ref<DepthStencilState> ds = m_device->newDepthStencilStateWithDescriptor(dd);
    // Both quads lie at z 0.5. The first covers the whole target, the second its left half.
    Ref<Buffer> vertices = rects({rect(-1, 1, 1, -1, 0.5f), rect(-1, 1, 0, -1, 0.5f)});
    renderAndWait(pass(color.get(), {0, 0, 0, 1}, depth.get()),
                  [&](RenderCommandEncoder* e, UniformArena& uniforms) {
                      e->setRenderPipelineState(p.get());
                      e->setDepthStencilState(ds.get());
                      drawRect(e, uniforms, vertices.get(), 0, {1, 0, 0, 1});
                      drawRect(e, uniforms, vertices.get(), 0, {0, 0, 1, 1}); // equal depth: fails Less
                      // A negative bias moves the quad towards the viewer, to a smaller depth,
                      // which is what Less needs. The unit is a tiny step of the depth format, so
                      // even 1000 of them is a small shift.
                      e->setDepthBias(-1000.0f, 0.0f, 0.0f);
                      drawRect(e, uniforms, vertices.get(), 4 * sizeof(SolidVertex), {0, 1, 0, 1});
                  });
    Pixels px = readRgba8(color.get());
    EXPECT_TRUE(near(px.at(16, 32), k_green));
    // Red also proves that the blue quad at equal depth was refused. Without that check, the green
    // on the left could pass for an effect of drawing last.
    EXPECT_TRUE(near(px.at(48, 32), k_red));
}

TEST_F(RenderTest, StencilMarksThenMasksARegion) {
    Ref<Texture> color = target(PixelFormat::RGBA8Unorm);
    Ref<Texture> depth = target(PixelFormat::Depth32Float_Stencil8);
    RenderPipelineDescriptor markDesc =
        solidDescriptor(PixelFormat::RGBA8Unorm, PixelFormat::Depth32Float_Stencil8);
    // The marking draw must leave no colour, or its white would show on the left and hide whether
    // the second draw got through.
    markDesc.colorAttachments[0].writeMask = ColorWriteMask::None;
    Ref<RenderPipelineState> mark = pipeline(markDesc);
    Ref<RenderPipelineState> paint =
        solidPipeline(PixelFormat::RGBA8Unorm, PixelFormat::Depth32Float_Stencil8);

    StencilDescriptor write;
    // Replace stores the encoder's stencil reference value where the stencil and depth tests pass.
    write.depthStencilPassOperation = StencilOperation::Replace;
    DepthStencilDescriptor markState;
    // Both faces get the same state, so the result does not depend on the winding of the quads.
    markState.frontFaceStencil = write;
    markState.backFaceStencil = write;
    StencilDescriptor test;
    test.stencilCompareFunction = CompareFunction::Equal;
    // The mask applies to both sides of the comparison: 0x13 & 0x0F is 3, and so is the stored 3 &
    // 0x0F. Unmasked, 0x13 would not equal 3 and nothing would be painted.
    test.readMask = 0x0F; // the reference 0x13 compares as 3
    DepthStencilDescriptor testState;
    testState.frontFaceStencil = test;
    testState.backFaceStencil = test;
    Ref<DepthStencilState> markDs = m_device->newDepthStencilStateWithDescriptor(markState);
    Ref<DepthStencilState> testDs = m_device->newDepthStencilStateWithDescriptor(testState);

    Ref<Buffer> vertices = rects({rect(-1, 1, 0, -1), rect(-1, 1, 1, -1)});
    renderAndWait(
        pass(color.get(), {0, 0, 0, 1}, depth.get()), [&](RenderCommandEncoder* e, UniformArena& uniforms) {
            e->setRenderPipelineState(mark.get());
            e->setDepthStencilState(markDs.get());
            e->setStencilReferenceValue(3);
            drawRect(e, uniforms, vertices.get(), 0, {1, 1, 1, 1}); // left half: stencil 3, no colour
            e->setRenderPipelineState(paint.get());
            e->setDepthStencilState(testDs.get());
            // The reference value belongs to the encoder and not to the depth-stencil state, so it
            // is set anew for the second draw.
            e->setStencilReferenceValue(0x13);
            // This quad covers the whole target, so the stencil alone keeps it out of the right
            // half.
            drawRect(e, uniforms, vertices.get(), 4 * sizeof(SolidVertex), {0, 1, 0, 1});
        });
    Pixels px = readRgba8(color.get());
    EXPECT_TRUE(near(px.at(16, 32), k_green));
    EXPECT_TRUE(near(px.at(48, 32), k_black));
}

// ---------------------------------------------------------------- uniforms

TEST_F(RenderTest, UniformOffsetsAnywhereInTheBufferAreRead) {
    Ref<RenderPipelineState> p = solidPipeline(PixelFormat::RGBA8Unorm);
    Ref<Buffer> vertices = rects({rect(-1, 1, 0, -1), rect(0, 1, 1, -1)});
    // Offsets 4 and 36 are below GL's binding alignment; 512 is not.
    Ref<Buffer> u = m_device->newBufferWithLength(1024, ResourceOptions::CPUCacheModeWriteCombined);
    const Color red{1, 0, 0, 1};
    const Color green{0, 1, 0, 1};
    const Color blue{0, 0, 1, 1};
    // The colours are written straight through the buffer's CPU pointer. The memory is
    // write-combined, which is meant for writing and slow to read back.
    auto* bytes = static_cast<uint8_t*>(u->contents());
    memcpy(bytes + 4, &red, sizeof red);
    memcpy(bytes + 36, &green, sizeof green);
    memcpy(bytes + 512, &blue, sizeof blue);

    Ref<Texture> t = target(PixelFormat::RGBA8Unorm);
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass(t.get()));
    e->setRenderPipelineState(p.get());
    e->setVertexBuffer(vertices.get(), 0, 8);
    e->setFragmentBuffer(u.get(), 4, 0);
    e->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4);
    // Moves the offset within the buffer already bound at slot 0. The order is offset first, then
    // slot, and the same holds for the vertex offset on the next line.
    e->setFragmentBufferOffset(36, 0);
    e->setVertexBufferOffset(4 * sizeof(SolidVertex), 8);
    e->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4);
    e->endEncoding();
    Ref<CommandBuffer> cb2 = m_queue->commandBuffer();
    RenderPassDescriptor load = pass(t.get());
    // Load keeps what the first command buffer drew. A clear here would wipe the red and green
    // checked below.
    load.colorAttachments[0].loadAction = LoadAction::Load;
    Ref<RenderCommandEncoder> e2 = cb2->renderCommandEncoderWithDescriptor(load);
    e2->setRenderPipelineState(p.get());
    e2->setVertexBuffer(vertices.get(), 4 * sizeof(SolidVertex), 8);
    e2->setFragmentBuffer(u.get(), 512, 0);
    // The vertices cover the right half, and the scissor cuts that down to its lower quarter, so
    // the green above it survives.
    e2->setScissorRect({32, 32, 32, 32});
    e2->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4);
    e2->endEncoding();
    // The second buffer was encoded before the first is committed. Buffers of one queue run in the
    // order they are committed, so cb has to go first, and waiting for cb2 then covers both.
    cb->commit();
    runAndWait(cb2);

    Pixels px = readRgba8(t.get());
    EXPECT_TRUE(near(px.at(16, 16), k_red));
    EXPECT_TRUE(near(px.at(48, 16), k_green));
    EXPECT_TRUE(near(px.at(48, 48), k_blue));
}

TEST_F(RenderTest, ContentsWrittenAfterEncodingButBeforeCommitAreWhatTheGpuReads) {
    Ref<RenderPipelineState> p = solidPipeline(PixelFormat::RGBA8Unorm);
    Ref<Buffer> vertices = rects({rect(-1, 1, 1, -1)});
    Ref<Buffer> u = m_device->newBufferWithLength(256, ResourceOptions::CPUCacheModeWriteCombined);
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm);
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass(t.get()));
    e->setRenderPipelineState(p.get());
    e->setVertexBuffer(vertices.get(), 0, 8);
    // Nothing has been written to the buffer yet at this point. Encoding may record the buffer and
    // offset, but must not take a copy of the contents.
    e->setFragmentBuffer(u.get(), 0, 0);
    e->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4);
    e->endEncoding();
    const Color blue{0, 0, 1, 1};
    // The last moment at which this write is allowed to count: the encoder has ended, and the
    // command buffer is committed by the next call.
    memcpy(u->contents(), &blue, sizeof blue);
    runAndWait(cb);
    EXPECT_TRUE(near(readRgba8(t.get()).at(10, 10), k_blue));
}

// ---------------------------------------------------------------- lifetime

TEST_F(RenderTest, ObjectsReleasedRightAfterCommitStillRender) {
    // A command buffer of this kind does not keep the objects it uses alive, so nothing here hides
    // an early deletion.
    Ref<CommandBuffer> cb = m_queue->commandBufferWithUnretainedReferences();
    // The targets stay outside the block because one is read back at the end.
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm);
    Ref<Texture> depth = target(PixelFormat::Depth32Float);
    {
        Ref<RenderPipelineState> p = solidPipeline(PixelFormat::RGBA8Unorm, PixelFormat::Depth32Float);
        DepthStencilDescriptor dd;
        // The 500 quads share one depth. LessEqual lets each of them pass against the one before,
        // where Less would refuse all but the first.
        dd.depthCompareFunction = CompareFunction::LessEqual;
        dd.depthWriteEnabled = true;
        Ref<DepthStencilState> ds = m_device->newDepthStencilStateWithDescriptor(dd);
        Ref<Buffer> vertices = rects({rect(-1, 1, 1, -1)});
        UniformArena uniforms(m_device.get());
        Ref<RenderCommandEncoder> e =
            cb->renderCommandEncoderWithDescriptor(pass(t.get(), {0, 0, 0, 1}, depth.get()));
        e->setRenderPipelineState(p.get());
        e->setDepthStencilState(ds.get());
        // Enough draws that the replay still runs once the objects are gone.
        for (int i = 0; i < 500; ++i) {
            drawRect(e.get(), uniforms, vertices.get(), 0, {0, 1, 0, 1});
        }
        e->endEncoding();
        // Committed inside the block, so the references are dropped while the work may still be
        // running. The wait comes only after the block.
        cb->commit();
        // The pipeline, depth-stencil state, buffers and encoder go here; they
        // are deleted on the device thread after the work already queued.
    }
    cb->waitUntilCompleted();
    EXPECT_TRUE(near(readRgba8(t.get()).at(10, 10), k_green));
}

TEST_F(RenderTest, APipelineWithoutRasterizationDoesNotSwallowTheNextPassesClears) {
    RenderPipelineDescriptor d = solidDescriptor(PixelFormat::RGBA8Unorm);
    // In GL this is rasterizer discard, a context-wide switch that also drops clears. Left on
    // after a pass, it would silently cancel the clear that opens the next one.
    d.rasterizationEnabled = false;
    Ref<RenderPipelineState> off = pipeline(d);
    Ref<Texture> msaa = target(PixelFormat::RGBA8Unorm, 64, 64, 4);
    // A copy of the descriptor with 4 samples, to match the multisampled target. The lambda is
    // called on the spot.
    Ref<RenderPipelineState> offMsaa = [&] {
        RenderPipelineDescriptor m = d;
        m.sampleCount = 4;
        return pipeline(m);
    }();
    Ref<Buffer> vertices = rects({rect(-1, 1, 1, -1)});
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm);
    Ref<Texture> resolved = target(PixelFormat::RGBA8Unorm);
    UniformArena uniforms(m_device.get());
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    // Encodes one pass that clears and then draws a red quad. The quad must never appear, since
    // the pipeline does not rasterize.
    auto passWith = [&](const RenderPassDescriptor& rp, RenderPipelineState* p) {
        Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(rp);
        e->setRenderPipelineState(p);
        drawRect(e.get(), uniforms, vertices.get(), 0, {1, 0, 0, 1});
        e->endEncoding();
    };
    passWith(pass(t.get(), {0, 0, 1, 1}), off.get());
    // The resolve at the end of a pass is a blit, which discard would drop too.
    RenderPassDescriptor resolving = pass(msaa.get(), {0, 1, 0, 1});
    // The target is cleared to green, and the resolve at the end of the pass must carry that green
    // over although a pipeline without rasterization was the last one set.
    resolving.colorAttachments[0].storeAction = StoreAction::MultisampleResolve;
    resolving.colorAttachments[0].resolveTexture = resolved.get();
    passWith(resolving, offMsaa.get());
    // The same texture was cleared to blue in the first pass. Clearing it to green now shows
    // whether this later clear took effect.
    Ref<RenderCommandEncoder> clearOnly = cb->renderCommandEncoderWithDescriptor(pass(t.get(), {0, 1, 0, 1}));
    clearOnly->endEncoding();
    runAndWait(cb);
    // Blue here would mean the last clear was lost, red that a quad was rasterized after all.
    EXPECT_TRUE(near(readRgba8(t.get()).at(10, 10), k_green));
    EXPECT_TRUE(near(readRgba8(resolved.get()).at(10, 10), k_green));
}

// ---------------------------------------------------------------- ASTC

class AstcTest : public GpuTest, public ::testing::WithParamInterface<bool> {
protected:
    // The test parameter picks the decoding path, so the same picture is demanded of the driver
    // and of the software decoder.
    DeviceOptions deviceOptions() const override {
        DeviceOptions o;
        o.softwareASTC = GetParam();
        return o;
    }
};

// A constant-colour ASTC block (the "void extent" encoding): 16-bit channels.
std::array<uint8_t, 16> constantBlock(uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    std::array<uint8_t, 16> block{};
    // The header fills the first 8 bytes and the four channels the last 8. Both are copied as they
    // lie in memory, which gives the block's byte order on a little-endian machine.
    const uint64_t header = 0xFFFFFFFFFFFFFDFCull;
    memcpy(block.data(), &header, 8);
    const uint16_t rgba[4] = {r, g, b, a};
    memcpy(block.data() + 8, rgba, 8);
    return block;
}

TEST_P(AstcTest, AstcTextureSamplesItsBlocks) {
    EXPECT_TRUE(m_device->supportsFeatureSet(FeatureSet::iOS_GPUFamily2_v1));
    // 8 x 8 texels of 4 x 4 blocks: red, green in block row 0; blue, white below.
    std::array<uint8_t, 64> blocks;
    // Block i starts at byte i * 16, so the four blocks fill the 64 bytes exactly and i must stay
    // within 0 to 3.
    auto put = [&](int i, std::array<uint8_t, 16> b) { memcpy(blocks.data() + i * 16, b.data(), 16); };
    put(0, constantBlock(0xFFFF, 0, 0, 0xFFFF));
    put(1, constantBlock(0, 0xFFFF, 0, 0xFFFF));
    put(2, constantBlock(0, 0, 0xFFFF, 0xFFFF));
    put(3, constantBlock(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF));
    // The row pitch counts a row of blocks, not of texels: 8 texels are 2 blocks of 16 bytes,
    // hence 32.
    Ref<Texture> tex = texture(PixelFormat::ASTC_4x4_sRGB, 8, 8, blocks.data(), 32);
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm);
    drawTexturedQuad(t.get(), tex.get(), {1, 1, 1, 1});
    // The channels are all zero or full, and sRGB decoding leaves those two values alone, so the
    // expected colours need no conversion.
    Pixels px = readRgba8(t.get());
    EXPECT_TRUE(near(px.at(10, 10), k_red));
    EXPECT_TRUE(near(px.at(50, 10), k_green));
    EXPECT_TRUE(near(px.at(10, 50), k_blue));
    EXPECT_TRUE(near(px.at(50, 50), k_white));
}

// The parameter is a plain bool with no name to show, so the lambda supplies the two test names.
INSTANTIATE_TEST_SUITE_P(DriverAndSoftware, AstcTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Software" : "Driver"); });

} // namespace
