/*
 * Pins down the plain description structs that are filled in before a graphics resource is made:
 * buffers, uniform blocks, shader stages, render buffers and binding sets. No device is needed,
 * because the tests look only at sizes, offsets, counts and pointers inside the structs. Many
 * builder methods chain, and several results depend on the order of the calls. Data, source and
 * bytecode are compared by address, since the descriptions point at the caller's memory. Bad enum
 * values and stage indices end in a fatal stop, while unusable buffers and attachments show
 * through isValid().
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fatal_capture.h"
#include "yl_core/string_interner.h"
#include "yl_graphics/binding_set.h"
#include "yl_graphics/buffer_desc.h"
#include "yl_graphics/render_buffer_desc.h"
#include "yl_graphics/shader_stage_desc.h"
#include "yl_graphics/uniform_block.h"
#include "yl_runtime/yl_hash.h"

using namespace yorla;

namespace {

using Usage = DisplayBufferUsage;
using UT = UniformType;

TEST(BufferDesc, ConstructorTakesTypeUsageSizeDataStride) {
    const char data[] = "bytes";
    BufferDesc desc(DisplayBufferType::Index, Usage::Stream, 40, data, 4);
    EXPECT_EQ(desc.type, DisplayBufferType::Index);
    EXPECT_EQ(desc.usage, Usage::Stream);
    EXPECT_EQ(desc.size, 40u);
    EXPECT_EQ(desc.data, data);
    EXPECT_EQ(desc.stride, 4u);
    EXPECT_STREQ(desc.label, "");
}

TEST(BufferDesc, RewritableSizesRoundUpToSixteen) {
    struct Case {
        bool vertex;
        uint32_t stride;
        Usage usage;
        uint32_t count;
        uint32_t size;
    };
    // Dynamic and Stream sizes are rounded: 3 x 12 = 36 becomes 48 and 5 x 2 = 10 becomes 16,
    // while 4 x 12 = 48 is already a multiple. Immutable sizes stay exact at 36 and 10, and a
    // count of 0 stays 0.
    const Case cases[] = {
        {true, 12, Usage::Dynamic, 3, 48},   {true, 12, Usage::Immutable, 3, 36},
        {true, 12, Usage::Stream, 4, 48},    {false, 2, Usage::Stream, 5, 16},
        {false, 2, Usage::Immutable, 5, 10}, {false, 4, Usage::Dynamic, 0, 0},
    };
    for (const Case& c : cases) {
        BufferDesc desc = c.vertex ? BufferDesc::fromVertex(c.stride, c.usage, c.count)
                                   : BufferDesc::fromIndex(c.stride, c.usage, c.count);
        EXPECT_EQ(desc.size, c.size) << c.stride << " x " << c.count;
        EXPECT_EQ(desc.type, c.vertex ? DisplayBufferType::Vertex : DisplayBufferType::Index);
        EXPECT_EQ(desc.stride, c.stride);
        EXPECT_EQ(desc.usage, c.usage);
        EXPECT_EQ(desc.data, nullptr);
    }
}

TEST(BufferDesc, IndexStrideAndValidity) {
    BufferDesc desc = BufferDesc::fromIndex(0, Usage::Dynamic, 8);
    // With 65535 vertices the highest index is 65534, which fits two bytes; from a count of 65536
    // the stride becomes 4. The result does not depend on the stride of 0 given to fromIndex.
    EXPECT_EQ(desc.indexStrideFromVertexCount(65535).stride, 2u);
    EXPECT_EQ(desc.indexStrideFromVertexCount(65536).stride, 4u);
    EXPECT_EQ(desc.indexStrideFromVertexCount(0).stride, 2u);

    const char data[4] = {};
    // An immutable buffer needs both data and a size. The dynamic one passes without data, but a
    // size of 0 fails with or without it.
    EXPECT_TRUE(BufferDesc(DisplayBufferType::Vertex, Usage::Immutable, 4, data, 4).isValid());
    EXPECT_FALSE(BufferDesc(DisplayBufferType::Vertex, Usage::Immutable, 4, nullptr, 4).isValid());
    EXPECT_FALSE(BufferDesc(DisplayBufferType::Vertex, Usage::Immutable, 0, data, 4).isValid());
    EXPECT_TRUE(BufferDesc(DisplayBufferType::Vertex, Usage::Dynamic, 4, nullptr, 4).isValid());
    EXPECT_FALSE(BufferDesc(DisplayBufferType::Vertex, Usage::Stream, 0, nullptr, 4).isValid());
}

TEST(UniformBlock, ElementSizesPerType) {
    // Indexed by type - 1, because valid types start at 1. The count multiplies the entry: type 7
    // with count 3 gives 3 x 64 = 192.
    const uint16_t bytes[] = {4, 8, 12, 16, 16, 36, 64, 4};
    for (int type = 1; type <= 8; ++type) {
        EXPECT_EQ(UniformBlockElement::sizeInBytes(UT(type), 1), bytes[type - 1]) << type;
        EXPECT_EQ(UniformBlockElement::sizeInBytes(UT(type), 3), 3 * bytes[type - 1]) << type;
    }
    // Count 0 is 0 here and 1 everywhere else.
    EXPECT_EQ(UniformBlockElement::sizeInBytes(UT::Matrix4x4, 0), 0);
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    EXPECT_EQ((UniformBlockElement{UT::Matrix4x4, 0, 0}.sizeInBytes()), 64);
    EXPECT_EQ(UniformBlock::fromUniform("m", UT::Matrix4x4, 0).size, 64);
    UniformBlock block{};
    block.addUniform(UT::Float3, 0, 8, "v");
    EXPECT_EQ(block.size, 20);
}

TEST(UniformBlock, AddUniformSetsTheSizeToTheLastElementsEnd) {
    UniformBlock block{};
    block.addUniform(UT::Matrix4x4, 1, 64, "late");
    EXPECT_EQ(block.size, 128);
    block.addUniform(UT::Float, 1, 0, "early");
    // The size follows the element added last, not the farthest one: 64 + 64 = 128 first, then 0 +
    // 4 = 4. The element that ends farthest must therefore be added last for the size to cover the
    // block.
    EXPECT_EQ(block.size, 4);
    EXPECT_EQ(block.numElements, 2);
    EXPECT_EQ(block.elements[1].offset, 0);
    EXPECT_STREQ(block.elementNames[1], "early");

    UniformBlock one = UniformBlock::fromUniform("c_color", UT::Float4, 2);
    EXPECT_EQ(one.numElements, 1);
    EXPECT_EQ(one.size, 32);
    EXPECT_EQ(one.elements[0].type, UT::Float4);
    EXPECT_EQ(one.elements[0].count, 2);
    EXPECT_EQ(one.elements[0].offset, 0);
    EXPECT_EQ(one.bindingSlot, 0);

    one.clear();
    EXPECT_EQ(one.numElements, 0);
    EXPECT_EQ(one.size, 0);
}

TEST(UniformBlock, InternedNamesOutliveTheCallersText) {
    StringInterner interner;
    UniformBlock block{};
    {
        std::string name = "c_textureMatrix";
        block.addUniform(UT::Matrix4x4, 1, 0, name.c_str(), interner);
        // On char pointers this compares addresses, not text, so the block does not hold the
        // caller's pointer. Interning the same text again yields the stored one.
        EXPECT_NE(block.elementNames[0], name.c_str());
        EXPECT_EQ(block.elementNames[0], interner.intern("c_textureMatrix"));
    }
    // The caller's string is gone by now, so the name is read from the interner's memory;
    // dispose() has to come after this.
    EXPECT_STREQ(block.elementNames[0], "c_textureMatrix");
    interner.dispose();
}

TEST(UniformBlock, NamesMatchOnlyWithTheirWholeLength) {
    UniformBlock block{};
    block.addUniform(UT::Matrix4x4, 1, 0, "c_mvpMatrix").addUniform(UT::Matrix4x4, 1, 64, "c_textureMatrix");
    EXPECT_EQ(block.getUniformIndexByName("c_mvpMatrix"), 0);
    EXPECT_EQ(block.getUniformIndexByName("c_textureMatrix"), 1);
    EXPECT_EQ(block.getUniformIndexByName("c_mvp"), -1);
    EXPECT_EQ(block.getUniformIndexByName("c_mvpMatrixes"), -1);
    // The view covers just the first 11 characters, exactly "c_mvpMatrix", so the match goes by
    // the view's length and not by a terminator.
    EXPECT_EQ(block.getUniformIndexByName(StringView("c_mvpMatrix and more", 11)), 0);
    EXPECT_EQ(block.getUniformIndexByName(""), -1);
}

TEST(ShaderStageDesc, UniformsPackBackToBackAndANewIndexOpensABlock) {
    ShaderStageDesc stage{};
    stage.uniformBlocks[1].bindingSlot = 9; // not written when the block opens
    // Both go into block 0 at its running size: "a" takes bytes 0 to 15, "b" starts at 16, and the
    // size ends at 16 + 4 = 20. No count is passed, so "b" is recorded as one element.
    stage.addUniform("a", UT::Float4, 0).addUniform("b", UT::Float, 0);
    ASSERT_EQ(stage.numUniformBlocks, 1);
    const UniformBlock& first = stage.uniformBlocks[0];
    EXPECT_EQ(first.numElements, 2);
    EXPECT_EQ(first.elements[0].offset, 0);
    EXPECT_EQ(first.elements[1].offset, 16);
    EXPECT_EQ(first.elements[1].count, 1);
    EXPECT_EQ(first.size, 20);
    EXPECT_STREQ(first.elementNames[1], "b");

    // One block is in use, so index 1 opens the next, whose offsets start again at 0.
    stage.addUniform("c", UT::Matrix4x4, 1);
    ASSERT_EQ(stage.numUniformBlocks, 2);
    EXPECT_EQ(stage.uniformBlocks[1].size, 64);
    EXPECT_EQ(stage.uniformBlocks[1].numElements, 1);
    EXPECT_EQ(stage.uniformBlocks[1].bindingSlot, 9);

    // No alignment: a float after a three-component vector lands at 12.
    stage.addUniform("d", UT::Float3, 2).addUniform("e", UT::Float, 2);
    EXPECT_EQ(stage.uniformBlocks[2].elements[1].offset, 12);
    EXPECT_EQ(stage.uniformBlocks[2].size, 16);
}

// The size functions and the builders stop with the same message, so a bad type is caught when it
// is added, not when the block is used.
TEST(UniformBlockDeathTest, ATypeOutsideOneToEightIsFatal) {
    EXPECT_FATAL(UniformBlockElement::sizeInBytes(UT(0), 1), "Invalid uniform component type");
    EXPECT_FATAL(UniformBlockElement::sizeInBytes(UT(9), 1), "Invalid uniform component type");
    EXPECT_FATAL(UniformBlock::fromUniform("x", UT(-1), 1), "Invalid uniform component type");
    EXPECT_FATAL((UniformBlockElement{UT(9), 0, 0}.sizeInBytes()), "Invalid uniform component type");
    ShaderStageDesc stage{};
    EXPECT_FATAL(stage.addUniform("x", UT(9), 0), "Invalid uniform component type");
    UniformBlock block{};
    EXPECT_FATAL(block.addUniform(UT(0), 1, 0, "x"), "Invalid uniform component type");
}

TEST(ShaderStageDesc, SamplersKeepTheirSlotAndSourceTakesItsLength) {
    ShaderStageDesc stage{};
    // Set before the sampler is added: addSampler fills in the name and type but leaves the slot
    // alone.
    stage.samplers[1].bindingSlot = 4;
    stage.addSampler("s_albedo", TextureType::Texture2D).addSampler("s_sky", TextureType::Cube);
    ASSERT_EQ(stage.numSamplers, 2);
    EXPECT_STREQ(stage.samplers[1].name, "s_sky");
    EXPECT_EQ(stage.samplers[1].type, TextureType::Cube);
    EXPECT_EQ(stage.samplers[1].bindingSlot, 4);
    EXPECT_EQ(stage.samplers[0].bindingSlot, 0);

    const char* source = "void main() {}";
    stage.setSourceCode(source);
    EXPECT_EQ(stage.sourceCode.text, source);
    EXPECT_EQ(stage.sourceCode.length, 14u);
    const uint8_t code[3] = {1, 2, 3};
    stage.setBytecode(code, 3);
    EXPECT_EQ(stage.bytecode.data, code);
    EXPECT_EQ(stage.bytecode.size, 3u);
}

// Computes the expected mix of two hashes apart from the code under test. It is not symmetric, so
// the code hash must be the seed and the entry point hash the value. Overflow wraps, as unsigned
// arithmetic does. With seed 0 the result still differs from the value, because the constant is
// added.
uint64_t combine64(uint64_t seed, uint64_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c17ull + (seed << 6) + (seed >> 2));
}

TEST(ShaderStageDesc, HashTakesBytecodeElseSourceElseNothingWithTheEntryPoint) {
    const uint8_t code[5] = {0xCA, 0xFE, 0xBA, 0xBE, 0x01};
    const char* source = "float4 main() { return 1; }";
    const uint64_t codeHash = ylHash_murmur64(code, sizeof(code), 0);
    const uint64_t sourceHash = ylHash_murmur64(source, strlen(source), 0);
    const uint64_t entryHash = ylHash_murmurString64("vertexMain", 0);
    struct Case {
        bool bytecode;
        bool source;
        const char* entryPoint;
        uint64_t expected;
    };
    // Bytecode wins when both are set, so the fourth and fifth rows expect the same hash. Without
    // an entry point the code hash is used as it is, with no mixing step; with neither code nor
    // entry point the result is 0.
    const Case cases[] = {
        {false, false, nullptr, 0},
        {false, false, "vertexMain", combine64(0, entryHash)},
        {false, true, nullptr, sourceHash},
        {true, true, nullptr, codeHash},
        {true, false, nullptr, codeHash},
        {true, true, "vertexMain", combine64(codeHash, entryHash)},
        {false, true, "vertexMain", combine64(sourceHash, entryHash)},
    };
    for (const Case& c : cases) {
        ShaderStageDesc stage{};
        if (c.bytecode) {
            stage.setBytecode(code, sizeof(code));
        }
        if (c.source) {
            stage.setSourceCode(source);
        }
        stage.entryPoint = c.entryPoint;
        // Added in each case without changing the expected hash, so two stages that differ only in
        // uniforms or samplers hash alike.
        stage.addUniform("ignored", UT::Float4, 0).addSampler("ignored", TextureType::Texture2D);
        EXPECT_EQ(stage.hash(), c.expected) << c.bytecode << c.source << (c.entryPoint != nullptr);
    }
}

TEST(RenderBufferDesc, ValidityLooksAtEveryColourAttachmentButNotTheDepth) {
    RenderBufferDesc none;
    EXPECT_EQ(none.numColorAttachments, 0u);
    EXPECT_TRUE(none.depthAttachment.texture.isNull());
    EXPECT_STREQ(none.label, "");
    EXPECT_TRUE(none.isValid());

    struct Case {
        uint32_t texture;
        int32_t mip;
        int32_t slice;
        bool valid;
    };
    // Mip levels 0 and 15 pass and 16 fails. Slice 200 passes because this check is not told the
    // texture's type or slice count. Handle 0 fails even with mip level and slice at 0.
    const Case cases[] = {
        {0x10000, 0, 0, true},   {0x10000, 15, 0, true},  {0x10000, 16, 0, false}, {0x10000, -1, 0, false},
        {0x10000, 0, -1, false}, {0x10000, 0, 200, true}, {0, 0, 0, false},
    };
    for (const Case& c : cases) {
        RenderBufferDesc desc;
        // The first attachment is good, so a bad second one is caught only if the check goes past
        // index 0.
        desc.attachColor(TextureHandle{0x20000}).attachColor(TextureHandle{c.texture});
        desc.colorAttachments[1].mipLevel = c.mip;
        desc.colorAttachments[1].slice = c.slice;
        desc.attachDepth(TextureHandle{});
        desc.depthAttachment.mipLevel = 99;
        EXPECT_EQ(desc.isValid(), c.valid) << c.texture << " " << c.mip << " " << c.slice;
    }
}

TEST(RenderBufferDesc, AttachmentSlicesMustExistInTheTextureType) {
    struct Case {
        TextureType type;
        int32_t slice;
        int32_t slices;
        bool valid;
    };
    // The slice count matters for Volume and Array, where the slice must be below it. A 2D texture
    // takes slice 0 but not 1, even with 4 slices given; a cube takes face 5 but not 6 with a
    // count of 1; a 1D texture fails even at slice 0.
    const Case cases[] = {
        {TextureType::Texture1D, 0, 1, false}, {TextureType::Texture2D, 0, 1, true},
        {TextureType::Texture2D, 1, 4, false}, {TextureType::Volume, 3, 4, true},
        {TextureType::Volume, 4, 4, false},    {TextureType::Array, 0, 1, true},
        {TextureType::Array, 1, 1, false},     {TextureType::Cube, 5, 1, true},
        {TextureType::Cube, 6, 1, false},
    };
    for (const Case& c : cases) {
        // Mip level 99 still passes in the valid rows, so this overload does not check mip levels.
        AttachmentDesc attachment = {TextureHandle{0x10000}, 99, c.slice};
        EXPECT_EQ(attachment.isValid(c.type, c.slices), c.valid) << int(c.type) << " " << c.slice;
    }
}

TEST(RenderBufferDescDeathTest, AnAttachmentOfAnUnknownTextureTypeStops) {
    AttachmentDesc attachment = {TextureHandle{0x10000}, 0, 0};
    EXPECT_FATAL(attachment.isValid(TextureType::Undefined, 1), "<empty message>");
    EXPECT_FATAL(attachment.isValid(TextureType(6), 1), "<empty message>");
}

TEST(BindingSet, BuildersAndTextureLists) {
    BindingSet set = BindingSet::fromVertexAndIndexBuffer(BufferHandle{0x10001}, BufferHandle{0x10002});
    EXPECT_EQ(set.numVertexBuffers, 1u);
    EXPECT_EQ(set.vertexBuffers[0].value, 0x10001u);
    EXPECT_EQ(set.vertexBufferOffsets[0], 0u);
    EXPECT_EQ(set.indexBuffer.value, 0x10002u);
    EXPECT_EQ(set.indexBufferOffset, 0u);
    set.addVertexBuffer(BufferHandle{0x10003}, 64);
    EXPECT_EQ(set.vertexBufferOffsets[1], 64u);

    for (int stage = 0; stage < 3; ++stage) {
        BindingSet::TextureList list = set.getTextures(stage);
        EXPECT_EQ(list.data, nullptr);
        EXPECT_EQ(list.count, 0u);
    }
    set.addFragmentTexture(TextureHandle{0x30001}).addFragmentTexture(TextureHandle{0x30002});
    BindingSet::TextureList fragment = set.getTextures(1);
    ASSERT_EQ(fragment.count, 2u);
    // The list points into the set's own array, so it must not be used after the set is gone.
    EXPECT_EQ(fragment.data, set.textures[1].handles);
    EXPECT_EQ(fragment.data[1].value, 0x30002u);

    // Resets the counts, the offsets and the index buffer but leaves old vertex buffer handles in
    // the array, so readers must go by numVertexBuffers.
    set.clear();
    EXPECT_EQ(set.numVertexBuffers, 0u);
    EXPECT_EQ(set.vertexBufferOffsets[1], 0u);
    EXPECT_TRUE(set.indexBuffer.isNull());
    EXPECT_EQ(set.getTextures(1).count, 0u);
    EXPECT_EQ(set.vertexBuffers[1].value, 0x10003u); // kept past the count
}

TEST(BindingSetDeathTest, AStageOutsideZeroToTwoStops) {
    BindingSet set;
    EXPECT_FATAL(set.getTextures(3), "<empty message>");
    EXPECT_FATAL(set.getTextures(-1), "<empty message>");
}

} // namespace
