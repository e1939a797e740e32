// A VP8 video in an IVF file, read frame by frame from a byte source and
// decoded with libvpx into planar YUV images, plus a CPU conversion of an
// image to packed RGB. One thread uses a decoder at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vpx/vpx_decoder.h>

#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/yuv_texture.h"

namespace yorla {

class ByteSource;
class GraphicsPlumbing;

inline constexpr uint32_t k_ivfHeaderSize = 32;
inline constexpr uint32_t k_ivfFrameHeaderSize = 12;
// The most pixels a key frame may state (a 4096 square): the decoder keeps
// several buffers of the frame's size, so a damaged size must not reach it.
inline constexpr uint64_t k_vp8MaxFramePixels = 4096u * 4096u;

// Bytes of the packed RGB form of an image: displayed width x height x 3; 0
// without an image.
uint64_t vp8_rgbBytes(const vpx_image_t* image);
// Writes a 4:2:0 planar image as packed 8-bit RGB, its bottom row first, with
// the integer video-range conversion. Writes nothing without an image, for an
// empty one, or when `size` is below vp8_rgbBytes.
void vp8_convertImageToRGB(const vpx_image_t* image, void* dst, size_t size);

class VP8Decoder {
public:
    VP8Decoder();
    // Destroys the libvpx decoder when a source is set.
    ~VP8Decoder();
    VP8Decoder(const VP8Decoder&) = delete;
    VP8Decoder& operator=(const VP8Decoder&) = delete;

    void open(ByteSource* source);
    // Reads the 32-byte header at the source's position and starts libvpx.
    // Stops the program on "Read error", a header under 32 bytes ("File read
    // error"), a wrong signature ("Unknown video format") or a libvpx failure
    // (libvpx's text). A header rate of 0 keeps rate and scale as they were.
    void internalOpen(ByteSource* source);
    // Destroys the libvpx decoder; the source is forgotten.
    void close();
    // Back to the first frame header; the current image stays until the next decode.
    void jumpToFirstFrame();
    // True when a frame was decoded. False at the end of the file or when
    // libvpx refuses a frame (silently), or for an image or a key frame, shown
    // or not, of another size than the first image's (logged; the image is
    // dropped); status is then -1 and
    // later calls read nothing. A frame header or frame data cut short by the end of the
    // file stops the program ("File read error"), in a file scope naming the
    // source's asset when it is a depot source. A frame that gives no image
    // (size 0, or one never shown) keeps the previous image and still counts.
    bool decodeNextFrame();
    // The current image's planes as texture shapes: Luminance8 planes with the
    // image's strides as row pitches (chroma sizes rounded up), or one RGBA32
    // sRGB plane for a packed image. All zero without an image.
    VPXFrameFormat getFormat() const;
    // The current image as packed RGB (see vp8_convertImageToRGB).
    void convertFrameToRGB(void* dst, size_t size) const;
    // Updates the three textures with the image's Y, U and V planes, each
    // described by its plane's shape; nothing without an image.
    void uploadFrameYUV(TextureHandle y, TextureHandle u, TextureHandle v, GraphicsPlumbing& plumbing) const;
    // Updates the texture with the packed RGB image, described as Luminance8
    // rows of 3 x width texels; nothing without an image.
    void uploadFrameRGB(TextureHandle texture, GraphicsPlumbing& plumbing) const;

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rate = 24;
    uint32_t scale = 1;
    vpx_codec_ctx_t codec;
    vpx_codec_iter_t iterator = nullptr;
    ByteSource* source = nullptr;
    vpx_image_t* image = nullptr; // the last decoded frame, in libvpx's memory
    int32_t status = 0;
    uint32_t framesDecoded = 0;
    int32_t initFlags = 0;
    uint32_t firstWidth = 0; // the first image's size since the open: every image's
    uint32_t firstHeight = 0;
};

} // namespace yorla
