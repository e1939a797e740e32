// Where state lands: uniform, texture and sampler indices of both stages,
// several colour attachments, mip levels and slices as render targets,
// per-face stencil operations and the sampler's wrap and filter modes.
#include "mtl_test_support.h"

#include <cstdio>
#include <cstring>

using namespace mtl;
using namespace mtltest;

namespace {

using mtltest::PrintTo;

// Draws small scenes and reads the pixels back, so each test judges where bound state landed by
// the colours that come out. The parameterised fixtures take one row of a table, build the
// pipeline and textures for it, record a pass through renderAndWait and compare a few pixels with
// the row's or the test's expected colours. Scenes are arranged so that a mix-up gives a different
// colour, not just a missing one: decoy bindings, a blue-painted first level, stencil values
// painted only where they match. Vertex data goes to vertex buffer index 8, past the uniform
// indices 0 to 7 used here.
class BindingTest : public GpuTest {};

// ---------------------------------------------------------------- indices

struct IndexCase {
    const char* name;
    // Becomes the block's binding number as it stands, 0 to 7 in the cases below.
    uint32_t vertexUniform;
    // Fragment blocks start at binding 8, so index 5 is binding 13 in the shader.
    uint32_t fragmentUniform;
    // Vertex textures start at binding 12, so index 11 is binding 23. The sampler state is set at
    // the same index as the texture.
    uint32_t vertexTexture;
};

class StageIndexTest : public GpuTest, public ::testing::WithParamInterface<IndexCase> {};

// The vertex stage moves a left-half quad by an offset from its uniform block
// and passes on a texel of its texture; the fragment stage tints it. Index 0
// of each stage holds data that would land the quad elsewhere or black it out.
TEST_P(StageIndexTest, EachStageReadsItsOwnIndices) {
    const IndexCase& c = GetParam();
    char source[1024];
    // The arguments below follow the order of the %u marks: vertex block, vertex texture, fragment
    // block. The Middle case gives 3, 14 and 13.
    snprintf(source, sizeof source, R"(GLSLLIB 1
@vertex stageVertex
#version 450
layout(std140, binding = %u) uniform VertexParams { vec4 offset; };
layout(binding = %u) uniform sampler2D vertexTex;
layout(location = 0) in vec3 position;
layout(location = 0) out vec4 v_color;
void main() {
    v_color = textureLod(vertexTex, vec2(0.5), 0.0);
    gl_Position = vec4(position.xy + offset.xy, 0.5, 1.0);
}
@fragment stageFragment
#version 450
layout(std140, binding = %u) uniform FragmentParams { vec4 tint; };
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 outColor;
void main() { outColor = v_color * tint; }
)",
             c.vertexUniform, 12 + c.vertexTexture, 8 + c.fragmentUniform);
    Ref<Library> lib = library(source);
    ASSERT_TRUE(lib);
    RenderPipelineDescriptor d = solidDescriptor(PixelFormat::RGBA8Unorm);
    // Only the functions are replaced; the rest of the solid descriptor, vertex layout included,
    // still has to suit this shader's single position input.
    d.vertexFunction = lib->newFunctionWithName("stageVertex");
    d.fragmentFunction = lib->newFunctionWithName("stageFragment");
    Ref<RenderPipelineState> p = pipeline(d);
    ASSERT_TRUE(p);

