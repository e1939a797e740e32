// The vertex-buffer chunk of chunk streams: the format's hash and attribute
// records, the vertices, the bounding sphere and the bounding box as centre
// and half extent. Only "f" and "ub" attributes can be stored.
#pragma once

#include <cstdint>

#include "yl_core/byte_stream.h"
#include "yl_core/s11n.h"
#include "yl_graphics/vertex_buffer.h"

namespace yorla {

inline constexpr uint64_t k_vertexBufferChunk = 0x36aff7d6337425e0ull;

// A Vector3: three 32-bit floats.
extern const PODElement k_podVector3Elements[1];
extern const PODDescription k_podVector3;

// Computes dirty bounds before writing them. An attribute type other than
// "f" or "ub" stops the program with "Invalid vertex attribute type".
void saveVertexBuffer(ByteSink& sink, S11nToken& token, const VertexBuffer& vertexBuffer);
// Applies the stored format (offsets and hash recomputed) and takes the
// vertices and the stored bounds as they are. More than 16 attributes or an
// attribute starting at byte 256 or later stops the program with "Read
// error"; vertices of a type other than "f" or "ub" with "Invalid vertex
// attribute type".
void loadVertexBuffer(ByteSource& source, S11nToken& token, VertexBuffer& vertexBuffer);

} // namespace yorla
