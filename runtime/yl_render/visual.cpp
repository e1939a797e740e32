/*
 * Keeps a visual's vertices, sub-meshes and materials, and answers queries about bounds, volume
 * and validity from them. Changes are lazy: flags mark the geometry as stale, and the queries call
 * updateMeshIfDirty, which runs buildMesh and applyMeshChanges before anything is read. The
 * sub-mesh list holds raw pointers with one counted reference per entry, so each path that adds or
 * drops an entry adjusts the count by hand. Code that walks vertices checks indices against
 * visual_positionCount and holds the buffers' read locks meanwhile. Skinning stands apart and
 * works on plain arrays.
 */
#include "yl_render/visual.h"

#include <cmath>
#include <cstring>

#include "yl_graphics/mesh_validation.h"
#include "yl_graphics/primitive_iterator.h"
#include "yl_render/visual_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"

namespace yorla {

namespace {

constexpr float k_floatMax = 3.4028235e38f;
// Added after the square root, so a single vertex gives a radius of 0.00001 and not 0.
constexpr float k_radiusMargin = 0.00001f;

// Index i of a buffer's data; strides other than 1, 2 and 4 read as 0.
uint32_t indexAt(const Buffer& indices, uint64_t i) {
    const uint8_t* at = indices.data + i * indices.stride;
    if (indices.stride == 1) {
        return *at;
    }
    // Cleared first because a 2-byte index fills only the low half of the value.
    uint32_t value = 0;
    if (indices.stride == 2 || indices.stride == 4) {
        memcpy(&value, at, indices.stride); // little-endian
    }
    return value;
}

// The part of [start, start + count) inside [0, total); a negative count runs to the end.
void clipRange(uint64_t start, int64_t count, uint64_t total, uint64_t& first, uint64_t& n) {
    // With 12 in total, start 6 and count 10 give first 6 and n 6, while start 20 gives first 12
    // and n 0. Comparing count with what is left avoids the sum start + count, which could
    // overflow.
    first = start < total ? start : total;
    uint64_t left = total - first;
    n = count < 0 || uint64_t(count) > left ? left : uint64_t(count);
}

void releaseSubMesh(SubMesh* subMesh) {
    RefPtr<SubMesh>::releasePointee(subMesh);
}

} // namespace

uint64_t visual_positionCount(const VertexBuffer& vertices) {
    uint64_t stride = vertices.buffer.stride;
    // A position is three floats, 12 bytes, and must end inside its vertex: with a stride of 32,
    // offset 20 fits and 24 does not. The stride is tested first because the unsigned stride - 12
    // would wrap below 12. A count of 0 makes callers skip every vertex.
    bool fits = stride >= 12 && vertices.format.positionOffset <= stride - 12;
    return fits ? vertices.vertexCount() : 0;
}

Vector3 visual_position(const VertexBuffer& vertices, uint64_t i) {
    Vector3 p;
    // Copied bytewise, since stride and offset need not leave the position aligned for floats. The
    // index is not checked here; callers compare it with visual_positionCount first.
    memcpy(&p, vertices.buffer.data + i * vertices.buffer.stride + vertices.format.positionOffset, sizeof(p));
    return p;
}

// ---- SubMesh ----------------------------------------------------------------------

SubMesh::SubMesh() : sphere{} {}

SubMesh::SubMesh(IndexBuffer* indexBuffer_, Material* material_) : sphere{} {
    indexBuffer.assign(indexBuffer_);
    material.assign(material_);
}

SubMesh::SubMesh(const SubMesh& other) : RefCounted(), sphere(other.sphere), name(other.name) {
    indexBuffer.assign(other.indexBuffer.get());
    material.assign(other.material.get());
}

void SubMesh::setIndexBuffer(IndexBuffer* indexBuffer_) {
    indexBuffer.assign(indexBuffer_);
}

void SubMesh::setMaterial(Material* material_) {
    material.assign(material_);
}

IndexBuffer* SubMesh::getOrCreateIndexBuffer() {
    if (!indexBuffer) {
        indexBuffer.assign(new IndexBuffer(DisplayBufferUsage::Immutable));
    }
    return indexBuffer.get();
}

void SubMesh::setName(const char* text) {
    // A null text gives an empty name, and strlen is not called on it.
    name.assign(StringView(text, text ? strlen(text) : 0));
}

// Goes over the used vertices twice: once for their box, whose middle becomes the centre, then for
// the greatest distance from it. Vertices at x = 0 and x = 4 give centre 2, squared distance 4 and
// radius 2.00001.
void SubMesh::computeBoundingSphere(const VertexBuffer& vertexBuffer) {
    sphere = Sphere3{};
    if (vertexBuffer.buffer.size == 0) {
        return;
    }
    if (!indexBuffer) {
        const float* own = vertexBuffer.boundingSphere();
        sphere = Sphere3{{own[0], own[1], own[2]}, own[3]};
        return;
    }
    const IndexBuffer& indices = *indexBuffer.get();
    const bool indexed = indices.buffer.size != 0;
    // The early returns lie above this point, so each read lock taken here is given back below. A
    // new return in between would leave the buffers locked.
    vertexBuffer.buffer.m_lock += Buffer::LockRead;
    if (indexed) {
        indices.buffer.m_lock += Buffer::LockRead;
    }
    // The vertices used: the drawable range's indices, or the range itself as
    // vertex numbers. Numbers past the vertices are skipped.
    const uint64_t vertexCount = visual_positionCount(vertexBuffer);
    uint64_t first, n;
    clipRange(indices.start, indices.count, indexed ? indices.indexCount() : vertexCount, first, n);
    auto forEachUsed = [&](auto&& visit) {
        for (uint64_t k = first; k < first + n; ++k) {
            uint64_t v = indexed ? indexAt(indices.buffer, k) : k;
            if (v < vertexCount) {
                visit(visual_position(vertexBuffer, v));
            }
        }
    };
    // The box starts inside out, so the first vertex replaces both bounds.
    Vector3 low{k_floatMax, k_floatMax, k_floatMax};
    Vector3 high{-k_floatMax, -k_floatMax, -k_floatMax};
    forEachUsed([&](const Vector3& p) {
        low = Vector3{fminf(low.x, p.x), fminf(low.y, p.y), fminf(low.z, p.z)};
        high = Vector3{fmaxf(high.x, p.x), fmaxf(high.y, p.y), fmaxf(high.z, p.z)};
    });
    // With no vertex used the bounds cancel to the origin.
    const Vector3 centre{(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
    float farthest = 0.0f;
    forEachUsed([&](const Vector3& p) {
        float dx = p.x - centre.x, dy = p.y - centre.y, dz = p.z - centre.z;
        // Distances stay squared through the loop; one root at the end is enough, as the order is
        // the same.
        float d = fmaf(dz, dz, fmaf(dy, dy, dx * dx));
        farthest = d > farthest ? d : farthest;
    });
    if (indexed) {
        indices.buffer.m_lock -= Buffer::LockRead;
    }
    vertexBuffer.buffer.m_lock -= Buffer::LockRead;
    sphere = Sphere3{centre, sqrtf(farthest) + k_radiusMargin};
}

// ---- Visual -----------------------------------------------------------------------

Visual::Visual() : flags(Rebuild) {}

Visual::~Visual() {
    // The list stores plain pointers, so destroying it would not release the sub-meshes.
    for (SubMesh* subMesh : subMeshList) {
        releaseSubMesh(subMesh);
    }
}

void Visual::setVertexBuffer(VertexBuffer* vertexBuffer_) {
    vertexBufferRef.assign(vertexBuffer_);
}

void Visual::applyMeshChanges() {}

Mesh* Visual::asMesh() {
    return nullptr;
}

VertexBuffer* Visual::getOrCreateVertexBuffer(DisplayBufferUsage usage) {
    if (!vertexBufferRef) {
        // Goes through the virtual setter, so a subclass that overrides it also learns of a buffer
        // created here.
        setVertexBuffer(new VertexBuffer(usage));
    }
    return vertexBufferRef.get();
}

void Visual::setMaterial(Material* material) {
    materialRef.assign(material);
}

void Visual::updateMeshIfDirty() {
    if (flags & Rebuild) {
        // Cleared before buildMesh runs, so a query made inside buildMesh does not start it again,
        // and a Rebuild raised there stays set for the next query.
        flags &= ~uint32_t(Rebuild);
        // buildMesh may drop the material: the held reference keeps it alive
        // to be put back.
        Material* held = materialRef.get();
        if (held) {
            materialRef.addReference(held);
        }
        buildMesh();
        if (vertexBufferRef) {
            vertexBufferRef->overrideDirtyFlags(true, true);
        }
        if (held) {
            if (!materialRef) {
                // assign takes its own reference before the temporary one is released. The other
                // way round, the last release could delete the material first.
                materialRef.assign(held);
            }
            materialRef.release(held);
        }
    }
    // Tested after the rebuild, so changes that buildMesh itself flags are applied in the same
    // call.
    if (flags & ApplyChanges) {
        flags &= ~uint32_t(ApplyChanges);
        applyMeshChanges();
    }
}

float Visual::getBoundingSphere(float* centre) const {
    // The query is const, yet it may rebuild the geometry, so pointers into the old vertex data
    // should not be kept across it.
    const_cast<Visual*>(this)->updateMeshIfDirty();
    if (!vertexBufferRef) {
        centre[0] = centre[1] = centre[2] = 0.0f;
        return 0.0f;
    }
    const float* own = vertexBufferRef->boundingSphere();
    centre[0] = own[0];
    centre[1] = own[1];
    centre[2] = own[2];
    return own[3];
}

void Visual::getAxisAlignedBoundingBox(float* centre, float* halfExtents) const {
    const_cast<Visual*>(this)->updateMeshIfDirty();
    if (!vertexBufferRef) {
        for (int i = 0; i < 3; ++i) {
            centre[i] = halfExtents[i] = 0.0f;
        }
        return;
    }
    const float* low = vertexBufferRef->minimum();
    const float* high = vertexBufferRef->maximum();
    for (int i = 0; i < 3; ++i) {
        // A box from 1 to 5 on an axis gives centre 3 and half extent 2.
        centre[i] = (low[i] + high[i]) / 2;
        halfExtents[i] = (high[i] - low[i]) / 2;
    }
}

float Visual::calculateVolume() const {
    const_cast<Visual*>(this)->updateMeshIfDirty();
    const VertexBuffer* vertices = vertexBufferRef.get();
    if (!vertices) {
        return 0.0f;
    }
    // All sub-meshes are checked before any is summed and before the lock is taken, so a refusal
    // gives 0 and not a partial volume.
    for (uint32_t i = 0; i < subMeshList.count(); ++i) {
        if (!subMeshList[i]->indexBuffer) {
            ylLog_formatTrace(0, YL_LOG_ERROR, nullptr, 0, "Sub-mesh %u has no index buffer: no volume", i);
            return 0.0f;
        }
    }
    float c[3];
    getBoundingSphere(c);
    const uint64_t vertexCount = visual_positionCount(*vertices);
    float sum = 0.0f;
    vertices->buffer.m_lock += Buffer::LockRead;
    for (const SubMesh* subMesh : subMeshList) {
        PrimitiveIterator it(*subMesh->indexBuffer.get());
        for (; it.cursor != it.end; it.next()) {
            uint32_t t[3];
            it.triangle(t);
            // Fetching a triangle can itself move the cursor past degenerate ones, so the end is
            // tested again before t is used.
            if (it.cursor == it.end) {
                break; // only degenerate triangles were left
            }
            if (t[0] >= vertexCount || t[1] >= vertexCount || t[2] >= vertexCount) {
                continue;
            }
            Vector3 corner[3];
            for (int k = 0; k < 3; ++k) {
                Vector3 p = visual_position(*vertices, t[k]);
                corner[k] = Vector3{p.x - c[0], p.y - c[1], p.z - c[2]};
            }
            const Vector3& a = corner[0];
            const Vector3& b = corner[1];
            const Vector3& d = corner[2];
            auto same = [](const Vector3& u, const Vector3& v) { return u.x == v.x && u.y == v.y && u.z == v.z; };
            if (same(a, b) || same(b, d) || same(a, d)) {
                continue;
            }
            // Six times the volume of the tetrahedron between the triangle and the centre.
            // Dropping the sign makes the winding irrelevant, and the sum is the enclosed volume
            // when the centre sees each face from inside. For a unit cube, 12 triangles of 0.5
            // each sum to 6, which the final sixth turns into 1.
            float det = a.x * (b.y * d.z - b.z * d.y) + a.y * (b.z * d.x - b.x * d.z) + a.z * (b.x * d.y - b.y * d.x);
            sum += fabsf(det);
        }
    }
    vertices->buffer.m_lock -= Buffer::LockRead;
    return sum * 0.16666667f;
}

void Visual::addSubMesh(SubMesh* subMesh) {
    // Nothing stops the same sub-mesh from being added twice; each entry then has its own
    // reference.
    subMeshList.push_back(subMesh);
    ++subMesh->referenceCount;
}

SubMesh* Visual::addSubMesh(Material* material, DisplayBufferUsage usage) {
    auto* subMesh = new SubMesh(new IndexBuffer(usage), material);
    addSubMesh(subMesh);
    return subMesh;
}

SubMesh* Visual::addDefaultSubMesh() {
    if (!subMeshList.empty()) {
        return subMeshList[0];
    }
    auto* subMesh = new SubMesh();
    addSubMesh(subMesh);
    return subMesh;
}

SubMesh* Visual::getOrCreateDefaultSubMesh() {
    return addDefaultSubMesh();
}

IndexBuffer* Visual::getOrCreateIndexBuffer(DisplayBufferUsage usage) {
    if (subMeshList.empty()) {
        addSubMesh(nullptr, usage);
    }
    SubMesh* first = subMeshList[0];
    // Checked apart from the empty list, because addDefaultSubMesh leaves a sub-mesh without a
    // buffer.
    if (!first->indexBuffer) {
        first->indexBuffer.assign(new IndexBuffer(usage));
    }
    return first->indexBuffer.get();
}

IndexBuffer* Visual::indexBuffer() {
    return subMeshList.empty() ? nullptr : subMeshList[0]->indexBuffer.get();
}

const IndexBuffer* Visual::indexBuffer() const {
    return subMeshList.empty() ? nullptr : subMeshList[0]->indexBuffer.get();
}

void Visual::removeSubMesh(SubMesh* subMesh) {
    // Released after the list no longer holds it: the last release deletes it.
    for (uint32_t removed = subMeshList.remove(subMesh); removed != 0; --removed) {
        releaseSubMesh(subMesh);
    }
}

void Visual::removeAllSubMeshes() {
    for (SubMesh* subMesh : subMeshList) {
        releaseSubMesh(subMesh);
    }
    subMeshList.clear();
}

bool Visual::validateMesh(bool fatalOnError) const {
    const_cast<Visual*>(this)->updateMeshIfDirty();
    if (!vertexBufferRef) {
        return false;
    }
    DynString report;
    int highest = 0;
    for (const SubMesh* subMesh : subMeshList) {
        if (!subMesh->indexBuffer) {
            continue;
        }
        DynString text;
        int result = yorla::validateMesh(*subMesh->indexBuffer.get(), *vertexBufferRef.get(), &text);
        if (result != 0) {
            report.append(StringView(text));
        }
        // The worst result decides for the whole visual: 0, 2 and 1 give 2, and the report then
        // holds the findings of the last two. With no index buffer to validate, it stays 0 and the
        // mesh passes.
        highest = result > highest ? result : highest;
    }
    if (highest == 1) {
        // The report goes in as an argument, so a percent sign in it is not taken for a format.
        ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0, "%s", report.data);
        return true;
    }
    if (highest == 2) {
        if (fatalOnError) {
            ylErr_callFatalHandlerUnformatted("", 0, report.data);
        }
        ylLog_formatTrace(0, YL_LOG_ERROR, "runtime/yl_render/visual", 122, "%s", report.data);
        return false;
    }
    return true;
}

// ---- Skinning ---------------------------------------------------------------------

void skinVertices(float* out, const float* boneIndices, const float* weights, const float* positions,
                  size_t count, size_t stride, const Matrix4x4* palette) {
    for (size_t i = 0; i < count; ++i) {
        const float* p = positions + 3 * i;
        // The stride counts bytes, hence the step through char pointers. Positions advance by
        // three floats whatever the stride is.
        const auto* bones = reinterpret_cast<const float*>(reinterpret_cast<const char*>(boneIndices) + i * stride);
        const auto* w = reinterpret_cast<const float*>(reinterpret_cast<const char*>(weights) + i * stride);
        float r[3] = {0.0f, 0.0f, 0.0f};
        bool first = true;
        for (int k = 0; k < 4; ++k) {
            // The skip comes before the palette is read, so an unused influence may carry any bone
            // index. If all four weights are 0, the vertex lands on the origin.
            if (w[k] == 0.0f) {
                continue;
            }
            const float* m = palette[size_t(nearbyintf(bones[k]))].m;
            for (int axis = 0; axis < 3; ++axis) {
                float moved = p[0] * m[axis] + p[1] * m[4 + axis] + p[2] * m[8 + axis] + m[12 + axis];
                // Weights are used as given, without being normalised. Weights 0.75 and 0.25 on
                // moved values 4 and 8 give 3 + 2 = 5.
                r[axis] = first ? w[k] * moved : fmaf(w[k], moved, r[axis]);
            }
            first = false;
        }
        auto* o = reinterpret_cast<float*>(reinterpret_cast<char*>(out) + i * stride);
        // Only three floats are written per stride, so other attributes interleaved in the output
        // keep their values.
        o[0] = r[0];
        o[1] = r[1];
        o[2] = r[2];
    }
}

} // namespace yorla
