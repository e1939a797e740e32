/*
 * Runs named threads on pthreads, keeps a registry of them, and wraps mutexes, semaphores and
 * conditions. ylThread_start reserves a registry slot, then creates the thread; the new thread
 * claims that slot, runs the caller's function and marks the slot ended, and ylThread_destroy
 * frees it. One lock guards the registry, while a thread reads its own index from a thread-local.
 * thread_open has to run first, on the main thread, because it opens that lock and takes the slot
 * 0 by which the main thread is known. Failed waits and signals are fatal; failures in opening or
 * closing are logged.
 */
#include "yl_runtime/yl_thread.h"

#include <mimalloc.h>
#include <sched.h>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <cstring>
#include <ctime>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

static const char k_sourceFile[] = "runtime/yl_runtime/yl_thread";

enum : uint32_t {
    k_defaultStackSize = 65536,
    // Chooses the untimed wait in implWaitCondition. ylSemaphore_waitTimeout gives it no such
    // meaning and takes it as a plain 4294967295 ms.
    k_waitForever = 0xFFFFFFFFu,
    // The platform's thread names hold 15 bytes and a NUL.
    k_platformNameSize = 16,
};

// Slots are stable: a registered thread keeps its index until its handle is
// removed, and a removed slot is only marked free, for the next registration.
// The system hands a joined thread's handle to a later thread, so a slot also
// records the thread object that started it and whether that thread has ended:
// a new thread never shares the slot of an ended one, and destroying a thread
// object frees only its own slot.
static YlThreadHandle s_threadHandles[YL_THREAD_MAX_THREADS];
static char s_threadNames[YL_THREAD_MAX_THREADS][YL_THREAD_NAME_SIZE];
// Null for a slot made by registration rather than by ylThread_start, so ylThread_destroy does not
// find it and ylThread_unregister has to free it.
static const YlThread* s_threadOwners[YL_THREAD_MAX_THREADS];
// Bit i is slot i. Allocation treats all 64 bits as slots, so YL_THREAD_MAX_THREADS must be 64 for
// the arrays above.
static uint64_t s_usedSlots;
static uint64_t s_endedSlots;
static uint32_t s_numThreads;
static YlMutex s_threadRegistrationMutex;
static YlThreadHandle s_mainThreadHandle;
// A set bit forbids blocking, so the zero start allows it to every thread. Writers hold the
// registry lock; ylThread_isAllowedToBlock reads without it, hence the atomic.
static std::atomic<uint64_t> s_threadBlockingFlags;
static thread_local int32_t t_threadIndex = -1;

// A failed system call that the caller can go past.
static void logCallFailure(int line, const char* call, int error) {
    char text[128];
    ylErr_str(error, text, sizeof(text));
    ylLog_formatTrace(0, YL_LOG_ERROR, k_sourceFile, line, "%s: %s (%d)", call, text, error);
}

// A failed system call after which the primitive's state cannot be trusted.
[[noreturn]] static void fatalCallFailure(int line, const char* call, int error) {
    char text[128];
    ylErr_str(error, text, sizeof(text));
    ylErr_callFatalHandler(k_sourceFile, line, "%s: %s (%d)", call, text, error);
}

#define YL_THREAD_CHECK_FATAL(call, ...)                                                                     \
    do {                                                                                                     \
        int rc_ = __VA_ARGS__;                                                                               \
        if (rc_ != 0) {                                                                                      \
            fatalCallFailure(__LINE__, call, rc_);                                                           \
        }                                                                                                    \
    } while (0)

// Copies a name into a slot of `size` bytes, never splitting a character.
static void copyName(char* slot, size_t size, const char* name) {
    // strnlen stops at `size`, so a longer name is not read past that. The kept length must come
    // out below `size`, as the NUL goes right after it.
    size_t keep = log_fitUtf8(name, strnlen(name, size), size);
    memcpy(slot, name, keep);
    slot[keep] = 0;
}

static uint64_t slotBit(int32_t index) {
    return uint64_t(1) << index;
}

