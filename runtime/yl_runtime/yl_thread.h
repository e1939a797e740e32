// Thread registry, thread objects and the synchronisation primitives.
#pragma once

#include <pthread.h>
#include <cstdint>
#include <ctime>

typedef pthread_t YlThreadHandle;

enum { YL_THREAD_MAX_THREADS = 64, YL_THREAD_NAME_SIZE = 32 };

struct YlMutex {
    pthread_mutex_t mutex; // recursive
};

struct YlSemaphore {
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    int32_t count;
    int32_t maximum;
};

struct YlCondition {
    pthread_cond_t cond;
    pthread_mutex_t mutex;
};

typedef void (*YlThreadFunction)(void* userData);

struct YlThread {
    YlThreadHandle handle;
    YlThreadFunction function;
    void* userData;
    int32_t stackSize; // 0 means 64 KiB
    uint32_t fpControl;
    int32_t running; // written by the thread itself; read it with ylThread_isRunning
};

enum YorlaThreadPriorityEnum {
    YorlaThreadPriority_Lowest = 0,
    YorlaThreadPriority_Low = 1,
    YorlaThreadPriority_Normal = 2,
    YorlaThreadPriority_High = 3,
    YorlaThreadPriority_Highest = 4,
};

struct YlThreadParams {
    const char* name;
    int32_t priority; // YorlaThreadPriorityEnum
};

// Registry
int32_t ylThread_register(YlThreadHandle handle, const char* name);
void ylThread_unregister(YlThreadHandle handle);
int32_t ylThread_registerForeign(const char* name);
void ylThread_unregisterForeign();
int32_t ylThread_index();
bool ylThread_isRegistered();
bool ylThread_isMain();
const char* ylThread_name();
int32_t ylThread_indexOf(YlThreadHandle handle);
YlThreadHandle ylThread_current();
void ylThread_setBlockingAllowed(YlThreadHandle handle, bool allowed);
bool ylThread_isAllowedToBlock();

// Registry start-up and shut-down, called by the runtime.
void thread_open();
void thread_shut();
// Number of live registry slots.
uint32_t thread_count();
// Scheduling policy and priority for a YorlaThreadPriorityEnum level, given the
// SCHED_FIFO priority range; false for a level outside 0 to 4.
bool thread_schedulingFor(int32_t priority, int fifoMin, int fifoMax, int* policy, int* schedPriority);
// The deadline `milliseconds` from now on the monotonic clock, the clock every
// timed wait of a semaphore or condition is measured on.
timespec thread_deadlineAfter(uint32_t milliseconds);

// Thread objects
bool ylThread_create(YlThread* thread, int32_t stackSize);
bool ylThread_start(YlThread* thread, YlThreadFunction function, void* userData,
                    const YlThreadParams* params);
bool ylThread_join(YlThread* thread);
bool ylThread_destroy(YlThread* thread);
bool ylThread_isRunning(const YlThread* thread);
bool ylThread_setPriority(YlThreadHandle handle, int32_t priority);
bool ylThread_setAffinity(YlThreadHandle handle, uint64_t mask);
bool ylThread_sleep(uint32_t milliseconds);
bool ylThread_yield();

// Mutex (recursive)
bool ylMutex_open(YlMutex* mutex);
int ylMutex_lock(YlMutex* mutex);
int ylMutex_unlock(YlMutex* mutex);
bool ylMutex_tryLock(YlMutex* mutex);
void ylMutex_shut(YlMutex* mutex);

// Counting semaphore with a maximum
bool ylSemaphore_open(YlSemaphore* semaphore, int32_t initialCount, int32_t maximum);
void ylSemaphore_shut(YlSemaphore* semaphore);
void ylSemaphore_wait(YlSemaphore* semaphore);
bool ylSemaphore_waitTimeout(YlSemaphore* semaphore, uint32_t milliseconds);
bool ylSemaphore_signal(YlSemaphore* semaphore);

// Condition with its own lock; no predicate: any wake-up ends a wait.
bool ylThread_conditionOpen(YlCondition* condition);
void ylThread_conditionShut(YlCondition* condition);
bool ylThread_conditionWait(YlCondition* condition);
bool ylThread_conditionWaitTimeout(YlCondition* condition, uint32_t milliseconds);
void ylThread_conditionSignal(YlCondition* condition);
