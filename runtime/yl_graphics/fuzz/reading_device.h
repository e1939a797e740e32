// A device for the fuzz targets of texture and video readers: the null device,
// but every texture upload (at creation and by updateTexture) reads the bytes
// the GPU back end would read for the texture's shape (faces, levels, array
// slices and a volume's depth images, rows by the content's pitch), so that a
// content shorter than its shape shows as a read past its block. Shader
// creation reads the stage code likewise.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "yl_graphics/null_plumbing.h"
#include "yl_graphics/texture.h"
#include "yl_graphics/texture_loader.h"
#include "yl_graphics/shader_desc.h"
#include "yl_graphics/texture_desc.h"

namespace ylfuzz {

class ReadingDevice : public yorla::NullGraphicsPlumbing {
public:
    ReadingDevice() {
        yorla::GraphicsConfig config{};
        init(config);
    }

    yorla::TextureHandle implCreateTexture(const yorla::TextureDesc& desc) override {
        yorla::TextureHandle handle = NullGraphicsPlumbing::implCreateTexture(desc);
        formats[handle.value] = desc.format;
        if (desc.rawContent) {
            uint64_t size;
            memcpy(&size, &desc.content.mips[0], sizeof(size));
            touch(desc.content.data, size);
        } else if (desc.content.data) {
            read(desc.format, desc.content);
        }
        return handle;
    }

    void updateTexture(yorla::TextureHandle texture, const yorla::TextureContent& content) override {
        auto found = formats.find(texture.value);
        if (found != formats.end()) {
            read(found->second, content);
        }
    }

    void implDestroyTexture(yorla::TextureHandle texture) override {
        formats.erase(texture.value);
        NullGraphicsPlumbing::implDestroyTexture(texture);
    }

    // What the back end's upload reads, face by face and level by level: each
    // array slice from its share of the level, a volume level's depth images
    // one after another.
    void read(const yorla::TextureFormat& format, const yorla::TextureContent& content) {
        using namespace yorla;
        if (!content.data) {
            return;
        }
        const uint8_t* base = static_cast<const uint8_t*>(content.data);
        uint32_t faces = format.getNumFaces();
        uint32_t slices = std::max(1u, format.getNumSlices());
        for (uint32_t face = 0; face < faces; ++face) {
            for (uint32_t level = 0; level < format.mipCount && level < uint32_t(k_textureMaxMipLevels); ++level) {
                uint32_t width = std::max(1u, format.width >> level);
                uint32_t height = std::max(1u, format.height >> level);
                uint64_t depth = std::max(1u, format.getDepth() >> level);
                uint64_t rows = uint64_t(textureFormat_numRows(int(height), format.texelFormat));
                uint64_t pitch = content.getRowPitch(int(width), int(level), format.texelFormat);
                TextureContent packed = {};
                uint64_t rowBytes = std::min(pitch, packed.getRowPitch(int(width), int(level), format.texelFormat));
                const uint8_t* source = base + content.mips[level].offset + content.faceOffsets[face];
                uint64_t sliceStep = content.mips[level].size / slices;
                for (uint32_t slice = 0; slice < slices; ++slice) {
                    if (texelFormat_isPVRTC(format.texelFormat)) {
                        // Handed over whole (no row pitch): the level's share,
                        // whose block count has no 8-texel minimum.
                        touch(source, sliceStep);
                    } else {
                        for (uint64_t row = 0; row < depth * rows; ++row) {
                            touch(source + row * pitch, rowBytes);
                        }
                    }
                    source += sliceStep;
                }
            }
        }
    }

    yorla::ShaderHandle implCreateShader(const yorla::ShaderDesc& desc) override {
        for (const yorla::ShaderStageDesc& stage : desc.stages) {
            touch(stage.bytecode.data, stage.bytecode.size);
        }
        return NullGraphicsPlumbing::implCreateShader(desc);
    }

    void touch(const void* data, uint64_t size) {
        const volatile uint8_t* bytes = static_cast<const uint8_t*>(data);
        for (uint64_t i = 0; bytes && i < size; ++i) {
            sum += bytes[i];
        }
    }

    std::map<uint32_t, yorla::TextureFormat> formats;
    uint64_t sum = 0;
};

// Loads an asset that names its texture (a font, an atlas) after the texture,
// from the input's parts: the asset, the texture file, and the texture's
// asset path (the asset names the texture by the path's id).
inline bool loadWithTexture(yorla::AssetLoader& loader, uint64_t type, const char* name, const uint8_t* data,
                            size_t size, const char* defaultTexturePath, UseResource use) {
    static ReadingDevice s_device;
    std::vector<std::string_view> parts = split(data, size, 3);
    std::string texturePath(parts.size() > 2 ? parts[2] : defaultTexturePath);
    yorla::TextureLoader textureLoader;
    yorla::AssetLoader* loaders[] = {&loader, &textureLoader};
    NamedAsset assets[] = {{name, parts[0]},
                           {texturePath.c_str(), parts.size() > 1 ? parts[1] : std::string_view()}};
    uint64_t types[] = {type, yorla::Texture::k_assetType};
    return loadAssets(loaders, 2, assets, types, parts.size() > 1 ? 2 : 1, &s_device, use);
}

} // namespace ylfuzz
