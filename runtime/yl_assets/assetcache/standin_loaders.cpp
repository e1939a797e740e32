/*
 * Lets a loader stand for an asset type without parsing it: readAsset puts a counted placeholder
 * in the context's memory and ignores the source, and getDescription reports the values given to
 * the constructor.
 */
#include "yl_assets/assetcache/standin_loaders.h"

#include <new>

#include "yl_assets/loader_context.h"

namespace yorla::standin {

void Loader::readAsset(ByteSource&, AssetLoaderContext& context) const {
    AssetLoaderContext::ResourceDescription out;
    if (context.allocateResourceData(m_type, sizeof(Placeholder), alignof(Placeholder), out)) {
        new (out.data) Placeholder;
        // Placement new constructs without counting a holder, so the first count is set by hand.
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

} // namespace yorla::standin
