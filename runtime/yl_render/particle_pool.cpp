// The particle pool: one block carved into arrays, spawning, removal by
// swapping, the two bakes and the instanced input layout.
#include "yl_render/particle_pool.h"

#include <strings.h>

#include <cmath>
#include <cstring>

#include "yl_core/yl_math.h"
#include "yl_graphics/color.h"
#include "yl_render/color_byte_internal.h"
#include "yl_render/particle_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

// Together with index these make sixteen 4-byte arrays, the 64 bytes per slot in sizeInBytes; the
// UV array adds 16 more for 80. An array added to the pool must be added to this count, to the
// lists in create and swapParticles, and to sizeInBytes.
constexpr size_t k_scalarArrays = 15; // posX .. colorA, lifetime, remaining

size_t roundUpTo4(size_t n) {
    // Adding 3 and clearing the low two bits turns 5 into 8 and leaves 0 and 8 as they are.
    return (n + 3) & ~size_t(3);
}

template <class T> void swapEntries(T* array, size_t a, size_t b) {
    T t = array[a];
    array[a] = array[b];
    array[b] = t;
}

} // namespace

// The defaults live only in the member initialisers, so a field added to Emission with an
// initialiser is reset here too.
void Emission::init() {
    *this = Emission{};
}

void Emission::check() const {}

VertexBufferFormat ParticleVertex::vertexFormat() {
    VertexBufferFormat format;
    format.attribute(VertexAttributeFormat::Float3, VertexAttributeSemantic::Position, 0);
    format.attribute(VertexAttributeFormat::Float2, VertexAttributeSemantic::TextureCoord, 0);
    return format;
}

namespace {

// Shared by the instanced and the interleaved format so the two cannot drift apart. The calls
// carry no offsets, so their order and sizes must follow the members of ParticleInstance: 12 + 4 +
// 16 + 16 = 48 bytes.
void appendInstanceAttributes(VertexBufferFormat& format) {
    format.attribute(VertexAttributeFormat::Float3, VertexAttributeSemantic::TextureCoord, 1);
    format.attribute(VertexAttributeFormat::UNorm8x4, VertexAttributeSemantic::TextureCoord, 2);
    format.attribute(VertexAttributeFormat::Float4, VertexAttributeSemantic::TextureCoord, 3);
    format.attribute(VertexAttributeFormat::Float4, VertexAttributeSemantic::TextureCoord, 4);
}

} // namespace

VertexBufferFormat ParticleInstance::vertexFormat() {
    VertexBufferFormat format;
    appendInstanceAttributes(format);
    return format;
}

VertexBufferFormat ParticleFatVertex::vertexFormat() {
    VertexBufferFormat format = ParticleVertex::vertexFormat();
    appendInstanceAttributes(format);
    return format;
}

size_t ParticlePool::sizeInBytes(size_t n, bool withUV) {
    return roundUpTo4(n) * (withUV ? 80 : 64);
}

// Carves one block front to back: the scalar arrays, then index, then the optional UV array. For n
// = 5 with UV, capacity is 8 and each scalar array takes 32 bytes; sixteen of them make 512, and
// the UV array's 128 bring the total to 640, which is 8 x 80. The pointers are overwritten, so a
// pool that already holds a block must go through destroy first.
void ParticlePool::create(size_t n, YlAllocator* allocator_, bool withUV) {
    allocator = allocator_ ? allocator_ : ylMemory_defaultAllocator();
    capacity = roundUpTo4(n);
    count = 0;
    const size_t bytes = sizeInBytes(n, withUV);
    uint8_t* block = static_cast<uint8_t*>(ylAllocator_alloc(allocator, bytes, 16));
    if (!block) {
        ylMemory_outOfMemory(bytes);
    }
    std::memset(block, 0, bytes);
    float** scalars[k_scalarArrays] = {&posX,   &posY,   &posZ,   &velX,   &velY,    &velZ,     &size,     &rotation,
                                       &spin,   &colorR, &colorG, &colorB, &colorA, &lifetime, &remaining};
    // Capacity is a multiple of 4, so this is a multiple of 16 and every array keeps the block's
    // 16-byte alignment.
    const size_t scalarBytes = capacity * sizeof(float);
    for (float** array : scalars) {
        *array = reinterpret_cast<float*>(block);
        block += scalarBytes;
    }
    index = reinterpret_cast<int32_t*>(block);
    block += scalarBytes;
    uvScaleOffset = withUV ? reinterpret_cast<Vector4*>(block) : nullptr;
    for (size_t i = 0; i < capacity; ++i) {
        index[i] = int32_t(i);
    }
}

