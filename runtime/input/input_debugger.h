// The input debugger: registered mappers with the names of their actions,
// states (flags) and ranges, and a history of the actions their contexts
// fired, frame by frame, for the debug UI's input window. The history keeps
// at most 4,096 records, dropping the oldest 1,024 when full. Main thread only.
#pragma once

#include <cstdint>

#include "input/input_mapper.h"
#include "yl_core/dynarray.h"
#include "yl_core/span.h"

namespace yorla {

struct InputDebugTable {
    const char* actionNames[k_inputStateSlots]; // null: unnamed
    const char* stateNames[k_inputStateSlots];
    const char* rangeNames[k_inputStateSlots];
    int32_t actionCount;
    int32_t stateCount;
    int32_t rangeCount;
    int32_t reserved;
};

struct InputDebugEntry {
    const char* name;
    InputMapper* mapper;
    InputDebugTable table; // every null name replaced by its placeholder
    int32_t id;            // from 1, in registration order
};

struct InputDebugRecord {
    const char* contextName;
    int32_t mapperId;
    int32_t action;
    int32_t frame;
};

class InputDebugger {
public:
    static constexpr uint32_t k_maxHistory = 4096;
    static constexpr uint32_t k_historyDrop = 1024;

    explicit InputDebugger(YlAllocator* allocator);
    InputDebugger(const InputDebugger&) = delete;
    InputDebugger& operator=(const InputDebugger&) = delete;

    // The allocator of the entries; set it while none is registered.
    void setAllocator(YlAllocator* allocator);
    // Releases the entries and the history and forgets the allocator.
    void dispose();

    // Copies the table with "<unnamed action>", "<unnamed state>" and
    // "<unnamed range>" for null names; the entry takes the next id.
    void registerInputMapper(const char* name, InputMapper* mapper, const InputDebugTable& table);
    // Removes every entry of the mapper; the last entry takes each freed place.
    void unregisterInputMapper(const InputMapper* mapper);
    // The first entry of the mapper, or null.
    const InputDebugEntry* getMapper(const InputMapper* mapper) const;
    // Null when the mapper is not registered or the index is outside 0 to 31.
    const char* getActionName(const InputMapper* mapper, int action) const;
    const char* getStateName(const InputMapper* mapper, int flag) const;

    // Appends a record per action fired this frame in each context of each
    // entry, then advances the frame number. The time is not used.
    void update(long long time);

    Span<const InputDebugEntry> entries() const {
        return Span<const InputDebugEntry>(m_entries.data(), m_entries.count());
    }
    Span<const InputDebugRecord> history() const {
        return Span<const InputDebugRecord>(m_history.data(), m_history.count());
    }
    void clearHistory() { m_history.clear(); }
    uint32_t frameNumber() const { return m_frame; }

private:
    DynArray<InputDebugEntry> m_entries;
    DynArray<InputDebugRecord> m_history;
    uint32_t m_frame;
    uint32_t m_nextId;
};

} // namespace yorla
