// Pixels drawn through the back end and read back, texture uploads, and the
// encoder calls it makes (through the encoder seam).
#include "metal_test_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "yl_graphics/binding_set.h"
#include "yl_graphics/render_buffer_desc.h"

using namespace yorla;
using namespace metaltest;

namespace {

// Draws small scenes into 16 x 16 targets and compares single pixels, reads uploaded textures back
// byte by byte, and checks which encoder calls the back end makes. The RenderTest helpers create
// resources and record their handles for TearDown; a test then begins a pass, applies a pipeline,
// binds buffers and textures, sets uniforms, draws, ends the pass and commits the frame before it
// reads pixels. Two tests put a RecordingEncoder in the back end's encoder pointer to see the
// calls, and have to put the back end's own encoder back before they return.
constexpr Rgba k_black{0, 0, 0, 255};
constexpr Rgba k_red{255, 0, 0, 255};
constexpr Rgba k_green{0, 255, 0, 255};
constexpr Rgba k_blue{0, 0, 255, 255};
constexpr Rgba k_white{255, 255, 255, 255};

class RenderTest : public MetalTest {
protected:
    // Everything a test made, destroyed before the device shuts down.
    void TearDown() override {
        // Pipelines go before the shaders they were built from, and render buffers before the
        // textures they refer to. The handles must come from the back end's current run, so a test
        // that restarts it has to do so before it creates anything.
        for (PipelineHandle h : m_pipelines)
            m_backEnd.implDestroyPipeline(h);
        for (ShaderHandle h : m_shaders)
            m_backEnd.implDestroyShader(h);
        for (RenderBufferHandle h : m_renderBuffers)
            m_backEnd.implDestroyRenderBuffer(h);
        for (TextureHandle h : m_textures)
            m_backEnd.implDestroyTexture(h);
        // Buffers are destroyed in a single call that takes an array, so an empty list is left
        // out.
        if (!m_buffers.empty())
            m_backEnd.implDestroyBuffers(m_buffers.data(), uint32_t(m_buffers.size()));
        MetalTest::TearDown();
    }
    // The overloads choose the list by handle type and return the handle, so a creation call can
    // be wrapped in place. A texture that a test destroys itself must not be tracked, or TearDown
    // would destroy it a second time.
    TextureHandle track(TextureHandle h) {
        m_textures.push_back(h);
        return h;
    }
    ShaderHandle track(ShaderHandle h) {
        m_shaders.push_back(h);
        return h;
    }
    PipelineHandle track(PipelineHandle h) {
        m_pipelines.push_back(h);
        return h;
    }
    RenderBufferHandle track(RenderBufferHandle h) {
        m_renderBuffers.push_back(h);
        return h;
    }
    BufferHandle track(BufferHandle h) {
        m_buffers.push_back(h);
        return h;
    }

    // A render buffer over a new colour target (and depth texture when given).
    RenderBufferHandle renderBuffer(TextureHandle color, TextureHandle depth = {}) {
        RenderBufferDesc desc;
        desc.attachColor(color);
        if (!depth.isNull())
            desc.attachDepth(depth);
        return track(m_backEnd.implCreateRenderBuffer(desc));
    }

