// The most recent entries of one kind (alerts shown, links opened), oldest
// first, for tests and tools to read; when full, the oldest is dropped. Safe
// from any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

template <typename T, size_t Capacity> class YlRecordedList {
public:
    void add(T entry) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_entries.size() == Capacity) {
            m_entries.pop_front();
        }
        m_entries.push_back(std::move(entry));
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.size();
    }
    // False when `index` is out of range.
    bool at(size_t index, T* out) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (index >= m_entries.size()) {
            return false;
        }
        *out = m_entries[index];
        return true;
    }
    // Changes the first entry `pick` takes (true) with `change`; false when none.
    template <typename Pick, typename Change> bool change(Pick pick, Change change) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (T& entry : m_entries) {
            if (pick(entry)) {
                change(entry);
                return true;
            }
        }
        return false;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::deque<T> m_entries;
};
