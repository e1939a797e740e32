// Reference counting, errors, the frame semaphore and the layer's diagnostics.
//
// Every object of the layer is reference-counted. Creating calls (`new...`,
// `make...`, `commandBuffer...`) hand back a `Ref` that owns one reference;
// calls that return a plain pointer lend it (the owner keeps it alive). An empty
// `Ref` stands where the platform returns nil, and every call that takes an
// object accepts null the way the platform accepts nil.
#pragma once

#include "log/yl_platform_log_types.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace mtl {

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    void retain() const noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release() const noexcept {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            const_cast<Object*>(this)->lastReleased();
        }
    }
    uint32_t retainCount() const noexcept { return m_refs.load(std::memory_order_relaxed); }

    const std::string& label() const noexcept { return m_label; }
    virtual void setLabel(std::string_view label) { m_label = label; }

protected:
    Object() = default;
    virtual ~Object() = default;
    // Objects owning GPU state override this to free it on the device's thread.
    virtual void lastReleased() { delete this; }

private:
    mutable std::atomic<uint32_t> m_refs{1};
    std::string m_label;
};

// Owns one reference. Built from a plain pointer it takes a reference of its
// own; `adopt` takes over a reference the caller already holds.
template <class T> class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    Ref(T* object) noexcept : m_p(object) {
        if (m_p) {
            m_p->retain();
        }
    }
    Ref(const Ref& other) noexcept : Ref(other.m_p) {}
    Ref(Ref&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) noexcept : Ref(static_cast<T*>(other.get())) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U>&& other) noexcept : m_p(other.detach()) {}
    ~Ref() {
        if (m_p) {
            m_p->release();
        }
    }

    Ref& operator=(Ref other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }

    static Ref adopt(T* object) noexcept {
        Ref r;
        r.m_p = object;
        return r;
    }
    // Hands the reference to the caller, who must release it.
    T* detach() noexcept { return std::exchange(m_p, nullptr); }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.m_p == b.m_p; }
    friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.m_p == nullptr; }

private:
    T* m_p = nullptr;
};

// What creating calls report through their error argument. The codes follow the
// platform's library error codes.
enum class ErrorCode : uint32_t {
    unsupported = 1,
    internal = 2,
    compileFailure = 3,
    functionNotFound = 5,
};

class Error final : public Object {
public:
    static Ref<Error> make(ErrorCode code, std::string description);
    ErrorCode code() const noexcept { return m_code; }
    const std::string& localizedDescription() const noexcept { return m_description; }

private:
    Error(ErrorCode code, std::string description) : m_code(code), m_description(std::move(description)) {}
    ErrorCode m_code;
    std::string m_description;
};

// A counting semaphore in the manner of a dispatch semaphore: the frame pacing
// primitive (wait before recording a frame, signal from its completion handler).
class Semaphore final : public Object {
public:
    static Ref<Semaphore> make(long value);
    void wait(); // no time limit
    // False when the time ran out first.
    bool waitFor(std::chrono::nanoseconds timeout);
    void signal();

private:
    explicit Semaphore(long value) : m_value(value) {}
    std::mutex m_mutex;
    std::condition_variable m_cv;
    long m_value;
};

// Misuse of the layer (what the platform's validation would stop on) and driver
// errors are reported here at the error level, then the call does nothing (or
// returns null). Without a handler they go to stderr as "[error] mtl: <text>".
// The handler may be called from the device's thread.
void setMessageHandler(YlPlatformLogFn handler, void* user);

} // namespace mtl
