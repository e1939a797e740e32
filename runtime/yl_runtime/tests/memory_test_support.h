// Test doubles for the memory tests: a backing allocator over a fixed buffer
// that can be told to fail, a capture of logger slot 0, and checks run in a
// child process with a freshly started runtime.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>
#include <cstdio>

#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_runtime.h"

// Bump allocation over its own buffer. Released memory is never reused or
// returned, so a second release of a block still reads the first one's fill.
// Resizing works in place for the newest block.
struct BumpBacking {
    explicit BumpBacking(size_t capacity = 1 << 20, bool withResize = false) : storage(capacity + 64) {
        allocator.alloc = &BumpBacking::alloc;
        allocator.dealloc = &BumpBacking::dealloc;
        allocator.resize = withResize ? &BumpBacking::resize : nullptr;
        allocator.state = reinterpret_cast<uintptr_t>(this);
        uintptr_t start = (reinterpret_cast<uintptr_t>(storage.data()) + 63) & ~uintptr_t(63);
        base = reinterpret_cast<unsigned char*>(start);
        size = capacity;
    }
    BumpBacking(const BumpBacking&) = delete;
    BumpBacking& operator=(const BumpBacking&) = delete;

    static BumpBacking* self(void* state) { return *static_cast<BumpBacking**>(state); }

    static void* alloc(void* state, uint64_t bytes, uint64_t alignment) {
        BumpBacking* b = self(state);
        ++b->allocCount;
        b->lastAllocSize = bytes;
        if (b->failing) {
            return nullptr;
        }
        uint64_t a = alignment ? alignment : 1;
        uint64_t start = (b->used + a - 1) & ~(a - 1);
        if (start + bytes > b->size) {
            return nullptr;
        }
        b->lastBlock = b->base + start;
        b->lastBlockSize = bytes;
        b->used = start + bytes;
        ++b->live;
        return b->base + start;
    }

    static void dealloc(void* state, void* block, uint64_t bytes) {
        BumpBacking* b = self(state);
        ++b->freeCount;
        b->lastFreed = block;
        b->lastFreeSize = bytes;
        --b->live;
    }

    static void* resize(void* state, void* block, uint64_t oldSize, uint64_t newSize) {
        BumpBacking* b = self(state);
        ++b->resizeCount;
        if (block != b->lastBlock) {
            return nullptr;
        }
        uint64_t start = static_cast<unsigned char*>(block) - b->base;
        if (start + newSize > b->size) {
            return nullptr;
        }
        b->used = start + newSize;
        b->lastBlockSize = newSize;
        return block;
    }

    bool contains(const void* p) const {
        auto* c = static_cast<const unsigned char*>(p);
        return c >= base && c < base + size;
    }

    YlAllocator allocator;
    std::vector<unsigned char> storage;
    unsigned char* base = nullptr;
    uint64_t size = 0;
    uint64_t used = 0;
    bool failing = false;
    int allocCount = 0;
    int freeCount = 0;
    int resizeCount = 0;
    int live = 0;
    uint64_t lastAllocSize = 0;
    void* lastBlock = nullptr;
    uint64_t lastBlockSize = 0;
    void* lastFreed = nullptr;
    uint64_t lastFreeSize = 0;
};

// Replaces logger slot 0 with a capture for the scope, then restores the console logger.
struct LogCapture {
    struct Line {
        int level;
        std::string text;
    };

    LogCapture() {
        ylLog_destroyLogger(0);
        ylLog_createLogger(0, &LogCapture::callback, this);
        ylLog_setLevel(0, YL_LOG_DEBUG);
    }
    ~LogCapture() {
        ylLog_destroyLogger(0);
        ylLog_createDefaultLogger();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static int callback(void* user, const YlLogEntry* entry) {
        auto* self = static_cast<LogCapture*>(user);
        self->lines.push_back({entry->level, std::string(entry->message->text, entry->message->length)});
        return 0;
    }

    bool contains(const std::string& text) const {
        for (const Line& line : lines) {
            if (line.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    int count(int level, const std::string& prefix) const {
        int n = 0;
        for (const Line& line : lines) {
            if (line.level == level && line.text.compare(0, prefix.size(), prefix) == 0) {
                ++n;
            }
        }
        return n;
    }

    std::vector<Line> lines;
};

// A check inside a child process: a failure names itself on standard error and ends the child with 1.
#define CHILD_CHECK(condition)                                                                               \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            _exit(1);                                                                                        \
        }                                                                                                    \
    } while (0)

// Runs the block in a child process, which must end with exit status 0.
template <class Body> void runInChild(Body body) {
    body();
    _exit(0);
}
#define EXPECT_IN_CHILD(...) EXPECT_EXIT((runInChild([&] __VA_ARGS__)), ::testing::ExitedWithCode(0), "")

// Restarts the runtime with a record of its own, as a fresh process would start it.
inline void restartRuntime(YlRuntimeConfig* config) {
    ylRuntime_shut();
    memset(&runtime_memoryConfig, 0, sizeof(runtime_memoryConfig));
    memset(&runtime_crashHandlerConfig, 0, sizeof(runtime_crashHandlerConfig));
    ylRuntime_init(config);
}
