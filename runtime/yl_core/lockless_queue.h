// Fixed pipe of 2^Bits slots with one writer (its owner) and many takers. The
// owner pushes at its write index and takes back its newest items; other
// threads take the oldest. Indices grow without bound; slot = index mod 2^Bits.
#pragma once

#include <atomic>
#include <cstdint>

namespace yorla {

template <typename T, uint32_t Bits> struct LocklessQueue {
    static constexpr uint32_t k_size = 1u << Bits;
    static constexpr uint32_t k_mask = k_size - 1;
    static constexpr uint32_t k_free = 0;
    static constexpr uint32_t k_ready = 0x11111111u;
    static constexpr uint32_t k_taking = 0xFFFFFFFFu;

    T slots[k_size];
    std::atomic<uint32_t> writeIndex; // changed by the owner only
    std::atomic<uint32_t> readCount;  // raised by takers other than the owner
    std::atomic<uint32_t> flags[k_size];
    std::atomic<uint32_t> readIndex; // where the owner last found the pipe empty

    LocklessQueue() : writeIndex(0), readCount(0), readIndex(0) {
        for (std::atomic<uint32_t>& flag : flags) {
            flag.store(k_free, std::memory_order_relaxed);
        }
    }
    LocklessQueue(const LocklessQueue&) = delete;
    LocklessQueue& operator=(const LocklessQueue&) = delete;

    // Whether some item may still be taken.
    bool hasWork() const {
        return writeIndex.load(std::memory_order_acquire) != readCount.load(std::memory_order_acquire);
    }

    // Owner only. False when the slot at the write index is still in use (full).
    bool push(const T& item) {
        uint32_t w = writeIndex.load(std::memory_order_relaxed);
        std::atomic<uint32_t>& flag = flags[w & k_mask];
        if (flag.load(std::memory_order_acquire) != k_free) {
            return false;
        }
        slots[w & k_mask] = item;
        flag.store(k_ready, std::memory_order_release);
        writeIndex.store(w + 1, std::memory_order_release);
        return true;
    }

    // Owner only: takes the newest item it can claim.
    bool popNewest(T* out) {
        uint32_t w = writeIndex.load(std::memory_order_relaxed);
        uint32_t f = w;
        for (;;) {
            uint32_t r = readCount.load(std::memory_order_acquire);
            if (w == r) {
                readIndex.store(r, std::memory_order_relaxed);
                return false;
            }
            --f;
            if (claim(f)) {
                take(f, out);
                writeIndex.store(w - 1, std::memory_order_release);
                return true;
            }
            if (!before(readIndex.load(std::memory_order_relaxed), f)) {
                return false;
            }
        }
    }

    // Any thread but the owner: takes the oldest item it can claim.
    bool steal(T* out) {
        uint32_t j = readCount.load(std::memory_order_acquire);
        for (;;) {
            uint32_t w = writeIndex.load(std::memory_order_acquire);
            if (w == readCount.load(std::memory_order_acquire)) {
                return false;
            }
            // The owner may have taken back items above j: start over where it last found nothing.
            if (!before(j, w)) {
                j = readIndex.load(std::memory_order_relaxed);
            }
            if (claim(j)) {
                readCount.fetch_add(1, std::memory_order_acq_rel);
                take(j, out);
                return true;
            }
            ++j;
        }
    }

private:
    // a comes before b, with indices that may wrap around.
    static bool before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

    // Marks a ready slot as being taken; the acquire pairs with the owner's publishing store.
    bool claim(uint32_t index) {
        uint32_t expected = k_ready;
        return flags[index & k_mask].compare_exchange_strong(expected, k_taking, std::memory_order_acquire,
                                                             std::memory_order_relaxed);
    }

    // Copies a claimed item out and frees its slot for the owner.
    void take(uint32_t index, T* out) {
        *out = slots[index & k_mask];
        flags[index & k_mask].store(k_free, std::memory_order_release);
    }
};

} // namespace yorla
