// Checks of an index buffer against a vertex buffer, and of a vertex buffer
// alone, with the findings as text. Results: 0 nothing to report, 1 warnings
// only, 2 at least one error. The text, when asked for, is the error text
// followed by the warning text; whenever an error was found the error text
// ends with the vertex buffer's size and format, without a line end.
#pragma once

#include "yl_core/dyn_string.h"
#include "yl_graphics/index_buffer.h"
#include "yl_graphics/vertex_buffer.h"

namespace yorla {

// The stride, the index count of the primitive type, the indices of the
// drawable range (in range of the vertices, whole degenerate list
// primitives, the 16-bit fit of 32-bit indices), then the vertices the range
// addresses (or, without indices, the range itself), clipped to the vertex
// buffer.
int validateMesh(const IndexBuffer& indexBuffer, const VertexBuffer& vertexBuffer, DynString* text);
// The size, finite floats and unit normals of every vertex.
int validateVertexBuffer(const VertexBuffer& vertexBuffer, DynString* text);

} // namespace yorla