static bool slotUsed(uint32_t index) {
    return (s_usedSlots >> index) & 1u;
}

// Under the registry lock. Takes a free slot for the handle, or logs the refusal
// and returns -1 when every slot is taken.
static int32_t allocateLocked(YlThreadHandle handle, const YlThread* owner, const char* name) {
    if (~s_usedSlots == 0) {
        ylLog_formatTrace(0, YL_LOG_ERROR, k_sourceFile, __LINE__,
                          "Thread registry is full (%d threads); '%s' is not registered",
                          static_cast<int>(YL_THREAD_MAX_THREADS), name ? name : "<unnamed>");
        return -1;
    }
    // Lowest free slot: with slots 0, 1 and 2 used, the inverted mask ends in binary 1000 and the
    // count of trailing zeros is 3. The count is undefined for 0, which the full check above rules
    // out.
    int32_t index = __builtin_ctzll(~s_usedSlots);
    s_threadHandles[index] = handle;
    s_threadNames[index][0] = 0;
    s_threadOwners[index] = owner;
    s_usedSlots |= slotBit(index);
    // Left set, this bit would make findLocked take the new thread for an ended one.
    s_endedSlots &= ~slotBit(index);
    ++s_numThreads;
    // A reused slot starts allowed to block, whatever its last owner was.
    s_threadBlockingFlags.fetch_and(~slotBit(index), std::memory_order_relaxed);
    return index;
}

// Under the registry lock. The slot holding the handle, preferring one whose
// thread has not ended; with `liveOnly` an ended thread's slot is never chosen.
// A slot reserved for a thread that is still being created has no handle yet.
static int32_t findLocked(YlThreadHandle handle, bool liveOnly) {
    int32_t ended = -1;
    for (uint32_t i = 0; i < YL_THREAD_MAX_THREADS; ++i) {
        if (!slotUsed(i) || !s_threadHandles[i] || !pthread_equal(s_threadHandles[i], handle)) {
            continue;
        }
        if (!((s_endedSlots >> i) & 1u)) {
            return static_cast<int32_t>(i);
        }
        if (ended < 0) {
            ended = static_cast<int32_t>(i);
        }
    }
    return liveOnly ? -1 : ended;
}

// Handle, name and ended bit stay behind, since the used bit alone gives a slot meaning and
// allocateLocked resets the rest. The slot must be in use, or the thread count would go wrong.
static void freeLocked(int32_t index) {
    s_usedSlots &= ~slotBit(index);
    s_threadOwners[index] = nullptr;
    --s_numThreads;
}

// Under the registry lock. Returns the handle's index, or -1 when every slot is taken.
static int32_t registerLocked(YlThreadHandle handle, const char* name) {
    // An already registered live handle gets its slot back and is at most renamed; a null name
    // keeps the old one.
    int32_t index = findLocked(handle, true);
    if (index < 0) {
        index = allocateLocked(handle, nullptr, name);
        if (index < 0) {
            return -1;
        }
    }
    if (name) {
        copyName(s_threadNames[index], YL_THREAD_NAME_SIZE, name);
    }
    return index;
}

int32_t ylThread_register(YlThreadHandle handle, const char* name) {
    ylMutex_lock(&s_threadRegistrationMutex);
    int32_t index = registerLocked(handle, name);
    ylMutex_unlock(&s_threadRegistrationMutex);
    return index;
}

void ylThread_unregister(YlThreadHandle handle) {
    ylMutex_lock(&s_threadRegistrationMutex);
    int32_t index = findLocked(handle, false);
    if (index >= 0) {
        freeLocked(index);
    }
    ylMutex_unlock(&s_threadRegistrationMutex);
}

// Registers the calling thread, once: a second call returns the known index and ignores the name.
// mimalloc's per-thread state is set up only if a slot was found.
int32_t ylThread_registerForeign(const char* name) {
    if (t_threadIndex >= 0) {
        return t_threadIndex;
    }
    ylMutex_lock(&s_threadRegistrationMutex);
    t_threadIndex = registerLocked(pthread_self(), name ? name : "<foreign thread>");
    if (t_threadIndex >= 0) {
        mi_thread_init();
    }
    ylMutex_unlock(&s_threadRegistrationMutex);
    return t_threadIndex;
}

