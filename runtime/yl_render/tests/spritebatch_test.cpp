// The sprite batch on the recording device: what init creates, how sprites
// group into batches and what one draw sends, the corners, colours and
// texture coordinates of a sprite, the quad index and vertex buffers, and the
// static mesh of a batch.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "render_support/recording_device.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/texture.h"
#include "yl_graphics/texture_atlas.h"
#include "yl_render/spritebatch.h"
#include "yl_runtime/yl_hash.h"

namespace {

using namespace yorla;
using rendertest::handleText;
using rendertest::RecordingDevice;

// Made-up handles in the layout the device uses, with 6 in the upper half and an index in the
// lower. Nothing creates them: the recording device logs the handles it is given without checking
// them.
constexpr TextureHandle k_textureA{0x60007};
constexpr TextureHandle k_textureB{0x60009};
constexpr uint32_t k_white = 0xFFFFFFFFu;

// The sRGB byte of a linear value by the exact curve, rounded.
int srgbByte(double linear) {
    // Clamps first, so that values outside 0 to 1 give 0 or 255.
    double c = linear <= 0.0 ? 0.0 : linear >= 1.0 ? 1.0 : linear;
    // The curve is a straight line near black and a power above it. For 0.5 it gives about 0.7354,
    // times 255 is 187.5 and a little more, so 188.
    double s = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return int(std::lround(s * 255.0));
}

SpriteInstance sprite(float x, float y, float w = 10.0f, float h = 5.0f, float rotation = 0.0f) {
    // The four values after the size are u and v of the first corner and then of the opposite one,
    // so the sprite shows the whole texture with v = 1 at its first corner.
    return SpriteInstance{x, y, w, h, 0.0f, 1.0f, 1.0f, 0.0f, Color4{1.0f, 1.0f, 1.0f, 1.0f}, rotation};
}

// Copies instead of casting, since a byte vector holds no SpriteVertex objects. The 96 bytes of
// one sprite give four vertices; bytes short of a whole vertex are dropped.
std::vector<SpriteVertex> verticesOf(const std::vector<uint8_t>& bytes) {
    std::vector<SpriteVertex> out(bytes.size() / sizeof(SpriteVertex));
    memcpy(out.data(), bytes.data(), out.size() * sizeof(SpriteVertex));
    return out;
}

// The same for plain numbers, such as the 128 uniform bytes as 32 floats. T has to be trivially
// copyable for the memcpy.
template <class T> std::vector<T> wordsOf(const std::vector<uint8_t>& bytes) {
    std::vector<T> out(bytes.size() / sizeof(T));
    memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// The batch keeps using the device until it is shut down. `device` is declared before `batch`, so
// it is also destroyed after it.
class SpriteBatchTest : public testing::Test {
protected:
    // Called by the tests rather than by SetUp, because some need another size, some set device
    // states first and some use the batch without it. The formats are given explicitly, as they
    // are Undefined by default.
    void init(uint32_t maxSprites = 8) {
        SpriteBatchDesc desc;
        desc.maxSprites = maxSprites;
        desc.maxBatches = 4;
        desc.colorFormat = TexelFormat::RGBA32_sRGB;
        desc.depthFormat = TexelFormat::None;
        batch.init(desc, &device);
    }
    // Also runs after tests that never called init and after one that has already shut the batch
    // down, so shutdown has to cope with both.
    void TearDown() override { batch.shutdown(); }

    // The index is the order of addition, not the order in which the batches are drawn.
    const SpriteQuad& quad(uint32_t i) const { return batch.sprites[i]; }

    RecordingDevice device;
    SpriteBatch batch;
};

TEST(SpriteBatchDescTest, Defaults) {
    SpriteBatchDesc desc;
    EXPECT_EQ(desc.maxSprites, 16384u);
    EXPECT_EQ(desc.maxBatches, 256u);
    EXPECT_EQ(desc.colorFormat, TexelFormat::Undefined);
    EXPECT_EQ(desc.depthFormat, TexelFormat::Undefined);
    EXPECT_EQ(desc.numSamples, 1);
    EXPECT_EQ(desc.usage, DisplayBufferUsage::Stream);
    EXPECT_EQ(desc.allocator, nullptr);
    // Position takes bytes 0 to 11, the packed colour 12 to 15, and u and v 16 to 23. The
    // attribute offsets and the stride of 24 that the pipeline test expects rest on this layout.
    EXPECT_EQ(offsetof(SpriteVertex, color), 12u);
    EXPECT_EQ(offsetof(SpriteVertex, u), 16u);
}

TEST_F(SpriteBatchTest, InitCreatesShaderPipelineAndBuffers) {
    // Three sprites keep the expected index list short enough to write out.
    init(3);
    ASSERT_EQ(device.shaders.size(), 1u);
    const RecordingDevice::ShaderCopy& shader = device.shaders[0];
    // This is the order of the shader inputs, not of the vertex in memory: the texture coordinate
    // comes before the colour. The pipeline attributes below have to follow the same order.
    EXPECT_EQ(shader.attributeNames,
              (std::vector<std::string>{"vertex_position", "vertex_texcoord0", "vertex_color"}));
    EXPECT_EQ(shader.stages[0].entryPoint, "vertexMain");
    EXPECT_EQ(shader.stages[1].entryPoint, "fragmentMain");
    // The null back end takes empty texts.
    EXPECT_TRUE(shader.stages[0].hasSourceCode);
    EXPECT_EQ(shader.stages[0].sourceCode, "");
    const ShaderStageDesc& vertex = shader.desc.stages[0];
    ASSERT_EQ(vertex.numUniformBlocks, 1);
    EXPECT_STREQ(vertex.uniformBlocks[0].elementNames[0], "_VertexParams");
    EXPECT_EQ(vertex.uniformBlocks[0].elements[0].type, UniformType::Float4);
    // Eight Float4 of 16 bytes make 128 bytes, room for the two 4x4 matrices that draw sends as
    // one block.
    EXPECT_EQ(vertex.uniformBlocks[0].elements[0].count, 8);
    EXPECT_EQ(vertex.uniformBlocks[0].size, 128);
    EXPECT_EQ(vertex.uniformBlocks[0].bindingSlot, 0);
    const ShaderStageDesc& fragment = shader.desc.stages[1];
    ASSERT_EQ(fragment.numSamplers, 1);
    EXPECT_STREQ(fragment.samplers[0].name, "tex");
    EXPECT_EQ(fragment.samplers[0].type, TextureType::Texture2D);

    ASSERT_EQ(device.pipelines.size(), 1u);
    const PipelineDesc& pipeline = device.pipelines[0].desc;
    EXPECT_EQ(pipeline.shaderHandle, batch.shader);
    ASSERT_EQ(pipeline.vertexLayout.bufferCount, 1u);
    EXPECT_EQ(pipeline.vertexLayout.buffers[0].stride, 24);
    EXPECT_EQ(pipeline.vertexLayout.buffers[0].stepFunction, VertexBufferLayout::PerVertex);
    struct AttributeCase {
        VertexAttributeFormat format;
        uint16_t offset;
    };
    // In the order of the shader's attribute names, which is why the offsets run 0, 16, 12.
    const AttributeCase attributes[] = {{VertexAttributeFormat::Float3, 0},
                                        {VertexAttributeFormat::Float2, 16},
                                        {VertexAttributeFormat::UNorm8x4, 12}};
    ASSERT_EQ(pipeline.vertexLayout.attributeCount, 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pipeline.vertexLayout.attributes[i].bufferIndex, 0) << i;
        EXPECT_EQ(pipeline.vertexLayout.attributes[i].format, attributes[i].format) << i;
        EXPECT_EQ(pipeline.vertexLayout.attributes[i].offset, attributes[i].offset) << i;
    }
    EXPECT_EQ(pipeline.primitiveType, PrimitiveType::TriangleList);
    EXPECT_EQ(pipeline.indexType, IndexType::UInt16);
    EXPECT_EQ(pipeline.rasterizerState.cullMode, CullMode::None);
    EXPECT_EQ(pipeline.depthStencilState.depthCompare, CompareFunc::Always);
    EXPECT_FALSE(pipeline.depthStencilState.depthWriteEnabled);
    // The alpha factors are compared with a fresh description, so the test says that init leaves
    // them at their defaults without naming those.
    const PipelineDesc defaults;
    const ColorBlendState& blend = pipeline.blendState.attachments[0].blend;
    EXPECT_EQ(blend.enabled, 1);
    // One with OneMinusSourceAlpha is the blend for premultiplied colours: the source is added as
    // it is, not scaled by its alpha.
    EXPECT_EQ(blend.sourceRGB, BlendFactor::One);
    EXPECT_EQ(blend.destinationRGB, BlendFactor::OneMinusSourceAlpha);
    EXPECT_EQ(blend.sourceAlpha, defaults.blendState.attachments[0].blend.sourceAlpha);
    EXPECT_EQ(blend.destinationAlpha, defaults.blendState.attachments[0].blend.destinationAlpha);
    EXPECT_EQ(pipeline.blendState.attachments[0].format, TexelFormat::RGBA32_sRGB);
    EXPECT_EQ(pipeline.blendState.depthFormat, TexelFormat::None);

    // The quad index buffer, then the vertex buffer.
    ASSERT_EQ(device.buffers.size(), 2u);
    const RecordingDevice::BufferCopy& indices = device.buffers[0];
    EXPECT_EQ(indices.handle, batch.indexBuffer);
    EXPECT_EQ(indices.desc.type, DisplayBufferType::Index);
    EXPECT_EQ(indices.desc.usage, DisplayBufferUsage::Immutable);
    EXPECT_EQ(indices.desc.stride, 2u);
    EXPECT_EQ(indices.label, "");
    // Two triangles per quad, corners 0 1 2 and 0 2 3, and the next quad starts four vertices
    // later. Three quads give 18 indices.
    EXPECT_EQ(wordsOf<uint16_t>(indices.data),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11}));
    const RecordingDevice::BufferCopy& vertices = device.buffers[1];
    EXPECT_EQ(vertices.handle, batch.vertexBuffer);
    EXPECT_EQ(vertices.desc.type, DisplayBufferType::Vertex);
    EXPECT_EQ(vertices.desc.usage, DisplayBufferUsage::Stream);
    // A sprite takes four vertices of 24 bytes, which is 96. There is no initial data, because
    // draw appends the vertices.
    EXPECT_EQ(vertices.desc.size, 3u * 96u);
    EXPECT_EQ(vertices.desc.stride, 24u);
    EXPECT_EQ(vertices.desc.data, nullptr);
    EXPECT_EQ(batch.sprites.capacity(), 3u);
    EXPECT_EQ(batch.batchIndices.capacity(), 3u);
    EXPECT_EQ(batch.batches.capacity(), 4u);

    // Taken after init, so the comparison below sees the calls of shutdown alone. It pins their
    // order too: the pipeline goes before the shader it refers to.
    size_t mark = device.calls.size();
    batch.shutdown();
    EXPECT_EQ(device.callsSince(mark),
              (std::vector<std::string>{
                  "implDestroyPipeline " + handleText(device.pipelines[0].handle.value),
                  "implDestroyShader " + handleText(shader.handle.value),
                  "implDestroyBuffers 1 " + handleText(indices.handle.value),
                  "implDestroyBuffers 1 " + handleText(vertices.handle.value),
              }));
    // Shutdown also clears the handles and gives the arrays' memory back. TearDown shuts the same
    // batch down a second time after this.
    EXPECT_TRUE(batch.pipeline.isNull());
    EXPECT_TRUE(batch.vertexBuffer.isNull());
    EXPECT_EQ(batch.sprites.capacity(), 0u);
}

