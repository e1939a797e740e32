// What a frame records: the commands and the stored vertices of calls on the
// renderer, as one table.
#include <climits>
#include <cstring>
#include <functional>

#include "imgfx_test_support.h"
#include "yl_core/yl_math.h"

using namespace imgfxtest;

namespace {

// Needs no body: the table checks that a callback is recorded, and none of its cases calls draw.
void noCallback(GraphicsPlumbing&, void*) {}

struct RecordingCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    // Runs on a renderer that has just been started; it may leave state behind, as each case gets
    // its own fixture.
    std::function<void(IMGfx&)> calls;
    std::vector<std::string> commands;
    std::vector<float> vertices; // the x of each stored vertex
};

// A draw reads as pipeline, texture, first vertex + vertex count, vertex uniform block, then first
// fragment record + record count. substr(2) cuts the 0x from the handle's text.
const std::string k_draw = "Draw p" + handleText(k_triangles).substr(2) + " t60001 ";
const std::string k_drawA = "Draw p" + handleText(k_triangles).substr(2) + " t6000a ";
const std::string k_drawB = "Draw p" + handleText(k_triangles).substr(2) + " t6000b ";
// The content is irrelevant, because the cases look at how many fragment records a draw owns.
const float k_fragmentData[4] = {};

// The x values number the vertices, so the last column shows which were stored and in what order.
// A quad with corners 0 to 3 becomes triangles 0 1 2 and 0 2 3, so n quad vertices take n * 3 / 2
// places.
const RecordingCase k_recordingCases[] = {
    {"QuadStoredAsTwoTriangles",
     [](IMGfx& g) { block(g, IMPrimitiveType::Quads, 4); },
     {k_draw + "v0+6 u0 f0+0"},
     {0, 1, 2, 0, 2, 3}},
    {"EightQuadVerticesStoreTwelve",
     [](IMGfx& g) { block(g, IMPrimitiveType::Quads, 8); },
     {k_draw + "v0+12 u0 f0+0"},
     {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
    {"QuadsFromOneBatchExpandAlike",
     [](IMGfx& g) {
         // The batch call has to expand quads just as the vertex by vertex path does, with the
         // same six stored vertices.
         const IMVertex v[4] = {
             {0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0}};
         g.begin(IMPrimitiveType::Quads);
         g.vertices(v, 4);
         g.end();
     },
     {k_draw + "v0+6 u0 f0+0"},
     {0, 1, 2, 0, 2, 3}},
    {"EqualTriangleBlocksMergeIntoOneDraw",
     [](IMGfx& g) {
         // The second block continues where the first ended and shares its pipeline, texture and
         // uniforms, so the existing draw grows from 3 to 6 vertices.
         block(g, IMPrimitiveType::Triangles, 3);
         block(g, IMPrimitiveType::Triangles, 3, 3);
     },
     {k_draw + "v0+6 u0 f0+0"},
     {0, 1, 2, 3, 4, 5}},
    {"QuadsAfterTrianglesMergeOnTheSamePipeline",
     [](IMGfx& g) {
         // Stored quads are triangle lists, so they can join a triangle draw: 3 + 6 = 9 vertices.
         block(g, IMPrimitiveType::Triangles, 3);
         block(g, IMPrimitiveType::Quads, 4, 3);
     },
     {k_draw + "v0+9 u0 f0+0"},
     {0, 1, 2, 3, 4, 5, 3, 5, 6}},
    {"LineStripsNeverMerge",
     [](IMGfx& g) {
         // Merged strips would be connected: one strip over 0 to 3 would add a line from 1 to 2.
         block(g, IMPrimitiveType::LineStrip, 2);
         block(g, IMPrimitiveType::LineStrip, 2, 2);
     },
     {"Draw p30003 t60001 v0+2 u0 f0+0", "Draw p30003 t60001 v2+2 u0 f0+0"},
     {0, 1, 2, 3}},
    {"TriangleStripsNeverMerge",
     [](IMGfx& g) {
         // One strip of six vertices would make four triangles instead of the two asked for.
         block(g, IMPrimitiveType::TriangleStrip, 3);
         block(g, IMPrimitiveType::TriangleStrip, 3, 3);
     },
     {"Draw p30005 t60001 v0+3 u0 f0+0", "Draw p30005 t60001 v3+3 u0 f0+0"},
     {0, 1, 2, 3, 4, 5}},
    {"MatrixCallBetweenBlocksStartsANewDrawWithANewBlock",
     [](IMGfx& g) {
         block(g, IMPrimitiveType::Triangles, 3);
         // The texture matrix is already the identity here. The call alone starts a new uniform
         // block; values are not compared.
         g.matrixModeTexture();
         g.matrixIdentity();
         block(g, IMPrimitiveType::Triangles, 3, 3);
     },
     {k_draw + "v0+3 u0 f0+0", k_draw + "v3+3 u1 f0+0"},
     {0, 1, 2, 3, 4, 5}},
    {"FragmentUniformsInTheFirstBlockKeepTheNextApart",
     [](IMGfx& g) {
         g.begin(IMPrimitiveType::Triangles);
         // The record belongs to the first draw. The next one starts at record 1 and owns none, so
         // merging would wrongly give it the first draw's data.
         g.fragmentUniforms(k_fragmentData, sizeof(k_fragmentData));
         emit(g, 3);
         g.end();
         block(g, IMPrimitiveType::Triangles, 3, 3);
     },
     {k_draw + "v0+3 u0 f0+1", k_draw + "v3+3 u0 f1+0"},
     {0, 1, 2, 3, 4, 5}},
    {"FragmentUniformsInTheSecondBlockKeepItApart",
     [](IMGfx& g) {
         block(g, IMPrimitiveType::Triangles, 3);
         g.begin(IMPrimitiveType::Triangles);
         emit(g, 3, 3);
         // Fragment data may come after the vertices as long as the block is open. Each call adds
         // one record whatever its size, hence f0+2.
         g.fragmentUniforms(k_fragmentData, sizeof(k_fragmentData));
         g.fragmentUniforms(k_fragmentData, 8);
         g.end();
     },
     {k_draw + "v0+3 u0 f0+0", k_draw + "v3+3 u0 f0+2"},
     {0, 1, 2, 3, 4, 5}},
    {"EmptyBlockRecordsNothingButUsesUpItsFragmentRecords",
     [](IMGfx& g) {
         // No vertices means no command, but the record stays used: the next draw starts at f1,
         // not f0.
         g.begin(IMPrimitiveType::Triangles);
         g.fragmentUniforms(k_fragmentData, sizeof(k_fragmentData));
         g.end();
         g.begin(IMPrimitiveType::Quads);
         g.end();
         block(g, IMPrimitiveType::Triangles, 3);
     },
     {k_draw + "v0+3 u0 f1+0"},
     {0, 1, 2}},
    {"TexturingOffDrawsTheDefaultTextureEvenAfterTexture",
     [](IMGfx& g) {
         // texture only sets the current texture; without textureEnable the draw still takes the
         // default one.
         g.texture(k_texA);
         block(g, IMPrimitiveType::Triangles, 3);
     },
     {k_draw + "v0+3 u0 f0+0"},
     {0, 1, 2}},
    {"TexturingOnDrawsTheCurrentTextureAndTextureZeroIsTheDefault",
     [](IMGfx& g) {
         g.textureEnable(true);
         g.texture(k_texA);
         block(g, IMPrimitiveType::Triangles, 3);
         g.texture(k_texB);
         block(g, IMPrimitiveType::Triangles, 3, 3);
         // An empty handle selects the default texture while texturing stays on. Changing textures
         // splits the draws but leaves the matrices alone, so the three share block u0.
         g.texture(TextureHandle{});
         block(g, IMPrimitiveType::Triangles, 3, 6);
     },
     {k_drawA + "v0+3 u0 f0+0", k_drawB + "v3+3 u0 f0+0", k_draw + "v6+3 u0 f0+0"},
     {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    {"ViewportClampsToTheLimitFromTheUnclampedSum",
     [](IMGfx& g) { g.viewport(-10, 20, 50, 17000, true); },
     {"Viewport 0 20 40 16364 1"},
     {}},
    {"ScissorSumsDoNotOverflow",
     [](IMGfx& g) {
         // Both edges are computed first and then clamped to 0 to 16384, and the size is their
         // difference. INT_MAX - 5 + 100 does not fit an int, so the sum needs a wider type; both
         // x edges clamp to 16384, leaving width 0. In the second call y runs from -40 to 10,
         // which leaves 0 to 10.
         g.scissor(INT_MAX - 5, 3, 100, 10, false);
         g.scissor(INT_MIN + 5, -40, -100, 50, false);
     },
     {"Scissor 16384 3 0 10 0", "Scissor 0 0 0 10 0"},
     {}},
    {"MarkersAndCallbacksAreRecordedInOrder",
     [](IMGfx& g) {
         g.callback(noCallback, nullptr);
         block(g, IMPrimitiveType::Points, 1);
         // Debug markers leave no command behind, so they do not appear in the expected list.
         g.pushDebugMarker("ignored");
         g.popDebugMarker();
     },
     {"Callback", "Draw p30001 t60001 v0+1 u0 f0+0"},
     {0}},
    {"BlockAfterACallbackDoesNotMerge",
     [](IMGfx& g) {
         block(g, IMPrimitiveType::Lines, 2);
         // The callback may need the first draw done and the second not yet, so the two blocks
         // stay apart although pipeline, texture and vertices would fit.
         g.callback(noCallback, nullptr);
         block(g, IMPrimitiveType::Lines, 2, 2);
     },
     {"Draw p30002 t60001 v0+2 u0 f0+0", "Callback", "Draw p30002 t60001 v2+2 u0 f0+0"},
     {0, 1, 2, 3}},
};

class Recording : public IMGfxTest, public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(Recording, RecordsTheExpectedCommandsAndVertices) {
    start();
    GetParam().calls(gfx);
    EXPECT_EQ(commandList(gfx), GetParam().commands);
    EXPECT_EQ(storedX(gfx), GetParam().vertices);
    // Commands and vertices stay in the renderer's own arrays until draw, so the device must see
    // no call during recording.
    EXPECT_EQ(device.callsSince(mark), std::vector<std::string>{}) << "recording reaches the device";
}

// Without the name function the cases would appear under bare index numbers.
INSTANTIATE_TEST_SUITE_P(IMGfx, Recording, ::testing::ValuesIn(k_recordingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IMGfxTest, Color3PacksRoundedAndClampedChannelsWithOpaqueAlpha) {
    start();
    // Red goes in the lowest byte and alpha, fixed at 0xFF, in the highest. Channels are clamped
    // before packing, so 1.2 gives FF and -0.1 gives 00 instead of spilling into a neighbour;
    // 0.999 * 255 = 254.7 rounds up to FF.
    struct {
        float r, g, b;
        uint32_t packed;
    } const cases[] = {
        {1.2f, 0.5f, -0.1f, 0xFF0080FFu}, // 127.5 rounds to the even 128
        {0.0f, 1.0f, 0.25f, 0xFF40FF00u}, // 63.75 rounds to 64
        {-0.0f, 0.999f, 2.0f, 0xFFFFFF00u},
    };
    for (const auto& c : cases) {
        gfx.color3(c.r, c.g, c.b);
        EXPECT_EQ(gfx.currentColor, c.packed) << c.r << " " << c.g << " " << c.b;
    }
}

TEST_F(IMGfxTest, VertexStoresItsFieldsInTheUploadedLayout) {
    start();
    gfx.begin(IMPrimitiveType::Points);
    gfx.vertex(1.5f, -2.0f, 0.25f, 0.75f, 0.125f, 0x11223344u);
    gfx.end();
    // Read as raw bytes because this memory is what the vertex layout describes: five floats, then
    // the colour at byte 20 with its lowest byte first.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(gfx.vertexArray);
    float floats[5];
    memcpy(floats, bytes, sizeof(floats));
    EXPECT_EQ(std::vector<float>(floats, floats + 5),
              (std::vector<float>{1.5f, -2.0f, 0.25f, 0.75f, 0.125f}));
    EXPECT_EQ(std::vector<uint8_t>(bytes + 20, bytes + 24), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
}

TEST_F(IMGfxTest, DefaultsResetTheCurrentStateButNotTheStackDepths) {
    start();
    gfx.textureEnable(true);
    gfx.texture(k_texA);
    gfx.color3(0.0f, 0.0f, 0.0f);
    gfx.currentUV[0] = 0.5f;
    // Another mode and a deeper level are set up on purpose: defaults has to reset the current top
    // of a stack in place, at index 1 here, without popping it.
    gfx.matrixModeProjection();
    gfx.matrixPush();
    gfx.translate(1.0f, 2.0f, 3.0f);
    gfx.pushPipeline();
    gfx.defaults();
    EXPECT_EQ(gfx.currentColor, 0xFFFFFFFFu);
    EXPECT_EQ(gfx.currentTexture.value, k_defaultTexture);
    EXPECT_EQ(gfx.texturing, 0);
    EXPECT_EQ(gfx.currentUV[0], 0.0f);
    EXPECT_EQ(gfx.matrixMode, 0);
    EXPECT_EQ(gfx.matrixStackTop[1], 1);
    EXPECT_EQ(gfx.pipelineStackTop, 1);
    EXPECT_EQ(gfx.pipelineStack[1], gfx.defaultPipelineHandle);
    EXPECT_EQ(memcmp(gfx.matrixStacks[1][1].m, Matrix4x4_Identity.m, sizeof(Matrix4x4)), 0);
}

// The uniform count returns to 0, so an earlier block can no longer be referred to. Rewind must
// ask for a new one even though no matrix changed, and the next draw is again v0 and u0.
TEST_F(IMGfxTest, RewindEmptiesTheFrameAndAsksForANewUniformBlock) {
    start();
    block(gfx, IMPrimitiveType::Triangles, 3);
    gfx.rewind();
    EXPECT_EQ(gfx.numVertices, 0);
    EXPECT_EQ(gfx.numCommands, 0);
    EXPECT_EQ(gfx.numVertexUniforms, 0);
    block(gfx, IMPrimitiveType::Triangles, 3);
    EXPECT_EQ(commandList(gfx), std::vector<std::string>{k_draw + "v0+3 u0 f0+0"});
}

TEST_F(IMGfxTest, SlotAccessCountsWhatItHandsOut) {
    start(smallDesc(8, 2));
    EXPECT_EQ(gfx.prevCommand(), nullptr);
    IMVertex* first = gfx.nextVertex(5);
    ASSERT_NE(first, nullptr);
    // Five of eight vertices are taken. A request for four fails without using up the remaining
    // three, so the next request for three still fits, right behind the first five.
    EXPECT_EQ(gfx.nextVertex(4), nullptr) << "all or nothing";
    EXPECT_EQ(gfx.nextVertex(3), first + 5);
    EXPECT_EQ(gfx.nextVertex(1), nullptr);
    IMCommand* command = gfx.nextCommand();
    EXPECT_EQ(gfx.prevCommand(), command);
    EXPECT_NE(gfx.nextCommand(), nullptr);
    EXPECT_EQ(gfx.nextCommand(), nullptr);
    EXPECT_EQ(gfx.numCommands, 2);
    EXPECT_NE(gfx.nextVertexUniform(), nullptr);
    EXPECT_NE(gfx.nextVertexUniform(), nullptr);
    // The uniform blocks run out after two, the same capacity as the commands.
    EXPECT_EQ(gfx.nextVertexUniform(), nullptr);
}

TEST_F(IMGfxTest, NextQuadVertexMakesTheCornerCopiesButLeavesTheCountToTheCaller) {
    start();
    gfx.begin(IMPrimitiveType::Quads);
    for (int i = 0; i < 4; ++i) {
        // The fourth corner needs copies of the first and third, which are made from stored
        // vertices. Each returned vertex must therefore be written before the next call.
        IMVertex* v = gfx.nextQuadVertex();
        ASSERT_NE(v, nullptr);
        *v = IMVertex{float(i), 0, 0, 0, 0, 0};
        EXPECT_EQ(gfx.blockVertexCount, i);
        // blockVertexCount tells the next call which corner of the quad it is on, so a caller that
        // skips this step gets no corner copies.
        ++gfx.blockVertexCount;
    }
    gfx.end();
    EXPECT_EQ(storedX(gfx), (std::vector<float>{0, 1, 2, 0, 2, 3}));
}

} // namespace
