// A small graphics layer shaped like the platform's GPU interface (device,
// queues, command buffers, render encoders, resources and states), running on
// OpenGL 4.5 core: headless over EGL, or in an SDL2 window.
//
// Conventions that shaders and callers rely on:
// - Orientation is the platform's, not OpenGL's. Row 0 of a texture (in
//   replaceRegion and getBytes) is its top row, texture coordinate (0, 0) is the
//   top-left texel, clip-space y = +1 is the top of the target and lands in row
//   0, viewport and scissor origins are the target's top-left corner, and
//   clip-space z runs from 0 to 1. Front-facing winding is judged as the
//   triangle appears in the picture. Only presenting to a window flips rows.
// - Functions are GLSL 4.50 sources in a library container (mtl_library.h).
// - Buffer indices 0-15 exist per stage. Uniform block binding b reads the
//   buffer at vertex index b for b < 8 and at fragment index b - 8 for
//   8 <= b < 16, from the offset set with the buffer (or moved later); the
//   engine's plan uses indices 0-7 of both stages for uniforms and vertex
//   indices 8-15 for vertex buffers (`VertexAttributeDescriptor::bufferIndex`).
// - Texture and sampler index i (0-11) of the fragment stage is texture unit i
//   (GLSL `layout(binding = i)`), of the vertex stage unit 12 + i. A texture and
//   the sampler state at the same index are used together.
// - Vertex attribute k is GLSL input location k.
//
// Work runs on one thread per device that owns the GL context: encoding records
// commands, `commit` hands them to that thread, completion handlers run there
// once the GPU has finished. Everything else is called from one thread (the
// caller's main thread). Buffers are persistently mapped: `contents` may be
// written at any time, and a committed command buffer reads what is there when
// the GPU executes it.
#pragma once

#include "metal/mtl_object.h"
#include "metal/mtl_types.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;

namespace mtl {

class Buffer;
class CommandBuffer;
class CommandQueue;
class DepthStencilState;
class Device;
class Drawable;
class Function;
class Library;
class RenderCommandEncoder;
class RenderPipelineState;
class SamplerState;
class Texture;

constexpr uint32_t k_bufferIndexCount = 16;  // per stage
constexpr uint32_t k_textureIndexCount = 12; // per stage, also sampler states
constexpr uint32_t k_colorAttachmentCount = 8;
constexpr uint32_t k_vertexAttributeCount = 16;

// ---------------------------------------------------------------- descriptors

struct TextureDescriptor {
    TextureType textureType = TextureType::Type2D;
    PixelFormat pixelFormat = PixelFormat::RGBA8Unorm;
    uint64_t width = 1;
    uint64_t height = 1;
    uint64_t depth = 1;
    uint64_t mipmapLevelCount = 1;
    uint64_t arrayLength = 1;
    uint32_t sampleCount = 1;
    TextureUsage usage = TextureUsage::ShaderRead;
    CPUCacheMode cpuCacheMode = CPUCacheMode::DefaultCache;
    StorageMode storageMode = StorageMode::Shared;