    const uint8_t yellow[4] = {255, 255, 0, 255};
    const uint8_t blue[4] = {0, 0, 255, 255};
    Ref<Texture> wanted = texture(PixelFormat::RGBA8Unorm, 1, 1, yellow, 4);
    Ref<Texture> decoy = texture(PixelFormat::RGBA8Unorm, 1, 1, blue, 4);
    Ref<SamplerState> sampler = nearestSampler();
    Ref<Buffer> vertices = rects({rect(-1, 1, 0, -1)});
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm);
    renderAndWait(pass(t.get()), [&](RenderCommandEncoder* e, UniformArena& uniforms) {
        e->setRenderPipelineState(p.get());
        // Adds 2 to y, so a quad that spans -1 to 1 moves to 1 to 3 and is clipped away.
        const float decoyOffset[4] = {0, 2, 0, 0};
        const Color decoyTint{0, 0, 0, 1};
        // The decoys go in before the real data. In the First case both use index 0, and the later
        // calls must replace the earlier ones or the real data would be lost.
        e->setVertexBuffer(uniforms.buffer(), uniforms.push(decoyOffset), 0);
        e->setFragmentBuffer(uniforms.buffer(), uniforms.push(decoyTint), 0);
        e->setVertexTexture(decoy.get(), 0);
        e->setVertexSamplerState(sampler.get(), 0);
        // Same index, other stage: if the fragment stage's texture reached the vertex stage, the
        // quad would come out blue instead of yellow.
        e->setFragmentTexture(decoy.get(), c.vertexTexture);
        // Moves the quad from x -1 to 0 over to 0 to 1, the right half.
        const float offset[4] = {1, 0, 0, 0};
        const Color tint{1, 0.5f, 1, 1};
        e->setVertexBuffer(uniforms.buffer(), uniforms.push(offset), c.vertexUniform);
        e->setFragmentBuffer(uniforms.buffer(), uniforms.push(tint), c.fragmentUniform);
        e->setVertexTexture(wanted.get(), c.vertexTexture);
        e->setVertexSamplerState(sampler.get(), c.vertexTexture);
        e->setVertexBuffer(vertices.get(), 0, 8);
        e->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4);
    });
    Pixels px = readRgba8(t.get());
    // Black here shows that the quad left its original place.
    EXPECT_TRUE(near(px.at(16, 32), k_black));
    // Yellow (255, 255, 0) times the tint (1, 0.5, 1) gives 128 in green; a tint from index 0
    // would give black.
    EXPECT_TRUE(near(px.at(48, 32), {255, 128, 0, 255}));
}

// The first and last index of each range, with one set between where the three indices all differ,
// so swapped ones cannot pass unnoticed.
INSTANTIATE_TEST_SUITE_P(Indices, StageIndexTest,
                         ::testing::Values(IndexCase{"First", 0, 0, 0}, IndexCase{"Middle", 3, 5, 2},
                                           IndexCase{"Last", 7, 7, 11}),
                         CaseName{});

// ---------------------------------------------------------------- attachments

TEST_F(BindingTest, TwoColourAttachmentsKeepTheirOwnBlendAndWriteMask) {
    Ref<Library> lib = library(R"(GLSLLIB 1
@vertex twoVertex
#version 450
layout(location = 0) in vec3 position;
void main() { gl_Position = vec4(position, 1.0); }
@fragment twoFragment
#version 450
layout(location = 0) out vec4 first;
layout(location = 1) out vec4 second;
void main() { first = vec4(0.0, 0.5, 0.0, 1.0); second = vec4(1.0); }
)");
    ASSERT_TRUE(lib);
    RenderPipelineDescriptor d = solidDescriptor(PixelFormat::RGBA8Unorm);
    d.vertexFunction = lib->newFunctionWithName("twoVertex");
    d.fragmentFunction = lib->newFunctionWithName("twoFragment");
    // Blending is turned on for attachment 0 alone and adds what is already there: cleared red 0.5
    // plus drawn green 0.5 reads back as (128, 128, 0).
    d.colorAttachments[0].blendingEnabled = true;
    d.colorAttachments[0].destinationRGBBlendFactor = BlendFactor::One;
    d.colorAttachments[1].pixelFormat = PixelFormat::RGBA8Unorm;
    // The shader writes white here, but only red and alpha get through. Over the clear colour (0,
    // 0, 1, 0) that gives (255, 0, 255, 255). Were this mask applied to attachment 0 as well, its
    // green would be lost.
    d.colorAttachments[1].writeMask = ColorWriteMask::Red | ColorWriteMask::Alpha;
    Ref<RenderPipelineState> p = pipeline(d);
    ASSERT_TRUE(p);

    Ref<Texture> first = target(PixelFormat::RGBA8Unorm);
    Ref<Texture> second = target(PixelFormat::RGBA8Unorm);
    RenderPassDescriptor rp = pass(first.get(), {0.5f, 0, 0, 1});
    // pass() is given the first texture alone, so the second attachment gets its load action and
    // its own clear colour by hand.
    rp.colorAttachments[1].texture = second.get();
    rp.colorAttachments[1].loadAction = LoadAction::Clear;
    rp.colorAttachments[1].clearColor = {0, 0, 1, 0};
    Ref<Buffer> vertices = rects({rect(-1, 1, 0, -1)});
    renderAndWait(rp, [&](RenderCommandEncoder* e, UniformArena&) {
        e->setRenderPipelineState(p.get());
        e->setVertexBuffer(vertices.get(), 0, 8);
        e->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4);
    });
    Pixels a = readRgba8(first.get());
    Pixels b = readRgba8(second.get());
    EXPECT_TRUE(near(a.at(16, 32), {128, 128, 0, 255})) << "added to the clear colour";
    // The quad covers the left half, so the right half shows each attachment's clear colour
    // untouched, down to the second one's zero alpha.
    EXPECT_TRUE(near(a.at(48, 32), {128, 0, 0, 255}));
    EXPECT_TRUE(near(b.at(16, 32), {255, 0, 255, 255})) << "green and blue left as cleared";
    EXPECT_TRUE(near(b.at(48, 32), {0, 0, 255, 0}));
}

