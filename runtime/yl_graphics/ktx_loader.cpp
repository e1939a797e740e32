/*
 * Loads a KTX 2 file into a Texture record in separate steps that share a KTXLoaderState.
 * readHeader has to run first: it does the checking and takes the staging block, and readAsset
 * then relies on those checks and repeats none. The block is released once, either after the
 * texture has been made or in resolveDependencies, and context.hasState records whether it is
 * still held.
 */
#include "yl_graphics/ktx_loader.h"

#include <cstring>
#include <new>

#include "yl_assets/loader_context.h"
#include "yl_core/byte_stream.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/ktx.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

[[noreturn]] void invalidFormat() {
    ylErr_callDataErrorHandler("Invalid KTX format");
}

// The extents of one mip level and the bytes of a single image in it, before any rounding.
struct LevelShape {
    int width, height, depth;
    uint64_t sliceBytes; // one layer of one face, as stored in the file
};

// Each extent is halved once per level but never drops below 1: a 256 x 64 image has 2 x 1 texels
// at level 7, where 64 >> 7 would be 0.
LevelShape levelShape(const TextureFormat& format, uint32_t level) {
    auto halved = [level](uint32_t extent) {
        uint32_t value = extent >> level;
        return static_cast<int>(value > 1 ? value : 1);
    };
    LevelShape shape{halved(format.width), halved(format.height), halved(format.getDepth()), 0};
    shape.sliceBytes = textureFormat_mipmapSize(shape.width, shape.height, shape.depth, format.texelFormat);
    return shape;
}

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
uint64_t roundUp4(uint64_t n) {
    return (n + 3) & ~uint64_t(3);
}

} // namespace

KTXLoader::~KTXLoader() = default;

void KTXLoader::readHeader(ByteSource& source, AssetLoaderContext& context) const {
    KTXHeader header;
    source.read(&header, sizeof(header));
    if (!ktx_checkHeader(header)) {
        ylErr_callDataErrorHandler("Invalid KTX header");
    }
    auto* state = static_cast<KTXLoaderState*>(context.state);
    // The whole state is cleared first, so the metadata, which no step here fills in, reaches the
    // texture as zeros.
    memset(static_cast<void*>(state), 0, sizeof(KTXLoaderState));
    state->allocator = ylMemory_defaultAllocator();
    TextureDesc& desc = state->desc;
    desc = TextureDesc::fromFormat(TextureFormat{}, DisplayBufferUsage::Immutable); // the creation defaults
    context.hasState = true;

    // Without a format or with supercompressed data there is nothing the
    // engine's layout can hold; TextureContent holds 15 levels.
    TextureFormat& shape = desc.format;
    if (!ktx_formatFromHeader(header, &shape) || header.vkFormat == 0 || header.supercompressionScheme != 0 ||
        shape.mipCount > k_textureMaxMipLevels) {
        invalidFormat();
    }
    KTXLevel index[k_textureMaxMipLevels];
    uint64_t indexBytes = shape.mipCount * sizeof(KTXLevel);
    // The index array fits because mipCount was checked against its length just above.
    source.read(index, indexBytes);
    uint64_t assetSize = static_cast<uint64_t>(source.size());
    uint64_t images = uint64_t(shape.getNumSlices()) * shape.getNumFaces();
    for (uint32_t m = 0; m < shape.mipCount; ++m) {
        const KTXLevel& level = index[m];
        // A level must hold exactly one unrounded image per layer and face. The length is compared
        // with the asset size before it is subtracted, so the subtraction cannot wrap: in an asset
        // of 1000 bytes, a level of 200 may start at 800 at the latest.
        if (level.byteLength != levelShape(shape, m).sliceBytes * images || level.byteLength > assetSize ||
            level.byteOffset > assetSize - level.byteLength) {
            invalidFormat();
        }
    }

    uint64_t size = textureFormat_storageSize(shape);
    auto* staging = static_cast<uint8_t*>(ylAllocator_alloc(state->allocator, size, 16));
    if (!staging) {
        ylMemory_outOfMemory(size);
    }
    state->staging = staging;
    state->stagingSize = size;
    // Sets up the mip and face offsets over the staging block, which readAsset uses as its
    // destinations.
    desc.content.init(staging, size, shape);
    // readAsset fills every slice and zeroes its rounding; the rest is the tail.
    uint64_t filled = 0;
    for (uint32_t m = 0; m < shape.mipCount; ++m) {
        filled += desc.content.mips[m].size;
    }
    // The sizes summed above are those of one face, so the total is multiplied for cubes.
    filled *= shape.getNumFaces();
    memset(staging + filled, 0, size - filled);
    // Only the place and length of the level index are kept; readAsset reads the entries again,
    // because the array here is local.
    state->dataOffset = sizeof(KTXHeader);
    state->dataLength = indexBytes;
}

