// BOOTSTRAP: a minimal registry and the POSIX primitives until the thread
// module lands.
#include "yl_runtime/yl_thread.h"

#include <sched.h>
#include <sys/time.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

static YlThreadHandle s_threadHandles[64];
static char s_threadNames[64][32];
static uint32_t s_numThreads;
static YlMutex s_threadRegistrationMutex;
static thread_local int32_t t_threadIndex = -1;

int32_t ylThread_register(YlThreadHandle handle, const char* name) {
    ylMutex_lock(&s_threadRegistrationMutex);
    uint32_t i = 0;
    while (i < s_numThreads && !pthread_equal(s_threadHandles[i], handle)) {
        ++i;
    }
    if (i == s_numThreads && s_numThreads < 64) {
        s_threadHandles[s_numThreads++] = handle;
    }
    if (name && i < 64) {
        snprintf(s_threadNames[i], sizeof(s_threadNames[i]), "%s", name);
    }
    ylMutex_unlock(&s_threadRegistrationMutex);
    return static_cast<int32_t>(i);
}

void ylThread_unregister(YlThreadHandle) {}

int32_t ylThread_registerForeign(const char* name) {
    if (t_threadIndex < 0) {
        t_threadIndex = ylThread_register(pthread_self(), name ? name : "<foreign thread>");
    }
    return t_threadIndex;
}

void ylThread_unregisterForeign() {
    t_threadIndex = -1;
}

int32_t ylThread_index() {
    return t_threadIndex;
}

bool ylThread_isRegistered() {
    return t_threadIndex >= 0;
}

bool ylThread_isMain() {
    return t_threadIndex == 0;
}

const char* ylThread_name() {
    if (t_threadIndex < 0) {
        return "<foreign>";
    }
    return t_threadIndex == 0 ? "Main" : s_threadNames[t_threadIndex];
}

