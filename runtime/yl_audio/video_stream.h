// A loaded cut-scene video: a VP8 decoder over the asset's bytes, one texture
// per YUV plane and a full-screen pass that converts the planes into an RGB
// texture on the GPU with the "decode_yuv" shader. Its loader makes it the
// resource of the video asset type. Main thread, but for the decoder's steps.
#pragma once

#include <cstdint>

#include "yl_assets/asset_loader.h"
#include "yl_assets/depotsource.h"
#include "yl_audio/vp8_decoder.h"
#include "yl_graphics/fullscreen_triangle.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/yuv_texture.h"

namespace yorla {

class ByteSource;
class GraphicsPlumbing;

class alignas(16) VideoStream {
public:
    static constexpr uint64_t VideoAssetType = 0x36eda775c7d9f67b;

    // No GPU objects, identity matrix, decoder at 24 frames per second, depot
    // source closed.
    VideoStream();
    // Destroys the libvpx decoder when it has a source, and the triangle's
    // pipeline with its shared references.
    ~VideoStream();
    VideoStream(const VideoStream&) = delete;
    VideoStream& operator=(const VideoStream&) = delete;

    // Opens the decoder on the source (stops as internalOpen does); returns
    // whether a first frame was decoded.
    bool open(ByteSource* byteSource);
    void close();
    void jumpToFirstFrame();
    bool decodeNextFrame();

    // Makes the plane textures from the current frame's shape, the decode
    // shader (a device that does not make it ready stops the program: "Failed
    // to load video decode shader"), the triangle's pipeline, the RGB texture
    // and the render buffer that draws into it.
    void createGraphics(GraphicsPlumbing* device);
    // Destroys every GPU object and forgets it; a second call releases nothing.
    void destroyGraphics();
    // Uploads the current frame's planes and converts them in a pass of their
    // own; returns the RGB texture, the same one for every frame.
    TextureHandle convertFrameToRGB();

    GraphicsPlumbing* plumbing = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    float frameDuration = 0; // seconds: the decoder's scale / rate
    FullscreenTriangle triangle;
    ShaderHandle decodeShader;
    RenderBufferHandle renderBuffer;
    TextureHandle rgbTexture;
    YUVTexture yuv{};
    VP8Decoder decoder;
    DepotSource source{nullptr};
};

// The loader of video assets: the decoder opens and decodes the first frame
// on the loading thread; the GPU objects come in the GPU step.
class VideoLoader : public AssetLoader {
public:
    // Makes the stream, hands its address to the GPU step in the state block
    // and opens it on the asset in the context's depot (not on `source`). A
    // video whose first frame gives no image stops the program ("Video has no
    // decodable frame").
    void readHeader(ByteSource& source, AssetLoaderContext& context) const override;
    // createGraphics of the stream readHeader made.
    void acquireGPUResources(GraphicsPlumbing& device, AssetLoaderContext& context) const override;
    // Does nothing: readHeader has read what is needed.
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override;
    // Destroys the stream's GPU objects, decoder and depot source; true.
    bool destroyResource(void* data) const override;
    void getDescription(AssetLoaderDescription& description) const override;
};

} // namespace yorla
