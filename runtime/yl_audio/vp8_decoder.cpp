/*
 * Reads VP8 frames from an IVF file and hands them out as plane textures or packed RGB.
 * internalOpen checks the file header and sets up the codec, then each decodeNextFrame reads one
 * frame header and its data, and leaves the shown picture in image, which getFormat and the upload
 * and convert methods read. The picture's memory belongs to the codec, so it is good only until a
 * later decode or the codec's destruction. A negative status ends the video: decodeNextFrame then
 * returns false without reading until jumpToFirstFrame clears it.
 */
#include "yl_audio/vp8_decoder.h"

#include <cstring>

#include <vpx/vp8dx.h>

#include "yl_assets/depotsource.h"
#include "yl_core/byte_stream.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

// Little-endian whatever the platform: the bytes 0x80 0x02 give 0x0280, which is 640.
uint16_t readU16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Each byte is widened before its shift; a top byte of 0x80 or more shifted by 24 as an int would
// reach the sign bit.
uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

[[noreturn]] void fileReadError() {
    ylErr_callDataErrorHandler("File read error");
}

// Bytes from the source's position to its end.
uint64_t bytesLeft(const ByteSource& source) {
    // A position at or past the end counts as nothing left, so the subtraction cannot wrap to a
    // huge unsigned number.
    int64_t size = source.size();
    return source.position < size ? uint64_t(size - source.position) : 0;
}

// The size a key frame states in its header (14 bits each, after the start
// code); false for other frames.
bool keyFrameSize(const uint8_t* frame, uint32_t size, uint32_t* width, uint32_t* height) {
    // The size test comes first, so a short frame, or the null pointer of an empty one, is never
    // read. Ten bytes are a 3-byte tag, the 3-byte start code and two 16-bit sizes; a clear lowest
    // bit in the tag marks a key frame.
    if (size < 10 || (frame[0] & 1) != 0 || frame[3] != 0x9d || frame[4] != 0x01 || frame[5] != 0x2a) {
        return false;
    }
    *width = readU16(frame + 6) & 0x3FFFu;
    *height = readU16(frame + 8) & 0x3FFFu;
    return true;
}

// The plane textures are made in the first frame's size and the upload reads
// rows by it: a frame of another size ends the video.
void logOtherSize(uint32_t frame, uint32_t width, uint32_t height, uint32_t firstWidth, uint32_t firstHeight) {
    ylLog_format(0, YL_LOG_ERROR, "Video frame %u is %ux%u, not %ux%u as the first: the video ends", frame, width,
                 height, firstWidth, firstHeight);
}

// The video-range expansion of one channel to 0..255.
uint8_t expandRange(int v) {
    // Clamping first keeps the result within a byte: 16 gives 0, 240 gives 255, and 128 gives 112
    // * 255 / 224, cut to 127.
    v = v < 16 ? 16 : (v > 240 ? 240 : v);
    return uint8_t((v - 16) * 255 / 224);
}

} // namespace

// The width is widened first, so the product is formed in 64 bits. A null image gives 0, which
// callers take as nothing to convert.
uint64_t vp8_rgbBytes(const vpx_image_t* image) {
    return image ? uint64_t(image->d_w) * image->d_h * 3 : 0;
}

void vp8_convertImageToRGB(const vpx_image_t* image, void* dst, size_t size) {
    uint64_t bytes = vp8_rgbBytes(image);
    // A buffer that is too small is left untouched; no partial picture is written.
    if (bytes == 0 || size < bytes) {
        return;
    }
    uint8_t* out = static_cast<uint8_t*>(dst);
    const int w = int(image->d_w);
    const int h = int(image->d_h);
    // Rows are written from the bottom up, so the first bytes of dst are the picture's last row.
    for (int r = h - 1; r >= 0; --r) {
        const uint8_t* y = image->planes[VPX_PLANE_Y] + ptrdiff_t(r) * image->stride[VPX_PLANE_Y];
        // Chroma has half the resolution both ways: rows 6 and 7 both read chroma row 3, and
        // columns are halved likewise below. Strides are used because rows may be padded beyond
        // the visible width.
        const uint8_t* u = image->planes[VPX_PLANE_U] + ptrdiff_t(r / 2) * image->stride[VPX_PLANE_U];
        const uint8_t* v = image->planes[VPX_PLANE_V] + ptrdiff_t(r / 2) * image->stride[VPX_PLANE_V];
        for (int x = 0; x < w; ++x) {
            int luma = y[x];
            // Chroma is stored around 128, so a grey pixel has cb and cr of 0 and all three
            // channels come from luma alone.
            int cb = u[x / 2] - 128;
            int cr = v[x / 2] - 128;
            // Integer division rounds toward zero, as the conversion asks.
            *out++ = expandRange(luma + 351 * cr / 256);
            *out++ = expandRange(luma - 179 * cr / 256 - 86 * cb / 256);
            *out++ = expandRange(luma + 444 * cb / 256);
        }
    }
}

