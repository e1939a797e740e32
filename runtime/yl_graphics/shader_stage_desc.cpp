/*
 * Fills a shader stage record through setters that return the record for chaining, and hashes its
 * code and entry point. The setters store the caller's pointers, so those texts must outlive the
 * record, and appends rely on counts that start at zero. Uniform and sampler layouts do not enter
 * the hash.
 */
#include "yl_graphics/shader_stage_desc.h"

#include <cstring>

#include "yl_graphics/resource_hash.h"
#include "yl_runtime/yl_hash.h"

namespace yorla {

ShaderStageDesc& ShaderStageDesc::setBytecode(const void* code, uint64_t size) {
    bytecode = {code, size};
    return *this;
}

ShaderStageDesc& ShaderStageDesc::setSourceCode(const char* text) {
    sourceCode = {text, strlen(text)};
    return *this;
}

ShaderStageDesc& ShaderStageDesc::addSampler(const char* name, TextureType type) {
    ShaderSamplerDesc& sampler = samplers[numSamplers];
    sampler.name = name;
    sampler.type = type;
    ++numSamplers;
    return *this;
}

ShaderStageDesc& ShaderStageDesc::addUniform(const char* name, UniformType type, uint32_t blockIndex) {
    uint16_t bytes = UniformBlockElement::sizeInBytes(type, 1);
    UniformBlock& block = uniformBlocks[blockIndex];
    if (blockIndex == numUniformBlocks) {
        block.elementNames[0] = name;
        block.elements[0] = {type, 1, 0};
        block.numElements = 1;
        block.size = bytes;
        ++numUniformBlocks;
        return *this;
    }
    block.elementNames[block.numElements] = name;
    // The offset is the block's size before this element is added, so the size grows last: a
    // second 64-byte matrix lands at offset 64 and leaves the size at 128.
    block.elements[block.numElements] = {type, 1, block.size};
    ++block.numElements;
    block.size = static_cast<uint16_t>(block.size + bytes);
    return *this;
}

uint64_t ShaderStageDesc::hash() const {
    uint64_t h = 0;
    if (bytecode.size != 0) {
        h = ylHash_murmur64(bytecode.data, bytecode.size, 0);
    } else if (sourceCode.length != 0) {
        h = ylHash_murmur64(sourceCode.text, sourceCode.length, 0);
    }
    if (entryPoint) {
        h = graphics_hashCombine64(h, ylHash_murmurString64(entryPoint, 0));
    }
    return h;
}

} // namespace yorla