struct PlaceCase {
    const char* name;
    TextureType type;
    // The level must be below this; the slice must be below arrayLength, below 6 for a cube, or
    // below the depth of 4 for a volume.
    uint64_t mips;
    uint64_t arrayLength;
    uint64_t level;
    uint64_t slice; // array layer, cube face or depth plane
};

class PlacementTest : public GpuTest, public ::testing::WithParamInterface<PlaceCase> {};

// Level 0, slice 0 is painted blue first; the pass over the chosen level and
// slice must leave it so.
TEST_P(PlacementTest, PassDrawsIntoTheChosenLevelAndSliceOnly) {
    const PlaceCase& c = GetParam();
    TextureDescriptor td;
    td.textureType = c.type;
    td.width = 32;
    td.height = 32;
    // Planes 0 to 3, so the case that draws into plane 2 has neighbours on both sides.
    td.depth = c.type == TextureType::Type3D ? 4 : 1;
    td.mipmapLevelCount = c.mips;
    td.arrayLength = c.arrayLength;
    // The pixel format is left at the descriptor's default, which has to agree with the RGBA8Unorm
    // pipeline and the four bytes a pixel read back below.
    td.usage = TextureUsage::RenderTarget | TextureUsage::ShaderRead;
    td.storageMode = StorageMode::Private;
    Ref<Texture> t = m_device->newTextureWithDescriptor(td);
    ASSERT_TRUE(t);
    Ref<RenderPipelineState> p = solidPipeline(PixelFormat::RGBA8Unorm);
    Ref<Buffer> vertices = rects({rect(-1, 1, 0, -1)});

    // No draw is needed: the clear alone paints the level blue.
    renderAndWait(pass(t.get(), {0, 0, 1, 1}), [](RenderCommandEncoder*, UniformArena&) {});
    // Red clears the whole chosen level and green covers its left half, so both the clear and the
    // draw are seen to land in the same place.
    RenderPassDescriptor rp = pass(t.get(), {1, 0, 0, 1});
    rp.colorAttachments[0].level = c.level;
    // One number fills both fields, so the same code serves array layers, cube faces and depth
    // planes.
    rp.colorAttachments[0].slice = c.slice;
    rp.colorAttachments[0].depthPlane = c.slice;
    renderAndWait(rp, [&](RenderCommandEncoder* e, UniformArena& uniforms) {
        e->setRenderPipelineState(p.get());
        drawRect(e, uniforms, vertices.get(), 0, {0, 1, 0, 1});
    });

    // A depth plane is read as a one-deep region of the 3D texture.
    bool volume = c.type == TextureType::Type3D;
    // Level 1 is 16 pixels wide, which makes a row 64 bytes and the whole image 1024.
    uint64_t size = 32 >> c.level;
    // The filler matches neither expected colour, so a read that writes nothing fails the checks.
    std::vector<uint8_t> bytes(size * size * 4, 0xCD);
    // A volume picks its plane by the region's z and passes slice 0; the other types keep z at 0
    // and pass the slice.
    t->getBytes(bytes.data(), size * 4, size * size * 4,
                Region::make3D(0, 0, volume ? c.slice : 0, size, size, 1), c.level, volume ? 0 : c.slice);
    auto at = [&](uint64_t x, uint64_t y) {
        const uint8_t* q = bytes.data() + (y * size + x) * 4;
        return Rgba{q[0], q[1], q[2], q[3]};
    };
    EXPECT_TRUE(near(at(size / 4, size / 2), k_green));
    EXPECT_TRUE(near(at(size * 3 / 4, size / 2), k_red));
    // This pixel lies in the right half, so a pass that strayed here would show its red clear.
    EXPECT_TRUE(near(readRgba8(t.get(), 0, 0).at(20, 16), k_blue)) << "level 0, slice 0 untouched";
}

