// A writer of mesh assets for the tests (the engine reads them only): the
// mesh chunk over the vertex-buffer chunk writer and saveIndexBuffer, in the
// binary encoding. Counts can be forged to exceed what follows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "visual_test_support.h"
#include "yl_core/byte_stream.h"
#include "yl_core/s11n_binary.h"
#include "yl_graphics/index_buffer.h"
#include "yl_graphics/vertex_buffer_s11n.h"
#include "yl_render/mesh_loader.h"

namespace visualtest {

// Describes one part of a mesh. With hasIndices false, the flag is written as 0 and no index chunk
// follows it. A forgedCount of 0 or more has an effect only while hasIndices is true.
struct SubMeshAsset {
    bool hasIndices = true;
    uint32_t primitiveType = 9;
    uint64_t stride = 2; // written as its low byte; 0xFF is -1
    std::vector<uint32_t> indices;
    // 64 bits wide, so that -1 can mean "not forged" while the whole 32-bit range of counts
    // remains available.
    int64_t forgedCount = -1; // >= 0: this count is written, and no indices
    float radius = 0.0f;
    float centre[3] = {};
    std::string name = "part";
};

// The vertices and the sub-mesh count are written as they are; only the matrix count can be forged
// at this level.
struct MeshAsset {
    std::string name = "mesh";
    std::vector<Vector3> vertices;
    std::vector<SubMeshAsset> subMeshes;
    std::vector<yorla::Matrix4x4> matrices;
    int64_t forgedMatrixCount = -1; // >= 0: this count is written, and no matrices
};

// One element with a single unsigned 32-bit component and no name. The element is static because
// the description holds a pointer to it.
inline void writeU32(yorla::ByteSink& sink, yorla::S11nToken& token, uint32_t value) {
    static const yorla::PODElement element{1, yorla::PODElement::Unsigned, 32};
    token.writePOD(sink, &value, 1, yorla::PODDescription{1, &element}, nullptr);
}

// count is the number of single floats, not of vectors or matrices: 1 for a radius, 3 for a
// centre, 16 for a matrix.
inline void writeFloats(yorla::ByteSink& sink, yorla::S11nToken& token, const float* values, uint64_t count) {
    static const yorla::PODElement element{1, yorla::PODElement::Float, 32};
    token.writePOD(sink, values, count, yorla::PODDescription{1, &element}, nullptr);
}

// The order of the writes is the format: name, index flag, optional index chunk, radius, centre.
// Moving a line here changes what the loader reads.
inline void writeSubMesh(yorla::ByteSink& sink, yorla::S11nToken& token, const SubMeshAsset& s) {
    using namespace yorla;
    // The marker belongs to this chunk and must go to its own s11nChunkEnd. An index chunk opened
    // in between has its own marker and is closed first.
    uint32_t marker = s11nChunkBegin(k_subMeshChunk, sink, token);
    token.writeString(sink, s.name.c_str(), uint32_t(s.name.size()), "name");
    uint8_t has = s.hasIndices ? 1 : 0;
    static const PODElement u8{1, PODElement::Unsigned, 8};
    token.writePOD(sink, &has, 1, PODDescription{1, &u8}, "hasIndices");
    // Writes the head of the index chunk by hand, because saveIndexBuffer works from a real buffer
    // and its real count. The chunk ends right after the count: a forgedCount of 1000 promises
    // 1000 indices and delivers none.
    if (s.hasIndices && s.forgedCount >= 0) {
        uint32_t indexMarker = s11nChunkBegin(k_indexBufferChunk, sink, token);
        writeU32(sink, token, s.primitiveType);
        uint8_t stride = uint8_t(s.stride);
        token.writePOD(sink, &stride, 1, PODDescription{1, &u8}, "stride");
        writeU32(sink, token, uint32_t(s.forgedCount));
        s11nChunkEnd(indexMarker, sink, token);
    } else if (s.hasIndices) {
        IndexBuffer indices(DisplayBufferUsage::Immutable);
        fillIndices(indices, s.indices, s.stride);
        indices.primitiveType = PrimitiveType(s.primitiveType);
        saveIndexBuffer(sink, token, indices);
    }
    writeFloats(sink, token, &s.radius, 1);
    writeFloats(sink, token, s.centre, 3);
    s11nChunkEnd(marker, sink, token);
}

// Nests everything in one mesh chunk: name, vertex buffer, sub-mesh count, sub-meshes, matrix
// count, matrices. Each count has to stand directly before the items it counts.
inline std::vector<uint8_t> writeMesh(const MeshAsset& asset) {
    using namespace yorla;
    StringSink sink;
    BinaryS11nToken token;
    uint32_t marker = s11nChunkBegin(k_meshChunk, sink, token);
    token.writeString(sink, asset.name.c_str(), uint32_t(asset.name.size()), "name");
    VertexBuffer vertices(DisplayBufferUsage::Immutable);
    fillPositions(vertices, asset.vertices);
    saveVertexBuffer(sink, token, vertices);
    writeU32(sink, token, uint32_t(asset.subMeshes.size()));
    for (const SubMeshAsset& s : asset.subMeshes) {
        writeSubMesh(sink, token, s);
    }
    // The chunk closes straight after a forged count, so a count above 0 claims matrices that are
    // not there. A forged 0 gives the same bytes as an empty list.
    if (asset.forgedMatrixCount >= 0) {
        writeU32(sink, token, uint32_t(asset.forgedMatrixCount));
    } else {
        writeU32(sink, token, uint32_t(asset.matrices.size()));
        for (const Matrix4x4& m : asset.matrices) {
            writeFloats(sink, token, m.m, 16);
        }
    }
    s11nChunkEnd(marker, sink, token);
    StringView written = sink.string();
    // Copies the bytes into a vector of their own, because the sink is local and goes away on
    // return.
    return std::vector<uint8_t>(written.data, written.data + written.size);
}

} // namespace visualtest