VP8Decoder::VP8Decoder() {
    memset(&codec, 0, sizeof(codec));
}

VP8Decoder::~VP8Decoder() {
    // The source doubles as the mark of an initialised codec: internalOpen sets it after the
    // codec's init, and close clears it, so the codec is not destroyed a second time here.
    if (source) {
        vpx_codec_destroy(&codec);
        source = nullptr;
    }
}

void VP8Decoder::open(ByteSource* byteSource) {
    internalOpen(byteSource);
}

void VP8Decoder::internalOpen(ByteSource* byteSource) {
    uint8_t header[k_ivfHeaderSize];
    // A short header would leave rate and scale to whatever the buffer held.
    if (byteSource->readBlock(header, sizeof header) < sizeof header) {
        fileReadError();
    }
    if (memcmp(header, "DKIF", 4) != 0) {
        ylErr_callDataErrorHandler("Unknown video format");
    }
    width = readU16(header + 12);
    height = readU16(header + 14);
    // A rate of zero leaves both rate and scale as they were, since the rate is later a divisor
    // for the frame duration.
    if (uint32_t headerRate = readU32(header + 16)) {
        rate = headerRate;
        scale = readU32(header + 20);
    }
    vpx_codec_err_t result = vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), nullptr, initFlags);
    if (result != VPX_CODEC_OK) {
        ylErr_callFatalHandler("", 0, "%s", vpx_codec_err_to_string(result));
    }
    ylLog_format(0, YL_LOG_INFO, "Using %s", vpx_codec_iface_name(vpx_codec_vp8_dx()));
    source = byteSource;
    framesDecoded = 0;
    // Zero means that no picture has been shown yet; the first one then sets the size that later
    // frames must match.
    firstWidth = 0;
    firstHeight = 0;
}

void VP8Decoder::close() {
    vpx_codec_destroy(&codec);
    source = nullptr;
}

// Clears an end or an error so that decoding can go on, and returns to the first frame header,
// just behind the file header. The first frame's size is kept, because the plane textures made for
// it stay in use.
void VP8Decoder::jumpToFirstFrame() {
    status = 0;
    framesDecoded = 0;
    source->position = k_ivfHeaderSize;
}

bool VP8Decoder::decodeNextFrame() {
    if (status < 0) {
        return false;
    }
    // Frames are read while the movie plays, after its load: damage found
    // here names the movie all the same.
    AssetFileScope scope(source);
    uint8_t frameHeader[k_ivfFrameHeaderSize];
    uint64_t n = source->readBlock(frameHeader, sizeof frameHeader);
    // No bytes at all is the regular end of the file, reported by returning false; a header cut
    // off in the middle is damage.
    if (n == 0) {
        status = -1;
        return false;
    }
    if (n < sizeof frameHeader) {
        status = -1;
        fileReadError();
    }
    uint32_t size = readU32(frameHeader);
    // Checked before allocating: a damaged size must not ask for gigabytes.
    if (size > bytesLeft(*source)) {
        status = -1;
        fileReadError();
    }
    YlAllocator* scratch = ylMemory_scratchAllocator();
    uint8_t* data = nullptr;
    // An empty frame leaves data null, and the codec is then called with a null pointer and size
    // 0.
    if (size > 0) {
        data = static_cast<uint8_t*>(ylAllocator_alloc(scratch, size, 16));
        if (!data) {
            ylMemory_outOfMemory(size);
        }
        // Should the read below come up short, the rest of the frame is zeros and not leftovers
        // from the scratch memory.
        memset(data, 0, size);
        source->readBlock(data, size);
    }
    uint32_t keyWidth = 0;
    uint32_t keyHeight = 0;
    bool decoded = false;
    const bool key = keyFrameSize(data, size, &keyWidth, &keyHeight);
    // Tested on the size in the frame's own header, before libvpx gets to allocate pictures of
    // that size.
    if (key && uint64_t(keyWidth) * keyHeight > k_vp8MaxFramePixels) {
        ylLog_format(0, YL_LOG_ERROR, "Video frame %u is %ux%u, more than %llu pixels: the video ends",
                     framesDecoded + 1, keyWidth, keyHeight, static_cast<unsigned long long>(k_vp8MaxFramePixels));
        decoded = false;
    } else if (key && firstWidth != 0 && (keyWidth != firstWidth || keyHeight != firstHeight)) {
        // Checked before decoding: a key frame of another size makes libvpx
        // free the frames it holds, the current image among them, even when
        // the frame is never shown and gives no image.
        logOtherSize(framesDecoded + 1, keyWidth, keyHeight, firstWidth, firstHeight);
        image = nullptr;
        decoded = false;
    } else {
        decoded = vpx_codec_decode(&codec, data, size, nullptr, 0) == VPX_CODEC_OK;
    }
    if (decoded) {
        // The iterator belongs to one decode call, so it starts over at null to fetch the first
        // picture of this one.
        iterator = nullptr;
        // A frame that is never shown (or an empty one) gives no image: the
        // previous one stays current.
        if (vpx_image_t* next = vpx_codec_get_frame(&codec, &iterator)) {
            image = next;
            if (firstWidth == 0 && firstHeight == 0) {
                firstWidth = next->d_w;
                firstHeight = next->d_h;
            } else if (next->d_w != firstWidth || next->d_h != firstHeight) {
                logOtherSize(framesDecoded + 1, next->d_w, next->d_h, firstWidth, firstHeight);
                image = nullptr;
                // Set here because the branch below that ends the video is only for frames that
                // failed before this point.
                status = -1;
                decoded = false;
            }
        }
        if (decoded) {
            ++framesDecoded;
        }
    } else {
        // Reached for a frame too large, a key frame of another size or a codec error: none of
        // them is skipped, the video ends.
        status = -1;
    }
    // The compressed bytes can go now, since image points into the codec's own buffers and not
    // into this block.
    if (data) {
        ylAllocator_freeSize(scratch, data, size);
    }
    return decoded;
}

