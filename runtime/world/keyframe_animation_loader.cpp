#include "world/keyframe_animation_loader.h"

#include <new>

#include "yl_assets/loader_context.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_scratch.h"

namespace yorla {

KeyframeAnimationLoader::KeyframeAnimationLoader() {
    // Opened here rather than by the wrapper's init, which does not say
    // whether the mutex opened: every later intern would lock a dead mutex.
    if (!ylMutex_open(&m_shared.mutex)) {
        ylErr_callFatalHandler("", 0, "Mutex init failed");
    }
    m_shared.interner = &m_strings;
}

KeyframeAnimationLoader::~KeyframeAnimationLoader() {
    m_shared.shut();
    m_strings.dispose();
}

// The load's scratch ring as an allocator record for the table of texts.
static void* scratchAlloc(void* state, uint64_t size, uint64_t alignment) {
    return ylAllocator_scratchAlloc(*static_cast<YlScratchAllocator**>(state), size, alignment);
}

static void scratchFree(void* state, void* block, uint64_t size) {
    ylAllocator_scratchDeallocSize(*static_cast<YlScratchAllocator**>(state), block, size);
}

void KeyframeAnimationLoader::readAsset(ByteSource& source, AssetLoaderContext& context) const {
    AssetLoaderContext::ResourceDescription out;
    if (!context.allocateResourceData(KeyframeAnimation::k_assetType, sizeof(KeyframeAnimation), 8, out)) {
        return; // loaded before: its users keep the arrays they read
    }
    auto* animation = new (out.data) KeyframeAnimation(&m_shared, ylMemory_defaultAllocator());
    YlAllocator scratch{scratchAlloc, scratchFree, nullptr, reinterpret_cast<uintptr_t>(context.scratch)};
    loadKeyframeAnimation(source, *animation, context.getToken(source), &scratch);
}

bool KeyframeAnimationLoader::destroyResource(void* data) const {
    static_cast<KeyframeAnimation*>(data)->dispose();
    return true;
}

void KeyframeAnimationLoader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = KeyframeAnimation::k_assetType;
}

} // namespace yorla