    void setResourceOptions(ResourceOptions options) {
        cpuCacheMode = cpuCacheModeOf(options);
        storageMode = storageModeOf(options);
    }
    ResourceOptions resourceOptions() const {
        return ResourceOptions(uint32_t(cpuCacheMode) | (uint32_t(storageMode) << 4));
    }
};

struct SamplerDescriptor {
    SamplerMinMagFilter minFilter = SamplerMinMagFilter::Nearest;
    SamplerMinMagFilter magFilter = SamplerMinMagFilter::Nearest;
    SamplerMipFilter mipFilter = SamplerMipFilter::NotMipmapped;
    SamplerAddressMode sAddressMode = SamplerAddressMode::ClampToEdge;
    SamplerAddressMode tAddressMode = SamplerAddressMode::ClampToEdge;
    SamplerAddressMode rAddressMode = SamplerAddressMode::ClampToEdge;
    float lodMinClamp = 0.0f;
    float lodMaxClamp = 3.402823466e+38f;
    uint32_t maxAnisotropy = 1; // 1 to 16; others are clamped
    bool normalizedCoordinates = true;
    std::string label;
};

struct VertexAttributeDescriptor {
    VertexFormat format = VertexFormat::Invalid; // Invalid: the attribute is absent
    uint64_t offset = 0;
    uint32_t bufferIndex = 0;
};

struct VertexBufferLayoutDescriptor {
    uint64_t stride = 0;
    VertexStepFunction stepFunction = VertexStepFunction::PerVertex;
    uint64_t stepRate = 1;
};

struct VertexDescriptor {
    VertexAttributeDescriptor attributes[k_vertexAttributeCount];
    VertexBufferLayoutDescriptor layouts[k_bufferIndexCount]; // indexed by buffer index
};

struct RenderPipelineColorAttachmentDescriptor {
    PixelFormat pixelFormat = PixelFormat::Invalid;
    ColorWriteMask writeMask = ColorWriteMask::All;
    bool blendingEnabled = false;
    BlendOperation rgbBlendOperation = BlendOperation::Add;
    BlendOperation alphaBlendOperation = BlendOperation::Add;
    BlendFactor sourceRGBBlendFactor = BlendFactor::One;
    BlendFactor sourceAlphaBlendFactor = BlendFactor::One;
    BlendFactor destinationRGBBlendFactor = BlendFactor::Zero;
    BlendFactor destinationAlphaBlendFactor = BlendFactor::Zero;
};

struct RenderPipelineDescriptor {
    std::string label;
    Ref<Function> vertexFunction;
    Ref<Function> fragmentFunction; // may be null: no colour output
    VertexDescriptor vertexDescriptor;
    uint32_t sampleCount = 1;
    bool alphaToCoverageEnabled = false;
    bool alphaToOneEnabled = false;
    bool rasterizationEnabled = true;
    RenderPipelineColorAttachmentDescriptor colorAttachments[k_colorAttachmentCount];
    PixelFormat depthAttachmentPixelFormat = PixelFormat::Invalid;
    PixelFormat stencilAttachmentPixelFormat = PixelFormat::Invalid;
};

struct StencilDescriptor {
    CompareFunction stencilCompareFunction = CompareFunction::Always;
    StencilOperation stencilFailureOperation = StencilOperation::Keep;
    StencilOperation depthFailureOperation = StencilOperation::Keep;
    StencilOperation depthStencilPassOperation = StencilOperation::Keep;
    uint32_t readMask = 0xFFFFFFFF;
    uint32_t writeMask = 0xFFFFFFFF;
};

struct DepthStencilDescriptor {
    std::string label;
    CompareFunction depthCompareFunction = CompareFunction::Always;
    bool depthWriteEnabled = false;
    // Absent: that face passes the stencil test and leaves the stencil alone.
    std::optional<StencilDescriptor> frontFaceStencil;
    std::optional<StencilDescriptor> backFaceStencil;
};

struct RenderPassColorAttachmentDescriptor {
    Ref<Texture> texture;
    uint64_t level = 0;
    uint64_t slice = 0;      // array layer or cube face
    uint64_t depthPlane = 0; // layer of a 3D texture
    LoadAction loadAction = LoadAction::DontCare;
    StoreAction storeAction = StoreAction::Store;
    ClearColor clearColor;
    Ref<Texture> resolveTexture;
    uint64_t resolveLevel = 0;
    uint64_t resolveSlice = 0;
    uint64_t resolveDepthPlane = 0;
};

struct RenderPassDepthAttachmentDescriptor {
    Ref<Texture> texture;
    uint64_t level = 0;
    uint64_t slice = 0;
    LoadAction loadAction = LoadAction::DontCare;
    StoreAction storeAction = StoreAction::DontCare;
    double clearDepth = 1.0;
};

struct RenderPassStencilAttachmentDescriptor {
    Ref<Texture> texture;
    uint64_t level = 0;
    uint64_t slice = 0;
    LoadAction loadAction = LoadAction::DontCare;
    StoreAction storeAction = StoreAction::DontCare;
    uint32_t clearStencil = 0;
};

struct RenderPassDescriptor {
    RenderPassColorAttachmentDescriptor colorAttachments[k_colorAttachmentCount];
    RenderPassDepthAttachmentDescriptor depthAttachment;
    RenderPassStencilAttachmentDescriptor stencilAttachment;
};

// ---------------------------------------------------------------- device

struct DeviceOptions {
    // Decode ASTC textures on the CPU even where the driver could sample them.
    bool softwareASTC = false;
    // Windowed devices: 0 presents at once, 1 waits for the display.
    int swapInterval = 1;
};

class Device : public Object {
public:
    const std::string& name() const;
    bool supportsFeatureSet(FeatureSet featureSet) const;

