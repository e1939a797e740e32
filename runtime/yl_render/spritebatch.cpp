/*
 * Collects sprites as ready-made quads in main memory and turns them into one indexed draw per
 * texture. The add overloads narrow down to one that computes corners, colour and coordinates into
 * space from addVertices, which also files each sprite under its texture's batch. Three arrays
 * share the state: sprites and batchIndices run in parallel, and each index points into batches.
 * draw walks the batches and streams their quads to the vertex buffer. init must come before draw,
 * and rewind or clear is needed between frames, because drawing leaves the content in place.
 */
#include "yl_render/spritebatch.h"

#include <cfloat>

#include "yl_core/yl_math.h"
#include "yl_graphics/buffer_desc.h"
#include "yl_graphics/builtin_shader.h"
#include "yl_graphics/color.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/shader_desc.h"
#include "yl_graphics/texture.h"
#include "yl_graphics/texture_atlas.h"
#include "yl_render/builtin_shader_spritebatch.h"
#include "yl_render/spritebatch_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

// Orthographic projection of the 1920 x 1080 area, origin top left, y down;
// column-major.
constexpr Matrix4x4 k_screenProjection = {{1.0f / 960.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f / 540.0f, 0.0f, 0.0f,
                                           0.0f, 0.0f, -1.0f, 0.0f, -1.0f, 1.0f, 0.0f, 1.0f}};

constexpr float k_identity[16] = {
    1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
};

ShaderDesc shaderDesc(GraphicsPlumbingType type) {
    ShaderDesc desc{};
    desc.position("vertex_position").uv("vertex_texcoord0", 0).color("vertex_color", 0);
    desc.debugLabel = "spritebatch";
    // Eight Float4 are 128 bytes, the same 32 floats that draw uploads to vertex slot 0. Change
    // both together.
    UniformBlock block = UniformBlock::fromUniform("_VertexParams", UniformType::Float4, 8);
    block.bindingSlot = 0;
    desc.vertexUniformBlock(block);
    desc.fragmentSampler("tex", TextureType::Texture2D);
    desc.stages[int(ShaderStageIndex::Vertex)].entryPoint = "vertexMain";
    desc.stages[int(ShaderStageIndex::Fragment)].entryPoint = "fragmentMain";
    builtinShader_setCode(desc, type,
                          builtinShader_code(k_shader_applea9_spritebatch_vs_bytecode,
                                             k_shader_applea9_spritebatch_vs_source_code,
                                             k_shader_applea9_spritebatch_fs_bytecode,
                                             k_shader_applea9_spritebatch_fs_source_code));
    return desc;
}

// Red goes to the low byte: r 255, g 128, b 0, a 255 gives 0xFF0080FF.
uint32_t packRGBA(RGBAPixel pixel) {
    return uint32_t(pixel.r) | uint32_t(pixel.g) << 8 | uint32_t(pixel.b) << 16 | uint32_t(pixel.a) << 24;
}

void setAllocators(SpriteBatch& batch, YlAllocator* allocator) {
    *batch.batches.allocatorField() = allocator;
    *batch.sprites.allocatorField() = allocator;
    *batch.batchIndices.allocatorField() = allocator;
}

} // namespace

// With s and c the sine and cosine, the width runs along (c, s) and the height along (s, -c). For
// (10, 20), w 4, h 2 and rotation 0 the corners are (10, 20), (10, 18), (14, 18), (14, 20), so the
// height extends towards smaller y. A quarter turn gives (10, 20), (12, 20), (12, 24), (10, 24).
void spriteBatch_corners(SpriteVertex (&out)[4], float x, float y, float z, float w, float h,
                         float rotation) {
    float s, c;
    math_sinCos(Radian{rotation}, &s, &c);
    // Edge 0-3 runs along w, edge 0-1 along h, at right angles to it.
    const float x1 = x + s * h, y1 = y - c * h;
    const float x3 = x + c * w, y3 = y + s * w;
    out[0].x = x;
    out[0].y = y;
    out[1].x = x1;
    out[1].y = y1;
    // The opposite corner completes the parallelogram: both edges are added to corner 0, which x1
    // + x3 counts twice.
    out[2].x = x1 + x3 - x;
    out[2].y = y1 + y3 - y;
    out[3].x = x3;
    out[3].y = y3;
    for (SpriteVertex& vertex : out) {
        vertex.z = z;
    }
}

