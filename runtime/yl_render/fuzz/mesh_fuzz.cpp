// libFuzzer target: mesh assets through the mesh loader and a device, then
// measured for their bounds.
#include "../../yl_graphics/fuzz/reading_device.h"
#include "fuzz_support.h"
#include "yl_render/mesh_loader.h"
#include "yl_render/visual.h"

using namespace yorla;

namespace {

void use(ResourceCache&, void* data, void*) {
    const Mesh& mesh = *static_cast<Mesh*>(data);
    float centre[3];
    float halfExtents[3];
    mesh.validateMesh(false);
    mesh.getBoundingSphere(centre);
    mesh.getAxisAlignedBoundingBox(centre, halfExtents);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ylfuzz::ReadingDevice s_device;
    MeshLoader loader;
    ylfuzz::loadAsset(loader, k_meshChunk, data, size, &s_device, use);
    return 0;
}