void ParticlePool::destroy() {
    if (posX) {
        // posX is the first array carved, so it is also the address of the block. Passing capacity
        // instead of the original n gives the same size, because rounding it again changes
        // nothing. The reset afterwards leaves posX null, so a second destroy frees nothing.
        ylAllocator_freeSize(allocator, posX, sizeInBytes(capacity, uvScaleOffset != nullptr));
    }
    *this = ParticlePool{};
}

// The order of the draws is part of the result: with the same seed, a draw added, removed or moved
// changes the values that follow it. Since the rotation draws only when randomRotation is set,
// that flag also shifts the sequence. The slot's index and UV entries are left as they were.
void ParticlePool::spawnParticle(size_t i, const Emission& e, const Matrix3x3&, Random& random) {
    const float life = particle_range(random, e.minLifetime, e.maxLifetime);
    lifetime[i] = life;
    remaining[i] = life;
    // particle_spread with a negative argument would see a reversed range and return the raw draw,
    // hence the absolute value. A spread of -2 acts as 2: a draw of 0.25 gives -2 + 0.25 x 4 = -1,
    // added to the base velocity.
    velX[i] = e.velocity.x + particle_spread(random, std::fabs(e.velocitySpread.x));
    velY[i] = e.velocity.y + particle_spread(random, std::fabs(e.velocitySpread.y));
    velZ[i] = e.velocity.z + particle_spread(random, std::fabs(e.velocitySpread.z));
    size[i] = particle_range(random, e.minSize, e.maxSize);
    ++count;
    rotation[i] = e.randomRotation ? k_particleTwoPi * random.nextFloat() : 0.0f;
    spin[i] = e.angularVelocity + particle_spread(random, e.angularVelocitySpread);
    colorR[i] = e.color.r;
    colorG[i] = e.color.g;
    colorB[i] = e.color.b;
    colorA[i] = e.color.a;
}

void ParticlePool::swapParticles(size_t a, size_t b) {
    // The array has a fixed length, so an entry left out of this list would be null and be
    // dereferenced by the loop. Equal a and b are allowed and change nothing.
    float* scalars[k_scalarArrays] = {posX,   posY,   posZ,   velX,   velY,     velZ,     size,     rotation,
                                      spin,   colorR, colorG, colorB, colorA, lifetime, remaining};
    for (float* array : scalars) {
        swapEntries(array, a, b);
    }
    swapEntries(index, a, b);
    if (uvScaleOffset) {
        swapEntries(uvScaleOffset, a, b);
    }
}

void ParticlePool::bakeInstanceBuffer(Span<ParticleInstance> out) const {
    ParticleInstance* record = out.data;
    // Works in whole groups of four: a count of 5 writes 8 records, so out needs room for the
    // rounded number. Reading past count stays inside the arrays because capacity is a multiple of
    // 4 as well.
    for (size_t group = 0; group < count; group += 4) {
        for (size_t i = group; i < group + 4; ++i, ++record) {
            record->x = posX[i];
            record->y = posY[i];
            record->z = posZ[i];
            record->color = render_packColor(colorR[i], colorG[i], colorB[i], colorA[i]);
            if (uvScaleOffset) {
                std::memcpy(record->uvScaleOffset, &uvScaleOffset[i], sizeof(record->uvScaleOffset));
            } else {
                record->uvScaleOffset[0] = 1.0f;
                record->uvScaleOffset[1] = 1.0f;
                record->uvScaleOffset[2] = 0.0f;
                record->uvScaleOffset[3] = 0.0f;
            }
            record->scaleRotation[0] = size[i];
            record->scaleRotation[1] = size[i];
            math_sinCos(Radian{rotation[i]}, &record->scaleRotation[2], &record->scaleRotation[3]);
        }
    }
}

