// The engine's growable contiguous array: a type-erased core that does all
// memory work out of line, and a typed front that inlines only indexing,
// clearing and appending within capacity. Elements are plain data, copied and
// moved as bytes; no constructor or destructor ever runs. The array never owns
// an allocator: the owner keeps the YlAllocator* and hands its address in.
#pragma once

#include <cstdint>
#include <type_traits>

#include "yl_runtime/yl_allocator.h"

namespace yorla {

// Fields in this order; data is null exactly when capacity is 0. Counts are
// elements; byte sizes are computed in 64 bits. Not synchronised.
struct DynArrayImpl {
    void* data;
    uint32_t count;
    uint32_t capacity;
    uint16_t elementSize;
    uint16_t alignment;

    // The capacity growth would choose from `capacity`: about 64 bytes from 0, then
    // x1.5 while the block is 4096 to 131072 bytes, x2 outside that band.
    // Inline: appends ask it on every growth.
    static uint32_t grownCapacity(uint32_t capacity, uint32_t elementSize) {
        if (capacity == 0) {
            return elementSize - 1 < 64 ? 64 / elementSize : 1; // 0 wraps: one element
        }
        uint64_t bytes = static_cast<uint64_t>(capacity) * elementSize;
        uint64_t grown = bytes >= 4096 && bytes <= 131072 ? (3 * static_cast<uint64_t>(capacity) + 1) / 2
                                                          : 2 * static_cast<uint64_t>(capacity);
        return grown > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(grown);
    }

    // Operations that may allocate take the address of the owner's allocator field
    // and write the default allocator into it when it is null. An allocation that
    // fails (or a count beyond 32 bits) is the out-of-memory fatal.

    // Count elements at `alignment`, copied from `source` when it is not null.
    void init(const void* source, uint32_t count, uint16_t elementSize, uint16_t alignment,
              YlAllocator** allocator);
    // Releases the block, passing capacity x element size; keeps element size and alignment.
    void dispose(YlAllocator* allocator);
    // The memory steps on plain values, for the typed front's inlined paths: the
    // array's own address stays out of the calls, so the compiler may keep a local
    // array's fields in registers. reserveBlock moves `count` elements into a block
    // of `n` (as reserve does) and returns it with the allocator it substituted.
    struct Block {
        void* data;
        YlAllocator* allocator;
    };
    static Block reserveBlock(void* data, uint32_t count, uint32_t n, uint16_t elementSize,
                              uint16_t alignment, YlAllocator* allocator);
    static void releaseBlock(void* data, uint64_t bytes, YlAllocator* allocator);
    // Capacity becomes exactly n when it is below n; the allocator's resize is tried
    // first and the bytes in use are what resize, copy and release are told.
    void reserve(uint32_t n, YlAllocator** allocator);
    // Count becomes n (new elements uninitialised); returns element min(old count, n).
    void* resize(uint32_t n, YlAllocator** allocator);
    // As above, filling the new elements with copies of the value (valueSize bytes each).
    void* resize(uint32_t n, const void* value, uint32_t valueSize, YlAllocator** allocator);
    // max(grown capacity, n).
    uint32_t enoughCapacityFor(uint32_t n) const;
    void swap(DynArrayImpl& other);
    // Capacity becomes count; an empty array releases its block.
    void shrinkToFit(YlAllocator* allocator, uint16_t alignment);
    // Replaces the contents by the bytes of [begin, end); reserves exactly.
    void assign(const void* begin, const void* end, YlAllocator** allocator);
    // Appends n elements copied from source; returns the first appended element.
    void* add(const void* source, uint32_t n, YlAllocator** allocator);

