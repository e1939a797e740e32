// Shared pieces of the storage tests: a temporary directory, a callback that
// records every completion with copies of its bytes and texts, and a scope
// that points the cloud store stand-in at a directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloudkv/yl_cloudkv.h"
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

inline std::vector<uint8_t> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
    yorla::RemoteFileRequest request{path, handle, operation, data.data(), data.size()};
    size_t before = callback.count();
    broker.submitRequest(request, &callback);
    EXPECT_EQ(callback.count(), before + 1) << "completed exactly once before returning";
    return callback.count() > before ? callback.results().back() : RecordedResult{};
}

// The cloud store stand-in over a directory of its own, with the cloud enabled;
// everything is switched off again at the end of the scope.
class CloudScope {
public:
    explicit CloudScope(bool enable = true) {
        ylCloudKv_setLogCallback(
            [](YlPlatformLogLevel, const char* message, void* userData) {
                auto* self = static_cast<CloudScope*>(userData);
                std::lock_guard<std::mutex> lock(self->m_mutex);
                self->m_logged.emplace_back(message);
            },
            this);
        YlCloudKvConfig config;
        config.directory = dir.path.c_str();
        ylCloudKv_configure(&config);
        yorla::icloud_enabled.store(enable);
    }
    ~CloudScope() {
        yorla::icloud_enabled.store(false);
        ylCloudKv_configure(nullptr);
        ylCloudKv_setLogCallback(nullptr, nullptr);
    }
    CloudScope(const CloudScope&) = delete;
    CloudScope& operator=(const CloudScope&) = delete;

    // What the store reported.
    std::vector<std::string> logged() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_logged;
    }

    TempDir dir;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_logged;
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