// Clears the calling thread's index and mimalloc state. Its slot stays in use until
// ylThread_unregister gets the handle, and registering again before that finds the same slot.
void ylThread_unregisterForeign() {
    if (t_threadIndex < 0) {
        return;
    }
    ylMutex_lock(&s_threadRegistrationMutex);
    t_threadIndex = -1;
    mi_thread_done();
    ylMutex_unlock(&s_threadRegistrationMutex);
}

int32_t ylThread_index() {
    return t_threadIndex;
}

bool ylThread_isRegistered() {
    return t_threadIndex >= 0;
}

// Relies on thread_open registering the main thread into an empty registry, where the lowest free
// slot is 0.
bool ylThread_isMain() {
    return t_threadIndex == 0;
}

const char* ylThread_name() {
    int32_t index = t_threadIndex;
    if (index < 0) {
        return "<foreign>";
    }
    // Points into the registry, so the text lasts only as long as the slot keeps its owner.
    return index == 0 ? "Main" : s_threadNames[index];
}

int32_t ylThread_indexOf(YlThreadHandle handle) {
    if (pthread_equal(handle, s_mainThreadHandle)) {
        return 0;
    }
    ylMutex_lock(&s_threadRegistrationMutex);
    int32_t index = findLocked(handle, false);
    ylMutex_unlock(&s_threadRegistrationMutex);
    return index;
}

YlThreadHandle ylThread_current() {
    return pthread_self();
}

void ylThread_setBlockingAllowed(YlThreadHandle handle, bool allowed) {
    ylMutex_lock(&s_threadRegistrationMutex);
    int32_t index = pthread_equal(handle, s_mainThreadHandle) ? 0 : findLocked(handle, false);
    if (index < 0) {
        index = 63;
    }
    uint64_t bit = uint64_t(1) << index;
    if (allowed) {
        s_threadBlockingFlags.fetch_and(~bit, std::memory_order_relaxed);
    } else {
        s_threadBlockingFlags.fetch_or(bit, std::memory_order_relaxed);
    }
    ylMutex_unlock(&s_threadRegistrationMutex);
}

bool ylThread_isAllowedToBlock() {
    int32_t index = t_threadIndex;
    if (index < 0) {
        return true;
    }
    return ((s_threadBlockingFlags.load(std::memory_order_relaxed) >> index) & 1u) == 0;
}

void thread_open() {
    if (!ylMutex_open(&s_threadRegistrationMutex)) {
        ylErr_callFatalHandler("", 0, "Failed to initialize mutex");
    }
    s_mainThreadHandle = pthread_self();
    ylThread_registerForeign("Main");
}

void thread_shut() {
    // Taking and releasing the lock waits until any thread inside the registry has left it, before
    // the lock is destroyed below.
    ylMutex_lock(&s_threadRegistrationMutex);
    ylMutex_unlock(&s_threadRegistrationMutex);
    if (t_threadIndex >= 0) {
        ylMutex_lock(&s_threadRegistrationMutex);
        t_threadIndex = -1;
        mi_thread_done();
        ylMutex_unlock(&s_threadRegistrationMutex);
    }
    int rc = pthread_mutex_destroy(&s_threadRegistrationMutex.mutex);
    if (rc != 0) {
        logCallFailure(__LINE__, "pthread_mutex_destroy", rc);
    }
    // The shutting thread still counts as the main thread for what follows.
    t_threadIndex = 0;
}

uint32_t thread_count() {
    ylMutex_lock(&s_threadRegistrationMutex);
    uint32_t count = s_numThreads;
    ylMutex_unlock(&s_threadRegistrationMutex);
    return count;
}