    // Draws `texture` over a whole new target with nearest sampling; its pixels.
    std::vector<Rgba> drawTextured(TextureHandle texture) {
        TextureHandle target = colorTarget();
        RenderBufferHandle rb = renderBuffer(target);
        ShaderHandle sh = track(shader(k_texturedShader));
        PipelineDesc pd;
        // The two Float2 attributes are the position and the texture coordinate of TexVertex.
        // Depth is neither tested nor written, as the target has no depth attachment.
        pd.attribute(VertexAttributeFormat::Float2)
            .attribute(VertexAttributeFormat::Float2)
            .shader(sh)
            .primitive(PrimitiveType::TriangleStrip)
            .cullMode(CullMode::None)
            .depthCompare(CompareFunc::Always)
            .depthWriteEnabled(false)
            .blendFormat(TexelFormat::RGBA32, TexelFormat::None);
        PipelineHandle pipeline = track(m_backEnd.implCreatePipeline(pd));
        EXPECT_EQ(state(GraphicsResourceType::Pipeline, pipeline.value), GraphicsResourceState::Ready);
        BufferHandle vertices = streamBuffer();
        // Strip order: top left, top right, bottom left, bottom right. The top edge has v = 0, so
        // row 0 of the texture lands on row 0 of the pixels read back.
        const TexVertex quad[4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
        // No viewport is set after this, so the draw relies on the pass starting with one that
        // covers the whole target.
        m_backEnd.beginPass(rb, clearCommand(), 0, 0);
        m_backEnd.applyPipelineState(pipeline);
        BindingSet set;
        // implAppendBuffer returns the byte offset where the vertices were stored, and the binding
        // has to use that same offset.
        set.addVertexBuffer(vertices, uint32_t(m_backEnd.implAppendBuffer(vertices, quad, sizeof quad)))
            .addFragmentTexture(texture);
        m_backEnd.bindResources(set);
        m_backEnd.implDraw(0, 4, 1);
        m_backEnd.endPass();
        m_backEnd.commitFrame();
        return readRgba(textureObject(target));
    }

    RenderTargetCommand clearCommand() {
        RenderTargetCommand command{};
        // Every colour slot gets the same opaque black clear, so the command fits a render buffer
        // whichever slots it fills.
        for (auto& entry : command.color) {
            entry = {RenderTargetAction::Clear, {0, 0, 0, 1}};
        }
        command.depthAction = RenderTargetAction::Clear;
        command.clearDepth = 1.0f;
        // The stencil clear value stays at the command's default. The stencil test below needs it
        // to be something other than 1.
        command.stencilAction = RenderTargetAction::Clear;
        return command;
    }

    TextureHandle colorTarget(int samples = 1) {
        TextureHandle t = track(m_backEnd.implCreateTexture(
            TextureDesc::fromRenderTarget(k_size, k_size, TexelFormat::RGBA32, samples)));
        EXPECT_EQ(state(GraphicsResourceType::Texture, t.value), GraphicsResourceState::Ready);
        return t;
    }

    BufferHandle streamBuffer(uint32_t size = 4096) {
        // A stream buffer starts without data and is filled by appending. The default 4096 bytes
        // leave ample room: the uniform test, which appends the most, stores 8 quads of 48 bytes,
        // 384 in all.
        BufferDesc desc(DisplayBufferType::Vertex, DisplayBufferUsage::Stream, size, nullptr, 8);
        BufferHandle handle;
        m_backEnd.implCreateBuffers(&desc, 1, &handle);
        return track(handle);
    }

    // Draws a solid colour over the quad (x0, y0)-(x1, y1) in clip space, as two triangles.
    void solidQuad(BufferHandle vertices, float x0, float y0, float x1, float y1, const float (&color)[4]) {
        // The corners (x1, y0) and (x0, y1) appear in both triangles, since the draw uses no
        // indices.
        Vertex2 quad[6] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
        // Each call appends its own copy of the vertices, so several quads can be drawn in one
        // pass without overwriting data that an earlier draw still refers to.
        uint64_t offset = m_backEnd.implAppendBuffer(vertices, quad, sizeof quad);
        BindingSet set;
        set.addVertexBuffer(vertices, uint32_t(offset));
        // A pipeline must have been applied in this pass already, because the back end skips a
        // draw without one.
        m_backEnd.bindResources(set);
        m_backEnd.implApplyUniforms(ShaderStageIndex::Fragment, 0, color, sizeof color);
        m_backEnd.implDraw(0, 6, 1);
    }

    // For a target with several samples this has to be the resolved texture, as the tests read one
    // colour per pixel from it.
    mtl::Texture* renderedCopy(TextureHandle handle) { return textureObject(handle); }

    std::vector<TextureHandle> m_textures;
    std::vector<ShaderHandle> m_shaders;
    std::vector<PipelineHandle> m_pipelines;
    std::vector<RenderBufferHandle> m_renderBuffers;
    std::vector<BufferHandle> m_buffers;
};

TEST_F(RenderTest, ClearBackBufferGivesTheColourOnTheDrawable) {
    Graphics_clearBackBuffer(m_backEnd, k_size, k_size, Color4{0, 1, 0, 1});
    ASSERT_TRUE(m_backEnd.drawable);
    // Keep a reference before the commit, so that the texture can still be read once the frame has
    // been handed over.
    mtl::Ref<mtl::Texture> texture = m_backEnd.drawable->texture();
    m_backEnd.commitFrame();
    for (const Rgba& pixel : readRgba(texture.get())) {
        ASSERT_EQ(pixel, k_green);
    }
}

TEST_F(RenderTest, TexturedQuadOfAppendedVerticesIsUpright) {
    // Row 0 is red and green, row 1 blue and white. Each texel covers 8 x 8 pixels of the target,
    // so the four corner pixels show a flip in either direction.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    TextureDesc texDesc = TextureDesc::fromPixels(texels, sizeof texels, 2, 2, TexelFormat::RGBA32);
    texDesc.filter(SamplerFilter::Nearest, SamplerFilter::Nearest);
    std::vector<Rgba> pixels = drawTextured(track(m_backEnd.implCreateTexture(texDesc)));
    EXPECT_EQ(pixels[0], k_red);
    EXPECT_EQ(pixels[k_size - 1], k_green);
    EXPECT_EQ(pixels[(k_size - 1) * k_size], k_blue);
    EXPECT_EQ(pixels[k_size * k_size - 1], k_white);
}

TEST_F(RenderTest, AstcVoidExtentBlockSamplesAsItsColour) {
    // One void-extent block: LDR, no extent, colour (1, 0, 0, 1) in UNORM16.
    const uint8_t block[16] = {0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};
    TextureDesc texDesc = TextureDesc::fromPixels(block, sizeof block, 4, 4, TexelFormat::ASTC4x4);
    texDesc.filter(SamplerFilter::Nearest, SamplerFilter::Nearest);
    TextureHandle texture = track(m_backEnd.implCreateTexture(texDesc));
    ASSERT_EQ(state(GraphicsResourceType::Texture, texture.value), GraphicsResourceState::Ready);
    std::vector<Rgba> pixels = drawTextured(texture);
    EXPECT_EQ(pixels[0], k_red);
    // Index 131 is row 8, column 3: a second sample well away from the corner, so a block decoded
    // only in part does not pass by its first texel.
    EXPECT_EQ(pixels[k_size * k_size / 2 + 3], k_red);
}

TEST_F(RenderTest, LuminanceArraySlicesStartAtTheirRoundedOffsets) {
    // 3 x 3 bytes per slice, each slice stored rounded up to 12 bytes.
    uint8_t content[24] = {};
    for (int i = 0; i < 9; ++i) {
        // Bytes 9 to 11 stay zero as padding. An upload that took the second slice from byte 9
        // would read 0, 0, 0, 100 and so on, instead of starting at 100.
        content[i] = uint8_t(10 + i);
        content[12 + i] = uint8_t(100 + i);
    }
    TextureFormat shape = TextureFormat::from(TextureType::Array, 3, 3, 1, TexelFormat::Luminance8, 1, 2);
    TextureHandle texture = track(m_backEnd.implCreateTexture(
        TextureDesc(content, sizeof content, shape, DisplayBufferUsage::Immutable)));
    ASSERT_EQ(state(GraphicsResourceType::Texture, texture.value), GraphicsResourceState::Ready);
    for (uint32_t slice = 0; slice < 2; ++slice) {
        uint8_t out[9];
        // The read uses tight rows of 3 bytes and 9 bytes per slice, so out has none of the
        // padding that content has, and the two are compared through slice * 12 + i.
        textureObject(texture)->getBytes(out, 3, 9, mtl::Region::make2D(0, 0, 3, 3), 0, slice);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(out[i], content[slice * 12 + i]) << "slice " << slice << " texel " << i;
        }
    }
}

TEST_F(RenderTest, CubeFaceAndVolumeSliceUploads) {
    // A 2 x 2 cube: face f filled with byte 40 x (f + 1).
    std::vector<uint8_t> cube(6 * 16);
    for (size_t i = 0; i < cube.size(); ++i) {
        // A face takes 2 x 2 x 4 = 16 bytes, so i / 16 is the face number. The last face holds
        // 240, which still fits in a byte.
        cube[i] = uint8_t(40 * (i / 16 + 1));
    }
    TextureFormat cubeShape = TextureFormat::from(TextureType::Cube, 2, 2, 1, TexelFormat::RGBA32, 1, 1);
    TextureHandle cubeTexture = track(m_backEnd.implCreateTexture(
        TextureDesc(cube.data(), cube.size(), cubeShape, DisplayBufferUsage::Immutable)));
    ASSERT_EQ(state(GraphicsResourceType::Texture, cubeTexture.value), GraphicsResourceState::Ready);
    uint8_t out[16];
    // The last argument picks the cube face: face 3 holds 40 x 4 = 160.
    textureObject(cubeTexture)->getBytes(out, 8, 16, mtl::Region::make2D(0, 0, 2, 2), 0, 3);
    for (uint8_t b : out) {
        EXPECT_EQ(b, 160);
    }

    // A 2 x 2 x 2 volume: layer z filled with 7 + 50 z.
    std::vector<uint8_t> volume(32);
    for (size_t i = 0; i < volume.size(); ++i) {
        volume[i] = uint8_t(7 + 50 * (i / 16));
    }
    TextureFormat volumeShape = TextureFormat::from(TextureType::Volume, 2, 2, 2, TexelFormat::RGBA32, 1, 1);
    TextureHandle volumeTexture = track(m_backEnd.implCreateTexture(
        TextureDesc(volume.data(), volume.size(), volumeShape, DisplayBufferUsage::Immutable)));
    ASSERT_EQ(state(GraphicsResourceType::Texture, volumeTexture.value), GraphicsResourceState::Ready);
    // A volume layer is picked by the region's z origin, not by the slice argument, which stays 0.
    // Layer 1 holds 7 + 50 = 57.
    textureObject(volumeTexture)->getBytes(out, 8, 16, mtl::Region::make3D(0, 0, 1, 2, 2, 1), 0, 0);
    for (uint8_t b : out) {
        EXPECT_EQ(b, 57);
    }
}

TEST_F(RenderTest, MultisampleRenderBufferResolvesIntoItsCopy) {
    TextureHandle target = colorTarget(4);
    RenderBufferHandle rb = track(m_backEnd.implCreateRenderBuffer(RenderBufferDesc().attachColor(target)));
    ShaderHandle sh = track(shader(k_solidShader));
    // The pipeline's sample count has to match the 4 samples of the target it draws into.
    PipelineHandle pipeline =
        track(m_backEnd.implCreatePipeline(solidPipelineDesc(sh, TexelFormat::RGBA32).numSamples(4)));
    ASSERT_EQ(state(GraphicsResourceType::Pipeline, pipeline.value), GraphicsResourceState::Ready);
    BufferHandle vertices = streamBuffer();
    m_backEnd.beginPass(rb, clearCommand(), 0, 0);
    ASSERT_TRUE(m_backEnd.inPass);
    m_backEnd.applyPipelineState(pipeline);
    solidQuad(vertices, -1, 1, 0, -1, {1, 0, 0, 1}); // the left half
    m_backEnd.endPass();
    m_backEnd.commitFrame();
    std::vector<Rgba> pixels = readRgba(renderedCopy(target));
    // Row 2 is checked at columns 1 and 14. The quad's edge lies between columns 7 and 8, so
    // neither pixel depends on how the edge is resolved.
    EXPECT_EQ(pixels[2 * k_size + 1], k_red);
    EXPECT_EQ(pixels[2 * k_size + k_size - 2], k_black);
}

TEST_F(RenderTest, StencilWrittenByOneDrawMasksTheNext) {
    TextureHandle target = colorTarget();
    TextureHandle depth = track(m_backEnd.implCreateTexture(
        TextureDesc::fromRenderTarget(k_size, k_size, TexelFormat::Depth24Stencil8, 1)));
    ASSERT_EQ(state(GraphicsResourceType::Texture, depth.value), GraphicsResourceState::Ready);
    // A depth target's record has no sampler object.
    EXPECT_EQ(m_backEnd.pools.at<GraphicsResourceType::Texture>(depth).samplerObject, 0);
    RenderBufferHandle rb =
        track(m_backEnd.implCreateRenderBuffer(RenderBufferDesc().attachColor(target).attachDepth(depth)));
    ShaderHandle sh = track(shader(k_solidShader));

    DepthStencilState writeOne = DepthStencilState::Disabled;
    writeOne.stencilEnabled = 1;
    writeOne.stencilReadMask = writeOne.stencilWriteMask = 0xFF;
    writeOne.stencilReference = 1;
    // Both faces get the same settings here and below, so the result does not depend on the
    // winding of the quads.
    writeOne.front.compare = writeOne.back.compare = CompareFunc::Always;
    // Replace writes the reference value, 1, wherever the first quad is drawn.
    writeOne.front.pass = writeOne.back.pass = StencilOperation::Replace;
    // The copy keeps the reference and the masks. NotEqual then rejects pixels that hold 1 and
    // passes those still at the clear value, and Keep leaves the stencil as it was.
    DepthStencilState notOne = writeOne;
    notOne.front.compare = notOne.back.compare = CompareFunc::NotEqual;
    notOne.front.pass = notOne.back.pass = StencilOperation::Keep;
    // The colour mask lets this pipeline change only the stencil. That is why the left half ends
    // up black, although its quad is drawn with white.
    PipelineDesc a = solidPipelineDesc(sh, TexelFormat::RGBA32);
    a.blendFormat(TexelFormat::RGBA32, TexelFormat::Depth24Stencil8)
        .depthStencil(writeOne)
        .colorWriteMask(ColorMask::None);
    PipelineDesc b = solidPipelineDesc(sh, TexelFormat::RGBA32);
    b.blendFormat(TexelFormat::RGBA32, TexelFormat::Depth24Stencil8).depthStencil(notOne);
    PipelineHandle pa = track(m_backEnd.implCreatePipeline(a));
    PipelineHandle pb = track(m_backEnd.implCreatePipeline(b));
    ASSERT_EQ(state(GraphicsResourceType::Pipeline, pa.value), GraphicsResourceState::Ready);
    ASSERT_EQ(state(GraphicsResourceType::Pipeline, pb.value), GraphicsResourceState::Ready);
    BufferHandle vertices = streamBuffer();
    // Both draws share one pass, so the second one tests against the stencil values the first has
    // just written.
    m_backEnd.beginPass(rb, clearCommand(), 0, 0);
    m_backEnd.applyPipelineState(pa);
    solidQuad(vertices, -1, 1, 0, -1, {1, 1, 1, 1}); // stencil 1 on the left half
    m_backEnd.applyPipelineState(pb);
    solidQuad(vertices, -1, 1, 1, -1, {0, 1, 0, 1});
    m_backEnd.endPass();
    m_backEnd.commitFrame();
    std::vector<Rgba> pixels = readRgba(renderedCopy(target));
    // Row 5, column 2 lies in the masked left half and keeps the clear colour; column 13 lies in
    // the right half and takes the green of the second quad.
    EXPECT_EQ(pixels[5 * k_size + 2], k_black);
    EXPECT_EQ(pixels[5 * k_size + k_size - 3], k_green);
}

TEST_F(RenderTest, IndexedDrawFromSixthIndexCoversTheSecondQuad) {
    TextureHandle target = colorTarget();
    RenderBufferHandle rb = track(m_backEnd.implCreateRenderBuffer(RenderBufferDesc().attachColor(target)));
    ShaderHandle sh = track(shader(k_solidShader));
    PipelineDesc pd = solidPipelineDesc(sh, TexelFormat::RGBA32);
    // implDraw takes no index type, so the pipeline has to declare the 16-bit indices stored in
    // the array.
    pd.index(IndexType::UInt16);
    PipelineHandle pipeline = track(m_backEnd.implCreatePipeline(pd));
    // Left quad: vertices 0-3, right quad: 4-7; six indices each.
    const Vertex2 vertexData[8] = {{-1, 1}, {0, 1}, {-1, -1}, {0, -1}, {0, 1}, {1, 1}, {0, -1}, {1, -1}};
    const uint16_t indices[12] = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6};
    BufferDesc vd(DisplayBufferType::Vertex, DisplayBufferUsage::Immutable, sizeof vertexData, vertexData, 8);
    BufferDesc id(DisplayBufferType::Index, DisplayBufferUsage::Immutable, sizeof indices, indices, 2);
    BufferHandle vb, ib;
    m_backEnd.implCreateBuffers(&vd, 1, &vb);
    m_backEnd.implCreateBuffers(&id, 1, &ib);
    track(vb);
    track(ib);
    m_backEnd.beginPass(rb, clearCommand(), 0, 0);
    m_backEnd.applyPipelineState(pipeline);
    m_backEnd.bindResources(BindingSet::fromVertexAndIndexBuffer(vb, ib));
    const float red[4] = {1, 0, 0, 1};
    m_backEnd.implApplyUniforms(ShaderStageIndex::Fragment, 0, red, sizeof red);
    // The start counts indices, not bytes: 6 means byte 12 of the index buffer. Indices 6 to 11
    // name vertices 4 to 7, so only the right quad is drawn. Starting at 0 would turn the left
    // half red and leave the right half black.
    m_backEnd.implDraw(6, 6, 1);
    m_backEnd.endPass();
    m_backEnd.commitFrame();
    std::vector<Rgba> pixels = readRgba(renderedCopy(target));
    EXPECT_EQ(pixels[8 * k_size + 2], k_black);
    EXPECT_EQ(pixels[8 * k_size + k_size - 3], k_red);
}

