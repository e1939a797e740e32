#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "video_fixture.h"
#include "yl_audio/vp8_decoder.h"
#include "yl_graphics/null_plumbing.h"

using namespace yorla;
using videofixture::CountingSource;
using videofixture::Plane;

namespace {

// The decoder logs the interface it uses at every open; the tests keep it quiet.
class VP8DecoderTest : public ::testing::Test {
protected:
    RecordingSlot slot{0};
};

// A decoder opened on one of the fixture files.
struct OpenVideo {
    explicit OpenVideo(const char* name) : file(videofixture::load(name)), source(file.data(), int64_t(file.size())) {
        decoder.internalOpen(&source);
    }
    std::vector<uint8_t> file;
    BufferedSource source;
    VP8Decoder decoder;
};

std::vector<Plane> planesOf(const VP8Decoder& decoder) {
    std::vector<Plane> planes;
    for (int p = 0; p < 3; ++p) {
        planes.push_back(videofixture::copyPlane(*decoder.image, p));
    }
    return planes;
}

// Decodes until false, keeping each frame's planes.
std::vector<std::vector<Plane>> decodeAll(VP8Decoder& decoder) {
    std::vector<std::vector<Plane>> frames;
    while (decoder.decodeNextFrame()) {
        EXPECT_NE(decoder.image, nullptr);
        frames.push_back(planesOf(decoder));
    }
    return frames;
}

TEST_F(VP8DecoderTest, DecodesEveryFrameAsLibvpxDoesThenEnds) {
    std::vector<uint8_t> file = videofixture::load("halves_64x48.ivf");
    videofixture::Reference reference = videofixture::referenceDecode(file);
    ASSERT_EQ(reference.frames.size(), 8u);

    CountingSource source(file);
    VP8Decoder decoder;
    decoder.internalOpen(&source);
    EXPECT_EQ(decoder.width, 64u);
    EXPECT_EQ(decoder.height, 48u);
    EXPECT_EQ(decoder.rate, 30u);
    EXPECT_EQ(decoder.scale, 1u);
    EXPECT_EQ(decoder.source, &source);
    EXPECT_EQ(source.position, 32);
    EXPECT_EQ(slot.recorder.messages(),
              std::vector<std::string>{std::string("Using ") + vpx_codec_iface_name(vpx_codec_vp8_dx())});

    std::vector<std::vector<Plane>> frames = decodeAll(decoder);
    ASSERT_EQ(frames.size(), 8u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(frames[i] == reference.frames[i]) << "frame " << i;
    }
    EXPECT_EQ(decoder.status, -1);
    EXPECT_EQ(decoder.framesDecoded, 8u);
    EXPECT_EQ(source.position, int64_t(file.size()));

    // At the end nothing more is read.
    int reads = source.reads;
    EXPECT_FALSE(decoder.decodeNextFrame());
    EXPECT_FALSE(decoder.decodeNextFrame());
    EXPECT_EQ(source.reads, reads);
    EXPECT_EQ(decoder.framesDecoded, 8u);

    decoder.close();
    EXPECT_EQ(decoder.source, nullptr);
}

TEST_F(VP8DecoderTest, JumpToFirstFrameDecodesTheFirstFrameAgain) {
    OpenVideo video("halves_64x48.ivf");
    VP8Decoder& decoder = video.decoder;
    ASSERT_TRUE(decoder.decodeNextFrame());
    Plane first = videofixture::copyPlane(*decoder.image, 0);
    while (decoder.decodeNextFrame()) {
    }
    Plane last = videofixture::copyPlane(*decoder.image, 0);
    ASSERT_FALSE(first == last);

    decoder.jumpToFirstFrame();
    EXPECT_EQ(decoder.status, 0);
    EXPECT_EQ(decoder.framesDecoded, 0u);
    EXPECT_EQ(video.source.position, 32);
    // The image stays the last decoded one until the next decode.
    EXPECT_TRUE(videofixture::copyPlane(*decoder.image, 0) == last);
    ASSERT_TRUE(decoder.decodeNextFrame());
    EXPECT_TRUE(videofixture::copyPlane(*decoder.image, 0) == first);
    EXPECT_EQ(decoder.framesDecoded, 1u);
}

// The header's time base: a rate of 0 keeps the defaults whatever its scale.
TEST_F(VP8DecoderTest, HeaderRateAndScale) {
    struct Case {
        uint32_t rate, scale;
        uint32_t wantRate, wantScale;
        float seconds; // scale / rate
    } cases[] = {
        {30, 1, 30, 1, 1.0f / 30},
        {0, 1000, 24, 1, 1.0f / 24},
        {1000, 33, 1000, 33, 0.033f},
    };
    std::vector<uint8_t> file = videofixture::load("halves_64x48.ivf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        std::vector<uint8_t> bytes = file;
        ivffixture::putU32(bytes, 16, c.rate);
        ivffixture::putU32(bytes, 20, c.scale);
        BufferedSource source(bytes.data(), int64_t(bytes.size()));
        VP8Decoder decoder;
        decoder.internalOpen(&source);
        EXPECT_EQ(decoder.rate, c.wantRate);
        EXPECT_EQ(decoder.scale, c.wantScale);
        EXPECT_FLOAT_EQ(float(decoder.scale) / float(decoder.rate), c.seconds);
    }
}

void decodeFile(const char* name) {
    OpenVideo video(name);
    VP8Decoder& decoder = video.decoder;
    while (decoder.decodeNextFrame()) {
    }
}

TEST(VP8DecoderDeathTest, DamagedFilesStop) {
    EXPECT_DATA_ERROR(decodeFile("bad_signature.ivf"), "Unknown video format");
    // Fewer than 32 bytes: rate and scale would come from nowhere.
    EXPECT_DATA_ERROR(decodeFile("short_header.ivf"), "File read error");
    EXPECT_DATA_ERROR(decodeFile("cut_frame_header.ivf"), "File read error");
    EXPECT_DATA_ERROR(decodeFile("cut_data.ivf"), "File read error");
    // A size past the end (0xFFFFFF00 in a small file) is refused before
    // anything is allocated for it.
    EXPECT_DATA_ERROR(decodeFile("huge_frame.ivf"), "File read error");
}

// A source that fails its reads from a given position on (result 2, a disk failure).
class FailingSource : public BufferedSource {
public:
    FailingSource(const std::vector<uint8_t>& bytes, int64_t from)
        : BufferedSource(bytes.data(), int64_t(bytes.size())), failFrom(from) {}
    int implRead(void* dst, uint64_t* n) override {
        return position >= failFrom ? 2 : BufferedSource::implRead(dst, n);
    }
    int64_t failFrom;
};

TEST(VP8DecoderDeathTest, ReadFailuresStop) {
    std::vector<uint8_t> file = videofixture::load("halves_64x48.ivf");
    EXPECT_DATA_ERROR(
        {
            FailingSource source(file, 0);
            VP8Decoder decoder;
            decoder.internalOpen(&source);
        },
        "Read error");
    EXPECT_DATA_ERROR(
        {
            FailingSource source(file, 32);
            VP8Decoder decoder;
            decoder.internalOpen(&source);
            decoder.decodeNextFrame();
        },
        "Read error");
}

// Debian's libvpx is built without error concealment: asking for it fails
// the initialisation, which stops with libvpx's text for the error.
TEST(VP8DecoderDeathTest, ALibvpxInitFailureStopsWithItsText) {
    ASSERT_STREQ(vpx_codec_err_to_string(VPX_CODEC_INCAPABLE), "Codec does not implement requested capability");
    EXPECT_FATAL(
        {
            std::vector<uint8_t> file = videofixture::load("halves_64x48.ivf");
            BufferedSource source(file.data(), int64_t(file.size()));
            VP8Decoder decoder;
            decoder.initFlags = VPX_CODEC_USE_ERROR_CONCEALMENT;
            decoder.internalOpen(&source);
        },
        "Codec does not implement requested capability");
}

// A frame without an image keeps the previous one and still counts.
TEST_F(VP8DecoderTest, FramesWithoutAnImageKeepThePreviousOne) {
    {
        SCOPED_TRACE("zero-size frame");
        std::vector<uint8_t> file = videofixture::load("zero_size_frame.ivf");
        std::vector<uint8_t> plain = videofixture::load("halves_64x48.ivf");
        videofixture::Reference reference = videofixture::referenceDecode(plain);
        BufferedSource source(file.data(), int64_t(file.size()));
        VP8Decoder decoder;
        decoder.internalOpen(&source);
        std::vector<std::vector<Plane>> frames = decodeAll(decoder);
        ASSERT_EQ(frames.size(), 9u);
        EXPECT_EQ(decoder.framesDecoded, 9u);
        EXPECT_TRUE(frames[1] == reference.frames[0]); // the empty frame shows the first again
        for (size_t i = 2; i < frames.size(); ++i) {
            EXPECT_TRUE(frames[i] == reference.frames[i - 1]) << "frame " << i;
        }
    }
    {
        SCOPED_TRACE("invisible alt-ref frames");
        std::vector<uint8_t> file = videofixture::load("altref_64x48.ivf");
        videofixture::Reference reference = videofixture::referenceDecode(file);
        size_t hidden = 0;
        for (const auto& frame : reference.frames) {
            hidden += frame.empty();
        }
        ASSERT_GE(hidden, 1u) << "the encoder made no alt-ref frame";
        ASSERT_FALSE(reference.frames[0].empty());
        BufferedSource source(file.data(), int64_t(file.size()));
        VP8Decoder decoder;
        decoder.internalOpen(&source);
        std::vector<std::vector<Plane>> frames = decodeAll(decoder);
        ASSERT_EQ(frames.size(), reference.frames.size());
        EXPECT_EQ(frames.size(), 24u + hidden);
        const std::vector<Plane>* shown = nullptr;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (!reference.frames[i].empty()) {
                shown = &reference.frames[i];
            }
            EXPECT_TRUE(frames[i] == *shown) << "frame " << i;
        }
    }
}