TEST_F(SpriteBatchTest, ShaderNotReadyStops) {
    // Set for the whole kind and before init, since the shader's handle does not exist until init
    // creates it.
    device.setState(GraphicsResourceType::Shader, GraphicsResourceState::Failed);
    EXPECT_FATAL(init(), "Failed to load sprite batch shader");
}

// A, A, B, A: two batches in order of first use; each draw covers its own
// sprites, appended in their order of addition.
TEST_F(SpriteBatchTest, GroupsByTextureAndDrawsEachBatchOnce) {
    init();
    // The x values 1 to 4 serve as tags that identify the sprites in the appended bytes further
    // down.
    batch.add(sprite(1.0f, 0.0f), k_textureA);
    batch.add(sprite(2.0f, 0.0f), k_textureA);
    batch.add(sprite(3.0f, 0.0f), k_textureB);
    batch.add(sprite(4.0f, 0.0f), k_textureA);
    ASSERT_EQ(batch.batches.count(), 2u);
    EXPECT_EQ(batch.batches[0].texture, k_textureA);
    EXPECT_EQ(batch.batches[0].count, 3u);
    EXPECT_EQ(batch.batches[1].texture, k_textureB);
    EXPECT_EQ(batch.batches[1].count, 1u);
    // One entry per sprite in order of addition, holding the index of its batch. The third sprite
    // is the one that uses texture B, hence the single 1.
    EXPECT_EQ(std::vector<uint16_t>(batch.batchIndices.begin(), batch.batchIndices.end()),
              (std::vector<uint16_t>{0, 0, 1, 0}));

    const std::string vb = handleText(batch.vertexBuffer.value);
    const std::string ib = handleText(batch.indexBuffer.value);
    size_t mark = device.calls.size();
    batch.draw();
    // Pipeline and uniforms are set once, then each batch appends its sprites, binds and draws.
    // The second batch binds at 288, the offset of its own first append after three of 96 bytes.
    // Since the vertex offset moves, the index offset and the first index stay 0 for both. A
    // sprite is six indices, so the draws count 18 and 6.
    EXPECT_EQ(device.callsSince(mark), (std::vector<std::string>{
                                           "applyPipelineState " + handleText(batch.pipeline.value),
                                           "implApplyUniforms 0 0 128",
                                           "implAppendBuffer " + vb + " 96",
                                           "implAppendBuffer " + vb + " 96",
                                           "implAppendBuffer " + vb + " 96",
                                           "bindResources v0=" + vb + "@0 i=" + ib + "@0 fs0=0x60007",
                                           "implDraw 0 18 1",
                                           "implAppendBuffer " + vb + " 96",
                                           "bindResources v0=" + vb + "@288 i=" + ib + "@0 fs0=0x60009",
                                           "implDraw 0 6 1",
                                       }));
    // Corner 0 of an unrotated sprite is its x, so the first vertex names the sprite. The fourth
    // one added comes before the third, because it belongs to the first batch.
    const float order[] = {1.0f, 2.0f, 4.0f, 3.0f};
    ASSERT_EQ(device.appends.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(verticesOf(device.appends[i].bytes)[0].x, order[i]) << i;
    }

    // The block: the 1920 x 1080 y-down projection, then the identity.
    ASSERT_EQ(device.uniforms.size(), 1u);
    const std::vector<float> block = wordsOf<float>(device.uniforms[0].bytes);
    // The last row of the projection moves the origin. Pixel (0, 0) goes to (-1, 1), the top left,
    // and (1920, 1080) to (1920 / 960 - 1, -1080 / 540 + 1) = (1, -1). The floats are compared
    // exactly.
    const std::vector<float> expected = {1.0f / 960, 0, 0, 0, 0, -1.0f / 540, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1,
                                         1,          0, 0, 0, 0, 1,           0, 0, 0, 0, 1,  0, 0,  0, 0, 1};
    EXPECT_EQ(block, expected);

    // The sprites stay: a second draw sends them again.
    mark = device.calls.size();
    batch.draw();
    // Counts over the whole log, so this is two draws from the first call and two from the second.
    EXPECT_EQ(device.callsStartingWith("implDraw").size(), 4u);
    // After rewind there are no batches, and draw returns without a single device call, not even
    // for the pipeline.
    batch.rewind();
    mark = device.calls.size();
    batch.draw();
    EXPECT_TRUE(device.callsSince(mark).empty());
}

