/*
 * Fills the shared part of GPU resource records from their descriptions and rotates the slots of
 * buffers and textures. Each init replaces Undefined formats with the caller's defaults where the
 * record has them, so later readers see resolved values. Slot and frame bookkeeping starts at 0
 * and changes afterwards only through nextSlot, appendNewFrame and the callers' own stores.
 */
#include "yl_graphics/common_resources.h"

namespace yorla {

// With two slots the index goes 0, 1, 0; with one it stays 0, so immutable resources need no
// special case.
static uint32_t advanceSlot(uint32_t& activeSlot, uint32_t numSlots) {
    activeSlot = activeSlot + 1 == numSlots ? 0 : activeSlot + 1;
    return activeSlot;
}

static uint32_t slotsFor(DisplayBufferUsage usage) {
    return usage == DisplayBufferUsage::Immutable ? 1 : 2;
}

void CommonBuffer::init(const BufferDesc& desc) {
    size = desc.size;
    appendOffset = 0;
    type = desc.type;
    usage = desc.usage;
    lastUpdateFrame = 0;
    // An append in frame 0 counts as a continuation, which does no harm because offset and slot
    // already stand at their start.
    lastAppendFrame = 0;
    numSlots = slotsFor(desc.usage);
    activeSlot = 0;
}

uint32_t CommonBuffer::nextSlot() {
    return advanceSlot(activeSlot, numSlots);
}

bool CommonBuffer::appendNewFrame(uint32_t frame) {
    // Further appends in one frame must stay in the same slot behind the earlier data. This relies
    // on the caller storing the frame after appending; otherwise each append would restart at
    // offset 0 in another slot.
    if (lastAppendFrame == frame) {
        return false;
    }
    appendOffset = 0;
    nextSlot();
    return true;
}

void CommonTexture::init(const TextureDesc& desc, TexelFormat defaultColorFormat) {
    type = desc.format.type;
    renderTarget = desc.renderTarget;
    width = desc.format.width;
    height = desc.format.height;
    depthOrSlices = desc.format.depthOrSlices;
    mipCount = desc.format.mipCount;
    usage = desc.usage;
    format = desc.format.texelFormat == TexelFormat::Undefined ? defaultColorFormat : desc.format.texelFormat;
    samples = desc.samples;
    minFilter = desc.minFilter;
    magFilter = desc.magFilter;
    wrapU = desc.wrapU;
    wrapV = desc.wrapV;
    wrapW = desc.wrapW;
    samplerMode = desc.samplerMode;
    maxAnisotropy = desc.maxAnisotropy;
    lastUpdateFrame = 0;
    numSlots = slotsFor(desc.usage);
    activeSlot = 0;
}

uint32_t CommonTexture::nextSlot() {
    return advanceSlot(activeSlot, numSlots);
}

void CommonPipeline::init(const PipelineDesc& desc, TexelFormat defaultColorFormat,
                          TexelFormat defaultDepthFormat) {
    shader = desc.shaderHandle;
    switch (desc.indexType) {
        case IndexType::UInt16:
            indexSize = 2;
            break;
        case IndexType::UInt32:
            indexSize = 4;
            break;
        default:
            indexSize = -1;
            break;
    }
    const BlendState& blend = desc.blendState;
    numColorAttachments = blend.attachmentCount;
    // Runs over the whole array, not just the used attachments, so unused Undefined entries also
    // turn into the default format. Only numColorAttachments tells which entries count.
    for (int i = 0; i < k_maxColorAttachments; ++i) {
        TexelFormat format = blend.attachments[i].format;
        colorFormats[i] = format == TexelFormat::Undefined ? defaultColorFormat : format;
    }
    depthFormat = blend.depthFormat == TexelFormat::Undefined ? defaultDepthFormat : blend.depthFormat;
    sampleCount = static_cast<uint32_t>(desc.rasterizerState.sampleCount);
    depthBias = desc.rasterizerState.depthBias;
    slopeScale = desc.rasterizerState.slopeScale;
    biasClamp = desc.rasterizerState.biasClamp;
    for (int i = 0; i < 4; ++i) {
        blendColor[i] = blend.blendColor[i];
    }
}

void CommonShader::init(const ShaderDesc& desc) {
    for (int s = 0; s < k_shaderStageCount; ++s) {
        const ShaderStageDesc& source = desc.stages[s];
        Stage& stage = stages[s];
        stage.numUniformBlocks = source.numUniformBlocks;
        stage.numSamplers = source.numSamplers;
        for (int i = 0; i < k_maxUniformBlocks; ++i) {
            // The index test keeps unused description entries from being read and overwrites old
            // values when a record is filled again. With 2 blocks, entries 0 and 1 are copied and
            // the rest become 0.
            stage.blockSizes[i] = i < source.numUniformBlocks ? source.uniformBlocks[i].size : 0;
        }
        for (int i = 0; i < k_maxShaderSamplers; ++i) {
            stage.samplerTypes[i] = i < source.numSamplers ? source.samplers[i].type : TextureType::Undefined;
        }
    }
}

void CommonAttachment::init(const AttachmentDesc& desc) {
    texture = desc.texture;
    mipLevel = static_cast<uint8_t>(desc.mipLevel);
    slice = static_cast<uint8_t>(desc.slice);
}

void CommonRenderBuffer::init(const RenderBufferDesc& desc) {
    // Entries past the count are reset so that a record refilled with fewer attachments keeps no
    // earlier texture handle.
    for (uint32_t i = 0; i < 4; ++i) {
        if (i < desc.numColorAttachments) {
            colorAttachments[i].init(desc.colorAttachments[i]);
        } else {
            colorAttachments[i] = {};
        }
    }
    numColorAttachments = desc.numColorAttachments;
    // Copied unconditionally, as the record has no separate flag for the presence of depth.
    depthAttachment.init(desc.depthAttachment);
}

} // namespace yorla
