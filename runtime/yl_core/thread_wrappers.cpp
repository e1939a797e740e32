/*
 * Wraps the runtime's thread, mutex and semaphore calls in objects that release them on
 * destruction. A Thread moves from None to Created to Started, and join takes it back to Created
 * so that it can be started again without another create. Failed thread starts and joins, and a
 * failed open in the Mutex constructor, go to the fatal handler, while init and tryLock report
 * through their result.
 */
#include "yl_core/thread_wrappers.h"

#include <atomic>

#include "yl_core/thread_wrappers_internal.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

enum : uint32_t { k_defaultStackSize = 65536 };

static std::atomic<MutexDestroyHook> s_mutexDestroyHook{nullptr};

void threadWrappers_setMutexDestroyHook(MutexDestroyHook hook) {
    s_mutexDestroyHook.store(hook, std::memory_order_release);
}

// ylMutex_shut logs a failing destroy with the runtime's source file.
static void destroyMutex(YlMutex* mutex) {
    // The acquire load pairs with the release store in the setter. The hook runs first, while the
    // mutex still exists.
    if (MutexDestroyHook hook = s_mutexDestroyHook.load(std::memory_order_acquire)) {
        hook(mutex);
    }
    ylMutex_shut(mutex);
}

// ---------------------------------------------------------------- Thread

Thread::Thread() : m_name(nullptr), m_priority(YorlaThreadPriority_Normal), m_state(None) {
    ylThread_create(&m_thread, 0);
}

Thread::Thread(const char* name) : Thread() {
    create(name, k_defaultStackSize);
}

Thread::~Thread() {
    destroy();
}

void Thread::create(const char* name, uint64_t stackSize) {
    ylThread_create(&m_thread, static_cast<int32_t>(stackSize));
    // Only the pointer is stored, and start passes it on later, so the string must stay valid
    // until then.
    m_name = name;
    m_state = Created;
}

static void runRunnable(void* user) {
    static_cast<Runnable*>(user)->run();
}

// Only the runnable's address reaches the new thread, so the object must live until join returns.
void Thread::start(Runnable& runnable) {
    if (m_state == None) {
        create(nullptr, k_defaultStackSize);
    }
    YlThreadParams params{m_name, m_priority};
    if (!ylThread_start(&m_thread, runRunnable, &runnable, &params)) {
        ylErr_callFatalHandler("", 0, "Thread start failed");
    }
    m_state = Started;
}

void Thread::join() {
    // ylThread_join has logged the failing call already.
    if (!ylThread_join(&m_thread)) {
        ylErr_callFatalHandler("", 0, "Thread join failed");
    }
    m_state = Created;
}

void Thread::destroy() {
    if (m_state == None) {
        return;
    }
    ylThread_destroy(&m_thread);
    m_state = None;
}

bool Thread::isRunning() const {
    // The runtime is asked because m_state stays Started after the runnable has returned, until
    // join.
    return ylThread_isRunning(&m_thread);
}

void Thread::setPriority(int32_t priority) {
    if (priority == m_priority) {
        return;
    }
    // Without a handle there is no thread to change yet: start applies the stored level.
    if (m_thread.handle) {
        ylThread_setPriority(m_thread.handle, priority);
    }
    m_priority = priority;
}

void Thread::sleep(int milliseconds) {
    // A negative value becomes 0 rather than a huge unsigned wait.
    ylThread_sleep(milliseconds > 0 ? static_cast<uint32_t>(milliseconds) : 0);
}

void Thread::yield() {
    ylThread_yield();
}

// Threads run wherever the system places them.
void Thread::setAffinityMask(uint64_t) {}

// ---------------------------------------------------------------- Mutex

Mutex::Mutex(bool open) : m_initialized(0) {
    // With open false, init has to succeed before the first lock.
    if (open && !init()) {
        ylErr_callFatalHandler("", 0, "Mutex init failed");
    }
}

Mutex::~Mutex() {
    shutdown();
}

bool Mutex::init() {
    m_initialized = ylMutex_open(&m_mutex) ? 1 : 0;
    return m_initialized != 0;
}

void Mutex::shutdown() {
    // A second destroy of the same mutex is undefined: only an open one is destroyed.
    if (!m_initialized) {
        return;
    }
    m_initialized = 0;
    destroyMutex(&m_mutex);
}

void Mutex::lock() {
    ylMutex_lock(&m_mutex);
}

void Mutex::unlock() {
    ylMutex_unlock(&m_mutex);
}

bool Mutex::tryLock() {
    return ylMutex_tryLock(&m_mutex);
}

// ---------------------------------------------------------------- Semaphore

Semaphore::Semaphore(int count) : Semaphore(count, count) {}

// The one-argument form passes count twice: Semaphore(3) starts at 3 with a maximum of 3.
Semaphore::Semaphore(int count, int maximum) {
    ylSemaphore_open(&m_semaphore, count, maximum);
}

Semaphore::~Semaphore() {
    ylSemaphore_shut(&m_semaphore);
}

bool Semaphore::signal() {
    return ylSemaphore_signal(&m_semaphore);
}

void Semaphore::wait() {
    ylSemaphore_wait(&m_semaphore);
}

bool Semaphore::waitTimeout(int milliseconds) {
    // 0 or less waits without a limit, not for no time, so the result is then true.
    if (milliseconds <= 0) {
        ylSemaphore_wait(&m_semaphore);
        return true;
    }
    return ylSemaphore_waitTimeout(&m_semaphore, static_cast<uint32_t>(milliseconds));
}

} // namespace yorla