TEST_F(SpriteBatchTest, ThreeVerticesMakeAnEmptyBatch) {
    init();
    // Asking for the batch of an unknown texture creates it and returns its index, so texture B
    // gets 0 although no sprite uses it.
    EXPECT_EQ(batch.getBatch(k_textureB), 0);
    // Three vertices are less than the four of a quad: no sprite is stored, but the texture still
    // gets its batch.
    batch.addVertices(3, k_textureA);
    EXPECT_EQ(batch.sprites.count(), 0u);
    ASSERT_EQ(batch.batches.count(), 2u);
    EXPECT_EQ(batch.batches[1].texture, k_textureA);
    EXPECT_EQ(batch.batches[1].count, 0u);
    // The second lookup finds the existing batch instead of adding a third.
    EXPECT_EQ(batch.getBatch(k_textureA), 1);

    size_t mark = device.calls.size();
    batch.draw(Matrix4x4{});
    std::vector<std::string> draws;
    // Keeps only the draw and append lines. An empty batch appends nothing and is still drawn,
    // with an index count of 0.
    for (const std::string& call : device.callsSince(mark)) {
        if (call.rfind("implDraw", 0) == 0 || call.rfind("implAppend", 0) == 0) {
            draws.push_back(call);
        }
    }
    EXPECT_EQ(draws, (std::vector<std::string>{"implDraw 0 0 1", "implDraw 0 0 1"}));
}