// LevelOfASlice is the one case where level and slice are both above zero, which catches the two
// being mixed up when a subresource is addressed.
INSTANTIATE_TEST_SUITE_P(Places, PlacementTest,
                         ::testing::Values(PlaceCase{"MipLevel", TextureType::Type2D, 3, 1, 1, 0},
                                           PlaceCase{"ArraySlice", TextureType::Type2DArray, 1, 3, 0, 2},
                                           PlaceCase{"LevelOfASlice", TextureType::Type2DArray, 2, 2, 1, 1},
                                           PlaceCase{"CubeFace", TextureType::TypeCube, 1, 1, 0, 3},
                                           PlaceCase{"DepthPlane", TextureType::Type3D, 1, 1, 0, 2}),
                         CaseName{});

// ---------------------------------------------------------------- stencil

struct StencilCase {
    const char* name;
    // Both halves start from this value, so the two faces' results can be told apart by their
    // operations and masks.
    uint32_t clear;
    StencilOperation front;
    StencilOperation back;
    // Bits outside the mask keep the cleared value.
    uint32_t frontWriteMask;
    uint32_t backWriteMask;
    // Used as the reference of the second draw on this half, with an Equal test, rather than read
    // back from the texture.
    uint32_t expectedFront;
    uint32_t expectedBack;
};

class StencilOpTest : public GpuTest, public ::testing::WithParamInterface<StencilCase> {};

// The left rectangle faces forward, the right one (same corners, winding
// flipped) backward. A second draw per half paints where the stencil holds
// the expected value.
TEST_P(StencilOpTest, FrontAndBackFacesApplyTheirOwnOperation) {
    const StencilCase& c = GetParam();
    const PixelFormat ds = PixelFormat::Depth32Float_Stencil8;
    Ref<Texture> color = target(PixelFormat::RGBA8Unorm);
    Ref<Texture> depth = target(ds);
    RenderPipelineDescriptor markDesc = solidDescriptor(PixelFormat::RGBA8Unorm, ds);
    // The marking draws change the stencil and leave the colour black, so any colour seen later
    // comes from the painting draws.
    markDesc.colorAttachments[0].writeMask = ColorWriteMask::None;
    Ref<RenderPipelineState> mark = pipeline(markDesc);
    Ref<RenderPipelineState> paint = solidPipeline(PixelFormat::RGBA8Unorm, ds);

    DepthStencilDescriptor markState;
    markState.frontFaceStencil = StencilDescriptor{};
    // The operation for when both the stencil and the depth test pass, so the marking draws must
    // pass both to have an effect.
    markState.frontFaceStencil->depthStencilPassOperation = c.front;
    markState.frontFaceStencil->writeMask = c.frontWriteMask;
    markState.backFaceStencil = StencilDescriptor{};
    markState.backFaceStencil->depthStencilPassOperation = c.back;
    markState.backFaceStencil->writeMask = c.backWriteMask;
    StencilDescriptor equal;
    // Given to both faces, so painting does not depend on which way a rectangle faces.
    equal.stencilCompareFunction = CompareFunction::Equal;
    DepthStencilDescriptor testState;
    testState.frontFaceStencil = equal;
    testState.backFaceStencil = equal;
    Ref<DepthStencilState> markDs = m_device->newDepthStencilStateWithDescriptor(markState);
    Ref<DepthStencilState> testDs = m_device->newDepthStencilStateWithDescriptor(testState);

    Ref<Buffer> vertices = rects({rect(-1, 1, 0, -1), rect(0, 1, 1, -1)});
    // Byte offset of the second rectangle: each takes four vertices.
    const uint64_t right = 4 * sizeof(SolidVertex);
    RenderPassDescriptor rp = pass(color.get(), {0, 0, 0, 1}, depth.get());
    rp.stencilAttachment.clearStencil = c.clear;
    renderAndWait(rp, [&](RenderCommandEncoder* e, UniformArena& uniforms) {
        e->setRenderPipelineState(mark.get());
        e->setDepthStencilState(markDs.get());
        e->setStencilReferenceValue(0x77); // read by no operation here
        drawRect(e, uniforms, vertices.get(), 0, {1, 1, 1, 1});
        // Both rectangles list their corners in the same order; changing which winding counts as
        // front is what turns the right one into a back face.
        e->setFrontFacingWinding(Winding::CounterClockwise);
        drawRect(e, uniforms, vertices.get(), right, {1, 1, 1, 1});
        // Put back so the flip covers that single draw.
        e->setFrontFacingWinding(Winding::Clockwise);
        e->setRenderPipelineState(paint.get());
        e->setDepthStencilState(testDs.get());
        // If the stencil holds any other value, the draw is rejected and this half stays black.
        e->setStencilReferenceValue(c.expectedFront);
        drawRect(e, uniforms, vertices.get(), 0, {0, 1, 0, 1});
        e->setStencilReferenceValue(c.expectedBack);
        drawRect(e, uniforms, vertices.get(), right, {0, 0, 1, 1});
    });
    Pixels px = readRgba8(color.get());
    EXPECT_TRUE(near(px.at(16, 32), k_green)) << "front face";
    EXPECT_TRUE(near(px.at(48, 32), k_blue)) << "back face";
}

