// Loaders that stand in for those of the subsystems not built yet (graphics
// and rendering). Each describes itself exactly as the real
// loader does and keeps what the real one holds where that costs
// nothing; its resources are placeholders: a record of its type holding a
// RefCounted object with a count of 1, read from nothing.
#pragma once

#include <cstdint>

#include "yl_assets/asset_loader.h"
#include "yl_core/ref_counted.h"

namespace yorla::standin {

// The resource of a stand-in loader.
class Placeholder : public RefCounted {};

class Loader : public AssetLoader {
public:
    Loader(uint64_t type, uint64_t stateSize, bool gpuStep, bool streaming)
        : m_type(type), m_stateSize(stateSize), m_gpuStep(gpuStep), m_streaming(streaming) {}

    // Makes the asset's placeholder when it has none; reads nothing.
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override;
    void getDescription(AssetLoaderDescription& description) const override;

private:
    uint64_t m_type;
    uint64_t m_stateSize;
    bool m_gpuStep;
    bool m_streaming;
};

class MeshLoader : public Loader {
public:
    MeshLoader() : Loader(0x207777010fd8f91d, 64, true, false) {}
};

} // namespace yorla::standin