// Spreads the priorities over the FIFO range it is given. With 1 to 99, Low is 1 + 98 / 3 = 33 and
// High is 1 + 196 / 3 = 66, both cut by integer division. An unknown priority returns false and
// leaves the outputs alone.
bool thread_schedulingFor(int32_t priority, int fifoMin, int fifoMax, int* policy, int* schedPriority) {
    switch (priority) {
        case YorlaThreadPriority_Lowest:
            *policy = SCHED_FIFO;
            *schedPriority = fifoMin;
            return true;
        case YorlaThreadPriority_Low:
            *policy = SCHED_FIFO;
            *schedPriority = fifoMin + (fifoMax - fifoMin) / 3;
            return true;
        // Linux accepts only 0 as the static priority of SCHED_OTHER.
        case YorlaThreadPriority_Normal:
            *policy = SCHED_OTHER;
            *schedPriority = 0;
            return true;
        case YorlaThreadPriority_High:
            *policy = SCHED_FIFO;
            *schedPriority = fifoMin + 2 * (fifoMax - fifoMin) / 3;
            return true;
        case YorlaThreadPriority_Highest:
            *policy = SCHED_FIFO;
            *schedPriority = fifoMax;
            return true;
        default:
            return false;
    }
}

static uint32_t readFpControl() {
#if defined(__x86_64__) || defined(__i386__)
    return _mm_getcsr();
#else
    return static_cast<uint32_t>(fegetround());
#endif
}

static void writeFpControl(uint32_t control) {
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(control);
#else
    fesetround(static_cast<int>(control));
#endif
}

namespace {
// Allocated rather than kept on the starter's stack, because ylThread_start can return before the
// new thread reads it. Once created, the thread frees it; if creation fails, the starter does. The
// name is a copy, so the caller's text need not outlive the start.
struct StartRecord {
    YlThread* thread;
    int32_t index; // the slot reserved for the thread before it was created
    char name[YL_THREAD_NAME_SIZE];
};
} // namespace

// Under the registry lock, on the new thread. The thread's slot, with its handle
// in place; -1 when the slot was taken back before the thread got to run.
static int32_t claimSlotLocked(const YlThread* thread, int32_t index) {
    if (!slotUsed(static_cast<uint32_t>(index)) || s_threadOwners[index] != thread) {
        return -1;
    }
    s_threadHandles[index] = pthread_self();
    return index;
}

static void threadEntry(YlThread* thread, int32_t index) {
    ylMutex_lock(&s_threadRegistrationMutex);
    // Set before the caller's function runs, so ylThread_index and ylThread_name work inside it.
    // With -1 the function still runs, as an unregistered thread.
    t_threadIndex = claimSlotLocked(thread, index);
    mi_thread_init();
    ylMutex_unlock(&s_threadRegistrationMutex);

    // The body starts with the floating-point settings its starter had when it called
    // ylThread_start.
    writeFpControl(thread->fpControl);
    thread->function(thread->userData);
    // Pairs with the acquire load in ylThread_isRunning: a thread that reads 0 also sees what the
    // function wrote. The thread object is not touched after this store.
    __atomic_store_n(&thread->running, 0, __ATOMIC_RELEASE);

    ylMutex_lock(&s_threadRegistrationMutex);
    if (t_threadIndex >= 0) {
        // The slot stays taken until ylThread_destroy. Marking it ended lets a later thread with
        // the same handle register under a slot of its own.
        s_endedSlots |= slotBit(t_threadIndex);
    }
    t_threadIndex = -1;
    mi_thread_done();
    ylMutex_unlock(&s_threadRegistrationMutex);
}

static void* startRoutine(void* argument) {
    StartRecord* record = static_cast<StartRecord*>(argument);
    YlThread* thread = record->thread;
    int32_t index = record->index;
    ylMutex_lock(&s_threadRegistrationMutex);
    if (claimSlotLocked(thread, index) >= 0 && record->name[0]) {
        copyName(s_threadNames[index], YL_THREAD_NAME_SIZE, record->name);
    }
    ylMutex_unlock(&s_threadRegistrationMutex);
    if (record->name[0]) {
        char platformName[k_platformNameSize];
        copyName(platformName, sizeof(platformName), record->name);
        pthread_setname_np(pthread_self(), platformName);
    }
    ylAllocator_free(ylMemory_defaultAllocator(), record);
    threadEntry(thread, index);
    return nullptr;
}

