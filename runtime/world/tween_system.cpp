/*
 * Runs tweens held in generation-checked slots, so that a handle goes stale once its slot is
 * released. An added tween is listed in m_new and not stepped until tick2 has cleared that list;
 * frame2 then steps it, and a later tick2 queues it for release once it is inactive. Removal goes
 * through m_garbage, and collectGarbage frees the callable a tween owns before giving up its slot.
 */
#include "world/tween_system.h"

#include "world/tween_internal.h"
#include "world/world.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

// Callables are freed with this size, whatever their type.
static constexpr uint64_t k_callableFreeSize = 8;

TweenSystem::TweenSystem() {
    m_tweens.init(sizeof(Tween), alignof(Tween));
}

TweenSystem::~TweenSystem() {
    m_garbage.dispose();
    m_new.dispose();
    m_tweens.dispose(m_allocator);
}

// Generation 0 marks a free slot and gives an empty handle, which callers detect by its zero
// generation.
TweenHandle TweenSystem::handleAt(uint32_t index) const {
    uint32_t generation = m_tweens.generationAt(index);
    return generation ? TweenHandle::make(generation, index) : TweenHandle{};
}

bool TweenSystem::isNew(TweenHandle handle) const {
    for (TweenHandle added : m_new) {
        if (added == handle) {
            return true;
        }
    }
    return false;
}

// A null allocator is resolved once and stored, so a callable is later freed through the same one.
YlAllocator* TweenSystem::callableAllocator() {
    if (!m_allocator) {
        m_allocator = ylMemory_defaultAllocator();
    }
    return m_allocator;
}

TweenHandle TweenSystem::addTween(const Tween& tween) {
    uint32_t index = m_tweens.acquire(&m_allocator, TweenHandle::k_slotLimit);
    TweenHandle handle;
    handle_setIndex(handle, int(index));
    // The slot takes the generation the handle carries; later lookups compare the two.
    static_cast<uint32_t*>(m_tweens.generations.data)[index] = handle.generation();
    *slot(index) = tween;
    m_new.push_back(handle);
    return handle;
}

// Only the first handle is returned, and an empty span gives a default one.
TweenHandle TweenSystem::addTweens(std::span<const Tween> tweens) {
    TweenHandle first{};
    for (size_t i = 0; i < tweens.size(); ++i) {
        TweenHandle handle = addTween(tweens[i]);
        if (i == 0) {
            first = handle;
        }
    }
    return first;
}

// Only queues the handle: the slot stays valid, and an active tween may still be stepped, until
// collectGarbage runs.
void TweenSystem::removeTween(TweenHandle handle) {
    m_garbage.push_back(handle);
}

// Tests the slot, not the tween's value: a finished tween still gives true until it is collected.
bool TweenSystem::isTweenActive(TweenHandle handle) const {
    return m_tweens.isValid(handle.index(), handle.generation());
}

void TweenSystem::freeCallable(Tween& tween) {
    // Only implCallback marks userData as a Callable owned here; the data of a plain callback
    // belongs to the caller and is left alone.
    if (tween.callback == &TweenSystem::implCallback && tween.userData) {
        Callable* callable = static_cast<Callable*>(tween.userData);
        callable->~Callable();
        ylAllocator_freeSize(callableAllocator(), callable, k_callableFreeSize);
        tween.userData = nullptr;
    }
}

// The handle must name a live tween, which then owns the callable.
void TweenSystem::implSetCallback(TweenHandle handle, Callable* callable) {
    Tween* tween = static_cast<Tween*>(m_tweens.dereference(handle.index(), handle.generation()));
    // A callable replaced here would otherwise never be freed.
    freeCallable(*tween);
    tween->callback = &TweenSystem::implCallback;
    tween->userData = callable;
}

void TweenSystem::implCallback(TweenEvent event, Tween* tween) {
    static_cast<Callable*>(tween->userData)->call(event);
}

// Call this before adding tweens, since slots and callables are released through the allocator
// stored here.
void TweenSystem::initialize(YlAllocator* allocator) {
    m_allocator = allocator;
    *m_new.allocatorField() = allocator;
}

void TweenSystem::shutdown() {
    m_new.dispose();
    m_tweens.dispose(m_allocator);
}

void TweenSystem::collectGarbage() {
    for (TweenHandle handle : m_garbage) {
        if (!m_tweens.isValid(handle.index(), handle.generation())) {
            continue; // stale, or queued twice
        }
        // The callable goes first, while the slot still holds the record that points to it.
        freeCallable(*slot(handle.index()));
        m_tweens.release(handle.index(), handle.generation(), &m_allocator);
    }
    m_garbage.clear();
}

void TweenSystem::tick2(entity::World&) {
    for (uint32_t index = 0; index < m_tweens.slotCount(); ++index) {
        TweenHandle handle = handleAt(index);
        // A new tween is spared even when inactive: one added with a null value survives this tick
        // and is collected by the next.
        if (handle.generation() && !slot(index)->isActive() && !isNew(handle)) {
            m_garbage.push_back(handle);
        }
    }
    // Cleared only after the scan above has used it; from here on frame2 steps these tweens.
    m_new.clear();
    collectGarbage();
}

void TweenSystem::frame2(entity::World& world) {
    float dt = world.deltaTime;
    // The slot count is read again each pass because callbacks may add slots; the tweens in them
    // are skipped as new.
    for (uint32_t index = 0; index < m_tweens.slotCount(); ++index) {
        uint32_t generation = m_tweens.generationAt(index);
        if (!generation || !slot(index)->isActive()) {
            continue;
        }
        if (!m_new.empty() && isNew(TweenHandle::make(generation, index))) {
            continue;
        }
        // Callbacks may add tweens and so move the slots: the tween is found
        // again by its index, as long as its slot keeps the generation.
        tween_stepLocated(dt, [this, index, generation]() -> Tween* {
            return index < m_tweens.slotCount() && m_tweens.generationAt(index) == generation ? slot(index)
                                                                                              : nullptr;
        });
    }
}

// Queues every occupied slot, running and new tweens included, so their callables are freed too.
void TweenSystem::die(entity::World&) {
    for (uint32_t index = 0; index < m_tweens.slotCount(); ++index) {
        TweenHandle handle = handleAt(index);
        if (handle.generation()) {
            m_garbage.push_back(handle);
        }
    }
    collectGarbage();
}

void TweenSystem::getDescription(SystemDescription& description) const {
    description = SystemDescription{};
    description.name = "TweenSystem";
}

} // namespace yorla