    Ref<CommandQueue> newCommandQueue();
    Ref<Buffer> newBufferWithLength(uint64_t length, ResourceOptions options);
    Ref<Buffer> newBufferWithBytes(const void* bytes, uint64_t length, ResourceOptions options);
    Ref<Texture> newTextureWithDescriptor(const TextureDescriptor& descriptor);
    Ref<SamplerState> newSamplerStateWithDescriptor(const SamplerDescriptor& descriptor);
    // Compiles every function of the container; on failure `*error` (when given)
    // says which function failed and why.
    Ref<Library> newLibraryWithData(const void* data, size_t size, Ref<Error>* error);
    Ref<RenderPipelineState> newRenderPipelineStateWithDescriptor(const RenderPipelineDescriptor& descriptor,
                                                                  Ref<Error>* error);
    Ref<DepthStencilState> newDepthStencilStateWithDescriptor(const DepthStencilDescriptor& descriptor);

protected:
    Device() = default;
};

// An OpenGL 4.5 core context on Mesa's surfaceless EGL platform: no window, no
// display server. Null (with `*error` filled) when no such context can be made.
Ref<Device> createHeadlessDevice(const DeviceOptions& options = {}, std::string* error = nullptr);

// Starts loading the GL driver on a thread of its own and returns: a window
// made later then finds the driver (most of its start-up) loaded, while the
// caller spends the time on other work. prepareSDLWindow, and the end of the
// process, wait for that thread. Call before SDL has the driver loaded.
void preloadDriver();
// Sets the SDL OpenGL attributes the layer needs; returns the window flags to
// add when creating the window. Call after SDL_Init, before creating the window.
uint32_t prepareSDLWindow();
// Creates a GL 4.5 core context for the window. Presenting swaps the window.
Ref<Device> createDeviceForSDLWindow(SDL_Window* window, const DeviceOptions& options = {},
                                     std::string* error = nullptr);
// Takes over the GL 4.5 core context that the caller made current on this
// thread for `window`: it is released here and used by the device's thread
// from now on. The caller still owns it: when the device's last reference goes
// on this thread, the context is current here again.
Ref<Device> createDeviceOverCurrentContext(SDL_Window* window, const DeviceOptions& options = {},
                                           std::string* error = nullptr);

// ---------------------------------------------------------------- resources

class Buffer : public Object {
public:
    Device* device() const;
    // Null for private storage.
    void* contents() const;
    uint64_t length() const;
    StorageMode storageMode() const;
    CPUCacheMode cpuCacheMode() const;
    void setLabel(std::string_view label) override;

protected:
    Buffer() = default;
};

class Texture : public Object {
public:
    Device* device() const;
    TextureType textureType() const;
    PixelFormat pixelFormat() const;
    uint64_t width() const;
    uint64_t height() const;
    uint64_t depth() const;
    uint64_t mipmapLevelCount() const;
    uint64_t arrayLength() const;
    uint32_t sampleCount() const;
    TextureUsage usage() const;
    StorageMode storageMode() const;

    // Row 0 of `bytes` is the region's top row. `slice` is the array layer or
    // cube face; `bytesPerImage` separates the layers of a 3D region. For
    // compressed formats a row is a row of blocks.
    void replaceRegion(const Region& region, uint64_t mipmapLevel, uint64_t slice, const void* bytes,
                       uint64_t bytesPerRow, uint64_t bytesPerImage);
    void replaceRegion(const Region& region, uint64_t mipmapLevel, const void* bytes, uint64_t bytesPerRow);
    // Reads texels back once every command buffer committed before the call has
    // run. Works on every storage mode (so tests can inspect render targets);
    // not on multisample or compressed textures.
    void getBytes(void* bytes, uint64_t bytesPerRow, uint64_t bytesPerImage, const Region& region,
                  uint64_t mipmapLevel, uint64_t slice);
    void getBytes(void* bytes, uint64_t bytesPerRow, const Region& region, uint64_t mipmapLevel);
    void setLabel(std::string_view label) override;

protected:
    Texture() = default;
};

class SamplerState : public Object {
public:
    Device* device() const;

protected:
    SamplerState() = default;
};

class Function : public Object {
public:
    Device* device() const;
    const std::string& name() const;
    FunctionType functionType() const;

protected:
    Function() = default;
};

class Library : public Object {
public:
    Device* device() const;
    // Null when the library has no function of that name.
    Ref<Function> newFunctionWithName(std::string_view name);
    std::vector<std::string> functionNames() const;

protected:
    Library() = default;
};

class RenderPipelineState : public Object {
public:
    Device* device() const;

protected:
    RenderPipelineState() = default;
};

class DepthStencilState : public Object {
public:
    Device* device() const;

protected:
    DepthStencilState() = default;
};

// ---------------------------------------------------------------- commands

class CommandQueue : public Object {
public:
    Device* device() const;
    // Keeps every object the commands name alive until completion.
    Ref<CommandBuffer> commandBuffer();
    // Keeps nothing alive: the caller keeps the objects until completion.
    Ref<CommandBuffer> commandBufferWithUnretainedReferences();

protected:
    CommandQueue() = default;
};

class CommandBuffer : public Object {
public:
    using Handler = std::function<void(CommandBuffer*)>;