void ParticlePool::bakeVertexBuffer(Span<ParticleFatVertex> out, bool flipV) const {
    const float top = flipV ? 0.0f : 1.0f;
    const ParticleVertex corners[4] = {
        {-0.5f, 0.5f, 0.0f, 0.0f, top},
        {-0.5f, -0.5f, 0.0f, 0.0f, 1.0f - top},
        {0.5f, 0.5f, 0.0f, 1.0f, top},
        {0.5f, -0.5f, 0.0f, 1.0f, 1.0f - top},
    };
    ParticleFatVertex* record = out.data;
    for (size_t i = 0; i < count; ++i) {
        // Built once per particle and copied behind each of its four corners, so a vertex carries
        // all it needs without a per-instance stream.
        ParticleInstance instance;
        instance.x = posX[i];
        instance.y = posY[i];
        instance.z = posZ[i];
        RGBAPixel pixel = RGBAPixel::from(Color4{colorR[i], colorG[i], colorB[i], colorA[i]});
        std::memcpy(&instance.color, &pixel, sizeof(instance.color));
        if (uvScaleOffset) {
            std::memcpy(instance.uvScaleOffset, &uvScaleOffset[i], sizeof(instance.uvScaleOffset));
        } else {
            const float identity[4] = {1.0f, 1.0f, 0.0f, 0.0f};
            std::memcpy(instance.uvScaleOffset, identity, sizeof(identity));
        }
        instance.scaleRotation[0] = size[i];
        instance.scaleRotation[1] = size[i];
        math_sinCos(Radian{rotation[i]}, &instance.scaleRotation[2], &instance.scaleRotation[3]);
        for (const ParticleVertex& corner : corners) {
            record->corner = corner;
            record->instance = instance;
            ++record;
        }
    }
}

// A dead slot receives the last live particle, and i stays put because that particle has not been
// aged yet. With lives 0.05, 1 and 2 and dt 0.1, slot 0 falls below 0, count drops to 2, the
// particle with life 2 moves in and is aged to 1.9 on the next turn. When the dead particle is
// itself the last, it is swapped with itself and the loop ends.
void particlePool_killParticles(ParticlePool& pool, float dt) {
    size_t i = 0;
    while (i < pool.count) {
        const float r = pool.remaining[i] - dt;
        if (r < 0.0f) {
            --pool.count;
            pool.swapParticles(i, pool.count);
        } else {
            pool.remaining[i] = r;
            ++i;
        }
    }
}

VertexBufferLayout particlePool_vertexBufferLayout(Span<const ShaderAttributeDesc> attributes) {
    struct Input {
        const char* name;
        uint8_t buffer;
        VertexAttributeFormat format;
        uint16_t offset;
    };
    // The offsets are bytes into ParticleVertex for buffer 0 and ParticleInstance for buffer 1;
    // they must move with those structs, whose layout is pinned by static_asserts.
    static const Input k_inputs[] = {
        {"position", 0, VertexAttributeFormat::Float3, 0},
        {"texcoord0", 0, VertexAttributeFormat::Float2, 12},
        {"instancePosition", 1, VertexAttributeFormat::Float3, 0},
        {"instanceColor", 1, VertexAttributeFormat::UNorm8x4, 12},
        {"instanceUVScaleOffset", 1, VertexAttributeFormat::Float4, 16},
        {"instanceScaleRotation", 1, VertexAttributeFormat::Float4, 32},
    };
    if (attributes.count > VertexBufferLayout::k_maxAttributes) {
        ylAssert_terminate();
    }
    VertexBufferLayout layout;
    layout.buffers[0] = {uint16_t(sizeof(ParticleVertex)), VertexBufferLayout::PerVertex, 1};
    layout.buffers[1] = {uint16_t(sizeof(ParticleInstance)), VertexBufferLayout::PerInstance, 1};
    layout.bufferCount = 2;
    layout.attributeCount = uint32_t(attributes.count);
    for (size_t k = 0; k < attributes.count; ++k) {
        const char* name = attributes[k].name + attributes[k].namePrefixLength;
        const Input* match = nullptr;
        for (const Input& input : k_inputs) {
            if (strcasecmp(name, input.name) == 0) {
                match = &input;
                break;
            }
        }
        // attributeCount already holds the full number here, so the entries from k on keep the
        // values a new layout gives them.
        if (!match) {
            break;
        }
        layout.attributes[k] = {match->buffer, match->format, match->offset};
    }
    return layout;
}

} // namespace yorla