SpriteBatch::SpriteBatch(YlAllocator* allocator)
    : device(nullptr), desc(), pipeline{}, indexBuffer{}, vertexBuffer{}, shader{}, overflowReported(false) {
    setAllocators(*this, allocator);
}

SpriteBatch::~SpriteBatch() {
    dispose();
}

void SpriteBatch::init(const SpriteBatchDesc& description, GraphicsPlumbing* plumbing) {
    device = plumbing;
    desc = description;
    if (!desc.allocator) {
        desc.allocator = ylMemory_defaultAllocator();
    }
    // Has to precede reserve, so that the reserved storage comes from the allocator chosen above.
    setAllocators(*this, desc.allocator);
    reserve(desc.maxSprites, desc.maxBatches);

    shader = device->implCreateShader(shaderDesc(device->getCaps()->plumbingType));
    // Starting from NotCreated means that a query which writes no answer is treated as a failure.
    GraphicsResourceState state = GraphicsResourceState::NotCreated;
    device->queryResourceStates(GraphicsResourceType::Shader, &shader, sizeof shader, &state);
    if (state != GraphicsResourceState::Ready) {
        ylErr_callFatalHandler("", 0, "Failed to load sprite batch shader");
    }

    PipelineDesc pipelineDesc;
    // The attributes follow the order of the shader's inputs (position, coordinate, colour), not
    // that of the bytes: in SpriteVertex the colour sits at 12 and the coordinate at 16. Depth is
    // neither tested nor written, so later draws cover earlier ones. The source factor One expects
    // colours already multiplied by their alpha; otherwise a transparent texel would still add its
    // colour.
    pipelineDesc.shader(shader)
        .attribute(VertexAttributeFormat::Float3, 0, 0)
        .attribute(VertexAttributeFormat::Float2, 16, 0)
        .attribute(VertexAttributeFormat::UNorm8x4, 12, 0)
        .primitive(PrimitiveType::TriangleList)
        .index(IndexType::UInt16)
        .cullMode(CullMode::None)
        .depthCompare(CompareFunc::Always)
        .depthWriteEnabled(false)
        .blendFormat(desc.colorFormat, desc.depthFormat)
        .blendRGB(BlendFactor::One, BlendFactor::OneMinusSourceAlpha);
    pipeline = device->implCreatePipeline(pipelineDesc);

    // The indices are 16-bit, so 16384 sprites is the most they can address: 4 x 16384 vertices
    // end at index 65535. A larger maxSprites would make a big batch reuse the first vertices.
    indexBuffer = createIndexBuffer(*device, desc.maxSprites, 0);
    vertexBuffer = createVertexBuffer(*device, desc.maxSprites, desc.usage);
}

void SpriteBatch::shutdown() {
    dispose();
    // Without init there is no device and no GPU object to destroy.
    if (device) {
        device->implDestroyPipeline(pipeline);
        device->implDestroyShader(shader);
        device->implDestroyBuffers(&indexBuffer, 1);
        device->implDestroyBuffers(&vertexBuffer, 1);
    }
    pipeline = {};
    shader = {};
    indexBuffer = {};
    vertexBuffer = {};
}

// A linear search, so the cost of each add grows with the number of textures. A texture seen again
// rejoins its earlier batch: adding A, B, A gives batch 0 with two sprites and batch 1 with one,
// and the second A sprite is then drawn beneath B. The index is stored in 16 bits, which limits
// the batches to 65536.
uint16_t SpriteBatch::getBatch(TextureHandle texture) {
    for (uint32_t i = 0; i < batches.count(); ++i) {
        if (batches[i].texture == texture) {
            return uint16_t(i);
        }
    }
    batches.push_back(Batch{texture, 0});
    return uint16_t(batches.count() - 1);
}

