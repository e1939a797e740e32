// A process-wide recorder of reference-count changes, with the call stack of
// every change, for hunting reference leaks. Starts disabled. Recording is not
// synchronised: whoever enables it logs from one thread.
#pragma once

#include <cstdint>

#include "yl_core/exception.h"
#include "yl_core/ref_counted.h"

namespace yorla {

// Chooses the objects whose changes are recorded.
class RefCountingLogFilter {
public:
    virtual bool accept(const RefCounted* object) const = 0;
    virtual ~RefCountingLogFilter();
};

class RefCountingLogger {
public:
    struct Entry {
        enum Type : int32_t { AddReference = 0, RemoveReference = 1, Release = 2 };
        Type type;
        const RefCounted* object;
        int32_t referenceCount; // the object's count when the entry was made
        int32_t stackIndex;     // into Impl::stacks; -1 for none
    };

    struct Impl {
        // Plain dynamic arrays (yl_array.h): size and capacity sit before the data.
        Entry** entries = nullptr;
        StackTrace** stacks = nullptr;
        const RefCountingLogFilter* filter = nullptr;

        // A release records no stack; identical stacks are stored once.
        void logEntry(Entry::Type type, const RefCounted* object);
        ~Impl();
    };

    // Made on first use (thread-safe), destroyed at program exit.
    static RefCountingLogger& instance();
    // False once the instance has been destroyed: objects released during exit
    // must not log into it.
    static bool isAlive();

    // Each records an entry only while the logger is enabled.
    void logAddReference(const RefCounted* object);
    void logRemoveReference(const RefCounted* object);
    void logRelease(const RefCounted* object);

    const RefCountingLogFilter* filter() const;
    void setFilter(const RefCountingLogFilter* filter);
    void setEnabled(bool enabled);

    ~RefCountingLogger();
    RefCountingLogger(const RefCountingLogger&) = delete;
    RefCountingLogger& operator=(const RefCountingLogger&) = delete;

    Impl* impl;
    bool enabled;

private:
    RefCountingLogger();
};

// Set when the instance has been destroyed at program exit.
extern bool s_refCountingLoggerDestroyed;

} // namespace yorla
