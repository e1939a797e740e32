// libFuzzer target: material assets through the material loader, then every
// property read back.
#include "fuzz_support.h"
#include "yl_render/default_material.h"
#include "yl_render/material_asset.h"
#include "yl_render/material_loader.h"

using namespace yorla;

namespace {

// Tries four fixed names through the hash lookup; a name the input lacks gives index 0 and is
// skipped.
void use(ResourceCache&, void* data, void*) {
    const DefaultMaterial& material = *static_cast<DefaultMaterial*>(data);
    for (const char* name : {"color", "texture", "alpha", "tint"}) {
        int index = material.getPropertyIndex(name);
        if (index > 0) {
            material.implGetProperty(index);
        }
    }
}

} // namespace

// The loader is built anew for each input, so nothing it holds carries over to the next run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MaterialLoader loader;
    ylfuzz::loadAsset(loader, k_materialChunk, data, size, nullptr, use);
    return 0;
}