// n counts vertices and a remainder is dropped: 10 gives two sprites. The result points into the
// sprites array, so fill it before the next call that can grow or empty that array.
SpriteVertex* SpriteBatch::addVertices(size_t n, TextureHandle texture) {
    const uint32_t k = uint32_t(n / 4);
    SpriteQuad* first = sprites.resize(sprites.count() + k);
    const uint16_t index = getBatch(texture);
    batches[index].count += k;
    // Keeps one entry per sprite; draw and buildMesh look up sprite i at batchIndices[i].
    batchIndices.resize(batchIndices.count() + k, index);
    return reinterpret_cast<SpriteVertex*>(first);
}

void SpriteBatch::add(const SpriteInstance& sprite, TextureHandle texture) {
    SpriteVertex(&corners)[4] = reinterpret_cast<SpriteQuad*>(addVertices(4, texture))->vertices;
    spriteBatch_corners(corners, sprite.x, sprite.y, 0.0f, sprite.width, sprite.height, sprite.rotation);
    const uint32_t color = packRGBA(RGBAPixel::from(sprite.color));
    // Matches the corner order of spriteBatch_corners: v changes along the height (0 to 1) and u
    // along the width (0 to 3).
    const float u[4] = {sprite.uStart, sprite.uStart, sprite.uEnd, sprite.uEnd};
    const float t[4] = {sprite.vStart, sprite.vEnd, sprite.vEnd, sprite.vStart};
    for (int i = 0; i < 4; ++i) {
        corners[i].color = color;
        corners[i].u = u[i];
        corners[i].v = t[i];
    }
}

void SpriteBatch::add(float x, float y, float w, float h, const TextureAtlas& atlas, const char* name) {
    add(Vector2{x, y}, Vector2{w, h}, atlas, name, Color4{1.0f, 1.0f, 1.0f, 1.0f});
}

void SpriteBatch::add(const Vector2& position, const Vector2& size, const TextureAtlas& atlas,
                      const char* name, const Color4& color) {
    const TextureAtlasEntry* entry = atlas.getEntry(name);
    if (!entry || !atlas.texture) {
        ylLog_formatTrace(0, YL_LOG_ERROR, nullptr, 0, "Sprite batch: no atlas entry '%s' on a texture",
                          name);
        return;
    }
    add(position, size, atlas.texture, *entry, color);
}

void SpriteBatch::add(const Vector2& position, const Vector2& size, Texture* texture,
                      const TextureAtlasEntry& entry, const Color4& color) {
    const RectangleT<int> rect{int(entry.x), int(entry.y), int(entry.x + entry.width),
                               int(entry.y + entry.height)};
    add(position, size, texture, rect, color);
}

// The texture is dereferenced at once and must not be null; the overloads that take an atlas check
// this before they get here.
void SpriteBatch::add(const Vector2& position, const Vector2& size, Texture* texture,
                      const RectangleT<int>& rect, const Color4& color) {
    const float w = float(texture->format.width);
    const float h = float(texture->format.height);
    // Texel rows count from the top while v is flipped. In a 512 x 256 texture the rectangle 32,
    // 64, 96, 128 gives u from 0.0625 to 0.1875 and v from 0.75 to 0.5.
    SpriteInstance sprite{position.x,
                          position.y,
                          size.x,
                          size.y,
                          float(rect.minX) / w,
                          1.0f - float(rect.minY) / h,
                          float(rect.maxX) / w,
                          1.0f - float(rect.maxY) / h,
                          color,
                          0.0f};
    add(sprite, texture->handle);
}

void SpriteBatch::draw() {
    draw(k_screenProjection);
}

