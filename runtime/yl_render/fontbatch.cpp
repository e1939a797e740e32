/*
 * Connects the glyph atlas to the graphics device and turns many text draws into one draw call.
 * Creating the atlas context in init calls back to build the GPU objects; later text draws call
 * back with triangles, which pile up in three parallel arrays, and with notice of new glyph
 * texels, which only sets a flag. Flush uploads texels and vertices, draws, and empties the
 * arrays. The callbacks reach the batch through the user pointer, and deleting the context calls
 * back to destroy the GPU objects.
 */
#include "yl_render/fontbatch.h"

#include "yl_graphics/buffer_desc.h"
#include "yl_graphics/builtin_shader.h"
#include "yl_graphics/font.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/shader_desc.h"
#include "yl_graphics/texel_format.h"
#include "yl_graphics/texture_desc.h"
#include "yl_render/builtin_shader_fontbatch.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"

namespace yorla {

namespace {

// Elements, not vertices: positions and texture coordinates take two floats per vertex, so theirs
// last for 4096 vertices and the colours for 8192.
constexpr uint32_t k_reservedElements = 8192;

// Orthographic projection of the 1920 x 1080 canvas, origin top left, y down;
// column-major.
constexpr float k_canvasProjection[16] = {
    2.0f / 1920.0f, 0.0f, 0.0f, 0.0f, //
    0.0f, -2.0f / 1080.0f, 0.0f, 0.0f, //
    0.0f, 0.0f, -1.0f, 0.0f, //
    -1.0f, 1.0f, 0.0f, 1.0f,
};

FontBatch* self(void* user) {
    return static_cast<FontBatch*>(user);
}

uint32_t roundUp16(uint32_t bytes) {
    return (bytes + 15u) & ~15u;
}

ShaderDesc shaderDesc(GraphicsPlumbingType type) {
    ShaderDesc desc{};
    desc.position("vertex_position").color("vertex_color", 0).uv("vertex_texcoord0", 0);
    desc.debugLabel = "fontbatch";
    UniformBlock block = UniformBlock::fromUniform("c_mvpMatrix", UniformType::Matrix4x4, 1);
    block.bindingSlot = 0;
    desc.vertexUniformBlock(block);
    desc.fragmentSampler("textureMap", TextureType::Texture2D);
    desc.stages[int(ShaderStageIndex::Vertex)].entryPoint = "vertexMain";
    desc.stages[int(ShaderStageIndex::Fragment)].entryPoint = "fragmentMain";
    builtinShader_setCode(desc, type,
                          builtinShader_code(k_shader_applea9_fontbatch_vs_bytecode,
                                             k_shader_applea9_fontbatch_vs_source_code,
                                             k_shader_applea9_fontbatch_fs_bytecode,
                                             k_shader_applea9_fontbatch_fs_source_code));
    return desc;
}

int createAtlas(void* user, int width, int height) {
    FontBatch* batch = self(user);
    GraphicsPlumbing* device = batch->plumbing;

    // Created without contents; flush fills it once glyphs have been rasterised. At one byte per
    // texel the row pitch equals the width.
    TextureFormat shape = TextureFormat::from2D(uint32_t(width), uint32_t(height), TexelFormat::Luminance8, 1);
    shape.rowPitch = uint32_t(width);
    TextureDesc texture(nullptr, 0, shape, DisplayBufferUsage::Dynamic);
    texture.filter(SamplerFilter::LinearMipLinear, SamplerFilter::Linear).wrap(SamplerWrap::Repeat);
    texture.samplerMode = 1;
    batch->atlasTexture = device->implCreateTexture(texture);

    // Room for 8192 vertices each: 8 bytes for two floats, 4 for a packed colour. The sizes must
    // stay in step with k_maxVertices, which flush uses as its limit.
    const BufferDesc buffers[3] = {
        BufferDesc(DisplayBufferType::Vertex, DisplayBufferUsage::Dynamic, 65536, nullptr, 8),
        BufferDesc(DisplayBufferType::Vertex, DisplayBufferUsage::Dynamic, 65536, nullptr, 8),
        BufferDesc(DisplayBufferType::Vertex, DisplayBufferUsage::Dynamic, 32768, nullptr, 4),
    };
    device->implCreateBuffers(buffers, 3, batch->vertexBuffers);

    batch->shader = device->implCreateShader(shaderDesc(device->getCaps()->plumbingType));

    PipelineDesc pipeline;
    // Attributes follow the shader's order of position, colour and texture coordinate, while the
    // last argument picks the vertex buffer, where colours are third; hence 0, 2, 1. The blend
    // factors expect colour already multiplied by alpha.
    pipeline.attribute(VertexAttributeFormat::Float2, 0, 0)
        .attribute(VertexAttributeFormat::UNorm8x4, 0, 2)
        .attribute(VertexAttributeFormat::Float2, 0, 1)
        .shader(batch->shader)
        .blendRGB(BlendFactor::One, BlendFactor::OneMinusSourceAlpha)
        .depthCompare(CompareFunc::Always)
        .depthWriteEnabled(false)
        .cullMode(CullMode::None)
        .primitive(PrimitiveType::TriangleList);
    batch->pipeline = device->implCreatePipeline(pipeline);

    batch->bindings = BindingSet();
    for (BufferHandle buffer : batch->vertexBuffers) {
        batch->bindings.addVertexBuffer(buffer, 0);
    }
    batch->bindings.addFragmentTexture(batch->atlasTexture);
    return 1;
}

// The texture is created once at the size given to init, so growth cannot be served. The handler
// does not return, which is why no value follows.
int resizeAtlas(void*, int, int) {
    ylErr_callFatalHandler("", 0, "Not supported");
}

// The texel arguments are ignored: however many glyphs are added between two flushes, the whole
// atlas is uploaded once.
void updateAtlas(void* user, const int*, const uint8_t*) {
    self(user)->atlasDirty = true;
}

// A missing source still lengthens the array by the same count, so that the three arrays stay
// aligned vertex for vertex.
template <class T> void append(DynArray<T>& array, const T* source, uint32_t count) {
    if (source) {
        array.add(source, count);
    } else {
        array.resize(array.count() + count);
    }
}

void drawVertices(void* user, const float* positions, const float* texcoords, const uint32_t* colors, int count) {
    FontBatch* batch = self(user);
    append(batch->positions, positions, 2 * uint32_t(count));
    append(batch->texcoords, texcoords, 2 * uint32_t(count));
    append(batch->colors, colors, uint32_t(count));
}

void deleteAtlas(void* user) {
    FontBatch* batch = self(user);
    GraphicsPlumbing* device = batch->plumbing;
    device->implDestroyBuffers(batch->vertexBuffers, 3);
    device->implDestroyPipeline(batch->pipeline);
    device->implDestroyShader(batch->shader);
    device->implDestroyTexture(batch->atlasTexture);
}

} // namespace

FontBatch::FontBatch()
    : plumbing(nullptr), width(0), height(0), atlasTexture{}, vertexBuffers{}, pipeline{}, shader{}, bindings(),
      atlasDirty(false), context(nullptr), overflowReported(false) {}

FontBatch::~FontBatch() {
    shutdown();
    positions.dispose();
    texcoords.dispose();
    colors.dispose();
}

void FontBatch::init(int atlasWidth, int atlasHeight, GraphicsPlumbing* device, YlAllocator* allocator) {
    // Set before the context is created, because createAtlas runs inside glyphAtlas_create and
    // uses the device.
    plumbing = device;
    width = atlasWidth;
    height = atlasHeight;
    *positions.allocatorField() = allocator;
    *texcoords.allocatorField() = allocator;
    *colors.allocatorField() = allocator;
    positions.reserve(k_reservedElements);
    texcoords.reserve(k_reservedElements);
    colors.reserve(k_reservedElements);

    GlyphAtlasDesc desc{};
    desc.width = atlasWidth;
    desc.height = atlasHeight;
    desc.flags = k_glyphAtlasTopLeft;
    desc.user = this;
    desc.callbacks = {createAtlas, resizeAtlas, updateAtlas, drawVertices, deleteAtlas};
    context = glyphAtlas_create(desc);
}

int FontBatch::addFont(const char* name, const Font* font) {
    size_t bytes = 0;
    const uint8_t* data = font->getTTF(bytes);
    return glyphAtlas_addFont(context, name, data, int(bytes));
}

void FontBatch::setFont(int font) {
    glyphAtlas_setFont(context, font);
}

void FontBatch::setSize(float size) {
    glyphAtlas_setSize(context, size);
}

void FontBatch::setAlignment(int alignment) {
    glyphAtlas_setAlignment(context, alignment);
}

// The bytes are joined with red lowest, the order of the colour attribute: (1, 0.2, 0, 1) becomes
// 255, 51, 0, 255 and so 0xFF0033FF.
void FontBatch::setColor(const Color4& color) {
    uint8_t rgba[4];
    texelFormat_encodeColor(TexelFormat::RGBA32, color, rgba, 0);
    glyphAtlas_setColor(context, uint32_t(rgba[0]) | uint32_t(rgba[1]) << 8 | uint32_t(rgba[2]) << 16 |
                                     uint32_t(rgba[3]) << 24);
}

void FontBatch::setColor(const float (&color)[4]) {
    setColor(Color4{color[0], color[1], color[2], color[3]});
}

void FontBatch::draw(float x, float y, const char* text) {
    glyphAtlas_drawText(context, x, y, text, nullptr);
}

void FontBatch::flush() {
    if (positions.empty()) {
        return;
    }
    // The collected triangles may use glyphs added since the last flush, so the texture must be
    // current before the draw.
    if (atlasDirty) {
        int w, h;
        const uint8_t* texels = glyphAtlas_texels(context, &w, &h);
        TextureFormat shape = TextureFormat::from2D(uint32_t(w), uint32_t(h), TexelFormat::Luminance8, 1);
        shape.rowPitch = uint32_t(w);
        TextureContent content;
        content.init(texels, size_t(w) * size_t(h), shape);
        plumbing->updateTexture(atlasTexture, content);
        atlasDirty = false;
    }

    // The buffers hold k_maxVertices: a longer frame keeps its first whole glyphs.
    uint32_t vertices = positions.count() / 2;
    if (vertices > k_maxVertices) {
        // A glyph is two triangles, six vertices. 8192 leaves a remainder of 2, so 8190 vertices,
        // or 1365 glyphs, are drawn and no glyph is cut.
        vertices = k_maxVertices - k_maxVertices % 6;
        if (!overflowReported) {
            overflowReported = true;
            ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0,
                              "Font batch: %u vertices in one flush, only the first %u are drawn",
                              positions.count() / 2, vertices);
        }
    }
    // Sizes go up to a multiple of 16 bytes: six vertices have 24 bytes of colours and send 32. At
    // the limit of 8190 vertices, the colours' 32760 bytes become 32768, exactly the buffer's
    // size.
    plumbing->implUpdateBuffer(vertexBuffers[0], positions.data(), roundUp16(vertices * 2 * 4));
    plumbing->implUpdateBuffer(vertexBuffers[1], texcoords.data(), roundUp16(vertices * 2 * 4));
    plumbing->implUpdateBuffer(vertexBuffers[2], colors.data(), roundUp16(vertices * 4));

    plumbing->applyPipelineState(pipeline);
    // Canvas point (1920, 1080) maps to (1, -1), the bottom right corner of clip space; block 0 is
    // the matrix's binding slot.
    plumbing->implApplyUniforms(ShaderStageIndex::Vertex, 0, k_canvasProjection, sizeof k_canvasProjection);
    plumbing->bindResources(bindings);
    plumbing->implDraw(0, int32_t(vertices), 1);
    rewind();
}

void FontBatch::rewind() {
    positions.clear();
    texcoords.clear();
    colors.clear();
}

// The device must still exist, as deleteAtlas destroys the objects through it; the destructor runs
// this as well.
void FontBatch::shutdown() {
    glyphAtlas_delete(context);
    context = nullptr;
}

} // namespace yorla
