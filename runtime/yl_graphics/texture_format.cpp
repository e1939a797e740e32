/*
 * Computes the byte sizes of texture rows, levels and whole textures, and builds and checks the
 * shapes they are computed from. The sizes stack up: textureFormat_mipmapSize measures one level,
 * textureBytes sums it down the halving chain, and the public size and storage functions differ in
 * the rounding they ask of it. The factories end in shape(), which derives the packed row pitch
 * that isValid later recomputes and compares. A volume's depth and an array's slices share one
 * field, so the type decides whether that number is halved from level to level. No state is kept
 * between calls.
 */
#include "yl_graphics/texture_format.h"

#include "yl_runtime/yl_error.h"

namespace yorla {

namespace {

// Rounds up for a value of 0 or more and a positive divisor: 10 texels in blocks of 4 make (10 +
// 3) / 4 = 3 blocks.
int64_t ceilDiv(int64_t value, int64_t divisor) {
    return (value + divisor - 1) / divisor;
}

uint64_t roundUp(uint64_t value, uint64_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

int maxOf(int a, int b) {
    return a > b ? a : b;
}

// Odd sizes round down and 1 stays 1, so a 5-texel side runs 5, 2, 1, 1.
int halved(int value) {
    return maxOf(value / 2, 1);
}

// Also false for Undefined and None, so functions that answer 0 for those two must test them
// before stopping on a failure here.
bool isTexel(TexelFormat format) {
    return texelFormat_isValid(static_cast<int>(format));
}

// Sum over the levels of a texture; `storage` rounds each level to 4 bytes
// before the slices multiply it and the total to 16 bytes after the faces.
uint64_t textureBytes(TextureType type, int w, int h, int d, int mips, TexelFormat format, bool storage) {
    int slices = 1;
    // Slices are taken out of `d` so that they neither shrink with the levels nor lengthen the
    // chain: a 4x4 array of 10 slices has 3 levels, where a volume 10 deep has 4.
    if (type == TextureType::Array) {
        slices = d;
        d = 1;
    }
    if (mips < 0) {
        return 0;
    }
    if (mips == 0) {
        mips = textureFormat_mipmapLevels(w, h, d);
    }
    uint64_t total = 0;
    for (int level = 0; level < mips; ++level) {
        uint64_t bytes = textureFormat_mipmapSize(w, h, d, format);
        // A volume's level is rounded as a whole, an array's slice by slice. With 5x5 one-byte
        // texels, a volume 2 deep takes 50 rounded to 52 bytes, two slices take 2 x 28 = 56.
        if (storage) {
            bytes = roundUp(bytes, 4);
        }
        total += bytes * static_cast<uint64_t>(slices);
        w = halved(w);
        h = halved(h);
        d = halved(d);
    }
    if (type == TextureType::Cube) {
        total *= 6;
    }
    // The final rounding comes after the faces: a cube with 36 bytes of levels per face has 216
    // bytes and is stored in 224.
    return storage ? roundUp(total, 16) : total;
}

} // namespace

uint64_t textureFormat_rowPitch(int width, TexelFormat format) {
    switch (format) {
        case TexelFormat::Undefined:
        case TexelFormat::None:
            return 0;
        case TexelFormat::PVRTC_RGBA2:
        case TexelFormat::PVRTC2_RGBA2:
            // This is the pitch of one texel row, not of a block row. A width of 8 is raised to
            // 16, giving 16 x 2 / 8 = 4 bytes.
            return static_cast<uint64_t>(ceilDiv(static_cast<int64_t>(maxOf(width, 16)) * 2, 8));
        case TexelFormat::PVRTC_RGBA4:
        case TexelFormat::PVRTC2_RGBA4:
            return static_cast<uint64_t>(ceilDiv(static_cast<int64_t>(maxOf(width, 8)) * 4, 8));
        default:
            break;
    }
    if (!isTexel(format)) {
        ylAssert_terminate();
    }
    // For other block formats the pitch covers a whole row of blocks, so it pairs with the block
    // rows counted by textureFormat_numRows.
    if (texelFormat_isCompressed(format)) {
        return static_cast<uint64_t>(texelFormat_blockSize(format) *
                                     ceilDiv(width, texelFormat_blockWidth(format)));
    }
    return static_cast<uint64_t>(static_cast<int64_t>(texelFormat_stride(format)) * width);
}

int textureFormat_numRows(int height, TexelFormat format) {
    if (texelFormat_isPVRTC(format)) {
        // Counted in texel rows to match the PVRTC pitch: an 8x8 level at 4 bits has 8 rows of 4
        // bytes, 32 in all.
        return static_cast<int>(ceilDiv(maxOf(height, 8), 8) * 8);
    }
    if (format == TexelFormat::Undefined || format == TexelFormat::None) {
        return 0;
    }
    if (!isTexel(format)) {
        ylAssert_terminate();
    }
    if (texelFormat_isCompressed(format)) {
        return static_cast<int>(ceilDiv(height, texelFormat_blockHeight(format)));
    }
    return height;
}

uint64_t textureFormat_mipmapSize(int w, int h, int d, TexelFormat format, size_t rowPitch) {
    // An unknown format gives 0 instead of stopping the program, unlike the pitch and row
    // functions.
    if (!isTexel(format)) {
        return 0;
    }
    // Blocks cut by the edge count in full: 5x5 texels in 4x4 blocks of 16 bytes take 2 x 2 x 16 =
    // 64 bytes.
    if (texelFormat_isCompressed(format)) {
        int extent = texelFormat_blockWidth(format);
        return static_cast<uint64_t>(texelFormat_blockSize(format)) * static_cast<uint64_t>(d) *
               static_cast<uint64_t>(ceilDiv(w, extent)) * static_cast<uint64_t>(ceilDiv(h, extent));
    }
    // A given pitch brings its row padding into the size: 5x5 one-byte texels with a pitch of 8
    // take 40 bytes, not 25.
    uint64_t pitch = rowPitch != 0 ? rowPitch : static_cast<uint64_t>(texelFormat_stride(format)) * w;
    return pitch * static_cast<uint64_t>(h) * static_cast<uint64_t>(d);
}

uint64_t textureFormat_mipmapSize(int w, int h, int d, TexelFormat format) {
    return textureFormat_mipmapSize(w, h, d, format, 0);
}

uint64_t textureFormat_mipmapStorageSize(int w, int h, int d, TexelFormat format, size_t rowPitch) {
    return roundUp(textureFormat_mipmapSize(w, h, d, format, rowPitch), 4);
}

int textureFormat_mipmapLevels(int w, int h, int d) {
    if (w <= 0 && h <= 0 && d <= 0) {
        return 0;
    }
    int levels = 1;
    // The largest side decides the count; the others may drop to 0 without effect. 16x4x1 takes
    // four halvings and so has 5 levels.
    while (w > 1 || h > 1 || d > 1) {
        w /= 2;
        h /= 2;
        d /= 2;
        ++levels;
    }
    return levels;
}

int textureFormat_mipmapLevels(int w, int h, int d, int minW, int minH, int minD) {
    // A minimum of 0 would hold for ever once its dimension reaches 0.
    minW = maxOf(minW, 1);
    minH = maxOf(minH, 1);
    minD = maxOf(minD, 1);
    // Starts at 0, unlike the overload above, as the loop counts the first level itself. 16x16x1
    // with minima 4, 4, 1 counts the levels of 16, 8 and 4 and returns 3.
    int levels = 0;
    while (w >= minW || h >= minH || d >= minD) {
        w /= 2;
        h /= 2;
        d /= 2;
        ++levels;
    }
    return levels;
}

uint64_t textureFormat_size(TextureType type, int w, int h, int d, int mips, TexelFormat format) {
    return textureBytes(type, w, h, d, mips, format, false);
}

uint64_t textureFormat_storageSize(TextureType type, int w, int h, int d, int mips, TexelFormat format) {
    return textureBytes(type, w, h, d, mips, format, true);
}

uint64_t textureFormat_size(const TextureFormat& f) {
    return textureFormat_size(f.type, static_cast<int>(f.width), static_cast<int>(f.height),
                              static_cast<int>(f.depthOrSlices), f.mipCount, f.texelFormat);
}

// The shape's rowPitch is not passed on, so rows count as packed. The texture loader therefore
// also compares its data with the extent TextureContent::init lays out.
uint64_t textureFormat_storageSize(const TextureFormat& f) {
    return textureFormat_storageSize(f.type, static_cast<int>(f.width), static_cast<int>(f.height),
                                     static_cast<int>(f.depthOrSlices), f.mipCount, f.texelFormat);
}

namespace {

TextureFormat shape(TextureType type, uint32_t width, uint32_t height, uint32_t depthOrSlices, int mips,
                    TexelFormat format) {
    TextureFormat f{};
    f.width = width;
    f.height = height;
    f.depthOrSlices = depthOrSlices;
    // A format value that textureFormat_rowPitch does not accept stops the program here, so the
    // factories cannot return such a shape.
    f.rowPitch = static_cast<uint32_t>(textureFormat_rowPitch(static_cast<int>(width), format));
    f.mipCount = static_cast<uint8_t>(mips);
    f.texelFormat = format;
    f.type = type;
    f.reserved = 0;
    f.ddsMarker = 0xFF;
    return f;
}

// At least 1, because textureBytes reads a count of 0 as a request for the full chain.
int fullChain(uint32_t width, uint32_t height, uint32_t depth) {
    return maxOf(textureFormat_mipmapLevels(static_cast<int>(width), static_cast<int>(height),
                                            static_cast<int>(depth)),
                 1);
}

} // namespace

TextureFormat TextureFormat::from(TextureType type, uint32_t width, uint32_t height, uint32_t depth,
                                  TexelFormat format, int mips, int slices) {
    if (depth == 0) {
        depth = 1;
    }
    if (mips == 0) {
        mips = fullChain(width, height, depth);
    }
    // An array stores its slices here in place of the depth. Slices of 0 are not raised to 1 as
    // the depth is, and isValid rejects the result.
    uint32_t third = type == TextureType::Array ? static_cast<uint32_t>(slices) : depth;
    return shape(type, width, height, third, mips, format);
}

TextureFormat TextureFormat::from2D(uint32_t width, uint32_t height, TexelFormat format, int mips) {
    if (mips == 0) {
        mips = fullChain(width, height, 1);
    }
    return shape(TextureType::Texture2D, width, height, 1, mips, format);
}

TextureFormat TextureFormat::fromRenderTarget(TextureType type, uint32_t width, uint32_t height,
                                              TexelFormat format) {
    return shape(type, width, height, 1, 1, format);
}

TextureFormat TextureFormat::operator/(int divisor) const {
    // Must come before the divisions below, which a divisor of 0 would break.
    if (divisor < 1) {
        ylErr_callFatalHandler("", 0, "Invalid texture format divisor %d", divisor);
    }
    auto d = static_cast<uint32_t>(divisor);
    // Block formats keep at least 4 texels a side: 100x60 divided by 16 gives 6x3, which becomes
    // 6x4.
    uint32_t least = texelFormat_isCompressed(texelFormat) ? 4 : 1;
    TextureFormat f = *this;
    f.width = width / d > least ? width / d : least;
    f.height = height / d > least ? height / d : least;
    // An array's slices are separate images, so they keep their number.
    if (type == TextureType::Volume) {
        f.depthOrSlices = depthOrSlices / d > 1 ? depthOrSlices / d : 1;
    }
    // Follows the new width; a wider pitch in the source is replaced by the packed one.
    f.rowPitch = static_cast<uint32_t>(textureFormat_rowPitch(static_cast<int>(f.width), texelFormat));
    return f;
}

bool TextureFormat::isValid() const {
    switch (type) {
        case TextureType::Texture1D:
            if (height != 1 || depthOrSlices != 1) {
                return false;
            }
            break;
        case TextureType::Texture2D:
            if (depthOrSlices != 1) {
                return false;
            }
            break;
        // A volume has no rule of its own; the bounds shared by the types, below, cover its depth.
        case TextureType::Volume:
            break;
        case TextureType::Array:
            if (depthOrSlices == 0) {
                return false;
            }
            break;
        case TextureType::Cube:
            if (depthOrSlices != 1 || width != height) {
                return false;
            }
            break;
        default:
            return false;
    }
    // The format first: the pitch of a value above 27 would stop the program.
    // Depth and slices bounded as the sides: the size sums take them as int,
    // and past 2^31 a wrapped sum falls short of what the upload reads.
    if (!isTexel(texelFormat) || width < 1 || width > 16384 || height < 1 || height > 16384 ||
        depthOrSlices == 0 || depthOrSlices > 16384 || rowPitch == 0) {
        return false;
    }
    // A single level may have any non-zero pitch, while several need the packed one. The level
    // count is bounded elsewhere, by TextureContent::isValid and the loader's shapeIsSound.
    return mipCount == 1 || rowPitch == textureFormat_rowPitch(static_cast<int>(width), texelFormat);
}

// Gives 1 for an array, so that callers halving the depth per level leave its slices alone; those
// come from getNumSlices.
uint32_t TextureFormat::getDepth() const {
    return type == TextureType::Volume ? depthOrSlices : 1;
}

uint32_t TextureFormat::getNumSlices() const {
    return type == TextureType::Array ? depthOrSlices : 1;
}

uint32_t TextureFormat::getNumFaces() const {
    return type == TextureType::Cube ? 6 : 1;
}

} // namespace yorla