// Each strip's column shift comes from vertex uniform slot 1, applied once
// per row of strips; the colour from the solid shader's fragment uniforms.
const char* const k_shiftedVertexLibrary = R"(GLSLLIB 1
@vertex vmain
#version 450
layout(std140, binding = 1) uniform Shift { vec4 shift; };
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position + shift.xy, 0.5, 1.0); }
)";

// A frame whose uniforms outgrow the first uniform buffer goes on in a larger
// one: every strip keeps its own colour, and the vertex uniforms applied
// before the move still place the strips after it. The grown buffer serves
// that slot's later frames; a block larger than the configured size is refused.
TEST_F(RenderTest, UniformsOutgrowingTheFirstBufferMoveToALargerOne) {
    // The fixture has already initialised the back end, so it is restarted to take up the 1 MiB
    // limit. This comes before any resource is made, so all the handles below belong to the new
    // run.
    m_backEnd.shutdown();
    m_config.uniformBufferSize = 1 << 20;
    m_backEnd.init(m_config);
    // Records errors from here on, so the check near the end also shows that growing the buffer
    // logs none.
    RecordingSlot slot(0, YL_LOG_ERROR);
    TextureHandle target = colorTarget();
    RenderBufferHandle rb = renderBuffer(target);
    ShaderDesc shifted{};
    // The two stages come from different libraries, so each entry point is named explicitly. The
    // solid shader supplies only its fragment function.
    shifted.vertexShader(k_shiftedVertexLibrary, strlen(k_shiftedVertexLibrary));
    shifted.fragmentShader(k_solidShader, strlen(k_solidShader));
    shifted.stages[0].entryPoint = "vmain";
    shifted.stages[1].entryPoint = "fmain";
    PipelineHandle pipeline = track(m_backEnd.implCreatePipeline(
        solidPipelineDesc(track(m_backEnd.implCreateShader(shifted)), TexelFormat::RGBA32)));
    BufferHandle vertices = streamBuffer();
    // Blocks of 24 KiB: the first buffer holds two, so the third strip starts
    // a larger buffer while the shift of its row stays bound.
    std::vector<float> block(24 * 1024 / sizeof(float), 0.0f);
    m_backEnd.beginPass(rb, clearCommand(), 0, 0);
    m_backEnd.applyPipelineState(pipeline);
    // Read after beginPass, because the capacity is that of the buffer serving the current frame,
    // and it differs between frames, as the end of the test shows.
    const uint64_t firstCapacity = m_backEnd.uniformBufferCapacity;
    EXPECT_LT(firstCapacity, m_backEnd.uniformBufferSize);
    for (int row = 0; row < 2; ++row) {
        // Row 0 stays in the left half and row 1 moves right by 1. Strip 5 is row 1, column 1: its
        // vertices run from -0.75 to -0.5 and land at 0.25 to 0.5, which is columns 10 and 11.
        const float shift[4] = {row * 1.0f, 0, 0, 0};
        m_backEnd.implApplyUniforms(ShaderStageIndex::Vertex, 1, shift, sizeof shift);
        for (int column = 0; column < 4; ++column) {
            const int strip = row * 4 + column;
            // Strip `column` of a row covers x from -1 + column / 4 to -0.75 + column / 4, then its row's shift.
            const float x0 = -1 + 0.25f * column;
            const float x1 = x0 + 0.25f;
            const Vertex2 quad[6] = {{x0, 1}, {x1, 1}, {x0, -1}, {x1, 1}, {x1, -1}, {x0, -1}};
            BindingSet set;
            set.addVertexBuffer(vertices, uint32_t(m_backEnd.implAppendBuffer(vertices, quad, sizeof quad)));
            m_backEnd.bindResources(set);
            // The strip number's three low bits become red, green and blue: strip 5 is binary 101,
            // so magenta. The shader's colour takes just the first four floats, and the rest of
            // the block is there to use up space.
            block[0] = float(strip & 1);
            block[1] = float((strip >> 1) & 1);
            block[2] = float((strip >> 2) & 1);
            block[3] = 1.0f;
            m_backEnd.implApplyUniforms(ShaderStageIndex::Fragment, 0, block.data(), uint32_t(block.size() * 4));
            m_backEnd.implDraw(0, 6, 1);
        }
    }
    // Eight blocks of 24 KiB come to 192 KiB, which outgrows the first buffer but stays well below
    // the limit of 1 MiB.
    const uint64_t grown = m_backEnd.uniformBufferCapacity;
    EXPECT_GT(grown, firstCapacity);
    EXPECT_LE(grown, m_backEnd.uniformBufferSize);
    // The limit plus 16 bytes is 1048576 + 16 = 1048592, the number in the expected message. No
    // draw follows, so the refusal does not affect the pixels.
    std::vector<float> tooLarge((m_backEnd.uniformBufferSize + 16) / sizeof(float), 0.0f);
    m_backEnd.implApplyUniforms(ShaderStageIndex::Fragment, 0, tooLarge.data(), uint32_t(tooLarge.size() * 4));
    m_backEnd.endPass();
    m_backEnd.commitFrame();

    std::vector<Rgba> pixels = readRgba(renderedCopy(target));
    for (int strip = 0; strip < 8; ++strip) {
        const Rgba expected{uint8_t((strip & 1) * 255), uint8_t(((strip >> 1) & 1) * 255),
                            uint8_t(((strip >> 2) & 1) * 255), 255};
        // The top, middle and bottom rows are checked, as each strip runs the full height of the
        // target.
        for (int y : {0, k_size / 2, k_size - 1}) {
            for (int x : {strip * 2, strip * 2 + 1}) { // each strip is 2 of the 16 columns
                EXPECT_EQ(pixels[size_t(y) * k_size + size_t(x)], expected) << "strip " << strip << " at " << x;
            }
        }
    }
    EXPECT_EQ(slot.recorder.messages(), std::vector<std::string>{"Uniform buffer full: 1048592 bytes refused"});

    // The other slot's frame starts small; this slot's next frame keeps the grown buffer.
    m_backEnd.beginPass(rb, clearCommand(), 0, 0);
    EXPECT_EQ(m_backEnd.uniformBufferCapacity, firstCapacity);
    m_backEnd.endPass();
    m_backEnd.commitFrame();
    m_backEnd.beginPass(rb, clearCommand(), 0, 0);
    EXPECT_EQ(m_backEnd.uniformBufferCapacity, grown);
    m_backEnd.endPass();
    m_backEnd.commitFrame();
}

