// Shared pieces of the storage tests: a temporary directory, a callback that
// records every completion with copies of its bytes and texts, and a scope
// that points the cloud store stand-in at a directory.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloudkv/yl_cloudkv.h"
#include "services/yl_clock.h"
#include "yl_shell/user_storage.h"
#include "yl_shell/yl_icloud.h"

struct TempDir {
    TempDir() {
        char pattern[] = "/tmp/yl_shell_test_XXXXXX";
        if (!mkdtemp(pattern)) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        path = pattern;
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

// The file's bytes; none where it cannot be opened or is no regular file (a
// FIFO would hold the read), and then *exists (when asked for) is false.
inline std::vector<uint8_t> readWholeFile(const std::string& path, bool* exists = nullptr) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        if (exists) {
            *exists = false;
        }
        return {};
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (exists) {
        *exists = bool(in);
    }
    // At its size, read once: the sweeps read small files very often, and a
    // block buffer of its own each time was most of their cost.
    std::vector<uint8_t> bytes;
    const std::streamoff size = in ? std::streamoff(in.tellg()) : 0;
    if (size > 0) {
        bytes.resize(size_t(size));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
        bytes.resize(size_t(in.gcount()));
    }
    return bytes;
}

inline void writeWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// One completion, with everything it pointed to copied while it was valid.
struct RecordedResult {
    uint64_t size;
    bool hasData;
    std::vector<uint8_t> data; // `size` bytes when hasData
    std::string message;
    bool hasPath;
    std::string path;
    uint32_t handle;
    uint32_t error;
    uint32_t operation;
    std::thread::id thread;
    int32_t cause;
    std::string detail;
};

class RecordingCallback : public yorla::UserStorageCallback {
public:
    void operationCompleted(const yorla::UserStorageResult& result) override {
        RecordedResult r{result.size, result.data != nullptr, {}, result.message ? result.message : "(null)",
                         result.path != nullptr, result.path ? result.path : "", result.handle, result.error,
                         result.operation, std::this_thread::get_id(), result.cause,
                         result.detail ? result.detail : ""};
        if (result.data) {
            const uint8_t* bytes = static_cast<const uint8_t*>(result.data);
            r.data.assign(bytes, bytes + result.size);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results.push_back(r);
    }
    std::vector<RecordedResult> results() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_results;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_results.size();
    }

private:
    std::mutex m_mutex;
    std::vector<RecordedResult> m_results;
};

// One request through a broker that must complete it before returning.
inline RecordedResult submitAndRecord(yorla::RemoteStorageBroker& broker, RecordingCallback& callback,
                                      const char* path, uint32_t handle, uint32_t operation,
                                      const std::string& data) {
    yorla::RemoteFileRequest request{path, handle, operation, data.data(), data.size(), nullptr, nullptr};
    size_t before = callback.count();
    broker.submitRequest(request, &callback);
    EXPECT_EQ(callback.count(), before + 1) << "completed exactly once before returning";
    return callback.count() > before ? callback.results().back() : RecordedResult{};
}

// The cloud store's own lines, kept while this lives instead of going to
// standard error.
class CloudStoreLines {
public:
    CloudStoreLines() {
        ylCloudKv_setLogCallback(
            [](YlPlatformLogLevel, const char* message, void* userData) {
                auto* self = static_cast<CloudStoreLines*>(userData);
                std::lock_guard<std::mutex> lock(self->m_mutex);
                self->m_lines.emplace_back(message);
            },
            this);
    }
    ~CloudStoreLines() { ylCloudKv_setLogCallback(nullptr, nullptr); }
    CloudStoreLines(const CloudStoreLines&) = delete;
    CloudStoreLines& operator=(const CloudStoreLines&) = delete;

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// The cloud store stand-in over a directory of its own, with the cloud enabled;
// everything is switched off again at the end of the scope.
class CloudScope {
public:
    explicit CloudScope(bool enable = true) {
        YlCloudKvConfig config;
        config.directory = dir.path.c_str();
        ylCloudKv_configure(&config);
        yorla::icloud_enabled.store(enable);
    }
    ~CloudScope() {
        yorla::icloud_enabled.store(false);
        ylCloudKv_configure(nullptr);
    }
    CloudScope(const CloudScope&) = delete;
    CloudScope& operator=(const CloudScope&) = delete;

    // What the store reported.
    std::vector<std::string> logged() { return m_lines.lines(); }