// Corner 0 at (x, y), 3 along the width, 1 along the height; the
// coordinates of the first and opposite corners.
TEST_F(SpriteBatchTest, CornersFollowTheRotation) {
    init();
    struct Case {
        float x, y, w, h, rotation;
        float corners[4][2];
    };
    // The sine and cosine of this rounded angle are not exactly 1 and 0, so the positions are
    // compared with a tolerance.
    const float half = float(M_PI / 2);
    // In the first case corner 1 lies at y - h = 17 and corner 2 at x + w = 14. The rotation turns
    // the sprite about corner 0, which stays at (x, y) in all three.
    const Case cases[] = {
        {10, 20, 4, 3, 0.0f, {{10, 20}, {10, 17}, {14, 17}, {14, 20}}},
        // A 2 x 1 sprite stood up: the width runs along +y, the height along +x.
        {10, 20, 2, 1, half, {{10, 20}, {11, 20}, {11, 22}, {10, 22}}},
        {0, 0, 2, 2, float(M_PI), {{0, 0}, {0, 2}, {-2, 2}, {-2, 0}}},
    };
    for (const Case& c : cases) {
        // Empties the batch, so that quad(0) is the sprite of this case.
        batch.rewind();
        batch.add(
            SpriteInstance{c.x, c.y, c.w, c.h, 0.25f, 0.75f, 0.5f, 0.125f, Color4{1, 1, 1, 1}, c.rotation},
            k_textureA);
        const SpriteQuad& q = quad(0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(q.vertices[i].x, c.corners[i][0], 1e-5) << c.rotation << " corner " << i;
            EXPECT_NEAR(q.vertices[i].y, c.corners[i][1], 1e-5) << c.rotation << " corner " << i;
            EXPECT_EQ(q.vertices[i].z, 0.0f);
        }
        // Corners 0 and 2 get the two coordinate pairs as given, 1 and 3 mix them. Rotation does
        // not touch them, and as they are passed through unchanged they can be compared exactly.
        const float uv[4][2] = {{0.25f, 0.75f}, {0.25f, 0.125f}, {0.5f, 0.125f}, {0.5f, 0.75f}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(q.vertices[i].u, uv[i][0]) << i;
            EXPECT_EQ(q.vertices[i].v, uv[i][1]) << i;
        }
    }

    // Any angle: the sides are w and h long and at right angles.
    batch.rewind();
    const double theta = 0.7, w = 3.0, h = 2.0;
    batch.add(sprite(5.0f, 6.0f, float(w), float(h), float(theta)), k_textureA);
    const SpriteQuad& q = quad(0);
    // The width runs along (cos, sin) and the height along (sin, -cos); corner 2 is the sum of
    // both. For 0.7 radians corner 1 is about (5 + 1.288, 6 - 1.530) = (6.288, 4.470).
    const double expected[4][2] = {
        {5.0, 6.0},
        {5.0 + std::sin(theta) * h, 6.0 - std::cos(theta) * h},
        {5.0 + std::sin(theta) * h + std::cos(theta) * w, 6.0 - std::cos(theta) * h + std::sin(theta) * w},
        {5.0 + std::cos(theta) * w, 6.0 + std::sin(theta) * w},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(q.vertices[i].x, expected[i][0], 1e-5) << i;
        EXPECT_NEAR(q.vertices[i].y, expected[i][1], 1e-5) << i;
    }
}