// Records the names of the calls, then forwards them to the layer.
class RecordingEncoder : public MetalEncoder {
public:
    // Names are added in call order, before forwarding. A call with no override here reaches the
    // layer unrecorded, so an exact list in a test says nothing about it.
    std::vector<std::string> calls;
    void setBlendColor(float r, float g, float b, float a) override {
        calls.push_back("blendColor");
        MetalEncoder::setBlendColor(r, g, b, a);
    }
    void setCullMode(mtl::CullMode m) override {
        calls.push_back("cull");
        MetalEncoder::setCullMode(m);
    }
    void setFrontFacingWinding(mtl::Winding w) override {
        calls.push_back("winding");
        MetalEncoder::setFrontFacingWinding(w);
    }
    void setStencilReferenceValue(uint32_t v) override {
        calls.push_back("stencilReference");
        MetalEncoder::setStencilReferenceValue(v);
    }
    void setDepthBias(float a, float b, float c) override {
        calls.push_back("depthBias");
        MetalEncoder::setDepthBias(a, b, c);
    }
    void setRenderPipelineState(mtl::RenderPipelineState* s) override {
        calls.push_back("pipelineState");
        MetalEncoder::setRenderPipelineState(s);
    }
    void setDepthStencilState(mtl::DepthStencilState* s) override {
        calls.push_back("depthStencilState");
        MetalEncoder::setDepthStencilState(s);
    }
    void setVertexBuffer(mtl::Buffer* b, uint64_t offset, uint32_t index) override {
        // The index and offset are part of the entry, so a test can tell a buffer bound at the
        // wrong place from a correct one.
        calls.push_back("vertexBuffer " + std::to_string(index) + " @" + std::to_string(offset));
        MetalEncoder::setVertexBuffer(b, offset, index);
    }
    void setFragmentBufferOffset(uint64_t offset, uint32_t index) override {
        calls.push_back("fragmentOffset " + std::to_string(index) + " @" + std::to_string(offset));
        MetalEncoder::setFragmentBufferOffset(offset, index);
    }
    void setFragmentTexture(mtl::Texture* t, uint32_t index) override {
        // A null texture is marked "none", which tells clearing a slot from binding a texture to
        // it.
        calls.push_back("fragmentTexture " + std::to_string(index) + (t ? "" : " none"));
        MetalEncoder::setFragmentTexture(t, index);
    }
    void drawPrimitives(mtl::PrimitiveType type, uint64_t start, uint64_t count,
                        uint64_t instances) override {
        calls.push_back("draw");
        MetalEncoder::drawPrimitives(type, start, count, instances);
    }
    void setFragmentSamplerState(mtl::SamplerState* s, uint32_t index) override {
        calls.push_back("fragmentSampler " + std::to_string(index));
        MetalEncoder::setFragmentSamplerState(s, index);
    }
};