// Only clears the object and notes the stack size; no system thread exists until ylThread_start. A
// null handle marks an object not started, so calling this on a started one would lose its handle
// and slot.
bool ylThread_create(YlThread* thread, int32_t stackSize) {
    memset(static_cast<void*>(thread), 0, sizeof(*thread));
    thread->stackSize = stackSize;
    return true;
}

// Gives back a slot reserved for a thread that could not be created.
static void releaseReservation(int32_t index) {
    ylMutex_lock(&s_threadRegistrationMutex);
    freeLocked(index);
    ylMutex_unlock(&s_threadRegistrationMutex);
}

// Fills the object before pthread_create, because the new thread reads it at once. Each later step
// that fails undoes the earlier ones and sets running back to 0, so a false result leaves no slot,
// record or attribute object behind.
bool ylThread_start(YlThread* thread, YlThreadFunction function, void* userData,
                    const YlThreadParams* params) {
    // Set before creation: set afterwards, it could overwrite the 0 of a thread that had already
    // finished.
    __atomic_store_n(&thread->running, 1, __ATOMIC_RELAXED);
    thread->function = function;
    thread->userData = userData;
    thread->fpControl = readFpControl();

    pthread_attr_t attributes;
    int rc = pthread_attr_init(&attributes);
    if (rc != 0) {
        logCallFailure(__LINE__, "pthread_attr_init", rc);
        __atomic_store_n(&thread->running, 0, __ATOMIC_RELAXED);
        return false;
    }
    size_t stackSize =
        thread->stackSize ? static_cast<size_t>(thread->stackSize) : size_t(k_defaultStackSize);
    rc = pthread_attr_setstacksize(&attributes, stackSize);
    if (rc != 0) {
        logCallFailure(__LINE__, "pthread_attr_setstacksize", rc);
        pthread_attr_destroy(&attributes);
        __atomic_store_n(&thread->running, 0, __ATOMIC_RELAXED);
        return false;
    }

    const char* name = params && params->name && params->name[0] ? params->name : nullptr;
    // The slot is taken before the thread exists, so the thread has an index
    // before its body runs and a full registry refuses the start once.
    ylMutex_lock(&s_threadRegistrationMutex);
    int32_t index = allocateLocked(0, thread, name);
    ylMutex_unlock(&s_threadRegistrationMutex);
    if (index < 0) {
        pthread_attr_destroy(&attributes);
        __atomic_store_n(&thread->running, 0, __ATOMIC_RELAXED);
        return false;
    }

    StartRecord* record =
        static_cast<StartRecord*>(ylAllocator_alloc(ylMemory_defaultAllocator(), sizeof(StartRecord), 16));
    record->thread = thread;
    record->index = index;
    record->name[0] = 0;
    if (name) {
        copyName(record->name, sizeof(record->name), name);
    }

    YlThreadHandle handle;
    rc = pthread_create(&handle, &attributes, startRoutine, record);
    if (rc != 0) {
        logCallFailure(__LINE__, "pthread_create", rc);
        pthread_attr_destroy(&attributes);
        ylAllocator_free(ylMemory_defaultAllocator(), record);
        releaseReservation(index);
        __atomic_store_n(&thread->running, 0, __ATOMIC_RELAXED);
        return false;
    }
    pthread_attr_destroy(&attributes);
    thread->handle = handle;
    // The new thread may have stored the same handle already; whichever comes first, lookups by
    // handle work once ylThread_start returns. The owner test keeps the handle out of a slot that
    // has changed hands.
    ylMutex_lock(&s_threadRegistrationMutex);
    if (s_threadOwners[index] == thread) {
        s_threadHandles[index] = handle;
    }
    ylMutex_unlock(&s_threadRegistrationMutex);

    // The thread already runs, so a refused priority is only logged and the start still succeeds.
    // A null `params` leaves the priority alone.
    if (params) {
        ylThread_setPriority(handle, params->priority);
    }
    return true;
}

