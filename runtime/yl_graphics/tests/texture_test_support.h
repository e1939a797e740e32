// Texture files written byte by byte at their offsets (independent of the
// loader's header record), and a null device that records what it is asked
// to create and destroy.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "yl_assets/tests/assets_test_support.h" // EXPECT_FATAL_MATCHING

#include "yl_graphics/display_caps.h"
#include "yl_graphics/null_plumbing.h"
#include "yl_graphics/texture_desc.h"

namespace yorla::test {

struct TextureFileSpec {
    uint32_t magic = 0xA7E47C8E;
    uint32_t version = 3;
    uint32_t width = 4, height = 4, depthOrSlices = 1, rowPitch = 16;
    uint8_t mipCount = 1;
    uint8_t texelFormat = 4; // RGBA32
    uint8_t type = 2;        // 2D
    uint8_t ddsMarker = 0xFF;
    uint32_t metaWidth = 4, metaHeight = 4;
    uint8_t meta[3] = {0, 0, 0};
    uint8_t sampler[7] = {1, 5, 1, 0, 0, 0, 1}; // anisotropy, min, mag, wraps u v w, mode
    uint32_t dataOffset = 60;
    uint32_t dataSize = 64;
    std::vector<uint8_t> data; // placed at dataOffset; zeros when shorter than dataSize
    uint32_t fileSize = 0;     // 0: just enough for the data
};

inline void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = uint8_t(value >> (8 * i));
    }
}

inline std::vector<uint8_t> textureFile(const TextureFileSpec& s) {
    size_t size = s.fileSize ? s.fileSize : size_t(s.dataOffset) + s.dataSize;
    std::vector<uint8_t> bytes(size < 60 ? 60 : size, 0);
    putU32(bytes, 0, s.magic);
    putU32(bytes, 4, s.version);
    putU32(bytes, 8, s.width);
    putU32(bytes, 12, s.height);
    putU32(bytes, 16, s.depthOrSlices);
    putU32(bytes, 20, s.rowPitch);
    bytes[24] = s.mipCount;
    bytes[25] = s.texelFormat;
    bytes[26] = s.type;
    bytes[28] = s.ddsMarker;
    putU32(bytes, 32, s.metaWidth);
    putU32(bytes, 36, s.metaHeight);
    memcpy(&bytes[40], s.meta, 3);
    memcpy(&bytes[44], s.sampler, 7);
    putU32(bytes, 52, s.dataOffset);
    putU32(bytes, 56, s.dataSize);
    for (size_t i = 0; i < s.data.size() && s.dataOffset + i < bytes.size(); ++i) {
        bytes[s.dataOffset + i] = s.data[i];
    }
    bytes.resize(size);
    return bytes;
}

// The null device, keeping each texture description (with a copy of its
// pixels) and each destroyed texture; optionally a back end of another type.
class RecordingDevice : public NullGraphicsPlumbing {
public:
    struct Created {
        TextureDesc desc;
        std::vector<uint8_t> pixels; // contentSizeInBytes from the content's data
    };

    RecordingDevice() { NullGraphicsPlumbing::init(GraphicsConfig{}); }

    TextureHandle implCreateTexture(const TextureDesc& desc) override {
        Created made{desc, {}};
        if (desc.content.data) {
            const auto* bytes = static_cast<const uint8_t*>(desc.content.data);
            made.pixels.assign(bytes, bytes + desc.contentSizeInBytes());
        }
        created.push_back(made);
        return returnZero ? TextureHandle{} : NullGraphicsPlumbing::implCreateTexture(desc);
    }
    void implDestroyTexture(TextureHandle texture) override { destroyed.push_back(texture.value); }
    const DisplayCaps* getCaps() override {
        if (type == GraphicsPlumbingType::Null) {
            return NullGraphicsPlumbing::getCaps();
        }
        caps = *NullGraphicsPlumbing::getCaps();
        caps.plumbingType = type;
        return &caps;
    }

    std::vector<Created> created;
    std::vector<uint32_t> destroyed;
    GraphicsPlumbingType type = GraphicsPlumbingType::Null;
    bool returnZero = false;
    DisplayCaps caps{};
};

} // namespace yorla::test
