/*
 * Turns decoded YUV planes into one RGB texture by drawing a full-screen triangle, and loads the
 * stream that does so as an asset. On the loading path readHeader opens the decoder and decodes a
 * first frame, because createGraphics takes the plane shapes from that image. From then on a
 * displayed frame is a decodeNextFrame followed by convertFrameToRGB, which uploads whatever image
 * the decoder holds as current. A non-null plumbing pointer marks that GPU objects may exist, and
 * destroyGraphics goes by it.
 */
#include "yl_audio/video_stream.h"

#include <new>

#include "yl_assets/loader_context.h"
#include "yl_audio/builtin_shader_decode_yuv.h"
#include "yl_graphics/builtin_shader.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/render_states.h"
#include "yl_graphics/shader_desc.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

namespace {

// Fills the description from scratch, so nothing of an earlier use remains: two vertex attributes,
// one 4x4 matrix for the vertex stage and three textures for the fragment stage.
void buildDecodeShaderDesc(ShaderDesc& desc, GraphicsPlumbingType type) {
    desc = ShaderDesc{};
    desc.attributes[0] = {"vertex_position", VertexAttributeSemantic::TextureCoord, 0, 7};
    desc.attributes[1] = {"vertex_texcoord0", VertexAttributeSemantic::TextureCoord, 1, 7};
    desc.numAttributes = 2;
    builtinShader_setCode(desc, type,
                          builtinShader_code(k_shader_applea9_decode_yuv_vs_bytecode,
                                             k_shader_applea9_decode_yuv_vs_source_code,
                                             k_shader_applea9_decode_yuv_fs_bytecode,
                                             k_shader_applea9_decode_yuv_fs_source_code));

    ShaderStageDesc& vertex = desc.stages[int(ShaderStageIndex::Vertex)];
    vertex.entryPoint = "vertexMain";
    vertex.uniformBlocks[0] = UniformBlock::fromUniform("transform", UniformType::Matrix4x4, 1);
    vertex.uniformBlocks[0].bindingSlot = 0;
    vertex.numUniformBlocks = 1;

    ShaderStageDesc& fragment = desc.stages[int(ShaderStageIndex::Fragment)];
    fragment.entryPoint = "fragmentMain";
    // The slot is the index in this list, so its order has to match yuv.planes, which draw
    // receives as Y, U, V.
    const char* const samplers[3] = {"yTexture", "uTexture", "vTexture"};
    for (uint8_t i = 0; i < 3; ++i) {
        fragment.samplers[i] = {samplers[i], i, TextureType::Texture2D};
    }
    fragment.numSamplers = 3;
    desc.debugLabel = "";
}

} // namespace

VideoStream::VideoStream() = default;

VideoStream::~VideoStream() = default;

// The first frame is decoded here because createGraphics needs a current image to shape the plane
// textures.
bool VideoStream::open(ByteSource* byteSource) {
    decoder.internalOpen(byteSource);
    return decoder.decodeNextFrame();
}

void VideoStream::close() {
    decoder.close();
}

void VideoStream::jumpToFirstFrame() {
    decoder.jumpToFirstFrame();
}

bool VideoStream::decodeNextFrame() {
    return decoder.decodeNextFrame();
}

void VideoStream::createGraphics(GraphicsPlumbing* device) {
    plumbing = device;
    // The RGB target takes the size stated in the file header, while the plane textures get theirs
    // from the decoded image through getFormat.
    width = decoder.width;
    height = decoder.height;
    // Seconds per frame: a rate of 30 with a scale of 1 gives about 0.033. The division relies on
    // internalOpen never taking over a rate of zero from the header.
    frameDuration = float(decoder.scale) / float(decoder.rate);

    yuv.create(decoder.getFormat(), device);

    ShaderDesc shaderDesc;
    buildDecodeShaderDesc(shaderDesc, device->getCaps()->plumbingType);
    decodeShader = device->implCreateShader(shaderDesc);
    if (!decodeShader.isNull()) {
        GraphicsResourceState state;
        // A handle alone does not show that the shader is usable, so its state is asked for before
        // a pipeline is built on it.
        device->queryResourceStates(GraphicsResourceType::Shader, &decodeShader, sizeof(decodeShader), &state);
        if (state != GraphicsResourceState::Ready) {
            ylErr_callFatalHandler("", 0, "Failed to load video decode shader");
        }
        FullscreenTriangleDesc desc{BlendState::Defaults, 1, decodeShader, nullptr};
        // Has to equal the format of rgbTexture below, the target this pipeline draws into.
        desc.blend.attachments[0].format = TexelFormat::RGBA32_sRGB;
        // The target has no depth attachment; the default (the display's depth
        // format) would not match its pass.
        desc.blend.depthFormat = TexelFormat::None;
        triangle.create(*device, desc);
    }

    TextureDesc textureDesc(nullptr, 0, TextureFormat::from2D(width, height, TexelFormat::RGBA32_sRGB, 1),
                            DisplayBufferUsage::Immutable);
    textureDesc.minFilter = SamplerFilter::Linear;
    textureDesc.magFilter = SamplerFilter::Linear;
    textureDesc.wrapU = SamplerWrap::Clamp;
    textureDesc.wrapV = SamplerWrap::Clamp;
    textureDesc.wrapW = SamplerWrap::Clamp;
    textureDesc.samplerMode = 1;
    // The texture gets no initial data: its content comes from the pass in convertFrameToRGB, so
    // it must be usable as a render target.
    textureDesc.renderTarget = true;
    rgbTexture = device->implCreateTexture(textureDesc);

    // The render buffer refers to rgbTexture, so it can only be described once that texture
    // exists.
    RenderBufferDesc bufferDesc;
    bufferDesc.attachColor(rgbTexture);
    renderBuffer = device->implCreateRenderBuffer(bufferDesc);
}

