// A shader program as created through the device: its vertex inputs and its
// three stages (vertex, fragment, compute). No constructor: start from a
// zeroed record (`ShaderDesc desc{};`), whose label is the empty text. Owns
// none of the texts or code it points at.
#pragma once

#include <cstdint>

#include "yl_core/string_view.h"
#include "yl_graphics/shader_stage_desc.h"
#include "yl_graphics/vertex_attribute.h"

namespace yorla {

inline constexpr int k_maxShaderAttributes = 16;

// One vertex input of a shader.
struct ShaderAttributeDesc {
    const char* name;
    VertexAttributeSemantic semantic;
    uint8_t semanticIndex;
    uint16_t namePrefixLength; // 0 from the setters here
};

struct ShaderDesc {
    ShaderAttributeDesc attributes[k_maxShaderAttributes];
    uint8_t numAttributes;
    ShaderStageDesc stages[k_shaderStageCount]; // by ShaderStageIndex
    const char* debugLabel = "";

    // Appends an input; capacities (16 inputs, and those of the stages) are
    // the caller's to keep.
    ShaderDesc& attribute(const char* name, VertexAttributeSemantic semantic, uint8_t semanticIndex);
    ShaderDesc& position(const char* name);
    ShaderDesc& normal(const char* name);
    ShaderDesc& color(const char* name, uint8_t index);
    ShaderDesc& uv(const char* name, uint8_t index);

    // The stage's bytecode range; the view form stores its text there too.
    ShaderDesc& vertexShader(const void* code, uint64_t size);
    ShaderDesc& vertexShader(StringView code);
    ShaderDesc& fragmentShader(const void* code, uint64_t size);
    ShaderDesc& fragmentShader(StringView code);
    ShaderDesc& computeShader(const void* code, uint64_t size);
    ShaderDesc& computeShader(StringView code);

    ShaderDesc& vertexSampler(const char* name, TextureType type);
    ShaderDesc& fragmentSampler(const char* name, TextureType type);
    ShaderDesc& computeSampler(const char* name, TextureType type);
    // Appends a copy of the whole block to the stage.
    ShaderDesc& vertexUniformBlock(const UniformBlock& block);
    ShaderDesc& fragmentUniformBlock(const UniformBlock& block);
    ShaderDesc& computeUniformBlock(const UniformBlock& block);
    // The vertex stage's addUniform.
    ShaderDesc& vertexUniform(const char* name, UniformType type, uint32_t blockIndex);

    // The stage of ShaderStageIndex 0, 1 or 2; null for any other index.
    ShaderStageDesc* getStageDesc(int stageIndex);
    const ShaderStageDesc* getStageDesc(int stageIndex) const;
    // combine64(combine64(vertex hash, fragment hash), compute hash). Inputs,
    // samplers, uniform blocks and the label take no part.
    uint64_t hash() const;
};

// The shader loader's state sizes are derived from this layout.
static_assert(sizeof(ShaderAttributeDesc) == 16 || sizeof(void*) != 8);
static_assert(sizeof(ShaderDesc) == 11960 || sizeof(void*) != 8);

} // namespace yorla
