#include "yl_assets/assetcache/standin_loaders.h"

#include <new>

#include "yl_assets/loader_context.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla::standin {

void Loader::readAsset(ByteSource&, AssetLoaderContext& context) const {
    AssetLoaderContext::ResourceDescription out;
    if (context.allocateResourceData(m_type, sizeof(Placeholder), alignof(Placeholder), out)) {
        new (out.data) Placeholder;
        static_cast<Placeholder*>(out.data)->referenceCount = 1;
    }
}

void Loader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = m_type;
    description.stateSize = m_stateSize;
    description.gpuStep = m_gpuStep;
    description.streaming = m_streaming;
}

ShaderLoader::ShaderLoader() : Loader(0x2f72e60fbf21825f, 28432, true, false) {
    if (!ylMutex_open(&mutex)) {
        ylErr_callFatalHandler("", 0, "Mutex init failed");
    }
}

ShaderLoader::~ShaderLoader() {
    ylMutex_shut(&mutex);
}

} // namespace yorla::standin