TEST_F(RenderTest, EncoderCallsOrderedAndRedundantOnesFiltered) {
    RecordingEncoder recorder;
    m_backEnd.encoder = &recorder;
    TextureHandle target = colorTarget();
    RenderBufferHandle rb = track(m_backEnd.implCreateRenderBuffer(RenderBufferDesc().attachColor(target)));
    ShaderHandle sh = track(shader(k_solidShader));
    PipelineHandle pipeline = track(m_backEnd.implCreatePipeline(solidPipelineDesc(sh, TexelFormat::RGBA32)));
    BufferHandle vertices = streamBuffer();
    uint8_t texels[16] = {};
    TextureHandle texture =
        track(m_backEnd.implCreateTexture(TextureDesc::fromPixels(texels, 16, 2, 2, TexelFormat::RGBA32)));
    BindingSet set;
    // The set's first vertex buffer shows up at encoder index 8 in the list below, with its offset
    // of 32 unchanged.
    set.addVertexBuffer(vertices, 32).addFragmentTexture(texture);

    // A new pass starts a new encoder that has none of the earlier state, so the second round
    // expects the full lists again. A filter that remembered state across passes would fail there.
    for (int pass = 0; pass < 2; ++pass) {
        m_backEnd.beginPass(rb, clearCommand(), 0, 0);
        // Drops whatever beginPass recorded, so the list holds only the calls of the pipeline
        // change.
        recorder.calls.clear();
        m_backEnd.applyPipelineState(pipeline);
        EXPECT_EQ(recorder.calls,
                  (std::vector<std::string>{"blendColor", "cull", "winding", "stencilReference", "depthBias",
                                            "pipelineState", "depthStencilState"}));
        recorder.calls.clear();
        // The same pipeline again within a pass must reach the encoder with no call at all.
        m_backEnd.applyPipelineState(pipeline);
        EXPECT_TRUE(recorder.calls.empty());
        m_backEnd.bindResources(set);
        EXPECT_EQ(recorder.calls,
                  (std::vector<std::string>{"vertexBuffer 8 @32", "fragmentTexture 0", "fragmentSampler 0"}));
        recorder.calls.clear();
        m_backEnd.bindResources(set);
        EXPECT_TRUE(recorder.calls.empty());
        uint8_t uniforms[20] = {};
        // Uniforms are not filtered: equal bytes sent twice get two places. Each 20-byte block
        // takes a 32-byte step, giving offsets 0 and 32 in the first pass. Both passes belong to
        // one frame, so the second goes on at 64 and 96.
        m_backEnd.implApplyUniforms(ShaderStageIndex::Fragment, 2, uniforms, 20);
        m_backEnd.implApplyUniforms(ShaderStageIndex::Fragment, 2, uniforms, 20);
        EXPECT_EQ(recorder.calls,
                  (std::vector<std::string>{"fragmentOffset 2 @" + std::to_string(pass * 64),
                                            "fragmentOffset 2 @" + std::to_string(pass * 64 + 32)}));
        m_backEnd.endPass();
    }
    m_backEnd.commitFrame();
    // The recorder lives on the stack, so the back end must stop pointing at it before the test
    // returns and TearDown runs.
    m_backEnd.encoder = m_backEnd.ownEncoder.get();
}

