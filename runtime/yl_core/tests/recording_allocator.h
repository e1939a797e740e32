// A test allocator over the C heap, so that AddressSanitizer sees every block
// exactly: it records each call, can lack a resize callback or refuse to
// resize, can fail every allocation, and checks that what comes back was given.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "yl_runtime/yl_allocator.h"

struct RecordingAllocator {
    enum class Resize { None, Refuse, Moves };
    struct Call {
        char op; // 'a' alloc, 'd' dealloc, 'r' resize
        uint64_t size;
        uint64_t oldSize; // resize only
        bool operator==(const Call&) const = default;
    };

    explicit RecordingAllocator(Resize resize = Resize::None) : mode(resize) {
        allocator.alloc = &RecordingAllocator::alloc;
        allocator.dealloc = &RecordingAllocator::dealloc;
        allocator.resize = resize == Resize::None ? nullptr : &RecordingAllocator::resizeBlock;
        allocator.state = reinterpret_cast<uintptr_t>(this);
    }
    ~RecordingAllocator() {
        for (auto& [block, size] : live) {
            free(block);
        }
    }
    RecordingAllocator(const RecordingAllocator&) = delete;
    RecordingAllocator& operator=(const RecordingAllocator&) = delete;

    static RecordingAllocator* self(void* state) { return *static_cast<RecordingAllocator**>(state); }

    static void* alloc(void* state, uint64_t size, uint64_t alignment) {
        RecordingAllocator* r = self(state);
        r->calls.push_back({'a', size, 0});
        r->lastAlignment = alignment;
        if (r->failing) {
            return nullptr;
        }
        void* block = nullptr;
        uint64_t a = alignment < sizeof(void*) ? sizeof(void*) : alignment;
        EXPECT_EQ(posix_memalign(&block, a, size ? size : 1), 0);
        r->live[block] = size;
        return block;
    }

    static void dealloc(void* state, void* block, uint64_t size) {
        RecordingAllocator* r = self(state);
        r->calls.push_back({'d', size, 0});
        if (!block) {
            return;
        }
        EXPECT_EQ(r->live.count(block), 1u) << "released a block this allocator did not give";
        r->live.erase(block);
        free(block);
    }

    // Moves: a fresh block of the new size holding the old size's bytes.
    static void* resizeBlock(void* state, void* block, uint64_t oldSize, uint64_t newSize) {
        RecordingAllocator* r = self(state);
        r->calls.push_back({'r', newSize, oldSize});
        if (r->mode == Resize::Refuse || r->failing) {
            return nullptr;
        }
        void* fresh = malloc(newSize);
        memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
        r->live.erase(block);
        free(block);
        r->live[fresh] = newSize;
        return fresh;
    }

    uint64_t liveSize(const void* block) const {
        auto found = live.find(const_cast<void*>(block));
        return found == live.end() ? 0 : found->second;
    }

    YlAllocator allocator;
    Resize mode;
    bool failing = false;
    uint64_t lastAlignment = 0;
    std::vector<Call> calls;
    std::map<void*, uint64_t> live;
};