    TempDir dir;

private:
    CloudStoreLines m_lines; // let go after the store is switched off
};

// A broker that keeps every request until the test completes it.
class DeferredBroker : public yorla::RemoteStorageBroker {
public:
    void submitRequest(const yorla::RemoteFileRequest& request, yorla::UserStorageCallback* callback) override {
        requests.push_back(request);
        callbacks.push_back(callback);
    }
    void closeHandle(const char* path, yorla::RemoteFileHandle handle) override {
        closed.emplace_back(path ? path : "(null)", handle.value);
    }
    bool pumpEvents() override { return ready; }

    // Completes request i with the given outcome.
    void complete(size_t i, uint32_t error, const char* message, const void* data = nullptr, uint64_t size = 0,
                  const char* path = nullptr) {
        yorla::UserStorageResult result{};
        result.size = size;
        result.data = data;
        result.message = message;
        result.path = path;
        result.handle = requests[i].handle;
        result.error = error;
        result.operation = requests[i].operation;
        callbacks[i]->operationCompleted(result);
    }

    std::vector<yorla::RemoteFileRequest> requests;
    std::vector<yorla::UserStorageCallback*> callbacks;
    std::vector<std::pair<std::string, uint32_t>> closed;
    bool ready = true;
};

inline bool logContains(const std::vector<std::string>& messages, const std::string& text) {
    for (const std::string& message : messages) {
        if (message.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The stores' clock (services/yl_clock.h), driven by the test: its time
// moves only while every thread that counts on it waits on it, so what
// happens on it does not depend on the machine's speed. The storage's worker
// waits on it (a lock's pause, a slow call the seam makes); a sleep of the
// test's own thread moves it on once the worker waits on it too or has
// nothing in flight (`idle`), and returns once the worker has run up to its
// next wait or to its end. One worker at most. Installed for its lifetime.
class DrivenClock {
public:
    explicit DrivenClock(std::function<bool()> idle) : m_idle(std::move(idle)), m_main(std::this_thread::get_id()) {
        const YlTestClock clock{&DrivenClock::nowOf, &DrivenClock::sleepOf, this};
        ylClock_setTestClock(&clock);
    }
    ~DrivenClock() { ylClock_setTestClock(nullptr); }
    DrivenClock(const DrivenClock&) = delete;
    DrivenClock& operator=(const DrivenClock&) = delete;

    int64_t now() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }
    // Time passes by at once: the worker, should it wait, runs on.
    void pass(int64_t millis) { sleep(millis); }
    // How long until the worker waiting on the clock wakes; 0 when it does not wait.
    int64_t untilWake() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_parkedUntil > m_now ? m_parkedUntil - m_now : 0;
    }
    // A watchdog's end came in a wait of the test's (the worker neither waited
    // on the clock nor ended within a minute): the clock moved on anyway.
    bool stalled() const { return m_stalled; }

private:
    static int64_t nowOf(void* self) { return static_cast<DrivenClock*>(self)->now(); }
    static void sleepOf(int64_t millis, void* self) { static_cast<DrivenClock*>(self)->sleep(millis); }

    void sleep(int64_t millis) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (std::this_thread::get_id() != m_main) {
            const int64_t wake = m_now + millis;
            m_parkedUntil = wake;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_now >= wake; });
            m_parkedUntil = -1;
            m_changed.notify_all();
            return;
        }
        // The worker runs on till it waits on the clock or ends: only then
        // does time move.
        settle(lock, [&] { return m_parkedUntil >= 0; });
        m_now += millis;
        m_changed.notify_all();
        settle(lock, [&] { return m_parkedUntil > m_now; });
    }

    template <typename Parked> void settle(std::unique_lock<std::mutex>& lock, Parked parked) {
        const auto watchdog = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            if (parked()) {
                return;
            }
            // The predicate reads the storage, which the worker's completion
            // locks: not under the clock's own lock.
            lock.unlock();
            const bool idle = m_idle();
            lock.lock();
            if (idle && m_parkedUntil < 0) {
                return;
            }
            if (std::chrono::steady_clock::now() > watchdog) {
                m_stalled = true;
                return;
            }
            m_changed.wait_for(lock, std::chrono::microseconds(200));
        }
    }

    std::function<bool()> m_idle;
    std::thread::id m_main;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int64_t m_now = 1000000; // far from 0, which stands for no deadline
    int64_t m_parkedUntil = -1;
    bool m_stalled = false;
};

