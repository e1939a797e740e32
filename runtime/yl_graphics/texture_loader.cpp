#include "yl_graphics/texture_loader.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <new>

#include "yl_assets/loader_context.h"
#include "yl_core/byte_stream.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

uint64_t round16(uint64_t n) {
    return (n + 15) & ~uint64_t(15);
}

constexpr uint32_t k_maxSide = 65536;

// The header's shape must fit the state's 15 level entries and its data must
// cover what the upload reads.
bool shapeIsSound(const TextureFileHeader& header) {
    const TextureFormat& format = header.format;
    if (!format.isValid()) {
        return false;
    }
    // The level sizes take the sides as int and multiply them in 64 bits: no
    // device takes a side past 65536, and below it nothing overflows.
    if (format.width > k_maxSide || format.height > k_maxSide || format.depthOrSlices > k_maxSide) {
        return false;
    }
    int chain = textureFormat_mipmapLevels(int(format.width), int(format.height), int(format.getDepth()));
    int most = chain < k_textureMaxMipLevels ? chain : k_textureMaxMipLevels;
    if (format.mipCount < 1 || format.mipCount > most) {
        return false;
    }
    // The upload steps level 0's rows by a stored pitch: one narrower than the
    // packed rows would overlap them, and block rows take no other pitch than
    // the packed one (their size does not follow it).
    uint64_t packed = textureFormat_rowPitch(int(format.width), format.texelFormat);
    if (format.rowPitch != 0 && (format.rowPitch < packed || (texelFormat_isCompressed(format.texelFormat) &&
                                                             format.rowPitch != packed))) {
        return false;
    }
    // A wider one moves the levels: the data must hold them where the
    // content's entries lay them out.
    TextureContent content;
    content.init(nullptr, 0, format);
    const TextureContent::Mip& last = content.mips[format.mipCount - 1];
    uint64_t addressed = (uint64_t(last.offset) + last.size) * format.getNumFaces();
    uint64_t needed = std::max(textureFormat_storageSize(format), addressed);
    return round16(header.dataSize) >= needed;
}

} // namespace

TextureLoader::~TextureLoader() = default;

TextureLoaderState* TextureLoader::createState(AssetLoaderContext& context) const {
    auto* state = static_cast<TextureLoaderState*>(context.state);
    memset(static_cast<void*>(state), 0, sizeof(TextureLoaderState));
    TextureDesc& desc = state->desc;
    desc.label = "";
    desc.samples = 1;
    desc.maxAnisotropy = 1;
    desc.lodMin = 0.0f;
    desc.lodMax = FLT_MAX;
    desc.minFilter = SamplerFilter::LinearMipLinear;
    desc.magFilter = SamplerFilter::Linear;
    desc.samplerMode = 1;
    context.hasState = true;
    return state;
}

void TextureLoader::destroyState(AssetLoaderContext& context) const {
    context.hasState = false;
}

void TextureLoader::readHeader(ByteSource& source, AssetLoaderContext& context) const {
    int64_t assetSize = source.size();
    if (assetSize < int64_t(sizeof(TextureFileHeader))) {
        ylErr_callDataErrorHandler("Texture asset too small");
    }
    TextureLoaderState* state = createState(context);
    TextureFileHeader& header = state->header;
    source.read(&header, sizeof(header));
    if (header.magic != k_textureFileMagic) {
        ylErr_callDataErrorHandler("Invalid texture header");
    }
    if (header.version != k_textureFileVersion) {
        ylErr_callDataErrorHandler("Invalid texture header version %d", int(header.version));
    }
    if (uint64_t(header.dataOffset) + header.dataSize > uint64_t(assetSize)) {
        ylErr_callDataErrorHandler("Texture asset too small");
    }
    TextureDesc& desc = state->desc;
    desc.usage = DisplayBufferUsage::Immutable;
    desc.format = header.format;
    desc.samplerMode = header.samplerMode;
    desc.maxAnisotropy = header.maxAnisotropy;
    desc.minFilter = header.minFilter;
    desc.magFilter = header.magFilter;
    desc.wrapU = header.wrapU;
    desc.wrapV = header.wrapV;
    desc.wrapW = header.wrapW;
    if (!shapeIsSound(header)) {
        ylErr_callDataErrorHandler("Invalid texture header");
    }
}

void TextureLoader::acquireGPUResources(GraphicsPlumbing&, AssetLoaderContext& context) const {
    auto* state = static_cast<TextureLoaderState*>(context.state);
    YlAllocator* allocator = stagingAllocator.load(std::memory_order_relaxed);
    if (!allocator) {
        allocator = ylMemory_defaultAllocator();
        stagingAllocator.store(allocator, std::memory_order_relaxed);
    }
    uint64_t dataSize = state->header.dataSize;
    state->stagingSize = round16(dataSize);
    state->staging = static_cast<uint8_t*>(ylAllocator_alloc(allocator, state->stagingSize, 16));
    if (!state->staging) {
        ylMemory_outOfMemory(state->stagingSize);
    }
    memset(state->staging + dataSize, 0, state->stagingSize - dataSize);
}

void TextureLoader::readAsset(ByteSource& source, AssetLoaderContext& context) const {
    auto* state = static_cast<TextureLoaderState*>(context.state);
    // No staging: the load runs without its GPU steps and makes no texture.
    if (!state->staging || state->header.dataSize == 0) {
        return;
    }
    source.setPosition(state->header.dataOffset);
    source.read(state->staging, state->header.dataSize);
}

void TextureLoader::releaseGPUResources(GraphicsPlumbing& plumbing, AssetLoaderContext& context) const {
    auto* state = static_cast<TextureLoaderState*>(context.state);
    AssetLoaderContext::ResourceDescription out;
    if (context.allocateResourceData(Texture::k_assetType, sizeof(Texture), 8, out)) {
        new (out.data) Texture;
        static_cast<Texture*>(out.data)->referenceCount = 1;
    }
    auto* texture = static_cast<Texture*>(out.data);
    // A texture loaded before keeps its GPU texture: a new one would leak the
    // old, whose handle others may hold.
    if (texture->handle.isNull()) {
        TextureDesc& desc = state->desc;
        desc.content.init(state->staging, state->stagingSize, desc.format);
        texture->format = desc.format;
        texture->handle = plumbing.implCreateTexture(desc);
        texture->plumbing = &plumbing;
        texture->metadata = state->header.metadata;
    }
    ylAllocator_freeSize(stagingAllocator.load(std::memory_order_relaxed), state->staging,
                         state->stagingSize);
    state->staging = nullptr;
    destroyState(context);
}

void TextureLoader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = Texture::k_assetType;
    description.stateSize = sizeof(TextureLoaderState);
    description.gpuStep = true;
}

} // namespace yorla
