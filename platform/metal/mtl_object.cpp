// Errors, the semaphore, the message handler and object serial numbers.
#include "metal/mtl_internal.h"

#include <cstdarg>
#include <cstdio>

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

std::mutex s_messageMutex;
MessageHandler s_messageHandler = nullptr;
void* s_messageUser = nullptr;

} // namespace

void setMessageHandler(MessageHandler handler, void* user) {
    std::lock_guard lock(s_messageMutex);
    s_messageHandler = handler;
    s_messageUser = user;
}

namespace detail {

void report(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard lock(s_messageMutex);
    if (s_messageHandler) {
        s_messageHandler(s_messageUser, text);
    } else {
        fprintf(stderr, "mtl: %s\n", text);
    }
}

uint64_t nextSerial() {
    static std::atomic<uint64_t> s_serial{0};
    return s_serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace detail
} // namespace mtl
