// One stage of a shader program: its code (compiled bytecode, or source
// text), entry point, uniform block layouts and sampled textures. A plain
// record of fixed arrays; it owns none of the texts or code it points at.
#pragma once

#include <cstdint>

#include "yl_graphics/texture_format.h"
#include "yl_graphics/uniform_block.h"

namespace yorla {

inline constexpr int k_maxUniformBlocks = 8;
inline constexpr int k_maxShaderSamplers = 12;

struct ShaderSamplerDesc {
    const char* name;
    uint8_t bindingSlot;
    TextureType type;
};

struct ShaderBytecode {
    const void* data;
    uint64_t size; // bytes
};

struct ShaderSourceCode {
    const char* text;
    uint64_t length;
};

struct ShaderStageDesc {
    ShaderBytecode bytecode;     // what a back end builds the stage from
    ShaderSourceCode sourceCode; // kept for tools; hashed when there is no bytecode
    const char* entryPoint;
    UniformBlock uniformBlocks[k_maxUniformBlocks];
    uint8_t numUniformBlocks;
    ShaderSamplerDesc samplers[k_maxShaderSamplers];
    uint8_t numSamplers;

    ShaderStageDesc& setBytecode(const void* code, uint64_t size);
    // `text` with its string length.
    ShaderStageDesc& setSourceCode(const char* text);
    // Appends a sampler; its binding slot keeps what the record held.
    ShaderStageDesc& addSampler(const char* name, TextureType type);
    // Packs a single element of `type` at the end of block `blockIndex`, back to
    // back with no alignment. blockIndex equal to the block count opens a new
    // block (its binding slot is not written); a larger one is the caller's
    // error, as are the capacities. An invalid type is fatal.
    ShaderStageDesc& addUniform(const char* name, UniformType type, uint32_t blockIndex);
    // MurmurHash64A of the bytecode, else of the source text, else 0; with an
    // entry point, combined with the entry point's hash.
    uint64_t hash() const;
};

// Loader state sizes are derived from this layout.
static_assert(sizeof(void*) != 8 || sizeof(UniformBlock) == 456);
static_assert(sizeof(void*) != 8 || sizeof(ShaderStageDesc) == 3896);

} // namespace yorla