void SpriteBatch::draw(const Matrix4x4& matrix) {
    if (batches.empty()) {
        return;
    }
    device->applyPipelineState(pipeline);
    // The caller's matrix fills the first 16 floats and the identity the last 16.
    float block[32];
    for (int i = 0; i < 16; ++i) {
        block[i] = matrix.m[i];
        block[16 + i] = k_identity[i];
    }
    device->implApplyUniforms(ShaderStageIndex::Vertex, 0, block, sizeof block);

    BindingSet bindings = BindingSet::fromVertexAndIndexBuffer(vertexBuffer, indexBuffer);
    // The vertex buffer holds maxSprites: appending more would run past it.
    uint32_t room = desc.maxSprites;
    // The flag outlives rewind and clear, so a batch that overflows in every frame does not flood
    // the log.
    if (sprites.count() > room && !overflowReported) {
        overflowReported = true;
        ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0,
                          "Sprite batch: %u sprites in one draw, only %u are drawn", sprites.count(), room);
    }
    // Each batch scans the sprites from the start and stops once it has found its count or used up
    // the room. With maxSprites 5 and batches of 3 and 4, the first draws 3, the second 2, and a
    // third batch with sprites ends the loop.
    for (uint32_t b = 0; b < batches.count(); ++b) {
        if (room == 0 && batches[b].count != 0) {
            break;
        }
        uint32_t drawn = 0;
        for (uint32_t i = 0; i < sprites.count() && drawn < batches[b].count && drawn < room; ++i) {
            if (batchIndices[i] != b) {
                continue;
            }
            const uint64_t offset = device->implAppendBuffer(vertexBuffer, &sprites[i], sizeof(SpriteQuad));
            // Only the first sprite's offset is kept; the rest of the batch must follow it without
            // a gap in the vertex buffer.
            if (drawn++ == 0) {
                bindings.vertexBufferOffsets[0] = uint32_t(offset);
            }
        }
        room -= drawn;
        bindings.textures[int(ShaderStageIndex::Fragment)].handles[0] = batches[b].texture;
        bindings.textures[int(ShaderStageIndex::Fragment)].count = 1;
        device->bindResources(bindings);
        // Each batch starts at index 0 again, because the vertex offset bound above already moves
        // vertex 0 to its first sprite.
        device->implDraw(0, int32_t(6 * drawn), 1);
    }
}

void SpriteBatch::rewind() {
    sprites.clear();
    batches.clear();
    batchIndices.clear();
}

void SpriteBatch::clear() {
    rewind();
}

void SpriteBatch::reserve(size_t spriteCount, size_t batchCount) {
    sprites.reserve(uint32_t(spriteCount));
    batchIndices.reserve(uint32_t(spriteCount));
    batches.reserve(uint32_t(batchCount));
}

void SpriteBatch::setAllocator(YlAllocator* allocator) {
    setAllocators(*this, allocator);
}

void SpriteBatch::dispose() {
    sprites.dispose();
    batches.dispose();
    batchIndices.dispose();
    // Cleared last, after the arrays have released the storage they got from it.
    setAllocators(*this, nullptr);
}

void SpriteBatch::getBoundingBox(float (&halfExtents)[3], float (&centre)[3]) const {
    // The box starts inside out, so the first corner replaces both limits on every axis. With no
    // sprites, hi - lo overflows to minus infinity, which is where the infinite results come from.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const SpriteQuad& sprite : sprites) {
        for (const SpriteVertex& v : sprite.vertices) {
            const float p[3] = {v.x, v.y, v.z};
            for (int i = 0; i < 3; ++i) {
                lo[i] = p[i] < lo[i] ? p[i] : lo[i];
                hi[i] = p[i] > hi[i] ? p[i] : hi[i];
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        // For x from 10 to 14 the half extent is 2 and the centre 14 - 2 = 12.
        halfExtents[i] = (hi[i] - lo[i]) / 2.0f;
        centre[i] = hi[i] - halfExtents[i];
    }
}

} // namespace yorla