// 5 becomes 6 or 4. At 255 clamping stays and wrapping gives 0; at 0 clamping stays and wrapping
// gives 255. Inverting 0x5A gives 0xA5. With masks, the front inverts just the low four bits of
// 0x5A and gets 0x55, while the back zeroes just the high four and gets 0x0A.
INSTANTIATE_TEST_SUITE_P(
    Operations, StencilOpTest,
    ::testing::Values(StencilCase{"IncrementAndDecrementClamp", 5, StencilOperation::IncrementClamp,
                                  StencilOperation::DecrementClamp, 0xFF, 0xFF, 6, 4},
                      StencilCase{"ClampAtTheTop", 255, StencilOperation::IncrementClamp,
                                  StencilOperation::IncrementWrap, 0xFF, 0xFF, 255, 0},
                      StencilCase{"ClampAtTheBottom", 0, StencilOperation::DecrementClamp,
                                  StencilOperation::DecrementWrap, 0xFF, 0xFF, 0, 255},
                      StencilCase{"ZeroAndInvert", 0x5A, StencilOperation::Zero, StencilOperation::Invert,
                                  0xFF, 0xFF, 0, 0xA5},
                      StencilCase{"KeepAndIncrementWrap", 9, StencilOperation::Keep,
                                  StencilOperation::IncrementWrap, 0xFF, 0xFF, 9, 10},
                      StencilCase{"WriteMasksPerFace", 0x5A, StencilOperation::Invert, StencilOperation::Zero,
                                  0x0F, 0xF0, 0x55, 0x0A}),
    CaseName{});

// ---------------------------------------------------------------- sampler modes

struct SamplerCase {
    const char* name;
    // Set for both minifying and magnifying. Each texel covers 8 pixels across here, so the
    // magnifying one decides.
    SamplerMinMagFilter filter;
    SamplerAddressMode mode;
    Rgba expected[6]; // at u = -0.78, -0.28, 0.22, 0.72, 1.22, 1.72
};

class SamplerModeTest : public GpuTest, public ::testing::WithParamInterface<SamplerCase> {};

