/*
 * Exercises a shader description purely in memory: chained setters append vertex inputs and fill
 * the stages, then the fields, the stage accessor and the hash are read back. Stages 0, 1 and 2
 * are vertex, fragment and compute. The expected hash is rebuilt here from the runtime's murmur
 * functions and a local mixer, so a change to the formula or to the stage order fails these tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "yl_graphics/shader_desc.h"
#include "yl_runtime/yl_hash.h"

using namespace yorla;

namespace {

using Semantic = VertexAttributeSemantic;

// The order of the arguments matters, because only the seed is shifted. With seed 0 the result is
// the value plus the constant, so mixing 0 into 0 does not give 0.
uint64_t combineHash64(uint64_t seed, uint64_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c17ull + (seed << 6) + (seed >> 2));
}

TEST(ShaderDesc, AZeroedRecordHasNoInputsEmptyStagesAndTheEmptyLabel) {
    ShaderDesc desc{};
    EXPECT_EQ(desc.numAttributes, 0);
    EXPECT_STREQ(desc.debugLabel, "");
    for (const ShaderStageDesc& stage : desc.stages) {
        EXPECT_EQ(stage.bytecode.size, 0u);
        EXPECT_EQ(stage.numUniformBlocks, 0);
        EXPECT_EQ(stage.numSamplers, 0);
    }
    // An empty stage contributes 0. Three stages take two mixing steps, since the first stage's
    // hash is itself the starting seed.
    EXPECT_EQ(desc.hash(), combineHash64(combineHash64(0, 0), 0));
}

TEST(ShaderDesc, InputSettersAppendWithTheirSemantics) {
    ShaderDesc desc{};
    desc.position("a_position")
        .normal("a_normal")
        .color("a_color", 1)
        .uv("a_uv", 2)
        .attribute("a_weights", Semantic::BlendWeight, 3);
    struct Expected {
        const char* name;
        Semantic semantic;
        uint8_t index;
    };
    const Expected expected[] = {
        {"a_position", Semantic::Position, 0},   {"a_normal", Semantic::Normal, 0},
        {"a_color", Semantic::Color, 1},         {"a_uv", Semantic::TextureCoord, 2},
        {"a_weights", Semantic::BlendWeight, 3},
    };
    ASSERT_EQ(desc.numAttributes, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(desc.attributes[i].name, expected[i].name);
        EXPECT_EQ(desc.attributes[i].semantic, expected[i].semantic) << i;
        EXPECT_EQ(desc.attributes[i].semanticIndex, expected[i].index) << i;
        // The setters leave the prefix length at zero; code that wants one assigns the field
        // afterwards.
        EXPECT_EQ(desc.attributes[i].namePrefixLength, 0) << i;
    }
}

TEST(ShaderDesc, StageSettersFillTheirOwnStage) {
    const uint8_t vertexCode[4] = {1, 2, 3, 4};
    const char* fragmentText = "fragment text";
    ShaderDesc desc{};
    UniformBlock block = UniformBlock::fromUniform("c_tint", UniformType::Float4, 1);
    block.bindingSlot = 2;
    // The explicit length 4 cuts "compute" to "comp". The two vertexUniform calls share one block,
    // placed after the one added by vertexUniformBlock.
    desc.vertexShader(vertexCode, sizeof(vertexCode))
        .fragmentShader(StringView(fragmentText))
        .computeShader(StringView("compute", 4))
        .vertexSampler("s_height", TextureType::Texture2D)
        .fragmentSampler("s_albedo", TextureType::Array)
        .computeSampler("s_volume", TextureType::Volume)
        .fragmentUniformBlock(block)
        .computeUniformBlock(block)
        .vertexUniformBlock(block)
        .vertexUniform("c_mvpMatrix", UniformType::Matrix4x4, 1)
        .vertexUniform("c_scale", UniformType::Float, 1);

    // This compares addresses, not contents: the setter keeps the caller's pointer, so the code
    // must outlive the description.
    EXPECT_EQ(desc.stages[0].bytecode.data, vertexCode);
    EXPECT_EQ(desc.stages[0].bytecode.size, 4u);
    EXPECT_EQ(desc.stages[1].bytecode.data, fragmentText);
    EXPECT_EQ(desc.stages[1].bytecode.size, strlen(fragmentText));
    EXPECT_EQ(desc.stages[1].sourceCode.length, 0u);
    EXPECT_EQ(desc.stages[2].bytecode.size, 4u);

    const TextureType samplerTypes[3] = {TextureType::Texture2D, TextureType::Array, TextureType::Volume};
    for (int s = 0; s < 3; ++s) {
        ASSERT_EQ(desc.stages[s].numSamplers, 1) << s;
        EXPECT_EQ(desc.stages[s].samplers[0].type, samplerTypes[s]) << s;
        EXPECT_EQ(desc.stages[s].uniformBlocks[0].bindingSlot, 2) << s;
        EXPECT_STREQ(desc.stages[s].uniformBlocks[0].elementNames[0], "c_tint") << s;
    }
    ASSERT_EQ(desc.stages[0].numUniformBlocks, 2);
    // The 4x4 matrix takes 64 bytes, so the float lands at offset 64 and the block ends at 68.
    EXPECT_EQ(desc.stages[0].uniformBlocks[1].size, 68);
    EXPECT_EQ(desc.stages[0].uniformBlocks[1].elements[1].offset, 64);
    EXPECT_EQ(desc.stages[1].numUniformBlocks, 1);
}

TEST(ShaderDesc, StagesByIndex) {
    ShaderDesc desc{};
    const ShaderDesc& constant = desc;
    for (int stage = 0; stage < 3; ++stage) {
        EXPECT_EQ(desc.getStageDesc(stage), &desc.stages[stage]);
        EXPECT_EQ(constant.getStageDesc(stage), &desc.stages[stage]);
    }
    EXPECT_EQ(desc.getStageDesc(3), nullptr);
    EXPECT_EQ(desc.getStageDesc(-1), nullptr);
    EXPECT_EQ(constant.getStageDesc(3), nullptr);
}

TEST(ShaderDesc, HashCombinesTheStageHashesAndNothingElse) {
    const uint8_t vertexCode[6] = {9, 8, 7, 6, 5, 4};
    const char* fragmentSource = "half4 main() { return 0; }";
    ShaderDesc desc{};
    desc.vertexShader(vertexCode, sizeof(vertexCode));
    desc.stages[0].setSourceCode("ignored while there is bytecode");
    desc.stages[0].entryPoint = "vertexMain";
    desc.stages[1].setSourceCode(fragmentSource);
    // A stage hash starts from its code and mixes in the entry point if there is one. The fragment
    // stage has none, so its source hash stands alone.
    const uint64_t vertex =
        combineHash64(ylHash_murmur64(vertexCode, sizeof(vertexCode), 0), ylHash_murmurString64("vertexMain", 0));
    const uint64_t fragment = ylHash_murmur64(fragmentSource, strlen(fragmentSource), 0);
    const uint64_t expected = combineHash64(combineHash64(vertex, fragment), 0);
    EXPECT_EQ(desc.hash(), expected);

    // Descriptions that differ only in label, inputs, samplers or uniforms share a hash, so the
    // hash alone cannot tell them apart.
    desc.debugLabel = "another label";
    desc.position("a_position")
        .fragmentSampler("s", TextureType::Cube)
        .vertexUniform("u", UniformType::Float, 0);
    EXPECT_EQ(desc.hash(), expected);

    desc.computeShader(vertexCode, 1);
    EXPECT_EQ(desc.hash(), combineHash64(combineHash64(vertex, fragment), ylHash_murmur64(vertexCode, 1, 0)));
}

} // namespace