// Does nothing: the staging block is taken in readHeader.
void KTXLoader::acquireGPUResources(GraphicsPlumbing&, AssetLoaderContext&) const {}

void KTXLoader::readAsset(ByteSource& source, AssetLoaderContext& context) const {
    auto* state = static_cast<KTXLoaderState*>(context.state);
    const TextureFormat& shape = state->desc.format;
    const TextureContent& content = state->desc.content;
    KTXLevel index[k_textureMaxMipLevels];
    source.setPosition(static_cast<int64_t>(state->dataOffset));
    source.read(index, state->dataLength);
    uint32_t slices = shape.getNumSlices();
    uint32_t faces = shape.getNumFaces();
    for (uint32_t m = 0; m < shape.mipCount; ++m) {
        uint64_t sliceBytes = levelShape(shape, m).sliceBytes;
        uint64_t stride = roundUp4(sliceBytes);
        source.setPosition(static_cast<int64_t>(index[m].byteOffset));
        // With one face and images that need no rounding, the level lies in the file just as it
        // does in the staging block, so a single read covers all slices.
        if (faces == 1 && stride == sliceBytes) {
            source.read(state->staging + content.mips[m].offset, sliceBytes * slices); // one piece
            continue;
        }
        // The file keeps each layer's faces together; the engine keeps each face apart.
        for (uint32_t s = 0; s < slices; ++s) {
            for (uint32_t f = 0; f < faces; ++f) {
                uint8_t* slice =
                    state->staging + content.faceOffsets[f] + content.mips[m].offset + s * stride;
                source.read(slice, sliceBytes);
                // Clears the rounding behind the image. With 5 bytes per image the stride is 8, so
                // slice 1 fills bytes 8 to 12 of its level and 13 to 15 become zero.
                memset(slice + sliceBytes, 0, stride - sliceBytes);
            }
        }
    }
}

void KTXLoader::releaseGPUResources(GraphicsPlumbing& plumbing, AssetLoaderContext& context) const {
    auto* state = static_cast<KTXLoaderState*>(context.state);
    AssetLoaderContext::ResourceDescription out;
    // True means fresh memory, which needs a constructed Texture and its first reference.
    // Otherwise out.data is a record that already exists and must not be constructed again.
    if (context.allocateResourceData(Texture::k_assetType, sizeof(Texture), 8, out)) {
        new (out.data) Texture;
        static_cast<Texture*>(out.data)->referenceCount = 1;
    }
    auto* texture = static_cast<Texture*>(out.data);
    // A texture loaded before keeps its GPU texture (see the texture loader).
    if (texture->handle.isNull()) {
        texture->format = state->desc.format;
        texture->handle = plumbing.implCreateTexture(state->desc);
        texture->plumbing = &plumbing;
        texture->metadata = state->metadata;
    }
    // This has to come after implCreateTexture, whose creation record points into the staging
    // block. It also runs when an existing texture was kept.
    releaseStaging(context);
}

void KTXLoader::releaseStaging(AssetLoaderContext& context) const {
    auto* state = static_cast<KTXLoaderState*>(context.state);
    ylAllocator_freeSize(state->allocator, state->staging, state->stagingSize);
    state->staging = nullptr;
    // Clearing the flag keeps resolveDependencies from releasing the block a second time.
    context.hasState = false;
}

// A texture depends on no other asset. The last step of every load: a load
// without a device, which had no GPU step, still holds its staging block.
void KTXLoader::resolveDependencies(AssetLoaderContext& context) const {
    if (context.hasState) {
        releaseStaging(context);
    }
}

bool KTXLoader::destroyResource(void*) const {
    return false;
}

void KTXLoader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = Texture::k_assetType;
    // readHeader clears this many bytes of the block that it gets as context.state.
    description.stateSize = sizeof(KTXLoaderState);
    description.gpuStep = true;
}

} // namespace yorla
