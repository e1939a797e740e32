#include "yl_runtime/yl_coroutine.h"

#include <cstring>
#include <new>
#include <utility>

#include <boost/context/fiber.hpp>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define YL_COROUTINE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YL_COROUTINE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define YL_COROUTINE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define YL_COROUTINE_TSAN 1
#endif
#endif

#if YL_COROUTINE_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if YL_COROUTINE_TSAN
#include <sanitizer/tsan_interface.h>
#endif
#if YL_COROUTINE_ASAN || YL_COROUTINE_TSAN
// Sanitizers are told about every switch right beside it, so the switch stays
// here instead of in the callers.
#define YL_COROUTINE_ANNOTATED 1
#else
#define YL_COROUTINE_ANNOTATED 0
#endif

namespace ctx = boost::context;

namespace {

const char* const k_file = "runtime/yl_runtime/yl_coroutine";
constexpr uint64_t k_recordMagic = 0x7E1C0C0DEC0C0A11ull;

struct CoroutineRecord;
typedef void (*CoroutineFreeFn)(void* block);

// The block of one coroutine: [data storage][record][stack]. A stack that runs
// over its bottom damages the record's magic word first.
struct CoroutineRecord {
    YlCoroutineContexts contexts; // the callers' inlined switches use it
    YlCoroutine* object;
    CoroutineRecord* predecessor; // the coroutine that resumed this one (now normal), or null
    CoroutineFreeFn freeFn;
    uint8_t* stackBottom;
    uint8_t* stackTop;
    uint64_t stored;
    int32_t state;
#if YL_COROUTINE_ASAN
    void* fakeStack;
    const void* callerStackBottom;
    size_t callerStackSize;
#endif
#if YL_COROUTINE_TSAN
    void* tsanFiber;
    void* callerTsanFiber;
#endif
    uint64_t magic; // last, right below the stack
};

constexpr uint64_t k_storageOffset = 0;
constexpr uint64_t k_recordOffset = k_coroutineStorageSize;
constexpr uint64_t k_recordSize = (sizeof(CoroutineRecord) + 15) & ~uint64_t(15);
constexpr uint64_t k_stackOffset = k_recordOffset + k_recordSize;
// The rest of the overhead goes to the stack region, whose top holds the
// fiber's own control record (aligned down to 256 bytes, with a 64-byte gap).
static_assert(k_stackOffset + 320 <= k_coroutineStorageSize + k_coroutineBlockOverhead,
              "coroutine record too large for the block overhead");

// The stack is carved from the coroutine's block, which ylCoroutine_shut
// releases; the fiber must not release it.
struct BlockStack {
    ctx::stack_context allocate() { return {}; }
    void deallocate(ctx::stack_context&) noexcept {}
};

YlCoroutine coroutine_pool[k_coroutinePoolSize];
YlCoroutine* coroutine_freeList = nullptr;
uint32_t coroutine_counter = 0;
YlAllocator* coroutine_allocator = nullptr;
int32_t coroutine_id = 1;

thread_local CoroutineRecord* t_current = nullptr;

const char* coroutine_stateName(int32_t state) {
    switch (state) {
        case YL_COROUTINE_DEAD:
            return "dead";
        case YL_COROUTINE_NORMAL:
            return "normal";
        case YL_COROUTINE_RUNNING:
            return "running";
        case YL_COROUTINE_SUSPENDED:
            return "suspended";
        default:
            return "<unknown>";
    }
}

bool coroutine_isPooledLink(const void* handle) {
    return handle >= static_cast<const void*>(&coroutine_pool[0]) &&
           handle < static_cast<const void*>(&coroutine_pool[k_coroutinePoolSize]);
}

// The record of a live coroutine; null for a missing object, one without a
// handle, or one that sits in the pool (its handle is then a free-list link).
CoroutineRecord* coroutine_record(YlCoroutine* coroutine) {
    if (!coroutine || !coroutine->handle || coroutine_isPooledLink(coroutine->handle)) {
        return nullptr;
    }
    return static_cast<CoroutineRecord*>(coroutine->handle);
}

uint8_t* coroutine_storage(CoroutineRecord* record) {
    return reinterpret_cast<uint8_t*>(record) - k_recordOffset + k_storageOffset;
}

void coroutine_freeBlock(void* block) {
    ylAllocator_freeSize(coroutine_allocator, block, 0);
}

} // namespace