// Each handle is cleared after its release and plumbing last, so calling this on a stream without
// graphics, or twice, returns at the first check.
void VideoStream::destroyGraphics() {
    if (!plumbing) {
        return;
    }
    yuv.destroy(plumbing);
    triangle.destroy();
    if (!decodeShader.isNull()) {
        plumbing->implDestroyShader(decodeShader);
        decodeShader = {};
    }
    // Released before rgbTexture, which is attached to it.
    if (!renderBuffer.isNull()) {
        plumbing->implDestroyRenderBuffer(renderBuffer);
        renderBuffer = {};
    }
    if (!rgbTexture.isNull()) {
        plumbing->implDestroyTexture(rgbTexture);
        rgbTexture = {};
    }
    plumbing = nullptr;
}

TextureHandle VideoStream::convertFrameToRGB() {
    RenderTargetCommand command{};
    // The triangle covers the whole target, so the old content of the colour attachment need not
    // be kept or cleared.
    for (RenderTargetCommand::ColorEntry& entry : command.color) {
        entry.action = RenderTargetAction::DontCare;
    }
    command.depthAction = RenderTargetAction::DontCare;
    command.stencilAction = RenderTargetAction::DontCare;
    plumbing->beginPass(renderBuffer, command, int32_t(width), int32_t(height));
    plumbing->setDebugMarker("YUV to RGB");
    // The planes must hold the current frame before the draw samples them. Without an image the
    // upload returns early and the textures keep what they had.
    decoder.uploadFrameYUV(yuv.planes[0], yuv.planes[1], yuv.planes[2], *plumbing);
    // Without a decode shader the triangle was never made: nothing to draw with.
    if (!triangle.pipeline.isNull()) {
        triangle.draw(yuv.planes, 3);
    }
    plumbing->setDebugMarker(nullptr);
    plumbing->endPass();
    return rgbTexture;
}

void VideoLoader::readHeader(ByteSource&, AssetLoaderContext& context) const {
    AssetLoaderContext::ResourceDescription out;
    if (!context.allocateResourceData(VideoStream::VideoAssetType, sizeof(VideoStream), alignof(VideoStream), out)) {
        return;
    }
    // Built in place in memory the context allocated, which is why destroyResource calls the
    // destructor by hand and does not free the block.
    VideoStream* stream = new (out.data) VideoStream;
    stream->source.open(context.depot, context.assetID);
    // An abandoned load goes no further (no decoder, no frame) and its GPU
    // step builds nothing; the stream is left for the cache to destroy.
    if (context.abandoned()) {
        return;
    }
    // The decoder keeps this pointer for later frames. It points to a member of the same stream,
    // so the stream must stay at this address while it plays.
    stream->decoder.internalOpen(&stream->source);
    if (context.abandoned()) {
        return;
    }
    *static_cast<VideoStream**>(context.state) = stream;
    // The GPU step builds its textures from the first frame's shape.
    if (!stream->decoder.decodeNextFrame() || !stream->decoder.image) {
        ylErr_callDataErrorHandler("Video has no decodable frame");
    }
}

void VideoLoader::acquireGPUResources(GraphicsPlumbing& device, AssetLoaderContext& context) const {
    // The state block holds the stream's address only when readHeader got past its checks for an
    // abandoned load; a null pointer skips the step.
    if (VideoStream* stream = *static_cast<VideoStream**>(context.state)) {
        stream->createGraphics(&device);
    }
}

void VideoLoader::readAsset(ByteSource&, AssetLoaderContext&) const {}

bool VideoLoader::destroyResource(void* data) const {
    VideoStream* stream = static_cast<VideoStream*>(data);
    // GPU objects go first: destroyGraphics needs the plumbing pointer and the handles, which are
    // gone once the destructor has run.
    stream->destroyGraphics();
    stream->~VideoStream();
    return true;
}

void VideoLoader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = VideoStream::VideoAssetType;
    // Room for the one pointer that readHeader stores and acquireGPUResources reads.
    description.stateSize = sizeof(VideoStream*);
    description.streaming = true;
    description.gpuStep = true;
}

} // namespace yorla