// A red, blue texture drawn with u running from -1 to 2 across the target.
TEST_P(SamplerModeTest, CoordinatesFollowTheFilterAndAddressMode) {
    const SamplerCase& c = GetParam();
    // Two texels in one row: red fills u from 0 to 0.5, blue from 0.5 to 1.
    const uint8_t texels[] = {255, 0, 0, 255, 0, 0, 255, 255};
    Ref<Texture> tex = texture(PixelFormat::RGBA8Unorm, 2, 1, texels, 8);
    SamplerDescriptor sd;
    sd.minFilter = c.filter;
    sd.magFilter = c.filter;
    // The other axis needs no mode: v is 0.5 at every vertex, the centre of the single row.
    sd.sAddressMode = c.mode;
    Ref<SamplerState> sampler = m_device->newSamplerStateWithDescriptor(sd);
    ASSERT_TRUE(sampler);
    Ref<RenderPipelineState> p = pipeline(texturedDescriptor(PixelFormat::RGBA8Unorm));
    ASSERT_TRUE(p);
    const TexturedVertex quad[] = {{-1, 1, -1, 0.5f}, {1, 1, 2, 0.5f}, {-1, -1, -1, 0.5f}, {1, -1, 2, 0.5f}};
    Ref<Buffer> vertices = m_device->newBufferWithBytes(quad, sizeof quad, ResourceOptions{});
    // The quad's corners are already in clip space, so the vertex stage's matrix must leave them
    // alone.
    static const float k_identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // 48 pixels for 3 units of u, which the sampling positions below rely on.
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm, 48, 4);
    renderAndWait(pass(t.get()), [&](RenderCommandEncoder* e, UniformArena& uniforms) {
        e->setRenderPipelineState(p.get());
        e->setVertexBuffer(uniforms.buffer(), uniforms.push(k_identity), 0);
        e->setFragmentBuffer(uniforms.buffer(), uniforms.push(Color{1, 1, 1, 1}), 0);
        e->setVertexBuffer(vertices.get(), 0, 8);
        e->setFragmentTexture(tex.get(), 0);
        e->setFragmentSamplerState(sampler.get(), 0);
        e->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4);
    });
    // 16 pixels per unit of u: pixel 3 + 8i is at u = -0.78125 + 0.5i, one
    // sixteenth of a texel from a texel centre.
    Pixels px = readRgba8(t.get());
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(near(px.at(3 + 8 * i, 2), c.expected[i], 3)) << "sample " << i;
    }
}

constexpr Rgba R = k_red;
constexpr Rgba B = k_blue;
// At u = 0.21875 the sample sits 0.4375 texels in, a sixteenth left of red's centre at 0.5. Linear
// filtering then takes 1/16 from the left neighbour, which Repeat makes blue: 255 * 15 / 16 is 239
// and 255 / 16 rounds to 16.
constexpr Rgba r{239, 0, 16, 255}; // 15/16 red
constexpr Rgba b{16, 0, 239, 255}; // 15/16 blue

// Mirroring turns u = -0.78 into 0.78, blue, and 1.22 back into 0.78, blue again. In LinearClamp
// the third sample stays pure red because its left neighbour is the edge texel itself, while the
// fourth lies between the two texels and still mixes in 1/16 red.
INSTANTIATE_TEST_SUITE_P(
    Modes, SamplerModeTest,
    ::testing::Values(
        SamplerCase{
            "NearestRepeat", SamplerMinMagFilter::Nearest, SamplerAddressMode::Repeat, {R, B, R, B, R, B}},
        SamplerCase{"NearestMirror",
                    SamplerMinMagFilter::Nearest,
                    SamplerAddressMode::MirrorRepeat,
                    {B, R, R, B, B, R}},
        SamplerCase{"NearestClamp",
                    SamplerMinMagFilter::Nearest,
                    SamplerAddressMode::ClampToEdge,
                    {R, R, R, B, B, B}},
        // Filtering wraps round the edge with Repeat and stops at it with
        // ClampToEdge.
        SamplerCase{
            "LinearRepeat", SamplerMinMagFilter::Linear, SamplerAddressMode::Repeat, {r, b, r, b, r, b}},
        SamplerCase{
            "LinearClamp", SamplerMinMagFilter::Linear, SamplerAddressMode::ClampToEdge, {R, R, R, b, B, B}}),
    CaseName{});

} // namespace