// Every coroutine body is entered through this frame. Its return-address
// column is undefined, so unwinders stop here; the words above the body's frame
// hold the base marker and a null frame pointer, so frame-pointer walks stop at
// the marker.
extern "C" void coroutine_enterBody(void* argument, void (*body)(void*));
#if defined(__x86_64__)
asm(R"(
    .text
    .p2align 4
    .globl coroutine_enterBody
    .hidden coroutine_enterBody
    .type coroutine_enterBody, @function
coroutine_enterBody:
    .cfi_startproc
    .cfi_undefined rip
    pushq %rbp
    movq %rsp, %rbp
    movabsq $0xdeaddeaddeaddead, %rax
    pushq %rax
    pushq $0
    movq %rsp, %rbp
    callq *%rsi
    leaq 16(%rbp), %rsp
    popq %rbp
    retq
    .cfi_endproc
    .size coroutine_enterBody, .-coroutine_enterBody
)");
#else
extern "C" void coroutine_enterBody(void* argument, void (*body)(void*)) {
    body(argument);
}
#endif

namespace {

void coroutine_runBody(void* argument) {
    CoroutineRecord* record = static_cast<CoroutineRecord*>(argument);
    YlCoroutine* object = record->object;
    object->function(object, object->userData);
}

#if YL_COROUTINE_ANNOTATED
// Switches from the running coroutine back to whoever resumed it, telling the
// sanitizers.
inline void coroutine_switchToCaller(CoroutineRecord* record) {
#if YL_COROUTINE_ASAN
    __sanitizer_start_switch_fiber(&record->fakeStack, record->callerStackBottom, record->callerStackSize);
#endif
#if YL_COROUTINE_TSAN
    __tsan_switch_to_fiber(record->callerTsanFiber, 0);
#endif
    record->contexts.caller = std::move(record->contexts.caller).resume();
#if YL_COROUTINE_ASAN
    __sanitizer_finish_switch_fiber(record->fakeStack, &record->callerStackBottom, &record->callerStackSize);
#endif
}
#endif

[[noreturn]] void coroutine_yieldFailed(const char* reason) {
    ylErr_callFatalHandler("", 0, "Failed to yield coroutine: %s", reason);
}

// The coroutine stops running: it takes the new state and the one that resumed
// it, if any, runs again.
inline void coroutine_handBack(CoroutineRecord* record, YlCoroutineState state) {
    record->state = state;
    CoroutineRecord* predecessor = record->predecessor;
    record->predecessor = nullptr;
    if (predecessor) {
        predecessor->state = YL_COROUTINE_RUNNING;
    }
    t_current = predecessor;
}

// Checks and hands the running role back; the caller then switches.
YlCoroutineContexts* coroutine_yieldRecord(CoroutineRecord* record) {
    // Whether it runs is checked before its stack: the stack in use is only
    // ever the running coroutine's, so for any other the stack check would
    // blame an overflow that did not happen.
    if (record != t_current || record->state != YL_COROUTINE_RUNNING) {
        coroutine_yieldFailed("Coroutine not running");
    }
    uint8_t here = 0;
    uint8_t* sp = &here;
    if (record->magic != k_recordMagic || sp < record->stackBottom || sp >= record->stackTop) {
        coroutine_yieldFailed("Stack overflow");
    }
    coroutine_handBack(record, YL_COROUTINE_SUSPENDED);
#if YL_COROUTINE_ANNOTATED
    coroutine_switchToCaller(record);
    return nullptr;
#else
    return &record->contexts;
#endif
}

bool coroutine_push(CoroutineRecord* record, const void* data, size_t size) {
    if (size == 0) {
        return true;
    }
    const char* reason = nullptr;
    if (!record) {
        reason = "Invalid coroutine";
    } else if (record->stored + size > k_coroutineStorageSize || record->stored + size < size) {
        reason = "Not enough space";
    } else if (!data) {
        reason = "Invalid pointer";
    }
    if (reason) {
        ylLog_formatTrace(0, YL_LOG_ERROR, k_file, __LINE__,
                          "Failed to push data from coroutine: %s (stored: %zu out of %zu)", reason,
                          size_t(record ? record->stored : 0), record ? k_coroutineStorageSize : size_t(0));
        return false;
    }
    memcpy(coroutine_storage(record) + record->stored, data, size);
    record->stored += size;
    return true;
}

bool coroutine_pop(CoroutineRecord* record, void* data, size_t size) {
    if (size == 0) {
        return true;
    }
    const char* reason = nullptr;
    if (!record) {
        reason = "Invalid coroutine";
    } else if (record->stored < size) {
        reason = "Not enough space";
    }
    if (reason) {
        ylLog_formatTrace(0, YL_LOG_ERROR, k_file, __LINE__, "Failed to pop data from coroutine: %s", reason);
        return false;
    }
    record->stored -= size;
    if (data) {
        memcpy(data, coroutine_storage(record) + record->stored, size);
    }
    return true;
}

} // namespace