int32_t ylThread_indexOf(YlThreadHandle handle) {
    for (uint32_t i = 0; i < s_numThreads; ++i) {
        if (pthread_equal(s_threadHandles[i], handle)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

YlThreadHandle ylThread_current() {
    return pthread_self();
}

void ylThread_setBlockingAllowed(YlThreadHandle, bool) {}

bool ylThread_isAllowedToBlock() {
    return true;
}

void thread_open() {
    ylMutex_open(&s_threadRegistrationMutex);
    ylThread_registerForeign("Main");
}

void thread_shut() {
    ylMutex_shut(&s_threadRegistrationMutex);
    t_threadIndex = 0;
}

struct StartRecord {
    YlThread* thread;
    char name[32];
};

static void* startRoutine(void* arg) {
    StartRecord record = *static_cast<StartRecord*>(arg);
    delete static_cast<StartRecord*>(arg);
    t_threadIndex = ylThread_register(pthread_self(), record.name[0] ? record.name : nullptr);
    record.thread->function(record.thread->userData);
    record.thread->running = 0;
    t_threadIndex = -1;
    return nullptr;
}

bool ylThread_create(YlThread* thread, int32_t stackSize) {
    memset(thread, 0, sizeof(*thread));
    thread->stackSize = stackSize;
    return true;
}

bool ylThread_start(YlThread* thread, YlThreadFunction function, void* userData, const YlThreadParams* params) {
    thread->running = 1;
    thread->function = function;
    thread->userData = userData;
    auto* record = new StartRecord{thread, {}};
    if (params && params->name) {
        snprintf(record->name, sizeof(record->name), "%s", params->name);
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, thread->stackSize ? thread->stackSize : 65536);
    int rc = pthread_create(&thread->handle, &attr, startRoutine, record);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete record;
        thread->running = 0;
        return false;
    }
    return true;
}

bool ylThread_join(YlThread* thread) {
    return pthread_join(thread->handle, nullptr) == 0;
}

bool ylThread_destroy(YlThread* thread) {
    thread->handle = 0;
    return true;
}

bool ylThread_isRunning(const YlThread* thread) {
    return thread->running != 0;
}

bool ylThread_setPriority(YlThreadHandle, int32_t) {
    return true;
}

bool ylThread_setAffinity(YlThreadHandle, uint64_t) {
    return true;
}

bool ylThread_sleep(uint32_t milliseconds) {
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
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    bool ok = pthread_mutex_init(&mutex->mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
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
    pthread_mutex_destroy(&mutex->mutex);
}

bool ylSemaphore_open(YlSemaphore* semaphore, int32_t initialCount, int32_t maximum) {
    semaphore->count = initialCount;
    semaphore->maximum = maximum;
    return pthread_mutex_init(&semaphore->mutex, nullptr) == 0 && pthread_cond_init(&semaphore->cond, nullptr) == 0;
}

void ylSemaphore_shut(YlSemaphore* semaphore) {
    pthread_mutex_destroy(&semaphore->mutex);
    pthread_cond_destroy(&semaphore->cond);
}

void ylSemaphore_wait(YlSemaphore* semaphore) {
    pthread_mutex_lock(&semaphore->mutex);
    while (semaphore->count <= 0) {
        pthread_cond_wait(&semaphore->cond, &semaphore->mutex);
    }
    --semaphore->count;
    pthread_mutex_unlock(&semaphore->mutex);
}

static timespec deadlineAfter(uint32_t ms) {
    timeval now;
    gettimeofday(&now, nullptr);
    timespec deadline;
    deadline.tv_sec = now.tv_sec + ms / 1000;
    deadline.tv_nsec = now.tv_usec * 1000L + static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

bool ylSemaphore_waitTimeout(YlSemaphore* semaphore, uint32_t milliseconds) {
    timespec deadline = deadlineAfter(milliseconds);
    bool taken = false;
    pthread_mutex_lock(&semaphore->mutex);
    for (;;) {
        if (semaphore->count > 0) {
            --semaphore->count;
            taken = true;
            break;
        }
        if (pthread_cond_timedwait(&semaphore->cond, &semaphore->mutex, &deadline) == ETIMEDOUT) {
            break;
        }
    }
    pthread_mutex_unlock(&semaphore->mutex);
    return taken;
}

bool ylSemaphore_signal(YlSemaphore* semaphore) {
    pthread_mutex_lock(&semaphore->mutex);
    bool counted = semaphore->count < semaphore->maximum;
    if (counted) {
        ++semaphore->count;
        pthread_cond_signal(&semaphore->cond);
    }
    pthread_mutex_unlock(&semaphore->mutex);
    return counted;
}

bool ylThread_conditionOpen(YlCondition* condition) {
    return pthread_mutex_init(&condition->mutex, nullptr) == 0 && pthread_cond_init(&condition->cond, nullptr) == 0;
}

void ylThread_conditionShut(YlCondition* condition) {
    pthread_mutex_destroy(&condition->mutex);
    pthread_cond_destroy(&condition->cond);
}

static bool implWaitCondition(YlCondition* condition, uint32_t ms) {
    pthread_mutex_lock(&condition->mutex);
    int rc;
    if (ms == 0xFFFFFFFFu) {
        rc = pthread_cond_wait(&condition->cond, &condition->mutex);
    } else {
        timespec deadline = deadlineAfter(ms);
        rc = pthread_cond_timedwait(&condition->cond, &condition->mutex, &deadline);
    }
    pthread_mutex_unlock(&condition->mutex);
    return rc == 0;
}

bool ylThread_conditionWait(YlCondition* condition) {
    return implWaitCondition(condition, 0xFFFFFFFFu);
}

bool ylThread_conditionWaitTimeout(YlCondition* condition, uint32_t milliseconds) {
    return implWaitCondition(condition, milliseconds);
}

void ylThread_conditionSignal(YlCondition* condition) {
    pthread_mutex_lock(&condition->mutex);
    pthread_cond_broadcast(&condition->cond);
    pthread_mutex_unlock(&condition->mutex);
}