// Describes the current image as textures. Without an image all is zero, planeCount included.
VPXFrameFormat VP8Decoder::getFormat() const {
    VPXFrameFormat format;
    memset(&format, 0, sizeof format);
    if (!image) {
        return format;
    }
    const uint32_t w = image->d_w;
    const uint32_t h = image->d_h;
    auto plane = [&](uint32_t planeWidth, uint32_t planeHeight, int plane, TexelFormat texelFormat) {
        TextureFormat shape = TextureFormat::from2D(planeWidth, planeHeight, texelFormat, 1);
        // The pitch is the codec's stride, which can exceed the plane's width; a plane of -1
        // stands for packed pixels of 4 bytes.
        shape.rowPitch = plane < 0 ? w * 4 : uint32_t(image->stride[plane]);
        return shape;
    };
    if (image->fmt & VPX_IMG_FMT_PLANAR) {
        // Rounded up: an odd size has a chroma sample for its last column and row.
        uint32_t cw = (w + (1u << image->x_chroma_shift) - 1) >> image->x_chroma_shift;
        // With a shift of 1, a height of 5 gives (5 + 2 - 1) >> 1 = 3 rows, where a plain shift
        // would give 2.
        uint32_t ch = (h + (1u << image->y_chroma_shift) - 1) >> image->y_chroma_shift;
        format.planes[0] = plane(w, h, VPX_PLANE_Y, TexelFormat::Luminance8);
        format.planes[1] = plane(cw, ch, VPX_PLANE_U, TexelFormat::Luminance8);
        format.planes[2] = plane(cw, ch, VPX_PLANE_V, TexelFormat::Luminance8);
        format.planeCount = 3;
        if (image->fmt & VPX_IMG_FMT_HAS_ALPHA) {
            format.planes[3] = plane(w, h, VPX_PLANE_ALPHA, TexelFormat::Luminance8);
            format.planeCount = 4;
        }
    } else {
        format.planes[0] = plane(w, h, -1, TexelFormat::RGBA32_sRGB);
        format.planeCount = 1;
    }
    format.rgbBytes = uint64_t(w) * h * 3;
    return format;
}

void VP8Decoder::uploadFrameYUV(TextureHandle y, TextureHandle u, TextureHandle v, GraphicsPlumbing& plumbing) const {
    if (!image) {
        return;
    }
    // Worked out anew for each frame, so the row pitch is that of the image being uploaded.
    VPXFrameFormat format = getFormat();
    const TextureHandle textures[3] = {y, u, v};
    for (int i = 0; i < 3; ++i) {
        const TextureFormat& shape = format.planes[i];
        TextureContent content;
        // The byte count covers the padding too: a stride of 768 with 480 rows is 368640 bytes.
        content.init(image->planes[i], uint64_t(shape.rowPitch) * shape.height, shape);
        plumbing.updateTexture(textures[i], content);
    }
}

void VP8Decoder::convertFrameToRGB(void* dst, size_t size) const {
    vp8_convertImageToRGB(image, dst, size);
}

void VP8Decoder::uploadFrameRGB(TextureHandle texture, GraphicsPlumbing& plumbing) const {
    uint64_t bytes = vp8_rgbBytes(image);
    if (bytes == 0) {
        return;
    }
    YlAllocator* scratch = ylMemory_scratchAllocator();
    void* rgb = ylAllocator_alloc(scratch, bytes, 16);
    if (!rgb) {
        ylMemory_outOfMemory(bytes);
    }
    convertFrameToRGB(rgb, bytes);
    // The RGB bytes go up as single-channel texels in a texture three times as wide: a 640-pixel
    // row becomes 1920 texels, so the target texture must have that shape.
    TextureFormat format = TextureFormat::from2D(image->d_w * 3, image->d_h, TexelFormat::Luminance8, 1);
    TextureContent content;
    content.init(rgb, bytes, format);
    plumbing.updateTexture(texture, content);
    ylAllocator_freeSize(scratch, rgb, bytes);
}

} // namespace yorla
