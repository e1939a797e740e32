/*
 * Works out where each mip level and cube face lies in a block of pixels, and gathers shape,
 * content and sampler settings into the record that texture creation takes. The factories go
 * through the TextureDesc constructor, which calls TextureContent::init when there is data; init
 * takes its sizes from the texture format rules, and the accessors then add up the offsets it
 * stored. The pixels are pointed to, not copied, so the block must outlive its use through the
 * record. Construction stops on too many levels or bytes; whether settings, shape and content fit
 * together is a separate question, answered by isValid.
 */
#include "yl_graphics/texture_desc.h"

#include <cfloat>
#include <cstring>

#include "yl_runtime/yl_error.h"

namespace yorla {

// Each level's rounded size is added to a running total, which is the next level's offset. A 5x5
// shape of one-byte texels with pitch 5 and three levels gives sizes 28, 4 and 4 at offsets 0, 28
// and 32, so one face takes 36 bytes.
void TextureContent::init(const void* pixels, size_t, const TextureFormat& format) {
    // Checked before the loop, which would otherwise write past the fixed array of levels.
    if (format.mipCount > k_textureMaxMipLevels) {
        ylAssert_terminate();
    }
    data = pixels;
    int w = static_cast<int>(format.width);
    int h = static_cast<int>(format.height);
    int d = static_cast<int>(format.getDepth());
    uint64_t slices = format.getNumSlices();
    uint64_t pitch = format.rowPitch;
    uint64_t total = 0;
    for (int level = 0; level < format.mipCount; ++level) {
        uint64_t bytes = textureFormat_mipmapStorageSize(w, h, d, format.texelFormat, pitch) * slices;
        mips[level] = {static_cast<uint32_t>(total), static_cast<uint32_t>(bytes), static_cast<uint32_t>(pitch)};
        total += bytes;
        w = w / 2 > 1 ? w / 2 : 1;
        h = h / 2 > 1 ? h / 2 : 1;
        d = d / 2 > 1 ? d / 2 : 1;
        // The format's pitch describes level 0's rows; the smaller levels are packed, each from
        // its own width.
        pitch = textureFormat_rowPitch(w, format.texelFormat);
    }
    // Offsets and sizes are 32-bit: wrapped ones would point the upload
    // elsewhere in the data.
    if (total * format.getNumFaces() > UINT32_MAX) {
        ylErr_callDataErrorHandler("Texture data too large (%llu bytes, at most 4 GiB)",
                                   static_cast<unsigned long long>(total * format.getNumFaces()));
    }
    // Without cube faces all six stay 0, and getContentSizeInBytes relies on that to count faces.
    // With 36-byte faces a cube gets 0, 36, 72 and so on up to 180.
    memset(faceOffsets, 0, sizeof(faceOffsets));
    for (uint32_t face = 0; face < format.getNumFaces(); ++face) {
        faceOffsets[face] = face * static_cast<uint32_t>(total);
    }
}

bool TextureContent::isValid(const TextureFormat& format) const {
    if (!format.isValid() || !data || format.mipCount > k_textureMaxMipLevels) {
        return false;
    }
    // A size of 0 marks a level that was not laid out, as in zeroed content or when the format has
    // more levels than the one given to init.
    for (int level = 0; level < format.mipCount; ++level) {
        if (mips[level].size == 0) {
            return false;
        }
    }
    return true;
}

// `width` must be the width of level `mip` itself, because the fallback computes from it.
uint64_t TextureContent::getRowPitch(int width, int mip, TexelFormat format) const {
    uint32_t pitch = mips[mip].rowPitch;
    return pitch != 0 ? pitch : textureFormat_rowPitch(width, format);
}

MipmapBlob TextureContent::getMipmapBlob(int mip, int face) const {
    return {getMipmapData(mip, face), mips[mip].size};
}

// Level offsets count from the start of a face, so one table serves every face: with the 36-byte
// faces above, level 1 of face 2 starts at 72 + 28 = 100. The indices are not checked here.
const uint8_t* TextureContent::getMipmapData(int mip, int face) const {
    return static_cast<const uint8_t*>(data) + faceOffsets[face] + mips[mip].offset;
}

// Entries past the mip count are summed too, so the content must have been zeroed before init, as
// the TextureDesc constructor does.
uint64_t TextureContent::getContentSizeInBytes() const {
    uint64_t levels = 0;
    for (const Mip& mip : mips) {
        levels += mip.size;
    }
    uint64_t faces = 1;
    for (uint32_t offset : faceOffsets) {
        faces += offset != 0 ? 1 : 0;
    }
    return levels * faces;
}

TextureDesc::TextureDesc(const void* data, size_t size, const TextureFormat& shape, DisplayBufferUsage use)
    : content{}, label(""), format(shape), samples(1), maxAnisotropy(1), lodMin(0.0f), lodMax(FLT_MAX),
      usage(use), minFilter(SamplerFilter::LinearMipLinear), magFilter(SamplerFilter::Linear),
      wrapU(SamplerWrap::Repeat), wrapV(SamplerWrap::Repeat), wrapW(SamplerWrap::Repeat), samplerMode(1),
      renderTarget(false), rawContent(false), spare(0) {
    if (data) {
        content.init(data, size, format);
    }
    // Cut after the layout, so that the face offsets still step over all the levels the caller's
    // data holds.
    if (usage == DisplayBufferUsage::Dynamic) {
        format.mipCount = 1;
    }
}

TextureDesc TextureDesc::fromFormat(const TextureFormat& format, DisplayBufferUsage usage) {
    return TextureDesc(nullptr, 0, format, usage);
}

TextureDesc TextureDesc::fromPixels(const void* data, size_t size, int width, int height,
                                    TexelFormat format) {
    // One level is asked for explicitly, since 0 would mean the full chain.
    TextureFormat shape =
        TextureFormat::from2D(static_cast<uint32_t>(width), static_cast<uint32_t>(height), format, 1);
    return TextureDesc(data, size, shape, DisplayBufferUsage::Immutable);
}

namespace {

TextureDesc renderTargetDesc(TextureType type, int width, int height, TexelFormat format, int samples) {
    TextureFormat shape = TextureFormat::fromRenderTarget(type, static_cast<uint32_t>(width),
                                                          static_cast<uint32_t>(height), format);
    TextureDesc desc(nullptr, 0, shape, DisplayBufferUsage::Immutable);
    desc.samples = samples;
    desc.renderTarget = true;
    return desc.filter(SamplerFilter::Linear, SamplerFilter::Linear).wrap(SamplerWrap::Clamp);
}

bool inRange(uint8_t value, uint8_t low, uint8_t high) {
    return value >= low && value <= high;
}

} // namespace

TextureDesc TextureDesc::fromRenderTarget(int width, int height, TexelFormat format, int samples) {
    return renderTargetDesc(TextureType::Texture2D, width, height, format, samples);
}

TextureDesc TextureDesc::fromCubeMapRenderTarget(int width, int height, TexelFormat format, int samples) {
    return renderTargetDesc(TextureType::Cube, width, height, format, samples);
}

TextureDesc& TextureDesc::filter(SamplerFilter min, SamplerFilter mag) {
    minFilter = min;
    magFilter = mag;
    return *this;
}

TextureDesc& TextureDesc::wrap(SamplerWrap u, SamplerWrap v, SamplerWrap w) {
    wrapU = u;
    wrapV = v;
    wrapW = w;
    return *this;
}

TextureDesc& TextureDesc::wrap(SamplerWrap all) {
    return wrap(all, all, all);
}

bool TextureDesc::isValid() const {
    auto u8 = [](auto value) { return static_cast<uint8_t>(value); };
    if (!inRange(u8(usage), 1, 3) || !inRange(u8(minFilter), 0, 5) || !inRange(u8(magFilter), 0, 1) ||
        !inRange(u8(wrapU), 0, 3) || !inRange(u8(wrapV), 0, 3) || !inRange(u8(wrapW), 0, 3) ||
        !inRange(samplerMode, 0, 2)) {
        return false;
    }
    // Returns before the sample and depth format checks at the end, so multisampled and depth
    // targets pass.
    if (renderTarget) {
        return usage == DisplayBufferUsage::Immutable && content.data == nullptr;
    }
    if (!format.isValid()) {
        return false;
    }
    // The first level's entry holds a byte count here, so the per-level checks of
    // TextureContent::isValid would misread it.
    if (rawContent) {
        if (usage != DisplayBufferUsage::Immutable) {
            return false;
        }
    } else if (usage == DisplayBufferUsage::Immutable) {
        if (!content.isValid(format)) {
            return false;
        }
    } else if (usage == DisplayBufferUsage::Dynamic && format.mipCount != 1) {
        return false;
    }
    return samples <= 1 && !texelFormat_isDepth(format.texelFormat);
}

bool TextureDesc::isSamplingFiltered() const {
    // NearestMipLinear counts as filtered because it blends two levels.
    auto filtered = [](SamplerFilter f) {
        return f != SamplerFilter::Nearest && f != SamplerFilter::NearestMipNearest;
    };
    return filtered(minFilter) || filtered(magFilter);
}

const void* TextureDesc::contentPtr() const {
    return content.data;
}

uint64_t TextureDesc::contentSizeInBytes() const {
    if (rawContent) {
        uint64_t bytes;
        // The 8 bytes cover the first level's offset and size fields; copying them avoids reading
        // two 32-bit fields through a 64-bit pointer.
        memcpy(&bytes, &content.mips[0], sizeof(bytes));
        return bytes;
    }
    return textureFormat_storageSize(format);
}

} // namespace yorla