YlCoroutine* ylCoroutine_init(YlCoroutineFunction function, void* userData, size_t stackSize) {
    if (coroutine_counter == 0) {
        for (uint32_t i = 0; i < k_coroutinePoolSize; ++i) {
            coroutine_pool[i].handle = i + 1 < k_coroutinePoolSize ? &coroutine_pool[i + 1] : nullptr;
        }
        coroutine_freeList = &coroutine_pool[0];
        coroutine_allocator = ylMemory_defaultAllocator();
    } else if (!coroutine_freeList) {
        ylLog_formatTrace(0, YL_LOG_ERROR, k_file, __LINE__, "Out of coroutine objects in pool");
        return nullptr;
    }

    if (stackSize == 0) {
        stackSize = k_coroutineDefaultStack;
    } else if (stackSize <= k_coroutineMinStack) {
        stackSize = k_coroutineMinStack;
    } else {
        stackSize = (stackSize + 15) & ~size_t(15);
    }
    const uint64_t blockSize = stackSize + k_coroutineBlockOverhead;
    uint8_t* block = static_cast<uint8_t*>(ylAllocator_alloc(coroutine_allocator, blockSize, 16));
    if (!block) {
        ylLog_formatTrace(0, YL_LOG_ERROR, k_file, __LINE__, "Failed to create coroutine: %s",
                          "Out of memory");
        return nullptr;
    }

    YlCoroutine* object = coroutine_freeList;
    CoroutineRecord* record = new (block + k_recordOffset) CoroutineRecord();
    record->object = object;
    record->freeFn = coroutine_freeBlock;
    record->stackBottom = block + k_stackOffset;
    record->stackTop = block + blockSize;
    record->stored = 0;
    record->state = YL_COROUTINE_SUSPENDED;
    record->magic = k_recordMagic;
#if YL_COROUTINE_TSAN
    record->tsanFiber = __tsan_create_fiber(0);
#endif

    ctx::stack_context stack;
    stack.sp = record->stackTop;
    stack.size = size_t(record->stackTop - record->stackBottom);
    record->contexts.context = ctx::fiber(
        std::allocator_arg, ctx::preallocated(stack.sp, stack.size, stack), BlockStack(),
        [record](ctx::fiber&& caller) {
            record->contexts.caller = std::move(caller);
#if YL_COROUTINE_ASAN
            __sanitizer_finish_switch_fiber(nullptr, &record->callerStackBottom, &record->callerStackSize);
#endif
            coroutine_enterBody(record, coroutine_runBody);
            // The body returned: the coroutine is dead; hand the running role back.
            coroutine_handBack(record, YL_COROUTINE_DEAD);
#if YL_COROUTINE_ASAN
            __sanitizer_start_switch_fiber(nullptr, record->callerStackBottom, record->callerStackSize);
#endif
#if YL_COROUTINE_TSAN
            __tsan_switch_to_fiber(record->callerTsanFiber, 0);
#endif
            return std::move(record->contexts.caller);
        });

    coroutine_freeList = static_cast<YlCoroutine*>(object->handle);
    object->handle = record;
    object->function = function;
    object->userData = userData;
    object->id = coroutine_id++;
    ++coroutine_counter;
    return object;
}

