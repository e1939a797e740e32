// What the depots of this module share and callers never see.
#pragma once

#include <cstdint>
#include <cstring>

#include "yl_assets/depot.h"
#include "yl_core/handle.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

// Opens a depot's recursive mutex; failure stops the program ("Mutex init failed").
inline void depot_openMutex(YlMutex* mutex) {
    if (!ylMutex_open(mutex)) {
        ylErr_callFatalHandler("", 0, "Mutex init failed");
    }
}

// Holds a depot's mutex for a scope.
class DepotLock {
public:
    explicit DepotLock(YlMutex* mutex) : m_mutex(mutex) { ylMutex_lock(mutex); }
    ~DepotLock() { ylMutex_unlock(m_mutex); }
    DepotLock(const DepotLock&) = delete;
    DepotLock& operator=(const DepotLock&) = delete;

private:
    YlMutex* m_mutex;
};

// Takes a slot for a new asset handle, stamps it with the next generation and
// fills its item. The caller holds the lock that guards the array.
template <class T>
AssetHandle depot_acquireHandle(HandleArrayImpl& handles, YlAllocator** allocator, const T& item) {
    uint32_t index = handles.acquire(allocator, AssetHandle::k_slotLimit);
    AssetHandle handle;
    handle_setIndex(handle, int(index));
    static_cast<uint32_t*>(handles.generations.data)[index] = handle.generation();
    *static_cast<T*>(handles.items.get(index)) = item;
    return handle;
}

// Copies up to n bytes of an in-memory asset of `size` bytes from *position,
// which moves on by the count returned; none from a position at or past the end.
inline uint64_t depot_copyOut(const void* data, uint64_t size, uint64_t* position, uint64_t n,
                              void* destination) {
    uint64_t k = *position >= size ? 0 : size - *position;
    k = n < k ? n : k;
    if (k != 0) {
        memcpy(destination, static_cast<const uint8_t*>(data) + *position, k);
    }
    *position += k;
    return k;
}

} // namespace yorla
