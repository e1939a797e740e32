/*
 * Fills a shader description through chained setters and hashes its stages. Each setter returns
 * the same record, so calls can follow one another, and those for a stage write to a fixed place
 * in the stage array: 0 vertex, 1 fragment, 2 compute. Appending setters advance a counter, so the
 * order of calls is the order of the entries.
 */
#include "yl_graphics/shader_desc.h"

#include "yl_graphics/resource_hash.h"

namespace yorla {

ShaderDesc& ShaderDesc::attribute(const char* name, VertexAttributeSemantic semantic, uint8_t semanticIndex) {
    // The old count is the new entry's index and the count then grows, so the first input lands at
    // 0 and the sixteenth at 15. A seventeenth would be written past the array.
    attributes[numAttributes++] = {name, semantic, semanticIndex, 0};
    return *this;
}

ShaderDesc& ShaderDesc::position(const char* name) {
    return attribute(name, VertexAttributeSemantic::Position, 0);
}

ShaderDesc& ShaderDesc::normal(const char* name) {
    return attribute(name, VertexAttributeSemantic::Normal, 0);
}

ShaderDesc& ShaderDesc::color(const char* name, uint8_t index) {
    return attribute(name, VertexAttributeSemantic::Color, index);
}

ShaderDesc& ShaderDesc::uv(const char* name, uint8_t index) {
    return attribute(name, VertexAttributeSemantic::TextureCoord, index);
}

ShaderDesc& ShaderDesc::vertexShader(const void* code, uint64_t size) {
    stages[0].setBytecode(code, size);
    return *this;
}

ShaderDesc& ShaderDesc::vertexShader(StringView code) {
    // Only the view's pointer and size are passed on, so the text has to outlive the description.
    return vertexShader(code.data, code.size);
}

ShaderDesc& ShaderDesc::fragmentShader(const void* code, uint64_t size) {
    stages[1].setBytecode(code, size);
    return *this;
}

ShaderDesc& ShaderDesc::fragmentShader(StringView code) {
    return fragmentShader(code.data, code.size);
}

ShaderDesc& ShaderDesc::computeShader(const void* code, uint64_t size) {
    stages[2].setBytecode(code, size);
    return *this;
}

ShaderDesc& ShaderDesc::computeShader(StringView code) {
    return computeShader(code.data, code.size);
}

ShaderDesc& ShaderDesc::vertexSampler(const char* name, TextureType type) {
    stages[0].addSampler(name, type);
    return *this;
}

ShaderDesc& ShaderDesc::fragmentSampler(const char* name, TextureType type) {
    stages[1].addSampler(name, type);
    return *this;
}

ShaderDesc& ShaderDesc::computeSampler(const char* name, TextureType type) {
    stages[2].addSampler(name, type);
    return *this;
}

// The block is copied, so later changes to the caller's block don't reach the stage. The count
// isn't tested against the stage's capacity.
static void appendBlock(ShaderStageDesc& stage, const UniformBlock& block) {
    stage.uniformBlocks[stage.numUniformBlocks++] = block;
}

ShaderDesc& ShaderDesc::vertexUniformBlock(const UniformBlock& block) {
    appendBlock(stages[0], block);
    return *this;
}

ShaderDesc& ShaderDesc::fragmentUniformBlock(const UniformBlock& block) {
    appendBlock(stages[1], block);
    return *this;
}

ShaderDesc& ShaderDesc::computeUniformBlock(const UniformBlock& block) {
    appendBlock(stages[2], block);
    return *this;
}

ShaderDesc& ShaderDesc::vertexUniform(const char* name, UniformType type, uint32_t blockIndex) {
    stages[0].addUniform(name, type, blockIndex);
    return *this;
}

ShaderStageDesc* ShaderDesc::getStageDesc(int stageIndex) {
    // The index is signed, so both ends are tested: -1 and 3 give null.
    return stageIndex >= 0 && stageIndex < k_shaderStageCount ? &stages[stageIndex] : nullptr;
}

const ShaderStageDesc* ShaderDesc::getStageDesc(int stageIndex) const {
    return stageIndex >= 0 && stageIndex < k_shaderStageCount ? &stages[stageIndex] : nullptr;
}

uint64_t ShaderDesc::hash() const {
    // The combining step isn't symmetric, so exchanging two stages' differing hashes normally
    // changes the result. A stage hash of 0 still alters it, because the step adds a constant.
    return graphics_hashCombine64(graphics_hashCombine64(stages[0].hash(), stages[1].hash()),
                                  stages[2].hash());
}

} // namespace yorla
