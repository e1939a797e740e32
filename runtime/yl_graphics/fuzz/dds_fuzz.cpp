// libFuzzer target: DDS files read as the engine's DDS functions read them
// (recognition, header, extension header, shape, sampler words, pixel data),
// then uploaded to a device that reads the content as the GPU back end would.
#include <vector>

#include "fuzz_support.h"
#include "reading_device.h"
#include "yl_core/byte_stream.h"
#include "yl_graphics/dds.h"
#include "yl_graphics/texture.h"

using namespace yorla;

void ylfuzz::writeSeeds() {
    struct Seed {
        const char* name;
        TextureFormat shape;
        bool dx10;
    };
    const Seed seeds[] = {
        {"rgba_mips.dds", TextureFormat::from2D(8, 4, TexelFormat::RGBA32, 2), false},
        {"bc1.dds", TextureFormat::from2D(8, 8, TexelFormat::BC1, 1), false},
        {"array_dx10.dds", TextureFormat::from(TextureType::Array, 4, 4, 1, TexelFormat::RGBA32, 3, 2), true},
        {"cube_dx10.dds", TextureFormat::from(TextureType::Cube, 4, 4, 1, TexelFormat::BGRA32, 1, 1), true},
    };
    for (const Seed& seed : seeds) {
        std::vector<uint8_t> pixels(textureFormat_storageSize(seed.shape));
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = uint8_t(i * 7);
        }
        TextureDesc desc(pixels.data(), pixels.size(), seed.shape, DisplayBufferUsage::Immutable);
        TextureMetadata metadata{4, 4, 0, 1, false, 0};
        StringSink sink;
        if (seed.dx10) {
            dds_exportTextureDX10(sink, desc, metadata);
        } else {
            dds_exportTexture(sink, desc, metadata);
        }
        ylfuzz::writeSeed(seed.name, sink);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ylfuzz::ReadingDevice s_device;
    BufferedSource source(data, int64_t(size));
    std::vector<uint8_t> pixels;
    TextureDesc desc = TextureDesc::fromFormat(TextureFormat::from2D(1, 1, TexelFormat::RGBA32, 1),
                                               DisplayBufferUsage::Immutable);
    bool read = ylfuzz::guard([&] {
        if (!dds_isDDSFile(source)) {
            return;
        }
        DDSHeader header;
        DDSHeaderDX10 dx10{};
        source.read(&header, sizeof(header));
        if (header.pixelFormat.fourCC == k_ddsFourCCDX10) {
            source.read(&dx10, sizeof(dx10));
        }
        if (!dds_isValidHeader(header)) {
            return;
        }
        TextureFormat shape = dds_getTextureFormat(header, &dx10);
        if (!shape.isValid() || shape.mipCount > k_textureMaxMipLevels) {
            return;
        }
        // The device reads every byte: past 8 MiB one input takes most of a
        // second under the sanitizer, and larger shapes reach no other code.
        uint64_t bytes = textureFormat_storageSize(shape);
        if (bytes > (8u << 20)) {
            return;
        }
        pixels.resize(bytes);
        BufferedSource again(data, int64_t(size));
        dds_readData(again, pixels.data(), pixels.size());
        desc = TextureDesc(pixels.data(), pixels.size(), shape, DisplayBufferUsage::Immutable);
        TextureMetadata metadata{};
        dds_decodeTextureDesc(header, desc, metadata);
    });
    if (read && !pixels.empty() && desc.isValid()) {
        s_device.implDestroyTexture(s_device.implCreateTexture(desc));
    }
    return 0;
}