TEST_F(SpriteBatchTest, ColourIsSRGBWithLinearAlpha) {
    init();
    SpriteInstance s = sprite(0, 0);
    // Covers both clamps and both encodings: red above 1 becomes 255, blue below 0 becomes 0,
    // green goes through the sRGB curve and alpha is scaled without it.
    s.color = Color4{1.2f, 0.5f, -1.0f, 0.5f};
    batch.add(s, k_textureA);
    // 127.5 rounds to the even 128.
    const uint32_t expected = 255u | uint32_t(srgbByte(0.5)) << 8 | 0u << 16 | 128u << 24;
    // Checks the helper against a fixed number, so that a mistake in it cannot hide in the
    // expected colour. Red sits in the lowest byte and alpha in the highest, which makes that
    // colour 0x8000BCFF.
    EXPECT_EQ(srgbByte(0.5), 188);
    for (const SpriteVertex& v : quad(0).vertices) {
        EXPECT_EQ(v.color, expected);
    }
}

// Texel positions of a 64 x 32 texture become u = x / W and v = 1 - y / H.
TEST_F(SpriteBatchTest, AtlasEntriesAndRectanglesGiveTexelCoordinates) {
    init();
    // Filled in by hand: the batch takes the handle from it to choose a batch and the width and
    // height to turn texels into coordinates.
    Texture texture;
    texture.plumbing = &device;
    texture.handle = k_textureB;
    texture.format.width = 64;
    texture.format.height = 32;

    // The region starts at texel (8, 4) and is 16 x 8 large, so it ends at (24, 12).
    TextureAtlasEntry entries[1] = {{0, 4, 8, 4, 16, 8, {}}};
    const uint64_t hashes[1] = {ylHash_murmur64("tree", 4, 0)};
    TextureAtlas atlas;
    atlas.texture = &texture;
    atlas.entries = entries;
    atlas.entryCount = 1;
    atlas.hashes = hashes;
    atlas.hashCount = 1;
    atlas.names = "tree";
    atlas.namesSize = 4;

    const Color4 red{1, 0, 0, 1};
    // Four ways to name the same region: by name with loose numbers, by name with vectors, by
    // entry, and by rectangle. The rectangle takes its far edges, 24 and 12, not a width and
    // height.
    batch.add(1, 2, 3, 4, atlas, "tree");
    batch.add(Vector2{1, 2}, Vector2{3, 4}, atlas, "tree", red);
    batch.add(Vector2{1, 2}, Vector2{3, 4}, &texture, entries[0], red);
    batch.add(Vector2{1, 2}, Vector2{3, 4}, &texture, RectangleT<int>{8, 4, 24, 12}, red);
    {
        // Collects the log entry that the unknown name causes. No sprite is added for it, as the
        // count of four below shows.
        RecordingSlot slot(0);
        batch.add(1, 2, 3, 4, atlas, "bush");
        EXPECT_EQ(slot.recorder.entries().size(), 1u);
    }
    ASSERT_EQ(batch.sprites.count(), 4u);
    ASSERT_EQ(batch.batches.count(), 1u);
    EXPECT_EQ(batch.batches[0].texture, k_textureB);
    // Across, 8 / 64 = 0.125 and 24 / 64 = 0.375. Down, 1 - 4 / 32 = 0.875 and 1 - 12 / 32 =
    // 0.625.
    const float uv[4][2] = {{0.125f, 0.875f}, {0.125f, 0.625f}, {0.375f, 0.625f}, {0.375f, 0.875f}};
    for (uint32_t s = 0; s < 4; ++s) {
        const SpriteQuad& q = quad(s);
        EXPECT_EQ(q.vertices[0].x, 1.0f);
        EXPECT_EQ(q.vertices[1].y, -2.0f); // y - h
        EXPECT_EQ(q.vertices[3].x, 4.0f);  // x + w
        // The first call passes no colour and gets white; the other three are red with full alpha.
        EXPECT_EQ(q.vertices[0].color, s == 0 ? k_white : 0xFF0000FFu) << s;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(q.vertices[i].u, uv[i][0]) << s << " " << i;
            EXPECT_EQ(q.vertices[i].v, uv[i][1]) << s << " " << i;
        }
    }
    // The handle was borrowed for the test and belongs to no texture the device created, so it is
    // taken out before the Texture object is destroyed.
    texture.handle = {};
}