// A refused frame ends the video without a message.
TEST_F(VP8DecoderTest, ARefusedFrameEndsTheVideoSilently) {
    struct Case {
        const char* file;
        uint32_t frames;
    } cases[] = {{"refused_frame.ivf", 2}, {"refused_first.ivf", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> file = videofixture::load(c.file);
        CountingSource source(file);
        VP8Decoder decoder;
        decoder.internalOpen(&source);
        RecordingSlot quiet(0);
        for (uint32_t i = 0; i < c.frames; ++i) {
            EXPECT_TRUE(decoder.decodeNextFrame());
        }
        EXPECT_FALSE(decoder.decodeNextFrame());
        EXPECT_EQ(decoder.status, -1);
        EXPECT_EQ(decoder.framesDecoded, c.frames);
        int reads = source.reads;
        EXPECT_FALSE(decoder.decodeNextFrame());
        EXPECT_EQ(source.reads, reads);
        EXPECT_TRUE(quiet.recorder.messages().empty());
    }
}

// Decodes the file's first `frames` frames, then expects the next to end the
// video with one error logged, which it gives; `image` tells whether an image
// is left to upload.
std::string endOfVideo(const std::vector<uint8_t>& file, uint32_t frames, bool* image) {
    BufferedSource source(file.data(), int64_t(file.size()));
    VP8Decoder decoder;
    decoder.internalOpen(&source);
    for (uint32_t i = 0; i < frames; ++i) {
        EXPECT_TRUE(decoder.decodeNextFrame()) << i;
    }
    RecordingSlot errors(0, YL_LOG_ERROR);
    EXPECT_FALSE(decoder.decodeNextFrame());
    EXPECT_EQ(decoder.status, -1);
    EXPECT_EQ(decoder.framesDecoded, frames);
    EXPECT_FALSE(decoder.decodeNextFrame());
    *image = decoder.image != nullptr;
    std::vector<std::string> messages = errors.recorder.messages();
    EXPECT_EQ(messages.size(), 1u);
    return messages.empty() ? std::string() : messages[0];
}

// The plane textures take the first image's size: a later key frame of another
// size (smaller, or larger) ends the video, logged, with no image to upload.
// So does one never shown: libvpx frees the frames it holds for it, the
// current image among them.
TEST_F(VP8DecoderTest, AFrameOfAnotherSizeEndsTheVideo) {
    struct Case {
        const char* first;
        const char* then;
        uint32_t frames; // of the first file
        bool hidden;     // the other size's key frame is never shown
    } cases[] = {{"halves_64x48.ivf", "ramp_33x17.ivf", 8, false},
                 {"ramp_33x17.ivf", "halves_64x48.ivf", 3, false},
                 {"halves_64x48.ivf", "ramp_33x17.ivf", 8, true},
                 {"ramp_33x17.ivf", "halves_64x48.ivf", 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << (c.hidden ? ", hidden" : ""));
        std::vector<uint8_t> file = videofixture::load(c.first);
        std::vector<uint8_t> other = videofixture::load(c.then);
        const size_t key = file.size() + 12; // the other file's first frame
        file.insert(file.end(), other.begin() + 32, other.end());
        ASSERT_EQ(file[key + 3], 0x9d); // a key frame's start code
        if (c.hidden) {
            file[key] &= uint8_t(~0x10); // the show_frame bit
        }
        bool image = true;
        endOfVideo(file, c.frames, &image);
        EXPECT_FALSE(image);
    }
}

// A key frame stating a size past the limit (a damaged header) is refused
// before the decoder reserves buffers for it: hundreds of MB at 16383x16383.
TEST_F(VP8DecoderTest, AKeyFrameTooLargeEndsTheVideoBeforeItIsDecoded) {
    struct Case {
        uint16_t width;
        uint16_t height;
        uint32_t frames; // taken before the damaged key frame
    } cases[] = {{16383, 16383, 0}, {4097, 4096, 0}, {16383, 16383, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " after " << c.frames);
        std::vector<uint8_t> file = videofixture::load("halves_64x48.ivf");
        size_t key = 32 + 12; // the first frame's bytes
        if (c.frames > 0) {
            std::vector<uint8_t> other = videofixture::load("ramp_33x17.ivf");
            key = file.size() + 12;
            file.insert(file.end(), other.begin() + 32, other.end());
        }
        ASSERT_EQ(file[key + 3], 0x9d); // a key frame's start code
        file[key + 6] = uint8_t(c.width);
        file[key + 7] = uint8_t(c.width >> 8);
        file[key + 8] = uint8_t(c.height);
        file[key + 9] = uint8_t(c.height >> 8);
        bool image = false;
        std::string error = endOfVideo(file, c.frames, &image);
        EXPECT_NE(error.find(std::to_string(c.width) + "x" + std::to_string(c.height)), std::string::npos) << error;
        // The frame before stays shown.
        EXPECT_EQ(image, c.frames > 0);
    }
}

// An I420 image over caller-owned planes.
struct WrappedImage {
    WrappedImage(unsigned w, unsigned h, std::vector<uint8_t> y, std::vector<uint8_t> u, std::vector<uint8_t> v)
        : bytes(y) {
        bytes.insert(bytes.end(), u.begin(), u.end());
        bytes.insert(bytes.end(), v.begin(), v.end());
        vpx_img_wrap(&image, VPX_IMG_FMT_I420, w, h, 1, bytes.data());
    }
    std::vector<uint8_t> bytes;
    vpx_image_t image;
};

TEST(VP8ConvertTest, GreyLevelsOfTheVideoRange) {
    // Rows: (16, 128) on top, (235, 240) below; neutral chroma.
    WrappedImage wrapped(2, 2, {16, 128, 235, 240}, {128}, {128});
    std::vector<uint8_t> rgb(12, 0xAA);
    vp8_convertImageToRGB(&wrapped.image, rgb.data(), rgb.size());
    // The bottom row comes first.
    EXPECT_EQ(rgb, (std::vector<uint8_t>{249, 249, 249, 255, 255, 255, 0, 0, 0, 127, 127, 127}));
}

// The integer conversion written out again with floating-point steps.
uint8_t expected(double luma, double a, double b, double c) {
    double v = luma + std::trunc(a / 256) + std::trunc(b / 256) + std::trunc(c / 256);
    v = std::min(std::max(v, 16.0), 240.0);
    return uint8_t(std::floor((v - 16) * 255 / 224));
}

TEST(VP8ConvertTest, ColouredPixelsFollowTheFormula) {
    const std::vector<uint8_t> y = {30, 90, 150, 210, 60, 120, 180, 240};
    const std::vector<uint8_t> u = {40, 200};
    const std::vector<uint8_t> v = {220, 70};
    WrappedImage wrapped(4, 2, y, u, v);
    std::vector<uint8_t> rgb(4 * 2 * 3);
    vp8_convertImageToRGB(&wrapped.image, rgb.data(), rgb.size());
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 4; ++x) {
            int r = 1 - row; // the image row this output row shows
            double luma = y[size_t(r * 4 + x)];
            double cb = u[size_t(x / 2)] - 128.0;
            double cr = v[size_t(x / 2)] - 128.0;
            const uint8_t* px = &rgb[size_t((row * 4 + x) * 3)];
            EXPECT_EQ(px[0], expected(luma, 351 * cr, 0, 0)) << row << "," << x;
            EXPECT_EQ(px[1], expected(luma, -179 * cr, -86 * cb, 0)) << row << "," << x;
            EXPECT_EQ(px[2], expected(luma, 444 * cb, 0, 0)) << row << "," << x;
        }
    }
    // One pixel by hand: Y 30, U 40, V 220 (image row 0, x 0) is output row 1.
    // R = 30 + 126 = 156 -> 140 * 255 / 224 = 159; G = 30 - 64 + 29 = -5 -> 0;
    // B = 30 - 152 -> 0.
    EXPECT_EQ(rgb[12], 159);
    EXPECT_EQ(rgb[13], 0);
    EXPECT_EQ(rgb[14], 0);
}

