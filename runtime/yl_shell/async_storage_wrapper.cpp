/*
 * Hands each request to a scheduler worker, which submits it to the wrapped broker. A task is
 * taken from the pool, filled, queued, and returned to the pool by its own execute, with one mutex
 * guarding the pool across threads. The callback goes straight to the wrapped broker and is not
 * called here. The order is init, requests, then shutdown, after which init may be called again.
 */
#include "yl_shell/async_storage_wrapper.h"

#include "yl_core/task.h"
#include "yl_core/task_scheduler.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"
#include "yl_shell/storage_task_pool_internal.h"

namespace yorla {

namespace {

class BrokerTask final : public Task {
public:
    BrokerTask() : Task(1) {}

    void execute(Range) override {
        broker->submitRequest(request, callback);
        // Has to be the last step: once back in the pool, the task can be taken and overwritten
        // for another request.
        taskPool_give(pool, mutex, this);
    }

    RemoteFileRequest request{};
    UserStorageCallback* callback = nullptr;
    RemoteStorageBroker* broker = nullptr;
    YlMutex* mutex = nullptr;
    StorageTaskPoolRecord* pool = nullptr;
    BrokerTask* nextFree = nullptr;
};

} // namespace

AsyncStorageWrapper::~AsyncStorageWrapper() {
    if (m_pool) {
        shutdown();
    }
    if (m_mutexOpen) {
        ylMutex_shut(&m_mutex);
    }
}

bool AsyncStorageWrapper::openMutex() {
    if (!m_mutexOpen) {
        m_mutexOpen = ylMutex_open(&m_mutex);
    }
    return m_mutexOpen;
}

void AsyncStorageWrapper::init(RemoteStorageBroker* broker, TaskScheduler2* scheduler, YlAllocator* allocator) {
    if (!openMutex()) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Mutex init failed");
    }
    m_broker = broker;
    m_scheduler = scheduler;
    m_poolAllocator = allocator ? allocator : ylMemory_defaultAllocator();
    m_pool = taskPool_create(m_poolAllocator);
}

void AsyncStorageWrapper::shutdown() {
    m_broker = nullptr;
    m_scheduler = nullptr;
    if (m_pool) {
        taskPool_destroy<BrokerTask>(m_pool, m_poolAllocator);
    }
    m_pool = nullptr;
    m_poolAllocator = nullptr;
}

void AsyncStorageWrapper::submitRequest(const RemoteFileRequest& request, UserStorageCallback* callback) {
    // A pooled task may still hold an earlier request, so all fields used by execute are set
    // again, and before addTask, since a worker may start at once.
    BrokerTask* task = taskPool_take<BrokerTask>(m_pool, m_poolAllocator, &m_mutex);
    task->request = request;
    task->callback = callback;
    task->broker = m_broker;
    task->mutex = &m_mutex;
    task->pool = m_pool;
    m_scheduler->addTask(task);
}

bool AsyncStorageWrapper::pumpEvents() {
    return m_broker ? m_broker->pumpEvents() : false;
}

void AsyncStorageWrapper::setWaitDeadline(int64_t steadyMillis) {
    if (m_broker) {
        m_broker->setWaitDeadline(steadyMillis);
    }
}

} // namespace yorla
