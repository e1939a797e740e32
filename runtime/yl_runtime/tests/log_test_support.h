// Test support: a logger slot that records what it receives, a scope that
// turns slot 0 into such a slot and gives the console logger back afterwards,
// and a fatal handler that prints the message alone.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_thread.h"

// A character of two bytes in UTF-8, for cuts that must not split one.
constexpr char k_e2[] = "\xC3\xA9";

// A fatal handler for death tests: the message alone on standard error,
// followed by " data error" for a report of damaged input, " environment
// error" for one of the program's surroundings.
inline int fatalToStderr(const char* message, const char*, int32_t) {
    fprintf(stderr, "FATAL[%s]%s\n", message,
            ylErr_isDataError() ? " data error" : ylErr_isEnvironmentError() ? " environment error" : "");
    fflush(stderr);
    return 0;
}

struct RecordedEntry {
    std::string message;
    std::string thread; // "(null)" for the main thread
    std::string file;   // "(null)" without a file
    int line;
    int level;
};

class LogRecorder {
public:
    std::vector<RecordedEntry> entries() {
        ylMutex_lock(&m_mutex);
        std::vector<RecordedEntry> copy = m_entries;
        ylMutex_unlock(&m_mutex);
        return copy;
    }

    std::vector<std::string> messages() {
        std::vector<std::string> texts;
        for (const RecordedEntry& entry : entries()) {
            texts.push_back(entry.message);
        }
        return texts;
    }

    static int callback(void* user, const YlLogEntry* entry) {
        LogRecorder* self = static_cast<LogRecorder*>(user);
        RecordedEntry record{std::string(entry->message->text, entry->message->length),
                             entry->thread ? entry->thread : "(null)", entry->file ? entry->file : "(null)",
                             entry->line, entry->level};
        ylMutex_lock(&self->m_mutex);
        self->m_entries.push_back(record);
        ylMutex_unlock(&self->m_mutex);
        return 0;
    }

    LogRecorder() { ylMutex_open(&m_mutex); }
    ~LogRecorder() { ylMutex_shut(&m_mutex); }

private:
    YlMutex m_mutex;
    std::vector<RecordedEntry> m_entries;
};

// Opens a recording slot; slot 0 gets the console logger back when the scope ends.
class RecordingSlot {
public:
    explicit RecordingSlot(int index, YlLogLevel level = YL_LOG_INFO, uint8_t extraFlags = 0)
        : m_index(index) {
        ylLog_destroyLogger(index);
        ylLog_createLogger(index, LogRecorder::callback, &recorder);
        ylLog_setLevel(index, level);
        ylLog_setFlag(index, extraFlags, 1);
    }
    ~RecordingSlot() {
        ylLog_destroyLogger(m_index);
        if (m_index == 0) {
            ylLog_createDefaultLogger();
        }
    }

    LogRecorder recorder;

private:
    int m_index;
};