TEST_F(VP8DecoderTest, ConvertWritesNothingIntoTooSmallABufferOrWithoutAnImage) {
    OpenVideo video("halves_64x48.ivf");
    VP8Decoder& decoder = video.decoder;
    std::vector<uint8_t> small(4096, 0xAA);
    decoder.convertFrameToRGB(small.data(), small.size()); // no image yet
    ASSERT_TRUE(decoder.decodeNextFrame());
    EXPECT_EQ(vp8_rgbBytes(decoder.image), 9216u);
    decoder.convertFrameToRGB(small.data(), small.size());
    EXPECT_EQ(small, std::vector<uint8_t>(4096, 0xAA));
    std::vector<uint8_t> exact(9216, 0xAA);
    decoder.convertFrameToRGB(exact.data(), exact.size());
    EXPECT_NE(exact, std::vector<uint8_t>(9216, 0xAA));
}

// A device that keeps each texture update's bytes and shape.
class UpdateRecorder : public NullGraphicsPlumbing {
public:
    void updateTexture(TextureHandle texture, const TextureContent& content) override {
        handles.push_back(texture.value);
        pitches.push_back(content.mips[0].rowPitch);
        const uint8_t* data = static_cast<const uint8_t*>(content.data);
        bytes.push_back(std::vector<uint8_t>(data, data + content.mips[0].size));
    }
    std::vector<uint32_t> handles;
    std::vector<uint32_t> pitches;
    std::vector<std::vector<uint8_t>> bytes;
};

