// A task that records every piece it runs (start, count, thread index and the
// system thread that ran it), safe to run from several threads at once.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "yl_core/task.h"

struct Piece {
    uint32_t start;
    uint32_t count;
    uint32_t thread;
    bool operator==(const Piece& other) const {
        return start == other.start && count == other.count && thread == other.thread;
    }
    bool operator<(const Piece& other) const {
        return std::tie(start, count, thread) < std::tie(other.start, other.count, other.thread);
    }
};

template <class Base> class RecordingTaskOf : public Base {
public:
    explicit RecordingTaskOf(uint32_t items = 0, std::function<void(yorla::Task::Range)> body = nullptr)
        : Base(items), m_body(std::move(body)) {}

    void execute(yorla::Task::Range range) override {
        if (m_body) {
            m_body(range);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pieces.push_back({range.start(), range.count(), range.threadIndex()});
        m_runners.push_back(pthread_self());
    }

    std::vector<Piece> pieces() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pieces;
    }
    std::vector<Piece> sortedPieces() const {
        std::vector<Piece> sorted = pieces();
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    std::vector<pthread_t> runners() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_runners;
    }

private:
    std::function<void(yorla::Task::Range)> m_body;
    mutable std::mutex m_mutex;
    std::vector<Piece> m_pieces;
    std::vector<pthread_t> m_runners;
};

using RecordingTask = RecordingTaskOf<yorla::Task>;
using RecordingPinnedTask = RecordingTaskOf<yorla::PinnedTask>;

// Polls until the condition holds or the time is up (a minute unless told:
// what another thread brings about takes long on a loaded machine); returns
// the condition.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::minutes(1)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}
