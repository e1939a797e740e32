/*
 * Writes four tiny single-colour texture files into stack buffers, registers them in a memory
 * depot and loads them by hashed name through the blocking loader, storing the results in global
 * handles. One load count, shared by the load and destroy functions, lets only the first load and
 * the last destroy do any work. The cache passed to that first load is remembered for the destroy,
 * so it has to outlive the last user. The count is a plain int without locking.
 */
#include "yl_graphics/builtin_textures.h"
#include "yl_graphics/builtin_textures_internal.h"

#include <cstring>

#include "yl_assets/blocking_load.h"
#include "yl_assets/manifest.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/texture_loader.h"

namespace yorla {

ResourceHandle textureResource_blackTexture2DHandle;
ResourceHandle textureResource_missingTexture2DHandle;
ResourceHandle textureResource_whiteTexture2DHandle;
ResourceHandle textureResource_blackTextureArrayHandle;
AssetID textureResource_whiteTexture2DAsset;

namespace {

int s_loadCount = 0;
ResourceCache* s_cache = nullptr;

// Colours are kept in 16 bits because the ASTC block stores them whole, while the RGBA file takes
// only the high byte. A row's position in the table is the index builtinTextures_buildFile
// expects.
struct Builtin {
    const char* name;
    uint16_t rgba[4]; // 16-bit unsigned normalised
    uint32_t slices;
    ResourceHandle* handle;
};

const Builtin k_builtins[] = {
    {"black", {0, 0, 0, 0xFFFF}, 1, &textureResource_blackTexture2DHandle},
    {"missing", {0xF4F4, 0x7575, 0xF4F4, 0xFFFF}, 1, &textureResource_missingTexture2DHandle},
    {"white", {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 1, &textureResource_whiteTexture2DHandle},
    {"black_array", {0, 0, 0, 0xFFFF}, 2, &textureResource_blackTextureArrayHandle},
};

} // namespace

// The RGBA array sets the maximum with 2 slices of 64 bytes, 128 in all; the ASTC array needs only
// 3 levels times 2 slices times 16 bytes, 96.
static_assert(k_builtinTextureMaxFileSize == sizeof(TextureFileHeader) + 2 * 64);

uint32_t builtinTextures_buildFile(int index, bool astc, uint8_t* file) {
    const Builtin& builtin = k_builtins[index];
    TextureType type = builtin.slices > 1 ? TextureType::Array : TextureType::Texture2D;
    TexelFormat texels = astc ? TexelFormat::ASTC4x4 : TexelFormat::RGBA32_sRGB;
    // A 4x4 image has levels of 4x4, 2x2 and 1x1 texels, and each still takes one whole 4x4 ASTC
    // block.
    int levels = astc ? 3 : 1;
    uint32_t blockSize = astc ? 16 : 64; // one level-slice block; all are the same colour
    uint32_t blocks = uint32_t(levels) * builtin.slices;

    TextureFileHeader header;
    // The header is copied out byte for byte, so clearing it first keeps stack leftovers out of
    // fields not set below and any padding.
    memset(&header, 0, sizeof(header));
    header.magic = k_textureFileMagic;
    header.version = k_textureFileVersion;
    header.format = TextureFormat::from(type, 4, 4, 1, texels, levels, int(builtin.slices));
    header.metadata = {4, 4, 1, 0, false, 0};
    header.maxAnisotropy = 1;
    header.minFilter = SamplerFilter::LinearMipLinear;
    header.magFilter = SamplerFilter::Linear;
    header.wrapU = header.wrapV = header.wrapW = SamplerWrap::Clamp;
    header.samplerMode = 1;
    header.dataOffset = sizeof(header);
    header.dataSize = blocks * blockSize;
    memcpy(file, &header, sizeof(header));

    uint8_t block[64];
    if (astc) {
        const uint8_t voidExtent[8] = {0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        memcpy(block, voidExtent, 8);
        for (int c = 0; c < 4; ++c) {
            block[8 + 2 * c] = uint8_t(builtin.rgba[c]);
            block[9 + 2 * c] = uint8_t(builtin.rgba[c] >> 8);
        }
    } else {
        for (int texel = 0; texel < 16; ++texel) {
            for (int c = 0; c < 4; ++c) {
                // Each table value repeats its byte in both halves, so the high byte loses
                // nothing: 0x7575 gives 0x75.
                block[4 * texel + c] = uint8_t(builtin.rgba[c] >> 8);
            }
        }
    }
    for (uint32_t i = 0; i < blocks; ++i) {
        memcpy(file + sizeof(header) + i * blockSize, block, blockSize);
    }
    return sizeof(header) + header.dataSize;
}

void textureResource_loadDummyTextures(ResourceCache* cache, GraphicsPlumbing* plumbing) {
    // Later calls only raise the count; their cache and plumbing arguments are ignored.
    if (s_loadCount++ > 0) {
        return;
    }
    s_cache = cache;
    bool astc = plumbing->getCaps()->plumbingType == GraphicsPlumbingType::Metal;
    uint8_t files[4][k_builtinTextureMaxFileSize];
    MemoryDepot depot;
    for (int i = 0; i < 4; ++i) {
        // The file is built while the arguments are evaluated, so the buffer is filled before
        // addAsset runs.
        depot.addAsset(k_builtins[i].name, files[i], builtinTextures_buildFile(i, astc, files[i]));
    }
    for (const Builtin& builtin : k_builtins) {
        *builtin.handle = depot_loadAssetBlocking(Manifest::hashPath(builtin.name), Texture::k_assetType,
                                                  &depot, cache, plumbing);
    }
    textureResource_whiteTexture2DAsset = Manifest::hashPath("white");
}

void textureResource_destroyDummyTextures() {
    if (--s_loadCount != 0) {
        return;
    }
    // The globals are cleared before the resources go, so they never name a destroyed one; the
    // white asset ID keeps its value.
    ResourceHandle handles[4];
    for (int i = 0; i < 4; ++i) {
        handles[i] = *k_builtins[i].handle;
        *k_builtins[i].handle = ResourceHandle{};
    }
    s_cache->destroyResources(handles, 4);
    s_cache = nullptr;
}

} // namespace yorla