    // Unchecked: the caller passes element addresses inside the array.
    // Removes [first, last) keeping the order; returns first.
    void* erase(void* first, void* last);
    // Removes [first, last) by moving elements from the end into the gap; returns first.
    void* eraseUnordered(void* first, void* last);
    bool contains(const void* address) const;
    void fillMemory(uint8_t byte);
    // Copies the first min(count, maximum) elements; returns that number.
    uint32_t copy(void* destination, uint32_t maximum) const;
    void pop_back() { --count; }
    // Remove every element whose bytes equal the value; return how many went.
    uint32_t remove(const void* value, uint32_t elementSize);
    uint32_t removeUnordered(const void* value, uint32_t elementSize);
    void* get(uint32_t index) const {
        return static_cast<uint8_t*>(data) + static_cast<uint64_t>(index) * elementSize;
    }
};

// The typed front. Null allocator: the default allocator, written into the
// field at the first growth so that releases go where allocations came from.
template <class T> class DynArray {
    static_assert(std::is_trivially_copyable_v<T>, "array elements are moved as bytes");
    static_assert(sizeof(T) <= UINT16_MAX && alignof(T) <= UINT16_MAX);

public:
    explicit DynArray(YlAllocator* allocator = nullptr)
        : m_impl{nullptr, 0, 0, sizeof(T), alignof(T)}, m_allocator(allocator) {}
    ~DynArray() {
        if (m_impl.data) {
            DynArrayImpl::releaseBlock(m_impl.data, static_cast<uint64_t>(m_impl.capacity) * sizeof(T),
                                       m_allocator);
        }
    }
    DynArray(const DynArray&) = delete;
    DynArray& operator=(const DynArray&) = delete;
    DynArray(DynArray&& other) noexcept : m_impl(other.m_impl), m_allocator(other.m_allocator) {
        other.m_impl.data = nullptr;
        other.m_impl.count = other.m_impl.capacity = 0;
    }
    DynArray& operator=(DynArray&& other) noexcept {
        if (this != &other) {
            m_impl.dispose(m_allocator);
            m_impl = other.m_impl;
            m_allocator = other.m_allocator;
            other.m_impl.data = nullptr;
            other.m_impl.count = other.m_impl.capacity = 0;
        }
        return *this;
    }

    T& operator[](uint32_t index) { return static_cast<T*>(m_impl.data)[index]; }
    const T& operator[](uint32_t index) const { return static_cast<const T*>(m_impl.data)[index]; }
    T* get(uint32_t index) { return static_cast<T*>(m_impl.data) + index; }
    uint32_t count() const { return m_impl.count; }
    uint32_t capacity() const { return m_impl.capacity; }
    bool empty() const { return m_impl.count == 0; }
    T* data() { return static_cast<T*>(m_impl.data); }
    const T* data() const { return static_cast<const T*>(m_impl.data); }
    T* begin() { return data(); }
    T* end() { return data() + m_impl.count; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + m_impl.count; }
    T& back() { return data()[m_impl.count - 1]; }
    // Keeps the block.
    void clear() { m_impl.count = 0; }

    T& push_back(const T& value) {
        // Every path ends with the count store, after the element: the compiler then
        // keeps an appending loop's count in a register, even when T is a 32-bit integer.
        uint32_t n = m_impl.count;
        T* slot;
        if (n == m_impl.capacity) [[unlikely]] {
            T copy = value; // the value may live in this array, and the block moves
            uint32_t grown = DynArrayImpl::grownCapacity(m_impl.capacity, sizeof(T));
            uint32_t capacity = grown > n + 1 ? grown : n + 1;
            DynArrayImpl::Block block =
                DynArrayImpl::reserveBlock(m_impl.data, n, capacity, sizeof(T), alignof(T), m_allocator);
            m_impl.data = block.data;
            m_impl.capacity = capacity;
            m_allocator = block.allocator;
            slot = static_cast<T*>(m_impl.data) + n;
            *slot = copy;
        } else {
            slot = static_cast<T*>(m_impl.data) + n;
            *slot = value;
        }
        m_impl.count = n + 1;
        return *slot;
    }
    void pop_back() { m_impl.pop_back(); }

    void init(const T* source, uint32_t count) {
        m_impl.init(source, count, sizeof(T), alignof(T), &m_allocator);
    }
    void dispose() { m_impl.dispose(m_allocator); }
    void reserve(uint32_t n) { m_impl.reserve(n, &m_allocator); }
    T* resize(uint32_t n) { return static_cast<T*>(m_impl.resize(n, &m_allocator)); }
    // The value may live in this array: it is copied before the block can move.
    T* resize(uint32_t n, const T& value) {
        T fill = value;
        return static_cast<T*>(m_impl.resize(n, &fill, sizeof(T), &m_allocator));
    }
    uint32_t enoughCapacityFor(uint32_t n) const { return m_impl.enoughCapacityFor(n); }
    void swap(DynArray& other) {
        m_impl.swap(other.m_impl);
        YlAllocator* allocator = m_allocator;
        m_allocator = other.m_allocator;
        other.m_allocator = allocator;
    }
    void shrinkToFit() { m_impl.shrinkToFit(m_allocator, alignof(T)); }
    void assign(const T* begin, const T* end) { m_impl.assign(begin, end, &m_allocator); }
    T* add(const T* source, uint32_t n) { return static_cast<T*>(m_impl.add(source, n, &m_allocator)); }
    T* erase(T* first, T* last) { return static_cast<T*>(m_impl.erase(first, last)); }
    T* eraseUnordered(T* first, T* last) { return static_cast<T*>(m_impl.eraseUnordered(first, last)); }
    bool contains(const T* address) const { return m_impl.contains(address); }
    void fillMemory(uint8_t byte) { m_impl.fillMemory(byte); }
    uint32_t copy(T* destination, uint32_t maximum) const { return m_impl.copy(destination, maximum); }
    // The value is copied first: it may be one of the elements that move.
    uint32_t remove(const T& value) {
        T match = value;
        return m_impl.remove(&match, sizeof(T));
    }
    uint32_t removeUnordered(const T& value) {
        T match = value;
        return m_impl.removeUnordered(&match, sizeof(T));
    }

    YlAllocator* allocator() const { return m_allocator; }
    // The owner's allocator field, for code that drives the core directly.
    YlAllocator** allocatorField() { return &m_allocator; }
    DynArrayImpl& impl() { return m_impl; }
    const DynArrayImpl& impl() const { return m_impl; }

private:
    DynArrayImpl m_impl;
    YlAllocator* m_allocator;
};

} // namespace yorla