// Leaves handle and slot in place; ylThread_destroy clears them. Join at most once, as a second
// pthread_join on the same handle is undefined.
bool ylThread_join(YlThread* thread) {
    // Joining a thread that never started would hand the system a null handle.
    int rc = thread->handle ? pthread_join(thread->handle, nullptr) : ESRCH;
    if (rc != 0) {
        logCallFailure(__LINE__, "pthread_join", rc);
        return false;
    }
    return true;
}

// Neither stops nor waits for the thread. Join first, since the handle is lost here. An object
// with no handle holds no slot, because a failed start has given its own back, so there is nothing
// to do.
bool ylThread_destroy(YlThread* thread) {
    if (!thread->handle) {
        return true;
    }
    // Only the object's own slot: a later thread may have been given the same handle.
    ylMutex_lock(&s_threadRegistrationMutex);
    for (uint32_t i = 0; i < YL_THREAD_MAX_THREADS; ++i) {
        if (slotUsed(i) && s_threadOwners[i] == thread) {
            freeLocked(static_cast<int32_t>(i));
        }
    }
    ylMutex_unlock(&s_threadRegistrationMutex);
    thread->handle = 0;
    return true;
}

bool ylThread_isRunning(const YlThread* thread) {
    return __atomic_load_n(&thread->running, __ATOMIC_ACQUIRE) != 0;
}

bool ylThread_setPriority(YlThreadHandle handle, int32_t priority) {
    int policy = 0;
    int schedPriority = 0;
    if (!thread_schedulingFor(priority, sched_get_priority_min(SCHED_FIFO),
                              sched_get_priority_max(SCHED_FIFO), &policy, &schedPriority)) {
        ylErr_callFatalHandlerUnformatted(k_sourceFile, __LINE__, nullptr);
    }
    sched_param param;
    memset(&param, 0, sizeof(param));
    param.sched_priority = schedPriority;
    int rc = pthread_setschedparam(handle, policy, &param);
    if (rc != 0) {
        char text[128];
        ylErr_str(rc, text, sizeof(text));
        ylLog_formatTrace(0, YL_LOG_ERROR, k_sourceFile, __LINE__,
                          "pthread_setschedparam: %s (%d); priority = %d; policy = %d; sched_priority = %d",
                          text, rc, priority, policy, schedPriority);
        return false;
    }
    return true;
}

// Both arguments are ignored, so true does not mean that the thread was pinned.
bool ylThread_setAffinity(YlThreadHandle, uint64_t) {
    return true;
}

bool ylThread_sleep(uint32_t milliseconds) {
    // 1500 ms becomes 1 s and 500000000 ns. A signal ends nanosleep early with EINTR, and the loop
    // then sleeps only what was left.
    timespec request = {static_cast<time_t>(milliseconds / 1000),
                        static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec remaining;
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) {
        request = remaining;
    }
    return true;
}

bool ylThread_yield() {
    return sched_yield() == 0;
}