    Device* device() const;
    CommandQueue* commandQueue() const;
    bool retainedReferences() const;
    CommandBufferStatus status() const;

    // Runs on the device's thread once the GPU has finished this buffer, in
    // commit order. Add handlers before `commit`.
    void addCompletedHandler(Handler handler);
    // Null when the descriptor cannot be rendered to (the reason is reported),
    // while another encoder of this buffer is open, or after commit.
    Ref<RenderCommandEncoder> renderCommandEncoderWithDescriptor(const RenderPassDescriptor& descriptor);
    void presentDrawable(Drawable* drawable);
    void commit();
    void waitUntilCompleted();

protected:
    CommandBuffer() = default;
};

class RenderCommandEncoder : public Object {
public:
    Device* device() const;

    void setRenderPipelineState(RenderPipelineState* state);
    void setDepthStencilState(DepthStencilState* state); // null: the defaults (no depth test)
    void setVertexBuffer(Buffer* buffer, uint64_t offset, uint32_t index);
    void setVertexBufferOffset(uint64_t offset, uint32_t index);
    void setFragmentBuffer(Buffer* buffer, uint64_t offset, uint32_t index);
    void setFragmentBufferOffset(uint64_t offset, uint32_t index);
    void setVertexTexture(Texture* texture, uint32_t index);
    void setFragmentTexture(Texture* texture, uint32_t index);
    void setVertexSamplerState(SamplerState* sampler, uint32_t index);
    void setFragmentSamplerState(SamplerState* sampler, uint32_t index);
    void setViewport(const Viewport& viewport);
    void setScissorRect(const ScissorRect& rect);
    void setBlendColor(float red, float green, float blue, float alpha);
    void setCullMode(CullMode mode);
    void setFrontFacingWinding(Winding winding);
    void setStencilReferenceValue(uint32_t value);
    void setDepthBias(float depthBias, float slopeScale, float clamp);
    void drawPrimitives(PrimitiveType type, uint64_t vertexStart, uint64_t vertexCount,
                        uint64_t instanceCount = 1);
    void drawIndexedPrimitives(PrimitiveType type, uint64_t indexCount, IndexType indexType,
                               Buffer* indexBuffer, uint64_t indexBufferOffset, uint64_t instanceCount = 1);
    void pushDebugGroup(std::string_view name);
    void popDebugGroup();
    void endEncoding();

protected:
    RenderCommandEncoder() = default;
};

// ---------------------------------------------------------------- window side

class Drawable : public Object {
public:
    Texture* texture() const;
    // Set on the device's thread once a committed command buffer presented it.
    bool presented() const;

protected:
    Drawable() = default;
};

// The window's drawable source, what the application shell hands the engine:
// the current drawable and a render pass descriptor over it and the view's
// depth-stencil texture. A drawable stays current until a command buffer is
// told to present it; the next call then makes a fresh one.
class View : public Object {
public:
    // `depthStencilPixelFormat` may be Invalid (no depth-stencil texture).
    // With `sampleCount` above 1 the pass renders into multisample textures and
    // resolves into the drawable.
    static Ref<View> make(Device* device, PixelFormat colorPixelFormat, PixelFormat depthStencilPixelFormat,
                          uint64_t width, uint64_t height, uint32_t sampleCount = 1);

    Device* device() const;
    PixelFormat colorPixelFormat() const;
    PixelFormat depthStencilPixelFormat() const;
    uint32_t sampleCount() const;
    uint64_t drawableWidth() const;
    uint64_t drawableHeight() const;
    // Sizes below 1 count as 1. Drawables made later have the new size.
    void setDrawableSize(uint64_t width, uint64_t height);

    // Both are lent: valid until the drawable has been presented and the next
    // one is asked for. Colour attachment 0 is the drawable's texture (clear to
    // opaque black, store), or with several samples the multisample colour
    // texture (clear, resolve into the drawable's texture); depth and stencil
    // attachments (clear to 1.0 and 0, not stored) are the depth-stencil
    // texture when the format has them.
    Drawable* currentDrawable();
    RenderPassDescriptor* currentRenderPassDescriptor();
    Texture* depthStencilTexture();
    // Null with one sample.
    Texture* multisampleColorTexture();

protected:
    View() = default;
};

} // namespace mtl
