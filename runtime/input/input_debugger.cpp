/*
 * Keeps a list of registered mappers with display names and turns the trigger counts of their
 * contexts into a history of fired actions. Registration copies the name table and fills its gaps,
 * so lookups by mapper and index can return a pointer straight from the entry. Each update walks
 * the contexts of the registered mappers, widens the entry's counts to what is mapped, and appends
 * records stamped with the frame number. Mappers are held by plain pointer and dereferenced in
 * update, so one must be unregistered before it is destroyed.
 */
#include "input/input_debugger.h"

namespace yorla {

namespace {

void fillUnnamed(const char** names, const char* placeholder) {
    for (int i = 0; i < k_inputStateSlots; ++i) {
        if (!names[i]) {
            names[i] = placeholder;
        }
    }
}

bool validIndex(int index) {
    return index >= 0 && index < k_inputStateSlots;
}

} // namespace

InputDebugger::InputDebugger(YlAllocator* allocator)
    : m_entries(allocator), m_history(allocator), m_frame(0), m_nextId(1) {}

void InputDebugger::setAllocator(YlAllocator* allocator) {
    *m_entries.allocatorField() = allocator;
}

// The frame number and the next id are not reset, so both continue from their old values if the
// debugger is used again.
void InputDebugger::dispose() {
    m_entries.dispose();
    m_history.dispose();
    *m_entries.allocatorField() = nullptr;
    *m_history.allocatorField() = nullptr;
}

// Only the name pointers are copied, so the strings must outlive the entry. Ids are not handed out
// again after a removal, which keeps old history records from pointing at a newer mapper.
// Registering a mapper twice makes two entries.
void InputDebugger::registerInputMapper(const char* name, InputMapper* mapper, const InputDebugTable& table) {
    InputDebugEntry entry{name, mapper, table, static_cast<int32_t>(m_nextId++)};
    fillUnnamed(entry.table.actionNames, "<unnamed action>");
    fillUnnamed(entry.table.stateNames, "<unnamed state>");
    fillUnnamed(entry.table.rangeNames, "<unnamed range>");
    m_entries.push_back(entry);
}

void InputDebugger::unregisterInputMapper(const InputMapper* mapper) {
    for (uint32_t i = 0; i < m_entries.count();) {
        if (m_entries[i].mapper == mapper) {
            // The index stays put because another entry may have moved into this place and must be
            // tested too. Removing A from A, B, A first gives A, B and then B.
            m_entries.eraseUnordered(m_entries.get(i), m_entries.get(i + 1));
        } else {
            ++i;
        }
    }
}

const InputDebugEntry* InputDebugger::getMapper(const InputMapper* mapper) const {
    for (const InputDebugEntry& entry : m_entries) {
        if (entry.mapper == mapper) {
            return &entry;
        }
    }
    return nullptr;
}

// A valid slot without a name yields the placeholder, so null means only an unknown mapper or a
// bad index.
const char* InputDebugger::getActionName(const InputMapper* mapper, int action) const {
    const InputDebugEntry* entry = getMapper(mapper);
    return entry && validIndex(action) ? entry->table.actionNames[action] : nullptr;
}

const char* InputDebugger::getStateName(const InputMapper* mapper, int flag) const {
    const InputDebugEntry* entry = getMapper(mapper);
    return entry && validIndex(flag) ? entry->table.stateNames[flag] : nullptr;
}

// Call once per frame, while the contexts still hold that frame's trigger counts. An action that
// fired three times still gives one record per context.
void InputDebugger::update(long long) {
    for (InputDebugEntry& entry : m_entries) {
        for (InputContext* context : entry.mapper->contexts()) {
            // The count is one past the highest index, so a highest index of 6 raises it to 7. A
            // larger count from registration is kept.
            if (entry.table.actionCount < context->highestActionIndex() + 1) {
                entry.table.actionCount = context->highestActionIndex() + 1;
            }
            if (entry.table.rangeCount < context->highestRangeIndex() + 1) {
                entry.table.rangeCount = context->highestRangeIndex() + 1;
            }
            const InputState& state = *context->state();
            // The second limit matters because the registered table's count is copied unchecked
            // and could exceed the slots.
            for (int a = 0; a < entry.table.actionCount && a < k_inputStateSlots; ++a) {
                if (state.actionTriggered(a) == 0) {
                    continue;
                }
                // Dropping 1,024 of 4,096 records leaves 3,072, so the remaining records are moved
                // once per 1,024 additions and not on each one.
                if (m_history.count() >= k_maxHistory) {
                    // A long session keeps the newest records only.
                    m_history.erase(m_history.get(0), m_history.get(k_historyDrop));
                }
                m_history.push_back(
                    InputDebugRecord{context->name(), entry.id, a, static_cast<int32_t>(m_frame)});
            }
        }
    }
    ++m_frame;
}

} // namespace yorla
