/*
 * Turns storage calls that carry a callback into pooled tasks for a scheduler, and runs calls
 * without one directly on the calling thread. A queued task calls the wrapped storage
 * synchronously on a worker, reports through the callback and puts itself back in the pool. The
 * mutex guards the pool between callers and workers. Paths and buffers are kept as pointers, so
 * the caller must keep them alive until the callback has been made.
 */
#include "yl_shell/async_user_storage.h"

#include "yl_core/task.h"
#include "yl_core/thread_pool.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"
#include "yl_shell/storage_task_pool_internal.h"

namespace yorla {

namespace {

class UserStorageTask final : public Task {
public:
    void execute(Range) override {
        UserStorageResult result;
        switch (operation) {
            case UserStorage::GetInfo:
                result = storage->getInfo(path, nullptr);
                break;
            case UserStorage::Remove:
                result = storage->remove(path, nullptr);
                break;
            case UserStorage::Read:
                // The buffer came in as writable through readFile and was only stored as const to
                // share the field with writes, so the cast restores its real type.
                result = storage->readFile(path, const_cast<void*>(data), size, nullptr);
                break;
            case UserStorage::Write:
                result = storage->writeFile(path, data, size, mode, nullptr);
                break;
            default:
                ylErr_callFatalHandler(__FILE__, __LINE__, "Invalid operation");
        }
        // Set from the task, so the callback can match the result to its request whatever the
        // wrapped storage filled in.
        result.operation = operation;
        result.path = path;
        if (callback) {
            callback->operationCompleted(result);
        }
        // Comes after the callback, so a task is still in use while its callback runs. Having
        // received the last callback is therefore no proof that shutdown may free the pool yet.
        taskPool_give(pool, mutex, this);
    }

    uint32_t operation = 0;
    UserStorage* storage = nullptr;
    const char* path = nullptr;
    const void* data = nullptr;
    uint64_t size = 0;
    WriteMode mode = WriteMode::replace;
    UserStorageCallback* callback = nullptr;
    YlMutex* mutex = nullptr;
    StorageTaskPoolRecord* pool = nullptr;
    UserStorageTask* nextFree = nullptr;
};

} // namespace

AsyncUserStorage::~AsyncUserStorage() {
    // The pool goes before the mutex that guards it. After an explicit shutdown m_pool is null and
    // only the mutex is left to destroy.
    if (m_pool) {
        shutdown();
    }
    if (m_mutexOpen) {
        ylMutex_shut(&m_mutex);
    }
}

bool AsyncUserStorage::openMutex() {
    if (!m_mutexOpen) {
        m_mutexOpen = ylMutex_open(&m_mutex);
    }
    return m_mutexOpen;
}

void AsyncUserStorage::init(UserStorage* storage, TaskScheduler* scheduler, YlAllocator* allocator) {
    if (!openMutex()) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Mutex init failed");
    }
    m_storage = storage;
    m_scheduler = scheduler;
    m_poolAllocator = allocator ? allocator : ylMemory_defaultAllocator();
    m_pool = taskPool_create(m_poolAllocator);
}

void AsyncUserStorage::shutdown() {
    m_storage = nullptr;
    m_scheduler = nullptr;
    if (m_pool) {
        taskPool_destroy<UserStorageTask>(m_pool, m_poolAllocator);
    }
    m_pool = nullptr;
    m_poolAllocator = nullptr;
}

// The returned value says NoError in both outcomes and tells nothing about the operation itself;
// the real result arrives only through the callback. The callback must not be null here, which the
// public methods ensure by handling that case themselves.
UserStorageResult AsyncUserStorage::queue(uint32_t operation, const char* path, const void* data, uint64_t size,
                                          WriteMode mode, UserStorageCallback* callback) const {
    UserStorageTask* task = taskPool_take<UserStorageTask>(m_pool, m_poolAllocator, &m_mutex);
    task->operation = operation;
    task->storage = m_storage;
    task->path = path;
    task->data = data;
    task->size = size;
    task->mode = mode;
    task->callback = callback;
    task->mutex = &m_mutex;
    task->pool = m_pool;
    // All fields are filled in before this call, because a worker may run the task before addTask
    // returns.
    if (!m_scheduler->addTask(task)) {
        // Every worker is full: the request is not run, and its caller learns so now.
        taskPool_give(m_pool, &m_mutex, task);
        UserStorageResult refused{};
        refused.error = UserStorageResult::Unavailable;
        refused.message = UserStorageResult::getErrorMessage(UserStorageResult::Unavailable);
        refused.path = path;
        refused.operation = operation;
        // Runs on the caller's thread, before queue returns, so a caller must not hold a lock that
        // its callback also takes.
        callback->operationCompleted(refused);
    }
    UserStorageResult acknowledged{};
    acknowledged.message = UserStorageResult::getErrorMessage(UserStorageResult::NoError);
    return acknowledged;
}

UserStorageResult AsyncUserStorage::getInfo(const char* path, UserStorageCallback* callback) const {
    // Without a callback the result is the return value, and neither the pool nor the scheduler is
    // involved. The other three operations follow the same pattern.
    if (!callback) {
        return m_storage->getInfo(path, nullptr);
    }
    // Size and mode only fill the parameters; the GetInfo branch of the task does not read them.
    return queue(GetInfo, path, nullptr, 0, WriteMode::replace, callback);
}

UserStorageResult AsyncUserStorage::readFile(const char* path, void* buffer, uint64_t size,
                                             UserStorageCallback* callback) {
    if (!callback) {
        return m_storage->readFile(path, buffer, size, nullptr);
    }
    return queue(Read, path, buffer, size, WriteMode::replace, callback);
}

UserStorageResult AsyncUserStorage::writeFile(const char* path, const void* data, uint64_t size, WriteMode mode,
                                              UserStorageCallback* callback) {
    if (!callback) {
        return m_storage->writeFile(path, data, size, mode, nullptr);
    }
    return queue(Write, path, data, size, mode, callback);
}

UserStorageResult AsyncUserStorage::remove(const char* path, UserStorageCallback* callback) {
    if (!callback) {
        return m_storage->remove(path, nullptr);
    }
    return queue(Remove, path, nullptr, 0, WriteMode::replace, callback);
}

} // namespace yorla
