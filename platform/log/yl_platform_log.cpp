#include "log/yl_platform_log.h"

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

const char* levelName(YlPlatformLogLevel level) {
    switch (level) {
        case YlPlatformLogLevel::info:
            return "info";
        case YlPlatformLogLevel::warning:
            return "warning";
        case YlPlatformLogLevel::error:
            return "error";
    }
    return "?";
}

// A message fits the stack's room, or takes a heap block of up to the most:
// three paths of 4096 bytes, so a message naming files is whole.
constexpr size_t k_textBytes = 1024;
constexpr size_t k_textMost = 12288;

std::atomic<int> s_errorFd{-1};
// Held while the descriptor changes and while a line is written to it, so no
// line goes to a descriptor picked just before a capture took it over.
std::mutex s_errorFdLock;

void deliver(YlPlatformLogFn fn, void* userData, const char* source, YlPlatformLogLevel level,
             const char* text) {
    if (fn) {
        fn(level, text, userData);
    } else {
        std::lock_guard<std::mutex> lock(s_errorFdLock);
        dprintf(ylPlatformLog_errorFd(), "[%s] %s: %s\n", levelName(level), source, text);
    }
}

// The formatted message: in `local` where it fits, else in a block of the C
// heap; a text past the most, or with no block to be had, is cut before the
// word it would split and says so.
class Text {
public:
    Text(const char* format, va_list args) {
        va_list again;
        va_copy(again, args);
        int full = std::vsnprintf(m_local, sizeof(m_local), format, args);
        if (full < 0) {
            m_local[0] = 0;
        } else if (size_t(full) >= sizeof(m_local)) {
            size_t size = size_t(full) + 1 < k_textMost ? size_t(full) + 1 : k_textMost;
            char* block = static_cast<char*>(std::malloc(size));
            if (block && std::vsnprintf(block, size, format, again) >= 0) {
                m_text = block;
                m_size = size;
            } else {
                std::free(block);
            }
            if (size_t(full) >= m_size) {
                markCut(size_t(full));
            }
        }
        va_end(again);
    }
    ~Text() {
        if (m_text != m_local) {
            std::free(m_text);
        }
    }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    const char* text() const { return m_text; }

private:
    void markCut(size_t full) {
        char marker[48];
        int length = std::snprintf(marker, sizeof(marker), " [cut: %zu more bytes]", full);
        size_t limit = m_size - 1 - size_t(length);
        size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(m_text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        for (size_t i = limit; i > 0 && limit - i < 4096; --i) {
            if (m_text[i] == ' ') {
                cut = i;
                break;
            }
        }
        std::snprintf(m_text + cut, m_size - cut, " [cut: %zu more bytes]", full - cut);
    }

    char m_local[k_textBytes];
    char* m_text = m_local;
    size_t m_size = sizeof(m_local);
};

} // namespace

int ylPlatformLog_errorFd() {
    const int fd = s_errorFd.load(std::memory_order_acquire);
    return fd >= 0 ? fd : STDERR_FILENO;
}

void ylPlatformLog_setErrorFd(int fd) {
    std::lock_guard<std::mutex> lock(s_errorFdLock);
    s_errorFd.store(fd, std::memory_order_release);
}

void ylPlatformLog_setHandler(YlPlatformLogSink* sink, YlPlatformLogFn fn, void* userData) {
    std::lock_guard<std::mutex> lock(sink->mutex);
    sink->fn = fn;
    sink->userData = userData;
}

void ylPlatformLog_write(YlPlatformLogSink* sink, YlPlatformLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ylPlatformLog_writeV(sink, level, format, args);
    va_end(args);
}

void ylPlatformLog_writeV(YlPlatformLogSink* sink, YlPlatformLogLevel level, const char* format,
                          va_list args) {
    Text text(format, args);
    std::lock_guard<std::mutex> lock(sink->mutex);
    deliver(sink->fn, sink->userData, sink->source, level, text.text());
}

void ylPlatformLog_deliverV(YlPlatformLogFn fn, void* userData, const char* source, YlPlatformLogLevel level,
                            const char* format, va_list args) {
    Text text(format, args);
    deliver(fn, userData, source, level, text.text());
}