// 16-bit below 16384 quads, 32-bit from there; quad k reads 4k + first.
TEST_F(SpriteBatchTest, QuadIndexBuffers) {
    struct Case {
        size_t quads;
        IndexType type;
        uint32_t stride;
    };
    // The two sides of the limit. 16383 quads end at vertex 65531. 16384 quads end at 65535, which
    // would still fit 16 bits, but they already get 32-bit indices.
    const Case cases[] = {{16383, IndexType::UInt16, 2}, {16384, IndexType::UInt32, 4}};
    for (const Case& c : cases) {
        // Leaves the buffer of this case as the first entry.
        device.buffers.clear();
        IndexType type = IndexType::None;
        // Returns the index type through the last argument, which may be null, as the call with
        // 100 further down shows.
        BufferHandle handle = createIndexBufferForQuads(&device, c.quads, 0, "quads", &type);
        EXPECT_EQ(type, c.type) << c.quads;
        ASSERT_EQ(device.buffers.size(), 1u);
        const RecordingDevice::BufferCopy& copy = device.buffers[0];
        EXPECT_EQ(copy.handle, handle);
        EXPECT_EQ(copy.label, "quads");
        EXPECT_EQ(copy.desc.stride, c.stride);
        EXPECT_EQ(copy.desc.usage, DisplayBufferUsage::Immutable);
        EXPECT_EQ(copy.desc.type, DisplayBufferType::Index);
        EXPECT_EQ(copy.desc.size, c.quads * 6 * c.stride);
        // The last quad of each.
        const size_t k = c.quads - 1;
        std::vector<uint32_t> last;
        for (size_t i = 6 * k; i < 6 * k + 6; ++i) {
            // Starts at zero because a 16-bit index fills only two of the four bytes; on a
            // little-endian machine those are the low ones.
            uint32_t value = 0;
            memcpy(&value, copy.data.data() + i * c.stride, c.stride);
            last.push_back(value);
        }
        // For 16383 quads the last one starts at 4 * 16382 = 65528.
        const uint32_t b = uint32_t(4 * k);
        EXPECT_EQ(last, (std::vector<uint32_t>{b, b + 1, b + 2, b, b + 2, b + 3})) << c.quads;
    }

    device.buffers.clear();
    // The 100 is added to every index, so the second quad starts at 104.
    createIndexBufferForQuads(&device, 2, 100, "", nullptr);
    EXPECT_EQ(wordsOf<uint16_t>(device.buffers[0].data),
              (std::vector<uint16_t>{100, 101, 102, 100, 102, 103, 104, 105, 106, 104, 106, 107}));
    device.buffers.clear();
    SpriteBatch::createIndexBuffer(device, 1, 100);
    EXPECT_EQ(device.buffers[0].desc.stride, 2u);
    EXPECT_EQ(wordsOf<uint16_t>(device.buffers[0].data),
              (std::vector<uint16_t>{100, 101, 102, 100, 102, 103}));
}

// Batches of 2, 1 and 3 sprites: one sub-mesh each over a shared index
// buffer, the vertices copied batch by batch with the offset added.
TEST_F(SpriteBatchTest, BuildMeshMakesOneSubMeshPerBatch) {
    init();
    const TextureHandle c{0x6000b};
    // The textures come interleaved as A, B, c, A, c, c, and x counts the order of addition, so
    // that the regrouping can be seen in the copied vertices.
    batch.add(sprite(0, 0), k_textureA);
    batch.add(sprite(1, 0), k_textureB);
    batch.add(sprite(2, 0), c);
    batch.add(sprite(3, 0), k_textureA);
    batch.add(sprite(4, 0), c);
    batch.add(sprite(5, 0), c);
    // Drops the two buffers that init made, leaving the ones from buildMesh at 0 and 1.
    device.buffers.clear();

    MeshDesc mesh{};
    // A leftover value, to show that buildMesh resets the field.
    mesh.reserved = 7;
    const float offset[3] = {100, 200, 300};
    batch.buildMesh(device, mesh, offset);
    ASSERT_EQ(device.buffers.size(), 2u);
    const RecordingDevice::BufferCopy& indices = device.buffers[0];
    const RecordingDevice::BufferCopy& vertices = device.buffers[1];
    // Six sprites of six 16-bit indices, 12 bytes each.
    EXPECT_EQ(indices.desc.size, 6u * 12u);
    EXPECT_EQ(vertices.desc.usage, DisplayBufferUsage::Dynamic);
    EXPECT_EQ(vertices.desc.stride, 24u);
    EXPECT_EQ(mesh.subMeshCount, 3u);
    EXPECT_EQ(mesh.indexType, IndexType::UInt16);
    EXPECT_EQ(mesh.vertexBufferCount, 1u);
    EXPECT_EQ(mesh.vertexBuffers[0], vertices.handle);
    EXPECT_EQ(mesh.reserved, 0u);
    // The first number is an offset in bytes, the second a count of indices. The two sprites of A
    // use 12 indices or 24 bytes, so B starts at 24; its six indices take 12 bytes, so c starts at
    // 36.
    const uint32_t ranges[3][2] = {{0, 12}, {24, 6}, {36, 18}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mesh.indexBuffers[i], indices.handle) << i;
        EXPECT_EQ(mesh.ranges[i].first, ranges[i][0]) << i;
        EXPECT_EQ(mesh.ranges[i].count, ranges[i][1]) << i;
        EXPECT_EQ(mesh.ranges[i].instances, 1u) << i;
    }
    ASSERT_EQ(mesh.vertexFormat.attributeCount, 3);
    EXPECT_EQ(mesh.vertexFormat.stride, 24);
    EXPECT_EQ(mesh.vertexFormat.attributes[1].semantic, VertexAttributeSemantic::Color);
    EXPECT_EQ(mesh.vertexFormat.attributes[1].offset, 12);
    EXPECT_EQ(mesh.vertexFormat.attributes[2].semantic, VertexAttributeSemantic::TextureCoord);
    EXPECT_EQ(mesh.vertexFormat.attributes[2].offset, 16);

    const std::vector<SpriteVertex> copied = verticesOf(vertices.data);
    ASSERT_EQ(copied.size(), 24u);
    // Sprites 0 and 3 from A, 1 from B, then 2, 4 and 5 from c. The offset of 100 is added to x;
    // corner 1 sits one height lower in y, at 200 - 5 = 195.
    const float order[] = {0, 3, 1, 2, 4, 5};
    for (size_t s = 0; s < 6; ++s) {
        EXPECT_EQ(copied[4 * s].x, order[s] + 100) << s;
        EXPECT_EQ(copied[4 * s].y, 200.0f) << s;
        EXPECT_EQ(copied[4 * s + 1].y, 195.0f) << s;
        EXPECT_EQ(copied[4 * s].z, 300.0f) << s;
    }

    // The three sub-meshes share one index buffer, so it must be destroyed once and not per
    // sub-mesh. The counts drop to 0 afterwards.
    size_t mark = device.calls.size();
    SpriteBatch::destroyMesh(&device, &mesh);
    EXPECT_EQ(device.callsSince(mark),
              (std::vector<std::string>{"implDestroyBuffers 1 " + handleText(vertices.handle.value),
                                        "implDestroyBuffers 1 " + handleText(indices.handle.value)}));
    EXPECT_EQ(mesh.vertexBufferCount, 0u);
    EXPECT_EQ(mesh.subMeshCount, 0u);
}