TEST_F(VP8DecoderTest, UploadsPackedRGBAsRowsOfThreeTimesTheWidth) {
    OpenVideo video("ramp_33x17.ivf");
    VP8Decoder& decoder = video.decoder;
    UpdateRecorder device;
    TextureHandle texture;
    texture.value = 7;
    decoder.uploadFrameRGB(texture, device); // no image: nothing
    EXPECT_TRUE(device.handles.empty());
    ASSERT_TRUE(decoder.decodeNextFrame());
    decoder.uploadFrameRGB(texture, device);
    ASSERT_EQ(device.handles, std::vector<uint32_t>{7});
    EXPECT_EQ(device.pitches[0], 99u);
    std::vector<uint8_t> rgb(33 * 17 * 3);
    decoder.convertFrameToRGB(rgb.data(), rgb.size());
    ASSERT_GE(device.bytes[0].size(), rgb.size());
    EXPECT_EQ(std::vector<uint8_t>(device.bytes[0].begin(), device.bytes[0].begin() + ptrdiff_t(rgb.size())), rgb);
}

} // namespace

namespace {

struct PlaneShape {
    uint32_t width, height;
    TexelFormat texel;
};

void expectShape(const TextureFormat& format, const PlaneShape& want, uint32_t pitch) {
    EXPECT_EQ(format.width, want.width);
    EXPECT_EQ(format.height, want.height);
    EXPECT_EQ(format.depthOrSlices, 1u);
    EXPECT_EQ(format.rowPitch, pitch);
    EXPECT_EQ(format.mipCount, 1);
    EXPECT_EQ(format.texelFormat, want.texel);
    EXPECT_EQ(format.type, TextureType::Texture2D);
    EXPECT_EQ(format.reserved, 0);
    EXPECT_EQ(format.ddsMarker, 0xFF);
}

// Decoded frames: the planes' pitches are libvpx's strides, and odd sizes
// keep their last chroma column and row.
TEST_F(VP8DecoderTest, GetFormatDescribesTheDecodedPlanes) {
    struct Case {
        const char* file;
        PlaneShape luma, chroma;
    } cases[] = {
        {"halves_64x48.ivf", {64, 48, TexelFormat::Luminance8}, {32, 24, TexelFormat::Luminance8}},
        {"ramp_33x17.ivf", {33, 17, TexelFormat::Luminance8}, {17, 9, TexelFormat::Luminance8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OpenVideo video(c.file);
        VP8Decoder& decoder = video.decoder;
        VPXFrameFormat none = decoder.getFormat();
        EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&none), reinterpret_cast<uint8_t*>(&none + 1)),
                  std::vector<uint8_t>(sizeof none, 0));
        ASSERT_TRUE(decoder.decodeNextFrame());
        const vpx_image_t& image = *decoder.image;
        ASSERT_NE(uint32_t(image.stride[0]), c.luma.width); // the pitch is not the width
        VPXFrameFormat format = decoder.getFormat();
        EXPECT_EQ(format.planeCount, 3u);
        EXPECT_EQ(format.rgbBytes, uint64_t(c.luma.width) * c.luma.height * 3);
        expectShape(format.planes[0], c.luma, uint32_t(image.stride[0]));
        expectShape(format.planes[1], c.chroma, uint32_t(image.stride[1]));
        expectShape(format.planes[2], c.chroma, uint32_t(image.stride[2]));
    }
}