void ylCoroutine_shut(YlCoroutine* coroutine) {
    CoroutineRecord* record = coroutine_record(coroutine);
    const char* reason = nullptr;
    if (!record) {
        reason = "Invalid coroutine";
    } else if (record->state != YL_COROUTINE_SUSPENDED && record->state != YL_COROUTINE_DEAD) {
        reason = "Invalid operation";
    } else if (!record->freeFn) {
        reason = "Invalid pointer";
    }
    if (reason) {
        // The object stays out of the pool: it is still in use, or already there.
        ylLog_formatTrace(0, YL_LOG_ERROR, k_file, __LINE__, "Failed to destroy coroutine: %s", reason);
        return;
    }

    record->state = YL_COROUTINE_DEAD;
    // A suspended coroutine is dropped without unwinding its stack: its
    // context is forgotten, not resumed.
    if (record->contexts.context) {
        new (&record->contexts.context) ctx::fiber();
    }
    if (record->contexts.caller) {
        new (&record->contexts.caller) ctx::fiber();
    }
#if YL_COROUTINE_TSAN
    __tsan_destroy_fiber(record->tsanFiber);
#endif
    CoroutineFreeFn freeFn = record->freeFn;
    uint8_t* block = reinterpret_cast<uint8_t*>(record) - k_recordOffset;
#if YL_COROUTINE_ASAN
    // Frames left on a dropped stack keep their redzones poisoned.
    __asan_unpoison_memory_region(block, size_t(record->stackTop - block));
#endif
    record->magic = 0;
    record->~CoroutineRecord();
    freeFn(block);

    coroutine->handle = coroutine_freeList;
    coroutine_freeList = coroutine;
    --coroutine_counter;
}

YlCoroutineContexts* ylCoroutine_beginResume(YlCoroutine* coroutine) {
    CoroutineRecord* record = coroutine_record(coroutine);
    if (!record) {
        ylErr_callFatalHandler("", 0, "Failed to resume coroutine: %s", "Invalid coroutine");
    }
    if (record->state != YL_COROUTINE_SUSPENDED) {
        ylErr_callFatalHandler(k_file, __LINE__, "Coroutine not suspended: state = %s",
                               coroutine_stateName(record->state));
    }
    record->state = YL_COROUTINE_RUNNING;
    CoroutineRecord* predecessor = t_current;
    if (predecessor) {
        predecessor->state = YL_COROUTINE_NORMAL;
    }
    record->predecessor = predecessor;
    t_current = record;

#if !YL_COROUTINE_ANNOTATED
    return &record->contexts;
#else
#if YL_COROUTINE_ASAN
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, record->stackBottom,
                                   size_t(record->stackTop - record->stackBottom));
#endif
#if YL_COROUTINE_TSAN
    record->callerTsanFiber = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(record->tsanFiber, 0);
#endif
    record->contexts.context = std::move(record->contexts.context).resume();
#if YL_COROUTINE_ASAN
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#endif
    return nullptr;
#endif
}

YlCoroutineContexts* ylCoroutine_beginYield() {
    CoroutineRecord* record = t_current;
    if (!record) {
        coroutine_yieldFailed("Invalid coroutine");
    }
    return coroutine_yieldRecord(record);
}

YlCoroutineContexts* ylCoroutine_beginYieldCoroutine(YlCoroutine* coroutine) {
    CoroutineRecord* record = coroutine_record(coroutine);
    if (!record) {
        coroutine_yieldFailed("Invalid coroutine");
    }
    return coroutine_yieldRecord(record);
}

bool ylCoroutine_push(const void* data, size_t size) {
    return coroutine_push(t_current, data, size);
}

bool ylCoroutine_pop(void* data, size_t size) {
    return coroutine_pop(t_current, data, size);
}

bool ylCoroutine_pushCoroutine(YlCoroutine* coroutine, const void* data, size_t size) {
    return coroutine_push(coroutine_record(coroutine), data, size);
}

bool ylCoroutine_popCoroutine(YlCoroutine* coroutine, void* data, size_t size) {
    return coroutine_pop(coroutine_record(coroutine), data, size);
}

size_t ylCoroutine_dataAvailable(YlCoroutine* coroutine) {
    CoroutineRecord* record = coroutine_record(coroutine);
    return record ? record->stored : 0;
}

int32_t ylCoroutine_status(YlCoroutine* coroutine) {
    CoroutineRecord* record = coroutine_record(coroutine);
    return record ? record->state : YL_COROUTINE_DEAD;
}

int32_t ylCoroutine_id(YlCoroutine* coroutine) {
    return coroutine->id;
}

void ylCoroutine_breakOnYield(YlCoroutine* coroutine) {
    (void)coroutine;
}
