// Textures: their checks and GL storage, region uploads and read-back, and
// ASTC blocks decoded on the device thread where the driver cannot sample them.
#include "metal/mtl_core_internal.h"
#include "metal/mtl_formats_internal.h"
#include "metal/mtl_gl_internal.h"
#include "metal/mtl_replay_internal.h"
#include "metal/mtl_resource_internal.h"

#include <astcenc.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace mtl {

using namespace detail;

namespace detail {

// Creates textures, moves texels in and out of them and answers questions about them. Checks run
// on the calling thread and report what they refuse; GL work runs as jobs on the device thread,
// which hold a reference to the texture. Creation and replaceRegion post their job and return,
// while getBytes uses the result of its job at once. Both transfer directions share checkRegion
// and copyRows and pass through a tightly packed buffer. ASTC blocks are either handed to the
// driver or decoded to RGBA8 first, a choice fixed when the texture is created.
uint64_t TextureImpl::sliceCount() const {
    switch (desc.textureType) {
        case TextureType::Type2DArray:
            return desc.arrayLength;
        case TextureType::TypeCube:
            return 6;
        default:
            return 1;
    }
}

// Depends on the type alone: a 2D array of length 1 still counts as layered.
bool TextureImpl::layered() const {
    return desc.textureType == TextureType::Type2DArray || desc.textureType == TextureType::TypeCube ||
           desc.textureType == TextureType::Type3D;
}

TextureImpl::~TextureImpl() {
    // A zero name means the creation job made no GL texture, so neither GL nor the replayer has
    // anything to drop.
    if (name) {
        glDeleteTextures(1, &name);
        core->replayer().forgetTexture(serial);
    }
}

namespace {

// Returns 0 for a number outside the enumeration, which newTextureWithDescriptor takes as an
// invalid type.
GLenum glTarget(TextureType type) {
    switch (type) {
        case TextureType::Type1D:
            return GL_TEXTURE_1D;
        case TextureType::Type2D:
            return GL_TEXTURE_2D;
        case TextureType::Type2DArray:
            return GL_TEXTURE_2D_ARRAY;
        case TextureType::Type2DMultisample:
            return GL_TEXTURE_2D_MULTISAMPLE;
        case TextureType::TypeCube:
            return GL_TEXTURE_CUBE_MAP;
        case TextureType::Type3D:
            return GL_TEXTURE_3D;
    }
    return 0;
}

// Counts the halvings, rounded down, that bring the largest side to 1. A side of 256 gives 9
// levels; a side of 5 goes 5, 2, 1 and gives 3.
uint64_t maxMipCount(uint64_t w, uint64_t h, uint64_t d) {
    uint64_t m = std::max({w, h, d});
    uint64_t levels = 1;
    while (m > 1) {
        m >>= 1;
        ++levels;
    }
    return levels;
}

// Decoding contexts live on the device thread, one per block size.
struct AstcDecoders {
    std::unordered_map<uint32_t, astcenc_context*> contexts;
    // Runs when the owning thread ends, because decodeAstc keeps this object thread_local.
    ~AstcDecoders() {
        for (auto& [key, context] : contexts) {
            astcenc_context_free(context);
        }
    }
};

// Decodes a whole region of blocks into tightly packed RGBA8, four bytes per texel. Width and
// height are in texels and need not be multiples of the block size. A false result has already
// been reported.
bool decodeAstc(const FormatInfo& info, const uint8_t* blocks, size_t size, uint32_t width, uint32_t height,
                std::vector<uint8_t>* rgba) {
    // One cache per thread means the contexts need no lock.
    thread_local AstcDecoders t_decoders;
    // The width goes above the low eight bits and the height into them, so 8x8 gives 2056 and no
    // two ASTC block sizes share a key.
    uint32_t key = info.blockWidth << 8 | info.blockHeight;
    // A new key inserts a null pointer, which marks a context still to be made. The reference lets
    // astcenc_context_alloc write straight into the map.
    astcenc_context*& context = t_decoders.contexts[key];
    if (!context) {
        astcenc_config config;
        // The sRGB profile matches the GL_SRGB8_ALPHA8 storage that software-decoded textures get.
        astcenc_error e = astcenc_config_init(ASTCENC_PRF_LDR_SRGB, info.blockWidth, info.blockHeight, 1,
                                              0.0f, ASTCENC_FLG_DECOMPRESS_ONLY, &config);
        if (e == ASTCENC_SUCCESS) {
            e = astcenc_context_alloc(&config, 1, &context);
        }
        if (e != ASTCENC_SUCCESS) {
            report("ASTC decoder for %s: %s", info.name, astcenc_get_error_string(e));
            context = nullptr;
            // Removing the entry lets the next upload try again. The context reference dangles
            // from here on, so the function must return without touching it.
            t_decoders.contexts.erase(key);
            return false;
        }
    }
    rgba->assign(size_t(width) * height * 4, 0);
    // The library takes an array of pointers, one per depth slice; a 2D image has one.
    void* slices[1] = {rgba->data()};
    astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    astcenc_error e = astcenc_decompress_image(context, blocks, size, &image, &swizzle, 0);
    // The context is reused for the next image, so it is reset before the error test and thus
    // after a failure too.
    astcenc_decompress_reset(context);
    if (e != ASTCENC_SUCCESS) {
        report("ASTC decoding (%s) failed: %s", info.name, astcenc_get_error_string(e));
        return false;
    }
    return true;
}

// Size of a transfer in rows of blocks, where an uncompressed texel is a block of its own. A 10x10
// region in 4x4 ASTC blocks of 16 bytes has 3 rows of 48 bytes.
struct TransferShape {
    uint64_t rowBytes; // one tightly packed row (of texels or blocks)
    uint64_t rows;     // per image
    uint64_t images;
};

// Shared checks of replaceRegion and getBytes; false after reporting.
bool checkRegion(const TextureImpl& t, const Region& region, uint64_t level, uint64_t slice,
                 const void* bytes, uint64_t bytesPerRow, uint64_t bytesPerImage, const char* call,
                 TransferShape* shape) {
    const TextureDescriptor& d = t.desc;
    if (!bytes) {
        report("%s: no bytes were given", call);
        return false;
    }
    if (d.textureType == TextureType::Type2DMultisample) {
        report("%s: a multisample texture has no CPU access", call);
        return false;
    }
    if (level >= d.mipmapLevelCount) {
        report("%s: mipmap level %llu is outside the texture's %llu levels", call, (unsigned long long)level,
               (unsigned long long)d.mipmapLevelCount);
        return false;
    }
    if (slice >= t.sliceCount()) {
        report("%s: slice %llu is outside the texture's %llu slices", call, (unsigned long long)slice,
               (unsigned long long)t.sliceCount());
        return false;
    }
    const Origin& o = region.origin;
    const Size& s = region.size;
    uint64_t lw = t.levelWidth(level);
    uint64_t lh = t.levelHeight(level);
    uint64_t ld = t.levelDepth(level);
    // Each size is compared with the room left after the origin, because origin plus size could
    // wrap around. On a level 16 wide, x 12 with width 8 fails as 8 is more than 4. Testing the
    // origin first keeps the subtraction from going below zero.
    if (s.width == 0 || s.height == 0 || s.depth == 0 || o.x > lw || s.width > lw - o.x || o.y > lh ||
        s.height > lh - o.y || o.z > ld || s.depth > ld - o.z) {
        report("%s: region (%llu, %llu, %llu) size %llux%llux%llu does not fit level %llu (%llux%llux%llu)",
               call, (unsigned long long)o.x, (unsigned long long)o.y, (unsigned long long)o.z,
               (unsigned long long)s.width, (unsigned long long)s.height, (unsigned long long)s.depth,
               (unsigned long long)level, (unsigned long long)lw, (unsigned long long)lh,
               (unsigned long long)ld);
        return false;
    }
    const FormatInfo& f = *t.info;
    if (f.blockWidth > 1) {
        // A region may end inside a block only at the edge of the level. With 4x4 blocks on a
        // level 10 wide, x 8 with width 2 passes and width 1 does not.
        bool aligned = o.x % f.blockWidth == 0 && o.y % f.blockHeight == 0 &&
                       (s.width % f.blockWidth == 0 || o.x + s.width == lw) &&
                       (s.height % f.blockHeight == 0 || o.y + s.height == lh);
        if (!aligned) {
            report("%s: the region of a %s texture must cover whole %ux%u blocks", call, f.name, f.blockWidth,
                   f.blockHeight);
            return false;
        }
    }
    // Rounds up to whole blocks: 10 texels in blocks of 4 give (10 + 3) / 4 = 3 blocks.
    shape->rowBytes = (s.width + f.blockWidth - 1) / f.blockWidth * f.bytesPerBlock;
    shape->rows = (s.height + f.blockHeight - 1) / f.blockHeight;
    shape->images = s.depth;
    // Zero stands for tight packing, but only where there is a single row. This changes the local
    // copy of the parameter, so both callers repeat the replacement after the check.
    if (bytesPerRow == 0 && shape->rows == 1) {
        bytesPerRow = shape->rowBytes;
    }
    if (bytesPerRow < shape->rowBytes) {
        report("%s: %llu bytes per row are fewer than the %llu the region needs", call,
               (unsigned long long)bytesPerRow, (unsigned long long)shape->rowBytes);
        return false;
    }
    // The last row needs no padding after it: 4 rows of 40 bytes at a stride of 64 need 64 * 3 +
    // 40 = 232 bytes, not 256. With depth 1 the image stride is not looked at, so callers may pass
    // 0.
    if (s.depth > 1 && bytesPerImage < bytesPerRow * (shape->rows - 1) + shape->rowBytes) {
        report("%s: %llu bytes per image are fewer than one image of the region", call,
               (unsigned long long)bytesPerImage);
        return false;
    }
    return true;
}

// Copies a region's rows between two layouts, each with its own row and image
// strides (the caller's, or packed tightly).
void copyRows(const TransferShape& shape, uint8_t* dst, uint64_t dstRowStride, uint64_t dstImageStride,
              const uint8_t* src, uint64_t srcRowStride, uint64_t srcImageStride) {
    for (uint64_t image = 0; image < shape.images; ++image) {
        for (uint64_t r = 0; r < shape.rows; ++r) {
            // Copies the row's own bytes and leaves any padding in the destination as it was.
            memcpy(dst + image * dstImageStride + r * dstRowStride,
                   src + image * srcImageStride + r * srcRowStride, shape.rowBytes);
        }
    }
}

// Runs inside the job posted by replaceRegion. The region has passed checkRegion by then, so its
// numbers lie within the texture's limits and fit the GL integer types.
void uploadOnDeviceThread(TextureImpl& t, uint64_t level, uint64_t slice, const Region& region,
                          const std::vector<uint8_t>& packed) {
    const FormatInfo& f = *t.info;
    const Origin& o = region.origin;
    const Size& s = region.size;
    GLint x = GLint(o.x);
    GLint y = GLint(o.y);
    // GL addresses array layers and cube faces through the same z argument as the depth of a 3D
    // texture.
    GLint z = t.desc.textureType == TextureType::Type3D ? GLint(o.z) : GLint(slice);
    GLsizei w = GLsizei(s.width);
    GLsizei h = GLsizei(s.height);
    GLsizei d = GLsizei(s.depth);
    GLint lv = GLint(level);
    bool flat = t.desc.textureType == TextureType::Type2D;
    // Must come before the f.astc branch, which is also true for these textures but would send
    // compressed blocks to RGBA8 storage.
    if (t.decodesASTC()) {
        std::vector<uint8_t> rgba;
        // After a failed decode the texture keeps its former contents.
        if (!decodeAstc(f, packed.data(), packed.size(), uint32_t(w), uint32_t(h), &rgba)) {
            return;
        }
        if (flat) {
            glTextureSubImage2D(t.name, lv, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        } else {
            // The depth is fixed at 1: creation refuses ASTC in 3D textures, and one call writes
            // one slice.
            glTextureSubImage3D(t.name, lv, x, y, z, w, h, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        }
        return;
    }
    if (f.astc) {
        // GL expects exactly the bytes of the region's whole blocks, which the tight packing
        // provides.
        GLsizei size = GLsizei(packed.size());
        if (flat) {
            glCompressedTextureSubImage2D(t.name, lv, x, y, w, h, f.internalFormat, size, packed.data());
        } else {
            glCompressedTextureSubImage3D(t.name, lv, x, y, z, w, h, 1, f.internalFormat, size,
                                          packed.data());
        }
        return;
    }
    switch (t.desc.textureType) {
        case TextureType::Type1D:
            glTextureSubImage1D(t.name, lv, x, w, f.transferFormat, f.transferType, packed.data());
            break;
        case TextureType::Type2D:
            glTextureSubImage2D(t.name, lv, x, y, w, h, f.transferFormat, f.transferType, packed.data());
            break;
        // Takes 2D arrays, cubes and 3D textures. Multisample textures do not get here, as
        // checkRegion turns them away.
        default:
            glTextureSubImage3D(t.name, lv, x, y, z, w, h, d, f.transferFormat, f.transferType,
                                packed.data());
            break;
    }
}

} // namespace
} // namespace detail

// Refuses a bad descriptor with a report and null. The GL storage is made later by the posted job,
// so a driver error is reported from there, after the caller has received a texture object.
Ref<Texture> Device::newTextureWithDescriptor(const TextureDescriptor& d) {
    DeviceImpl* device = impl(this);
    Core* core = device->core();
    const FormatInfo* f = formatInfo(d.pixelFormat);
    const char* call = "newTextureWithDescriptor";
    auto fail = [&](const char* why) -> Ref<Texture> {
        report("%s: %s; no texture is made", call, why);
        return nullptr;
    };
    // Comes first because the later checks read through f.
    if (!f) {
        return fail("the pixel format is not one this device knows");
    }
    if (f->pvrtc) {
        return fail("PVRTC textures are not available on this device");
    }
    GLenum target = glTarget(d.textureType);
    if (!target) {
        return fail("the texture type is not valid");
    }
    if (d.width == 0 || d.height == 0 || d.depth == 0 || d.arrayLength == 0 || d.mipmapLevelCount == 0) {
        return fail("sizes, array length and mipmap level count must be at least 1");
    }
    uint64_t maxSize =
        uint64_t(d.textureType == TextureType::Type3D ? core->max3DTextureSize : core->maxTextureSize);
    // The limit also keeps the later conversions of these sizes to GLsizei exact.
    if (d.width > maxSize || d.height > maxSize || d.depth > maxSize) {
        return fail("the size is above the device's limit");
    }
    bool is3D = d.textureType == TextureType::Type3D;
    bool isArray = d.textureType == TextureType::Type2DArray;
    bool isMS = d.textureType == TextureType::Type2DMultisample;
    if (d.textureType == TextureType::Type1D && d.height != 1) {
        return fail("a 1D texture has height 1");
    }
    if (!is3D && d.depth != 1) {
        return fail("only a 3D texture has a depth above 1");
    }
    if (d.textureType == TextureType::TypeCube && d.width != d.height) {
        return fail("a cube texture is square");
    }
    if (!isArray && d.arrayLength != 1) {
        return fail("only a 2D array texture has an array length above 1");
    }
    if (isArray && d.arrayLength > uint64_t(core->maxArrayLayers)) {
        return fail("the array length is above the device's limit");
    }
    // Depth counts only for 3D textures; a 256x64 2D texture may have up to 9 levels.
    if (d.mipmapLevelCount > maxMipCount(d.width, d.height, is3D ? d.depth : 1)) {
        return fail("there are more mipmap levels than the size allows");
    }
    if (isMS) {
        if (d.mipmapLevelCount != 1) {
            return fail("a multisample texture has one mipmap level");
        }
        // A power of two has no bit in common with the number below it: 4 & 3 is 0, while 3 & 2 is
        // 2 and fails. Zero would pass that test, so it is refused separately.
        if (d.sampleCount == 0 || d.sampleCount > uint32_t(core->maxSamples) ||
            (d.sampleCount & (d.sampleCount - 1)) != 0) {
            return fail("the sample count is not one the device renders (1, 2 or 4 up to its limit)");
        }
    } else if (d.sampleCount != 1) {
        return fail("only a 2D multisample texture has more than one sample");
    }
    if (f->astc && d.textureType != TextureType::Type2D && d.textureType != TextureType::Type2DArray &&
        d.textureType != TextureType::TypeCube) {
        return fail("compressed textures are 2D, 2D array or cube textures");
    }
    if (f->hasDepth && (d.textureType == TextureType::Type1D || is3D)) {
        return fail("depth textures are 2D, 2D array, cube or 2D multisample textures");
    }
    if (hasFlag(d.usage, TextureUsage::RenderTarget) && !f->colorRenderable && !f->hasDepth) {
        return fail("the pixel format cannot be rendered to");
    }
    if (d.storageMode > StorageMode::Memoryless || d.cpuCacheMode > CPUCacheMode::WriteCombined) {
        return fail("the storage mode or CPU cache mode is not valid");
    }

    Ref<TextureImpl> t = Ref<TextureImpl>::adopt(new TextureImpl(device));
    // The fields are filled in before the post, since the job reads them on another thread.
    t->desc = d;
    t->info = f;
    // decodesASTC() reads this both for the storage format and for each upload, so the two must
    // see the same value throughout the texture's life.
    t->softwareASTC = f->astc && (core->options.softwareASTC || !core->hardwareASTC);
    t->target = target;
    core->post([t] {
        const TextureDescriptor& d = t->desc;
        // Only the GL storage changes for decoded textures; info still describes the ASTC blocks
        // that callers pass in.
        GLenum internal = t->decodesASTC() ? GLenum(GL_SRGB8_ALPHA8) : t->info->internalFormat;
        // Clears an error left by earlier calls, so that the test below speaks for this texture.
        glGetError();
        glCreateTextures(t->target, 1, &t->name);
        GLsizei w = GLsizei(d.width);
        GLsizei h = GLsizei(d.height);
        GLsizei mips = GLsizei(d.mipmapLevelCount);
        switch (d.textureType) {
            case TextureType::Type1D:
                glTextureStorage1D(t->name, mips, internal, w);
                break;
            case TextureType::Type2D:
            // For a cube, this one call allocates all six faces.
            case TextureType::TypeCube:
                glTextureStorage2D(t->name, mips, internal, w, h);
                break;
            case TextureType::Type2DArray:
                glTextureStorage3D(t->name, mips, internal, w, h, GLsizei(d.arrayLength));
                break;
            case TextureType::Type3D:
                glTextureStorage3D(t->name, mips, internal, w, h, GLsizei(d.depth));
                break;
            case TextureType::Type2DMultisample:
                // There is no level count here, which is why the checks insist on one mipmap
                // level.
                glTextureStorage2DMultisample(t->name, GLsizei(d.sampleCount), internal, w, h, GL_TRUE);
                break;
        }
        GLenum e = glGetError();
        if (e != GL_NO_ERROR) {
            report(
                "newTextureWithDescriptor: the driver could not make a %s texture of %dx%d (GL error 0x%04X)",
                t->info->name, w, h, unsigned(e));
        }
    });
    return t;
}

// This and the getters below answer from the descriptor kept at creation, without a job on the
// device thread.
Device* Texture::device() const {
    return impl(this)->device.get();
}
TextureType Texture::textureType() const {
    return impl(this)->desc.textureType;
}
// Gives the format asked for, also when the blocks are decoded to RGBA8.
PixelFormat Texture::pixelFormat() const {
    return impl(this)->desc.pixelFormat;
}
uint64_t Texture::width() const {
    return impl(this)->desc.width;
}
uint64_t Texture::height() const {
    return impl(this)->desc.height;
}
uint64_t Texture::depth() const {
    return impl(this)->desc.depth;
}
uint64_t Texture::mipmapLevelCount() const {
    return impl(this)->desc.mipmapLevelCount;
}
uint64_t Texture::arrayLength() const {
    return impl(this)->desc.arrayLength;
}
uint32_t Texture::sampleCount() const {
    return impl(this)->desc.sampleCount;
}
TextureUsage Texture::usage() const {
    return impl(this)->desc.usage;
}
StorageMode Texture::storageMode() const {
    return impl(this)->desc.storageMode;
}

void Texture::setLabel(std::string_view label) {
    Object::setLabel(label);
    TextureImpl* t = impl(this);
    // The text is copied because the view may no longer be valid when the job runs.
    t->core->post([t = Ref<TextureImpl>(t), text = std::string(label)] {
        glObjectLabel(GL_TEXTURE, t->name, GLsizei(text.size()), text.data());
    });
}

// Checks and copies on the calling thread, then leaves the GL upload to a job, so the texture may
// not yet hold the new texels on return.
void Texture::replaceRegion(const Region& region, uint64_t mipmapLevel, uint64_t slice, const void* bytes,
                            uint64_t bytesPerRow, uint64_t bytesPerImage) {
    TextureImpl* t = impl(this);
    const char* call = "replaceRegion";
    if (t->desc.storageMode == StorageMode::Private || t->desc.storageMode == StorageMode::Memoryless) {
        report("%s: a private texture cannot be written from the CPU; nothing is written", call);
        return;
    }
    TransferShape shape;
    if (!checkRegion(*t, region, mipmapLevel, slice, bytes, bytesPerRow, bytesPerImage, call, &shape)) {
        return;
    }
    if (bytesPerRow == 0) {
        bytesPerRow = shape.rowBytes;
    }
    // Packed tightly so GL needs no unpack strides; the caller's bytes may go
    // away as soon as this returns.
    std::vector<uint8_t> packed(shape.rowBytes * shape.rows * shape.images);
    copyRows(shape, packed.data(), shape.rowBytes, shape.rowBytes * shape.rows,
             static_cast<const uint8_t*>(bytes), bytesPerRow, bytesPerImage);
    // Moving the packed bytes into the job spares a second copy of the region.
    t->core->post([t = Ref<TextureImpl>(t), region, mipmapLevel, slice, packed = std::move(packed)] {
        uploadOnDeviceThread(*t, mipmapLevel, slice, region, packed);
    });
}

// Writes slice 0. With an image stride of 0, a region deeper than 1 is refused by checkRegion.
void Texture::replaceRegion(const Region& region, uint64_t mipmapLevel, const void* bytes,
                            uint64_t bytesPerRow) {
    replaceRegion(region, mipmapLevel, 0, bytes, bytesPerRow, 0);
}

void Texture::getBytes(void* bytes, uint64_t bytesPerRow, uint64_t bytesPerImage, const Region& region,
                       uint64_t mipmapLevel, uint64_t slice) {
    TextureImpl* t = impl(this);
    const char* call = "getBytes";
    // Tests the block size of the requested format, so ASTC textures stored as decoded RGBA8 are
    // refused as well.
    if (t->info->blockWidth > 1) {
        report("%s: compressed textures cannot be read back", call);
        return;
    }
    TransferShape shape;
    if (!checkRegion(*t, region, mipmapLevel, slice, bytes, bytesPerRow, bytesPerImage, call, &shape)) {
        return;
    }
    if (bytesPerRow == 0) {
        bytesPerRow = shape.rowBytes;
    }
    std::vector<uint8_t> packed(shape.rowBytes * shape.rows * shape.images);
    // The job captures locals by reference and its result is read right below, so it must be
    // finished when run returns; post would not do here.
    t->core->run([&] {
        const Origin& o = region.origin;
        const Size& s = region.size;
        GLint z = t->desc.textureType == TextureType::Type3D ? GLint(o.z) : GLint(slice);
        // The buffer size passed to GL bounds what the driver may write.
        glGetTextureSubImage(t->name, GLint(mipmapLevel), GLint(o.x), GLint(o.y), z, GLsizei(s.width),
                             GLsizei(s.height), GLsizei(s.depth), t->info->transferFormat,
                             t->info->transferType, GLsizei(packed.size()), packed.data());
    });
    // The reverse of the copy in replaceRegion: from the packed rows to the caller's strides.
    copyRows(shape, static_cast<uint8_t*>(bytes), bytesPerRow, bytesPerImage, packed.data(), shape.rowBytes,
             shape.rowBytes * shape.rows);
}

void Texture::getBytes(void* bytes, uint64_t bytesPerRow, const Region& region, uint64_t mipmapLevel) {
    getBytes(bytes, bytesPerRow, 0, region, mipmapLevel, 0);
}

} // namespace mtl
