/*
 * Writes a vertex buffer as one chunk and rebuilds a buffer from such a chunk. The two functions
 * mirror each other field by field, so a change to the order or type of a write needs the same
 * change in the reads. The format goes first because the vertex bytes that follow can only be
 * described and sized through it. Bounds come last, with the box turned into centre and half
 * extent on the way out and back into corners on the way in.
 */
#include "yl_graphics/vertex_buffer_s11n.h"

#include "yl_runtime/yl_error.h"

namespace yorla {

const PODElement k_podVector3Elements[1] = {{3, PODElement::Float, 32}};
const PODDescription k_podVector3{1, k_podVector3Elements};

namespace {

const PODElement k_u32Element{1, PODElement::Unsigned, 32};
const PODDescription k_u32{1, &k_u32Element};
const PODElement k_f32Element{1, PODElement::Float, 32};
const PODDescription k_f32{1, &k_f32Element};

// Whether the stored attributes fit a format: at most 16, each starting
// below byte 256.
bool attributesFit(const VertexAttributePOD* attributes, uint64_t count) {
    // Running start of the attribute about to be tested. Only starts are limited: with sixteen
    // 16-byte attributes the last starts at 240 and passes, although it ends at 256.
    uint64_t offset = 0;
    for (uint64_t k = 0; k < count; ++k) {
        if (offset > VertexFormat::k_maxOffset) {
            return false;
        }
        offset += vertexAttributeSize(attributes[k]);
    }
    return true;
}

} // namespace

void saveVertexBuffer(ByteSink& sink, S11nToken& token, const VertexBuffer& vertexBuffer) {
    const VertexFormat& format = vertexBuffer.format;
    uint32_t marker = s11nChunkBegin(k_vertexBufferChunk, sink, token);
    uint32_t hash = format.hash;
    uint32_t attributeCount = uint32_t(format.attributeCount);
    token.writePOD(sink, &hash, 1, k_u32, "hash");
    token.writePOD(sink, &attributeCount, 1, k_u32, "numAttributes");
    token.writePOD(sink, format.attributes, attributeCount, k_podVertexAttribute, "vertexAttributes");

    PODElement elements[VertexFormat::k_maxAttributes];
    vertexFormatToPODDescription(format, elements);
    PODDescription vertex{uint16_t(attributeCount), elements};
    uint32_t vertexCount = uint32_t(vertexBuffer.vertexCount());
    token.writePOD(sink, &vertexCount, 1, k_u32, nullptr);
    // Added and subtracted rather than set, so read locks already held by others survive this
    // write.
    vertexBuffer.buffer.m_lock += Buffer::LockRead;
    token.writePOD(sink, vertexBuffer.buffer.data, vertexCount, vertex, "vertices");
    vertexBuffer.buffer.m_lock -= Buffer::LockRead;

    // Both calls must precede the reads of sphere and box below, which take the cached fields
    // directly.
    vertexBuffer.computeBoundingSphere();
    vertexBuffer.computeBoundingBox();
    const Vector3& low = vertexBuffer.boxMinimum;
    const Vector3& high = vertexBuffer.boxMaximum;
    // Corners -1 and 3 on one axis become centre 1 and half extent 2; loading restores 1 - 2 = -1
    // and 1 + 2 = 3.
    Vector3 centre{(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f};
    Vector3 halfExtent{(high.x - low.x) * 0.5f, (high.y - low.y) * 0.5f, (high.z - low.z) * 0.5f};
    token.writePOD(sink, &vertexBuffer.sphere.radius, 1, k_f32, "radius");
    token.writePOD(sink, &vertexBuffer.sphere.centre, 1, k_podVector3, "center");
    token.writePOD(sink, &centre, 1, k_podVector3, "boundingBoxCenter");
    token.writePOD(sink, &halfExtent, 1, k_podVector3, "boundingBoxHalfExtent");
    s11nChunkEnd(marker, sink, token);
}

void loadVertexBuffer(ByteSource& source, S11nToken& token, VertexBuffer& vertexBuffer) {
    uint32_t marker = s11nChunkBegin(k_vertexBufferChunk, source, token);
    VertexFormat format;
    uint32_t attributeCount = 0;
    token.readPOD(source, &format.hash, 1, k_u32);
    token.readPOD(source, &attributeCount, 1, k_u32);
    // Tested before the records are read, because they go straight into an array of 16.
    if (attributeCount > VertexFormat::k_maxAttributes) {
        ylErr_callDataErrorHandler("Read error");
    }
    token.readPOD(source, format.attributes, attributeCount, k_podVertexAttribute);
    if (!attributesFit(format.attributes, attributeCount)) {
        ylErr_callDataErrorHandler("Read error");
    }
    format.attributeCount = attributeCount;
    // Replaces the hash and the per-attribute offsets that came from the stream with recomputed
    // ones, and yields the vertex size needed for the resize below.
    format.setAttributeOffsets();
    vertexBuffer.setFormat(format);

    uint32_t vertexCount = 0;
    token.readPOD(source, &vertexCount, 1, k_u32);
    Buffer& buffer = vertexBuffer.buffer;
    buffer.resizeAndKeepContents(uint64_t(vertexCount) * vertexBuffer.format.vertexSize);
    // An empty buffer skips the element description too, so its attribute types are not checked
    // here.
    if (vertexCount != 0) {
        PODElement elements[VertexFormat::k_maxAttributes];
        vertexFormatToPODDescription(vertexBuffer.format, elements);
        PODDescription vertex{uint16_t(attributeCount), elements};
        buffer.m_lock = 0;
        vertexBuffer.overrideDirtyFlags(true, true);
        token.readPOD(source, buffer.data, vertexCount, vertex);
    }

    float radius = 0;
    Vector3 centre{};
    token.readPOD(source, &radius, 1, k_f32);
    token.readPOD(source, &centre, 1, k_podVector3);
    // The setters clear the dirty flags raised above, so the stored bounds stay in use instead of
    // being recomputed from the vertices.
    vertexBuffer.setBoundingSphere(radius, &centre.x);
    Vector3 boxCentre{};
    Vector3 halfExtent{};
    token.readPOD(source, &boxCentre, 1, k_podVector3);
    token.readPOD(source, &halfExtent, 1, k_podVector3);
    Vector3 low{boxCentre.x - halfExtent.x, boxCentre.y - halfExtent.y, boxCentre.z - halfExtent.z};
    Vector3 high{boxCentre.x + halfExtent.x, boxCentre.y + halfExtent.y, boxCentre.z + halfExtent.z};
    vertexBuffer.setBoundingBox(&low.x, &high.x);
    s11nChunkEnd(marker, source, token);
}

} // namespace yorla
