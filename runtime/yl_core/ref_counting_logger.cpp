/*
 * Keeps two growing arrays, one of reference-count changes and one of distinct call stacks, which
 * the changes refer to by index. The three log calls test the enabled flag and hand over to
 * logEntry, which applies the filter, captures a stack where one is wanted and appends. The single
 * instance owns both arrays until program exit. Its destructor then sets a flag that isAlive
 * reads, so code that runs later during exit has to ask isAlive before it calls instance.
 */
#include "yl_core/ref_counting_logger.h"

#include "yl_runtime/yl_array.h"

namespace yorla {

// A plain bool without a destructor, so it can still be read after the instance is gone.
bool s_refCountingLoggerDestroyed = false;

namespace {

// The innermost frames are the logger's own and its callers' reference-counting
// machinery: the capture, logEntry, the log call and three more.
constexpr uint32_t k_skippedFrames = 5;

// Appends one pointer and returns its index, which is the size before the append. The array is
// taken by reference because growing may give back another block.
template <typename T> uint64_t push(T**& array, T* item) {
    array = static_cast<T**>(ylArray_dynGrow(array, 1, sizeof(T*)));
    uint64_t index = ylArray_dynSize(array);
    array[index] = item;
    *ylArray_dynSizePtr(array) = index + 1;
    return index;
}

template <typename T> void deleteAll(T**& array) {
    for (uint64_t i = 0; i < ylArray_dynSize(array); ++i) {
        delete array[i];
    }
    ylArray_dynFree(array);
    array = nullptr;
}

} // namespace

RefCountingLogFilter::~RefCountingLogFilter() = default;

__attribute__((noinline)) void RefCountingLogger::Impl::logEntry(Entry::Type type, const RefCounted* object) {
    if (filter != nullptr && !filter->accept(object)) {
        return;
    }
    int32_t stackIndex = -1;
    if (type != Entry::Release) {
        void* addresses[StackTrace::k_maxFrames];
        uint32_t captured =
            ylStacktrace_capture(addresses, StackTrace::k_maxFrames, k_skippedFrames, nullptr);
        StackTrace* stack = new StackTrace;
        stack->count = captured ? ylStacktrace_symbolize(addresses, stack->frames, captured) : 0;
        uint64_t stackCount = ylArray_dynSize(stacks);
        // Compares by content with the stored stacks until one matches, so an entry costs more as
        // distinct stacks pile up.
        for (uint64_t i = 0; i < stackCount; ++i) {
            if (*stacks[i] == *stack) {
                stackIndex = int32_t(i);
                break;
            }
        }
        if (stackIndex < 0) {
            stackIndex = int32_t(push(stacks, stack));
        } else {
            delete stack;
        }
    }
    // The count is copied now, since the object may be gone when the entry is read.
    push(entries, new Entry{type, object, int32_t(object->referenceCount), stackIndex});
}

RefCountingLogger::Impl::~Impl() {
    deleteAll(entries);
    deleteAll(stacks);
    // The filter is only forgotten, not deleted: it stays with whoever set it.
    filter = nullptr;
}

RefCountingLogger::RefCountingLogger() : impl(new Impl), enabled(false) {}

RefCountingLogger::~RefCountingLogger() {
    delete impl;
    impl = nullptr;
    s_refCountingLoggerDestroyed = true;
}

RefCountingLogger& RefCountingLogger::instance() {
    static RefCountingLogger logger;
    return logger;
}

bool RefCountingLogger::isAlive() {
    return !s_refCountingLoggerDestroyed;
}

__attribute__((noinline)) void RefCountingLogger::logAddReference(const RefCounted* object) {
    if (enabled) {
        impl->logEntry(Entry::AddReference, object);
    }
    __asm__ volatile("" ::: "memory"); // keeps the frame count of the capture fixed
}

__attribute__((noinline)) void RefCountingLogger::logRemoveReference(const RefCounted* object) {
    if (enabled) {
        impl->logEntry(Entry::RemoveReference, object);
    }
    __asm__ volatile("" ::: "memory");
}

void RefCountingLogger::logRelease(const RefCounted* object) {
    if (enabled) {
        impl->logEntry(Entry::Release, object);
    }
}

const RefCountingLogFilter* RefCountingLogger::filter() const {
    return impl->filter;
}

void RefCountingLogger::setFilter(const RefCountingLogFilter* filter) {
    impl->filter = filter;
}

void RefCountingLogger::setEnabled(bool on) {
    enabled = on;
}

} // namespace yorla