// Images libvpx's VP8 decoder does not make: with an alpha plane, and packed.
TEST(VP8FormatTest, AlphaAndPackedImages) {
    uint8_t bytes[256] = {};
    vpx_image_t alpha{};
    alpha.fmt = vpx_img_fmt_t(VPX_IMG_FMT_I420 | VPX_IMG_FMT_HAS_ALPHA);
    alpha.d_w = 6;
    alpha.d_h = 5;
    alpha.x_chroma_shift = alpha.y_chroma_shift = 1;
    int strides[4] = {16, 8, 8, 12};
    for (int p = 0; p < 4; ++p) {
        alpha.planes[p] = bytes + 64 * p;
        alpha.stride[p] = strides[p];
    }
    VP8Decoder decoder;
    decoder.image = &alpha;
    VPXFrameFormat format = decoder.getFormat();
    EXPECT_EQ(format.planeCount, 4u);
    EXPECT_EQ(format.rgbBytes, 90u);
    expectShape(format.planes[0], {6, 5, TexelFormat::Luminance8}, 16);
    expectShape(format.planes[1], {3, 3, TexelFormat::Luminance8}, 8);
    expectShape(format.planes[3], {6, 5, TexelFormat::Luminance8}, 12);

    vpx_image_t packed = alpha;
    packed.fmt = VPX_IMG_FMT_NONE;
    decoder.image = &packed;
    format = decoder.getFormat();
    EXPECT_EQ(format.planeCount, 1u);
    expectShape(format.planes[0], {6, 5, TexelFormat::RGBA32_sRGB}, 24);
    decoder.image = nullptr;
}

TEST_F(VP8DecoderTest, UploadsThePlanesWithTheirStrides) {
    OpenVideo video("ramp_33x17.ivf");
    VP8Decoder& decoder = video.decoder;
    UpdateRecorder device;
    TextureHandle y, u, v;
    y.value = 1;
    u.value = 2;
    v.value = 3;
    decoder.uploadFrameYUV(y, u, v, device); // no image: nothing
    EXPECT_TRUE(device.handles.empty());
    ASSERT_TRUE(decoder.decodeNextFrame());
    decoder.uploadFrameYUV(y, u, v, device);
    ASSERT_EQ(device.handles, (std::vector<uint32_t>{1, 2, 3}));
    const vpx_image_t& image = *decoder.image;
    const unsigned rows[3] = {17, 9, 9};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(device.pitches[size_t(p)], uint32_t(image.stride[p]));
        // Every row of the plane, the last chroma row included.
        size_t bytes = size_t(image.stride[p]) * rows[p];
        ASSERT_GE(device.bytes[size_t(p)].size(), bytes);
        EXPECT_EQ(memcmp(device.bytes[size_t(p)].data(), image.planes[p], bytes), 0);
    }
}

} // namespace