TEST_F(SpriteBatchTest, MeshOfMoreThan32BatchesStops) {
    init();
    for (uint32_t i = 0; i < 32; ++i) {
        // A different handle each time makes a batch each time. This goes past the four batches
        // and eight sprites given to init, so those sizes do not limit what can be added.
        batch.add(sprite(0, 0), TextureHandle{0x60001 + i});
    }
    MeshDesc mesh{};
    const float offset[3] = {};
    batch.buildMesh(device, mesh, offset);
    EXPECT_EQ(mesh.subMeshCount, 32u);
    // The 33rd texture. 32 batches still make a mesh, one more is fatal.
    batch.add(sprite(0, 0), TextureHandle{0x70001});
    // The expected text is a pattern, so the parentheses are escaped.
    EXPECT_FATAL(batch.buildMesh(device, mesh, offset), "Too many batches for a mesh \\(33, at most 32\\)");
}

// Squares of edge `size`, colour x 255 with no sRGB encoding; the texture
// rows run the other way on back end 3.
TEST_F(SpriteBatchTest, UpdateVertexBufferWritesSquares) {
    // One array per property, with the sprite as the index. The second sprite, at (10, 20) with
    // edge 8, is the one whose corners are checked.
    const float x[] = {1, 10}, y[] = {2, 20}, z[] = {3, 30}, size[] = {4, 8}, rotation[] = {0, 0};
    const float r[] = {1, 0.5f}, g[] = {0, 0.25f}, b[] = {0.5f, 2}, a[] = {1, 0.5f};
    struct Case {
        GraphicsPlumbingType type;
        float uv[4][2];
    };
    // Corner 1 differs from corner 0 in u, so u runs along the height here and v along the width,
    // unlike the coordinates of a sprite added to a batch. For D3D11 v is swapped between 0 and 1.
    const Case cases[] = {
        {GraphicsPlumbingType::Metal, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {GraphicsPlumbingType::D3D11, {{0, 1}, {1, 1}, {1, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        // The caps are the only input that differs between the cases, so the choice of v comes
        // from the device.
        device.setCaps(c.type, TexelFormat::RGBA32);
        device.updates.clear();
        // A static function that needs no initialised batch. The buffer handle is made up, and the
        // device just records the write.
        SpriteBatch::updateVertexBuffer(device, BufferHandle{0x30005}, 2, x, y, z, size, rotation, r, g, b,
                                        a);
        ASSERT_EQ(device.updates.size(), 1u);
        EXPECT_EQ(device.updates[0].buffer, BufferHandle{0x30005});
        const std::vector<SpriteVertex> v = verticesOf(device.updates[0].bytes);
        ASSERT_EQ(v.size(), 8u);
        // The square spans x 10 to 18 and, going down from y, 20 to 12.
        const float corners[4][2] = {{10, 20}, {10, 12}, {18, 12}, {18, 20}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(v[4 + i].x, corners[i][0]) << i;
            EXPECT_EQ(v[4 + i].y, corners[i][1]) << i;
            EXPECT_EQ(v[4 + i].z, 30.0f);
            EXPECT_EQ(v[i].u, c.uv[i][0]) << int(c.type) << " " << i;
            EXPECT_EQ(v[i].v, c.uv[i][1]) << int(c.type) << " " << i;
        }
        EXPECT_EQ(v[0].color, 0xFF8000FFu); // 127.5 rounds to the even 128
        EXPECT_EQ(v[4].color, 0x80FF4080u); // 63.75 -> 64, 2 clamps to 255
    }
    size_t mark = device.calls.size();
    // With no sprites it returns before touching the device, without even asking for the caps.
    SpriteBatch::updateVertexBuffer(device, BufferHandle{0x30005}, 0, x, y, z, size, rotation, r, g, b, a);
    EXPECT_EQ(device.callsSince(mark).size(), 0u);
}

TEST_F(SpriteBatchTest, BoundingBox) {
    float half[3], centre[3];
    // Works before init, as it reads only the stored sprites. With none, the negative half size
    // tells the caller that the box is empty.
    batch.getBoundingBox(half, centre);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(half[i], -std::numeric_limits<float>::infinity());
        EXPECT_EQ(centre[i], std::numeric_limits<float>::infinity());
    }
    batch.add(sprite(10, 20, 4, 6), k_textureA); // x 10..14, y 14..20
    batch.add(sprite(-2, 0, 2, 2), k_textureB);  // x -2..0, y -2..0
    batch.getBoundingBox(half, centre);
    // The two sprites together span x -2 to 14 and y -2 to 20. Half of 16 is 8 around 6, and half
    // of 22 is 11 around 9.
    EXPECT_EQ(half[0], 8.0f);
    EXPECT_EQ(half[1], 11.0f);
    EXPECT_EQ(half[2], 0.0f);
    EXPECT_EQ(centre[0], 6.0f);
    EXPECT_EQ(centre[1], 9.0f);
    EXPECT_EQ(centre[2], 0.0f);
}

// The vertex buffer holds maxSprites: one draw appends no more, whatever was
// added, and says so once.
TEST_F(SpriteBatchTest, DrawAppendsAtMostMaxSprites) {
    init(16384);
    // 20000 sprites in all, more than the 16384 given to init. Adding them is allowed; the limit
    // applies when drawing.
    for (int i = 0; i < 15000; ++i) {
        batch.add(sprite(float(i), 0), k_textureA);
    }
    for (int i = 0; i < 5000; ++i) {
        batch.add(sprite(float(i), 1), k_textureB);
    }
    // Lives across both draws, so that a second warning from the second draw would be counted as
    // well.
    RecordingSlot slot(0);
    for (int frame = 0; frame < 2; ++frame) {
        device.appends.clear();
        size_t mark = device.calls.size();
        batch.draw();
        EXPECT_EQ(device.appends.size(), 16384u);
        std::vector<std::string> draws;
        for (const std::string& call : device.callsSince(mark)) {
            if (call.rfind("implDraw", 0) == 0) {
                draws.push_back(call);
            }
        }
        // The first batch is drawn whole, 15000 * 6 = 90000 indices. That leaves 16384 - 15000 =
        // 1384 sprites for the second, or 8304 indices, and its other 3616 are left out.
        EXPECT_EQ(draws, (std::vector<std::string>{"implDraw 0 90000 1", "implDraw 0 8304 1"}));
    }
    const std::vector<RecordedEntry> entries = slot.recorder.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, YL_LOG_WARNING);
}

TEST(SpriteBatchPipelineTest, InitPipelineAppendsTheLayout) {
    PipelineDesc empty;
    // Static, so a pipeline that is set up elsewhere can take the sprite layout without a batch.
    SpriteBatch::initPipeline(empty);
    ASSERT_EQ(empty.vertexLayout.bufferCount, 1u);
    EXPECT_EQ(empty.vertexLayout.buffers[0].stride, 24);
    EXPECT_EQ(empty.vertexLayout.buffers[0].stepRate, 1u);
    // Not the TriangleList that init's pipeline has. Code that draws indexed quads with its own
    // description has to set the primitive type itself.
    EXPECT_EQ(empty.primitiveType, PrimitiveType::TriangleStrip);

    PipelineDesc after;
    // An attribute that is already there, 16 bytes in buffer 0. The sprite's attributes must go
    // behind it.
    after.attribute(VertexAttributeFormat::Float4, 0, 0);
    SpriteBatch::initPipeline(after);
    ASSERT_EQ(after.vertexLayout.attributeCount, 4u);
    // Each offset is the end of the attribute before: 0 + 16 = 16, plus 12 for the position is 28,
    // plus 4 for the colour is 32, plus 8 for the coordinates gives the stride of 40. The colour
    // comes before the coordinates here, unlike in init's pipeline.
    const uint16_t offsets[] = {0, 16, 28, 32};
    const VertexAttributeFormat formats[] = {VertexAttributeFormat::Float4, VertexAttributeFormat::Float3,
                                             VertexAttributeFormat::UNorm8x4, VertexAttributeFormat::Float2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(after.vertexLayout.attributes[i].offset, offsets[i]) << i;
        EXPECT_EQ(after.vertexLayout.attributes[i].format, formats[i]) << i;
    }
    EXPECT_EQ(after.vertexLayout.buffers[0].stride, 40);
}

} // namespace
