// Errors, the semaphore, the message handler and object serial numbers.
#include "metal/mtl_object.h"
#include "metal/mtl_object_internal.h"

#include "log/yl_platform_log.h"

#include <cstdarg>

namespace mtl {

Ref<Error> Error::make(ErrorCode code, std::string description) {
    return Ref<Error>::adopt(new Error(code, std::move(description)));
}

Ref<Semaphore> Semaphore::make(long value) {
    return Ref<Semaphore>::adopt(new Semaphore(value));
}

void Semaphore::wait() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_value > 0; });
    --m_value;
}

bool Semaphore::waitFor(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(m_mutex);
    if (!m_cv.wait_for(lock, timeout, [this] { return m_value > 0; })) {
        return false;
    }
    --m_value;
    return true;
}

void Semaphore::signal() {
    // Notified under the lock: a woken waiter may release the semaphore at once.
    std::lock_guard lock(m_mutex);
    ++m_value;
    m_cv.notify_one();
}

namespace {

YlPlatformLogSink s_log("mtl");

} // namespace

void setMessageHandler(YlPlatformLogFn handler, void* user) {
    ylPlatformLog_setHandler(&s_log, handler, user);
}

namespace detail {

void report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ylPlatformLog_writeV(&s_log, YlPlatformLogLevel::error, format, args);
    va_end(args);
}

uint64_t nextSerial() {
    static std::atomic<uint64_t> s_serial{0};
    return s_serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace detail
} // namespace mtl
