// The video tests' IVF files (written at build time by the fixture
// generator), a source that counts its reads, and libvpx's own decoding of a
// file as the tests' reference.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include "ivf_writer.h"
#include "yl_core/byte_stream.h"

namespace videofixture {

inline std::vector<uint8_t> load(const char* name) {
    std::string path = std::string(YL_VIDEO_FIXTURE_DIR) + "/" + name;
    std::vector<uint8_t> bytes;
    FILE* file = fopen(path.c_str(), "rb");
    EXPECT_TRUE(file) << path;
    if (!file) {
        return bytes;
    }
    uint8_t chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    fclose(file);
    return bytes;
}

// A memory source that counts the reads made through it.
class CountingSource : public yorla::BufferedSource {
public:
    explicit CountingSource(const std::vector<uint8_t>& bytes)
        : BufferedSource(bytes.data(), int64_t(bytes.size())) {}
    int implRead(void* dst, uint64_t* n) override {
        ++reads;
        return BufferedSource::implRead(dst, n);
    }
    int reads = 0;
};

// One plane of a decoded frame, rows without their padding.
struct Plane {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> texels;
};

inline Plane copyPlane(const vpx_image_t& image, int plane) {
    Plane out;
    out.width = plane == 0 ? image.d_w : (image.d_w + image.x_chroma_shift) >> image.x_chroma_shift;
    out.height = plane == 0 ? image.d_h : (image.d_h + image.y_chroma_shift) >> image.y_chroma_shift;
    for (unsigned r = 0; r < out.height; ++r) {
        const uint8_t* row = image.planes[plane] + r * image.stride[plane];
        out.texels.insert(out.texels.end(), row, row + out.width);
    }
    return out;
}

inline bool operator==(const Plane& a, const Plane& b) {
    return a.width == b.width && a.height == b.height && a.texels == b.texels;
}

// libvpx over the file's frames: per frame, the Y, U and V planes it shows,
// or none for a frame it decodes without showing.
struct Reference {
    std::vector<std::vector<Plane>> frames;
};

inline Reference referenceDecode(const std::vector<uint8_t>& file) {
    Reference out;
    vpx_codec_ctx_t codec;
    EXPECT_EQ(vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), nullptr, 0), VPX_CODEC_OK);
    for (size_t at : ivffixture::frameOffsets(file)) {
        uint32_t size = uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
                        uint32_t(file[at + 3]) << 24;
        EXPECT_EQ(vpx_codec_decode(&codec, file.data() + at + 12, size, nullptr, 0), VPX_CODEC_OK);
        vpx_codec_iter_t iter = nullptr;
        std::vector<Plane> planes;
        if (vpx_image_t* image = vpx_codec_get_frame(&codec, &iter)) {
            for (int p = 0; p < 3; ++p) {
                planes.push_back(copyPlane(*image, p));
            }
        }
        out.frames.push_back(planes);
    }
    vpx_codec_destroy(&codec);
    return out;
}

} // namespace videofixture
