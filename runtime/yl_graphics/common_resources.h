// The back-end-independent part of each GPU resource record: what a back end
// keeps of the description it created the resource from. A back end embeds
// one in its record of each kind and fills it with `init`.
//
// Slots are the copies of a GPU object kept so that the CPU writes one while
// the GPU still reads another: one for immutable resources, two otherwise.
#pragma once

#include <cstdint>

#include "yl_graphics/buffer_desc.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/render_buffer_desc.h"
#include "yl_graphics/shader_desc.h"
#include "yl_graphics/texture_desc.h"

namespace yorla {

struct CommonBuffer {
    uint32_t size;         // bytes
    uint32_t appendOffset; // end of the data appended in the current frame
    DisplayBufferType type;
    DisplayBufferUsage usage;
    uint32_t lastUpdateFrame; // of the last whole-buffer update
    uint32_t lastAppendFrame; // of the last append; the caller stores it
    uint32_t numSlots;
    uint32_t activeSlot; // the copy the GPU reads this frame

    // Size, type and usage from the description; one slot for Immutable, else two.
    void init(const BufferDesc& desc);
    // Advances the active slot, wrapping to 0; returns it. Called before each
    // whole update, so the CPU writes the copy the GPU is not reading.
    uint32_t nextSlot();
    // On a frame other than lastAppendFrame: the append offset returns to 0,
    // the slot advances, and true. `frame` is not stored.
    bool appendNewFrame(uint32_t frame);
};

struct CommonTexture {
    TextureType type;
    uint8_t renderTarget;
    uint32_t width;
    uint32_t height;
    uint32_t depthOrSlices;
    uint32_t mipCount;
    DisplayBufferUsage usage;
    TexelFormat format;
    int32_t samples;
    SamplerFilter minFilter;
    SamplerFilter magFilter;
    SamplerWrap wrapU;
    SamplerWrap wrapV;
    SamplerWrap wrapW;
    uint8_t samplerMode;
    int32_t maxAnisotropy;
    uint32_t lastUpdateFrame;
    uint32_t numSlots;
    uint32_t activeSlot;

    // The description's shape and sampler settings; format Undefined becomes
    // `defaultColorFormat`. The LOD range stays in the description.
    void init(const TextureDesc& desc, TexelFormat defaultColorFormat);
    uint32_t nextSlot();
};

struct CommonPipeline {
    ShaderHandle shader;
    int8_t indexSize; // 2 or 4 bytes; -1 without index buffer
    uint32_t numColorAttachments;
    TexelFormat colorFormats[k_maxColorAttachments];
    TexelFormat depthFormat;
    uint32_t sampleCount;
    float depthBias;
    float slopeScale;
    float biasClamp;
    float blendColor[4];

    // Undefined colour formats become `defaultColorFormat`, an Undefined depth
    // format `defaultDepthFormat`. An index type other than 2 and 4 is none.
    void init(const PipelineDesc& desc, TexelFormat defaultColorFormat, TexelFormat defaultDepthFormat);
};

// What a back end or checker compares uniform sizes and bound textures with.
struct CommonShader {
    struct Stage {
        uint8_t numUniformBlocks;
        uint8_t numSamplers;
        uint16_t blockSizes[k_maxUniformBlocks];
        TextureType samplerTypes[k_maxShaderSamplers];
    };
    Stage stages[k_shaderStageCount]; // by ShaderStageIndex

    // Counts, block sizes and sampler types per stage; entries past the counts are 0.
    void init(const ShaderDesc& desc);
};

struct CommonAttachment {
    TextureHandle texture;
    uint8_t mipLevel;
    uint8_t slice;

    // Mip level and slice kept to their low bytes.
    void init(const AttachmentDesc& desc);
};

struct CommonRenderBuffer {
    CommonAttachment colorAttachments[4];
    uint32_t numColorAttachments;
    CommonAttachment depthAttachment;

    // The used colour entries (the others cleared), the count and the depth entry.
    void init(const RenderBufferDesc& desc);
};

} // namespace yorla