bool ylMutex_open(YlMutex* mutex) {
    pthread_mutexattr_t attributes;
    int rc = pthread_mutexattr_init(&attributes);
    if (rc != 0) {
        logCallFailure(__LINE__, "pthread_mutexattr_init", rc);
        return false;
    }
    // Recursive, so the thread holding the mutex may lock it again; it is free for others only
    // after as many unlocks.
    rc = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    if (rc != 0) {
        logCallFailure(__LINE__, "pthread_mutexattr_settype", rc);
        pthread_mutexattr_destroy(&attributes);
        return false;
    }
    rc = pthread_mutex_init(&mutex->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (rc != 0) {
        logCallFailure(__LINE__, "pthread_mutex_init", rc);
        return false;
    }
    return true;
}

int ylMutex_lock(YlMutex* mutex) {
    return pthread_mutex_lock(&mutex->mutex);
}

int ylMutex_unlock(YlMutex* mutex) {
    return pthread_mutex_unlock(&mutex->mutex);
}

bool ylMutex_tryLock(YlMutex* mutex) {
    return pthread_mutex_trylock(&mutex->mutex) == 0;
}

void ylMutex_shut(YlMutex* mutex) {
    int rc = pthread_mutex_destroy(&mutex->mutex);
    if (rc != 0) {
        logCallFailure(__LINE__, "pthread_mutex_destroy", rc);
    }
}

// Opens the mutex and condition variable pair of a semaphore or condition. The
// condition variable measures timed waits on the monotonic clock, so a change of
// the wall clock neither ends a wait early nor stretches it.
static bool openPair(pthread_mutex_t* mutex, pthread_cond_t* cond) {
    // Default attributes: unlike a YlMutex, this one must not be locked twice by the same thread.
    // Each failure below destroys what was opened before it.
    int rc = pthread_mutex_init(mutex, nullptr);
    if (rc != 0) {
        logCallFailure(__LINE__, "pthread_mutex_init", rc);
        return false;
    }
    pthread_condattr_t attributes;
    rc = pthread_condattr_init(&attributes);
    if (rc != 0) {
        logCallFailure(__LINE__, "pthread_condattr_init", rc);
        pthread_mutex_destroy(mutex);
        return false;
    }
    // Must name the same clock as thread_deadlineAfter, or the deadlines would mean nothing to the
    // timed waits.
    rc = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    if (rc != 0) {
        logCallFailure(__LINE__, "pthread_condattr_setclock", rc);
        pthread_condattr_destroy(&attributes);
        pthread_mutex_destroy(mutex);
        return false;
    }
    rc = pthread_cond_init(cond, &attributes);
    pthread_condattr_destroy(&attributes);
    if (rc != 0) {
        logCallFailure(__LINE__, "pthread_cond_init", rc);
        pthread_mutex_destroy(mutex);
        return false;
    }
    return true;
}

// No thread may still be waiting, as destroying a condition variable in use is undefined.
static void shutPair(pthread_mutex_t* mutex, pthread_cond_t* cond) {
    int rc = pthread_mutex_destroy(mutex);
    if (rc != 0) {
        logCallFailure(__LINE__, "pthread_mutex_destroy", rc);
    }
    rc = pthread_cond_destroy(cond);
    if (rc != 0) {
        logCallFailure(__LINE__, "pthread_cond_destroy", rc);
    }
}

// Both nanosecond parts are below one second, so one carry is enough: 10 s 700000000 ns plus 1500
// ms is 11 s 1200000000 ns, stored as 12 s 200000000 ns. Without the carry pthread_cond_timedwait
// would refuse the value with EINVAL, which the callers treat as fatal.
timespec thread_deadlineAfter(uint32_t milliseconds) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

bool ylSemaphore_open(YlSemaphore* semaphore, int32_t initialCount, int32_t maximum) {
    semaphore->count = initialCount;
    semaphore->maximum = maximum;
    return openPair(&semaphore->mutex, &semaphore->cond);
}

void ylSemaphore_shut(YlSemaphore* semaphore) {
    shutPair(&semaphore->mutex, &semaphore->cond);
}

void ylSemaphore_wait(YlSemaphore* semaphore) {
    YL_THREAD_CHECK_FATAL("pthread_mutex_lock", pthread_mutex_lock(&semaphore->mutex));
    // A wake-up may be spurious, or another thread may have taken the unit first, so the count is
    // tested again each time.
    while (semaphore->count <= 0) {
        YL_THREAD_CHECK_FATAL("pthread_cond_wait", pthread_cond_wait(&semaphore->cond, &semaphore->mutex));
    }
    --semaphore->count;
    YL_THREAD_CHECK_FATAL("pthread_mutex_unlock", pthread_mutex_unlock(&semaphore->mutex));
}

bool ylSemaphore_waitTimeout(YlSemaphore* semaphore, uint32_t milliseconds) {
    // Fixed once, before the loop, so repeated wake-ups do not lengthen the wait.
    timespec deadline = thread_deadlineAfter(milliseconds);
    bool taken = false;
    YL_THREAD_CHECK_FATAL("pthread_mutex_lock", pthread_mutex_lock(&semaphore->mutex));
    for (;;) {
        // Tested before waiting, so a timeout of 0 still takes a unit that is there.
        if (semaphore->count > 0) {
            --semaphore->count;
            taken = true;
            break;
        }
        int rc = pthread_cond_timedwait(&semaphore->cond, &semaphore->mutex, &deadline);
        if (rc == ETIMEDOUT) {
            break;
        }
        if (rc != 0) {
            fatalCallFailure(__LINE__, "pthread_cond_timedwait", rc);
        }
    }
    YL_THREAD_CHECK_FATAL("pthread_mutex_unlock", pthread_mutex_unlock(&semaphore->mutex));
    return taken;
}

bool ylSemaphore_signal(YlSemaphore* semaphore) {
    YL_THREAD_CHECK_FATAL("pthread_mutex_lock", pthread_mutex_lock(&semaphore->mutex));
    // A signal at the maximum is dropped and returns false. With maximum 1, two signals before a
    // wait let one wait through, not two.
    bool counted = semaphore->count < semaphore->maximum;
    if (counted) {
        ++semaphore->count;
        YL_THREAD_CHECK_FATAL("pthread_cond_signal", pthread_cond_signal(&semaphore->cond));
    }
    YL_THREAD_CHECK_FATAL("pthread_mutex_unlock", pthread_mutex_unlock(&semaphore->mutex));
    return counted;
}

bool ylThread_conditionOpen(YlCondition* condition) {
    return openPair(&condition->mutex, &condition->cond);
}

void ylThread_conditionShut(YlCondition* condition) {
    shutPair(&condition->mutex, &condition->cond);
}

// No predicate: any wake-up, spurious ones included, ends the wait.
static bool implWaitCondition(YlCondition* condition, uint32_t milliseconds) {
    bool signalled;
    YL_THREAD_CHECK_FATAL("pthread_mutex_lock", pthread_mutex_lock(&condition->mutex));
    if (milliseconds == k_waitForever) {
        // A signal sent before this point is not remembered, so callers need their own state,
        // checked around the wait.
        YL_THREAD_CHECK_FATAL("pthread_cond_wait", pthread_cond_wait(&condition->cond, &condition->mutex));
        signalled = true;
    } else {
        timespec deadline = thread_deadlineAfter(milliseconds);
        int rc = pthread_cond_timedwait(&condition->cond, &condition->mutex, &deadline);
        if (rc != 0 && rc != ETIMEDOUT) {
            fatalCallFailure(__LINE__, "pthread_cond_timedwait", rc);
        }
        signalled = rc == 0;
    }
    YL_THREAD_CHECK_FATAL("pthread_mutex_unlock", pthread_mutex_unlock(&condition->mutex));
    return signalled;
}

// Returns true whenever it returns, as a failed call does not come back from the fatal handler.
bool ylThread_conditionWait(YlCondition* condition) {
    return implWaitCondition(condition, k_waitForever);
}

// 4294967295 ms is k_waitForever and waits without limit.
bool ylThread_conditionWaitTimeout(YlCondition* condition, uint32_t milliseconds) {
    return implWaitCondition(condition, milliseconds);
}

void ylThread_conditionSignal(YlCondition* condition) {
    YL_THREAD_CHECK_FATAL("pthread_mutex_lock", pthread_mutex_lock(&condition->mutex));
    // Wakes every current waiter, not one. Holding the mutex means that a thread already inside
    // implWaitCondition is either waiting or has not yet locked, so the wake-up cannot fall
    // between its lock and its wait.
    YL_THREAD_CHECK_FATAL("pthread_cond_broadcast", pthread_cond_broadcast(&condition->cond));
    YL_THREAD_CHECK_FATAL("pthread_mutex_unlock", pthread_mutex_unlock(&condition->mutex));
}
