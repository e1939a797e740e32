// Full arrays: what is dropped, what is still counted, and the two places
// where a full array used to be overrun or misread.
#include <algorithm>

#include "imgfx_test_support.h"
#include "recording_allocator.h"
#include "yl_runtime/yl_memory.h"

using namespace imgfxtest;

namespace {

TEST_F(IMGfxTest, VerticesPastTheCapacityAreDroppedAndNotCounted) {
    start(smallDesc(8, 2));
    block(gfx, IMPrimitiveType::Points, 6);
    block(gfx, IMPrimitiveType::Lines, 4, 6); // two fit
    EXPECT_EQ(storedX(gfx), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(commandList(gfx), (std::vector<std::string>{"Draw p30001 t60001 v0+6 u0 f0+0",
                                                          "Draw p30002 t60001 v6+2 u0 f0+0"}));
    block(gfx, IMPrimitiveType::Lines, 2, 8);
    EXPECT_EQ(gfx.numCommands, 2) << "a block without stored vertices adds nothing";
}

TEST_F(IMGfxTest, VertexBatchesOutsideQuadsAreAllOrNothing) {
    start(smallDesc(8, 2));
    const IMVertex batch[5] = {{10, 0, 0, 0, 0, 0},
                               {11, 0, 0, 0, 0, 0},
                               {12, 0, 0, 0, 0, 0},
                               {13, 0, 0, 0, 0, 0},
                               {14, 0, 0, 0, 0, 0}};
    gfx.begin(IMPrimitiveType::Triangles);
    gfx.vertices(batch, 5);
    gfx.vertices(batch, 5); // does not fit: none of it is stored
    gfx.vertices(batch, 3);
    EXPECT_EQ(gfx.blockVertexCount, 13) << "given, not stored";
    gfx.end();
    EXPECT_EQ(storedX(gfx), (std::vector<float>{10, 11, 12, 13, 14, 10, 11, 12}));
    EXPECT_EQ(commandList(gfx), std::vector<std::string>{"Draw p30004 t60001 v0+8 u0 f0+0"});
}

TEST_F(IMGfxTest, QuadStepsCheckTheCapacityEachOnTheirOwn) {
    start(smallDesc(8, 2));
    block(gfx, IMPrimitiveType::Points, 1, 100);
    gfx.begin(IMPrimitiveType::Quads);
    emit(gfx, 8); // the first quad takes six, the second only its first corner
    EXPECT_EQ(gfx.blockVertexCount, 8) << "a quads block counts vertices that did not fit";
    gfx.end();
    EXPECT_EQ(storedX(gfx), (std::vector<float>{100, 0, 1, 2, 0, 2, 3, 4}));
    EXPECT_EQ(commandList(gfx), (std::vector<std::string>{"Draw p30001 t60001 v0+1 u0 f0+0",
                                                          "Draw p30004 t60001 v1+7 u0 f0+0"}));
}

TEST_F(IMGfxTest, BlockWhoseCommandDoesNotFitIsNeverDrawn) {
    start(smallDesc(16, 2));
    block(gfx, IMPrimitiveType::Points, 1);
    block(gfx, IMPrimitiveType::Lines, 2, 1);
    block(gfx, IMPrimitiveType::LineStrip, 2, 3);
    gfx.viewport(0, 0, 1, 1, false);
    EXPECT_EQ(gfx.numVertices, 5);
    EXPECT_EQ(commandList(gfx), (std::vector<std::string>{"Draw p30001 t60001 v0+1 u0 f0+0",
                                                          "Draw p30002 t60001 v1+2 u0 f0+0"}));
}

TEST_F(IMGfxTest, BlockDoesNotMergeAcrossTheVerticesOfADroppedBlock) {
    start(smallDesc(16, 1));
    block(gfx, IMPrimitiveType::Triangles, 3); // A
    gfx.textureEnable(true);
    gfx.texture(k_texA);
    block(gfx, IMPrimitiveType::Triangles, 3, 3); // B: list full, vertices stored
    gfx.texture(TextureHandle{});
    block(gfx, IMPrimitiveType::Triangles, 3, 6); // C: A's state, but not next to A
    EXPECT_EQ(gfx.numVertices, 9);
    EXPECT_EQ(commandList(gfx), std::vector<std::string>{"Draw p30004 t60001 v0+3 u0 f0+0"})
        << "A's range must not grow over B's vertices";
}

TEST_F(IMGfxTest, FragmentUniformsOnAFullArrayAreDropped) {
    RecordingAllocator heap; // blocks of their exact size, so that AddressSanitizer sees an overrun
    IMGfxDesc desc = smallDesc(16, 2);
    desc.allocator = &heap.allocator;
    start(desc);
    const float data[4] = {};
    gfx.begin(IMPrimitiveType::Triangles);
    for (int i = 0; i < 3; ++i) {
        gfx.fragmentUniforms(data, sizeof(data));
    }
    EXPECT_EQ(gfx.numFragmentUniforms, 2);
    EXPECT_EQ(gfx.nextUniformData(), nullptr);
    emit(gfx, 3);
    gfx.end();
    EXPECT_EQ(commandList(gfx), std::vector<std::string>{"Draw p30004 t60001 v0+3 u0 f0+2"});
    gfx.begin(IMPrimitiveType::Points);
    gfx.fragmentUniforms(data, sizeof(data));
    emit(gfx, 1);
    gfx.end();
    EXPECT_EQ(commandList(gfx)[1], "Draw p30001 t60001 v3+1 u0 f2+0");
    gfx.shutdown(); // while the allocator lives
}

TEST_F(IMGfxTest, OnceTheUniformBlocksAreUsedLaterMatrixChangesGoUnseen) {
    start(smallDesc(16, 4));
    block(gfx, IMPrimitiveType::Points, 1);
    gfx.nextVertexUniform(); // blocks taken by a caller of its own
    gfx.nextVertexUniform();
    gfx.nextVertexUniform();
    gfx.translate(1.0f, 0.0f, 0.0f);
    block(gfx, IMPrimitiveType::Lines, 2, 1);
    EXPECT_EQ(commandList(gfx), (std::vector<std::string>{"Draw p30001 t60001 v0+1 u0 f0+0",
                                                          "Draw p30002 t60001 v1+2 u3 f0+0"}));
    EXPECT_EQ(gfx.matricesChanged, 0) << "the change is used up without a block";
}

// An allocator that refuses the block of one size and serves the rest from the default one.
struct RefusingAllocator {
    YlAllocator allocator{};
    YlAllocator* backing = ylMemory_defaultAllocator();
    uint64_t refusedSize = 0;

    RefusingAllocator() {
        allocator.alloc = [](void* state, uint64_t size, uint64_t alignment) -> void* {
            RefusingAllocator* self = *static_cast<RefusingAllocator**>(state);
            return size == self->refusedSize ? nullptr : ylAllocator_alloc(self->backing, size, alignment);
        };
        allocator.dealloc = [](void* state, void* block, uint64_t size) {
            RefusingAllocator* self = *static_cast<RefusingAllocator**>(state);
            ylAllocator_freeSize(self->backing, block, size);
        };
        allocator.state = reinterpret_cast<uintptr_t>(this);
    }
};

TEST_F(IMGfxTest, ArraysThatCouldNotBeAllocatedTakeNothing) {
    RefusingAllocator refusing;
    IMGfxDesc desc = smallDesc(1000, 16);
    desc.allocator = &refusing.allocator;
    refusing.refusedSize = 24000; // the vertex array
    start(desc);
    EXPECT_EQ(gfx.vertexArray, nullptr);
    block(gfx, IMPrimitiveType::Quads, 8);
    EXPECT_EQ(gfx.nextVertex(1), nullptr);
    EXPECT_EQ(gfx.numVertices, 0);
    EXPECT_EQ(gfx.numCommands, 0);
    gfx.draw();
    EXPECT_EQ(callsSinceStart(), std::vector<std::string>{});
    gfx.shutdown(); // while the allocator lives
}

} // namespace

namespace {

// One quad A, B, C, D where the capacity runs out at each point: the stored
// vertices are the first `capacity` of A, B, C, A, C, D.
TEST_F(IMGfxTest, QuadCutByTheCapacityKeepsItsExpansionOrder) {
    const std::vector<float> expanded = {0, 1, 2, 0, 2, 3};
    for (int capacity = 1; capacity <= 7; ++capacity) {
        IMGfx renderer;
        renderer.init(smallDesc(capacity, 2), &device);
        block(renderer, IMPrimitiveType::Quads, 4);
        size_t kept = std::min<size_t>(size_t(capacity), expanded.size());
        EXPECT_EQ(storedX(renderer), std::vector<float>(expanded.begin(), expanded.begin() + long(kept)))
            << capacity;
        renderer.shutdown();
    }
}

// Corners given through vertex() or written through nextQuadVertex(), in
// every mix, store the same expansion.
TEST_F(IMGfxTest, QuadCornersFromBothPathsExpandAlike) {
    start();
    for (int mask = 0; mask < 16; ++mask) {
        gfx.rewind();
        gfx.begin(IMPrimitiveType::Quads);
        for (int corner = 0; corner < 8; ++corner) { // two quads
            const float x = float(100 * mask + corner); // no value left from an earlier mask matches
            if (mask & (1 << (corner % 4))) {
                IMVertex* slot = gfx.nextQuadVertex();
                ASSERT_NE(slot, nullptr);
                *slot = IMVertex{x, 0, 0, 0, 0, 0};
                ++gfx.blockVertexCount;
            } else {
                gfx.vertex(x, 0, 0, 0, 0, 0);
            }
        }
        gfx.end();
        std::vector<float> expected;
        for (int k : {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}) {
            expected.push_back(float(100 * mask + k));
        }
        EXPECT_EQ(storedX(gfx), expected) << "mask " << mask;
    }
}

} // namespace