// Records keep handles: a destroyed texture is no attachment and binds
// nothing, and a draw without a pipeline applied in the pass is skipped.
TEST_F(RenderTest, StaleHandlesAndMissingPipelineDrawNothing) {
    RecordingEncoder recorder;
    m_backEnd.encoder = &recorder;
    TextureHandle target = colorTarget();
    RenderBufferHandle rb = renderBuffer(target);
    ShaderHandle sh = track(shader(k_solidShader));
    PipelineHandle pipeline = track(m_backEnd.implCreatePipeline(solidPipelineDesc(sh, TexelFormat::RGBA32)));
    uint8_t texels[16] = {};
    TextureHandle gone =
        m_backEnd.implCreateTexture(TextureDesc::fromPixels(texels, 16, 2, 2, TexelFormat::RGBA32));
    // The texture is not tracked, as it is destroyed here, and the set below keeps only its stale
    // handle.
    m_backEnd.implDestroyTexture(gone);
    BindingSet set;
    set.addFragmentTexture(gone);

    m_backEnd.beginPass(rb, clearCommand(), 0, 0);
    recorder.calls.clear();
    m_backEnd.implDraw(0, 3, 1);
    EXPECT_TRUE(recorder.calls.empty()) << "no pipeline applied in this pass";
    // Nothing was bound in this pass, so a handle that resolves to no texture changes nothing, and
    // not even a "none" entry is recorded.
    m_backEnd.bindResources(set);
    EXPECT_TRUE(recorder.calls.empty()) << "a stale texture equals nothing bound";
    BindingSet vertices;
    // The buffer holds no vertices yet. Only the recorded call counts here, and no pixels are
    // read.
    vertices.addVertexBuffer(streamBuffer(), 0);
    m_backEnd.bindResources(vertices);
    m_backEnd.applyPipelineState(pipeline);
    // The same draw as before now goes through, which shows that the skipped one left the pass
    // usable.
    m_backEnd.implDraw(0, 3, 1);
    EXPECT_EQ(recorder.calls.back(), "draw");
    m_backEnd.endPass();

    // A render buffer whose only colour texture was destroyed: the pass has no
    // attachment, so the layer makes no encoder and nothing is recorded.
    TextureHandle lost =
        m_backEnd.implCreateTexture(TextureDesc::fromRenderTarget(8, 8, TexelFormat::RGBA32, 1));
    // The render buffer is made while the texture still exists. It is tracked and the texture is
    // not, so TearDown destroys a render buffer whose attachment is long gone.
    RenderBufferHandle orphan = renderBuffer(lost);
    m_backEnd.implDestroyTexture(lost);
    {
        RecordingSlot slot(0, YL_LOG_ERROR); // the layer reports the empty pass
        m_backEnd.beginPass(orphan, clearCommand(), 0, 0);
        EXPECT_FALSE(m_backEnd.inPass);
        // endPass and commitFrame are still called although no pass was opened, so both have to
        // cope with that.
        m_backEnd.endPass();
    }
    m_backEnd.commitFrame();
    // Restored for the same reason as above: TearDown still uses the back end after the recorder
    // is gone.
    m_backEnd.encoder = m_backEnd.ownEncoder.get();
}

} // namespace
