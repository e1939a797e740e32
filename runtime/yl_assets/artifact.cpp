#include "yl_assets/artifact.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "yl_assets/artifact_internal.h"
#include "yl_core/byte_stream.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

static_assert(sizeof(MemoryMappedSource) <= 32 && alignof(MemoryMappedSource) <= 8,
              "an artifact source must fit one pool slot");

static constexpr uint64_t k_slotSize = 32;
static constexpr uint64_t k_slotCount = 64;

static int32_t artifact_initCounter = 0;
static YlPoolAllocator artifact_sourcePool;
static YlAllocator artifact_sourceAllocator;
static YlMutex artifact_mutex;

int (*artifact_statCall)(const char* path, struct stat* status) = ::stat;

const YlPoolAllocator* artifact_pool() {
    return artifact_initCounter > 0 ? &artifact_sourcePool : nullptr;
}

void artifact_init(YlAllocator* allocator) {
    if (artifact_initCounter++ > 0) {
        return;
    }
    ylAllocator_poolInit(&artifact_sourcePool, k_slotSize, 8, k_slotCount,
                         allocator ? allocator : ylMemory_defaultAllocator());
    artifact_sourceAllocator = ylAllocator_poolWrap(&artifact_sourcePool);
    if (!ylMutex_open(&artifact_mutex)) {
        ylErr_callFatalHandler("", 0, "Mutex init failed");
    }
}

void artifact_shut() {
    if (--artifact_initCounter > 0) {
        return;
    }
    ylAllocator_poolShut(&artifact_sourcePool);
    ylMutex_shut(&artifact_mutex);
}

// A file that is there but may not be read (another user's, private), or
// whose path the system refuses for its length: the mapping would stop with a
// bare code, so the reason is found first. 0 when the file opens, or fails
// for a reason the mapping reports itself.
static int readRefusal(const char* path) {
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        close(fd);
        return 0;
    }
    return errno == EACCES || errno == EPERM || errno == ENAMETOOLONG ? errno : 0;
}

void artifact_describeLongPath(char* out, size_t size, const char* what, uint64_t length) {
    if (length > 0) {
        snprintf(out, size, "%s is %llu bytes long, past the system's limit of %d", what,
                 static_cast<unsigned long long>(length), PATH_MAX - 1);
    } else {
        snprintf(out, size, "%s is past the system's limit of %d bytes", what, PATH_MAX - 1);
    }
}

// The system takes no path this long, or no name in it (a game installed
// deeper than it reaches): no fault of the data.
[[noreturn]] static void refuseLongPath(const char* path, uint64_t length) {
    const char* const why = strerror(ENAMETOOLONG);
    if (length >= PATH_MAX) {
        char words[128];
        artifact_describeLongPath(words, sizeof(words), "its path", length);
        ylErr_callEnvironmentErrorHandler("Couldn't read %s: %s (%s)", path, words, why);
    }
    ylErr_callEnvironmentErrorHandler(
        "Couldn't read %s: a name in its path is past the system's limit of %d bytes (%s)", path, NAME_MAX,
        why);
}

// A file whose status cannot be read for want of permission lies in a folder
// that may not be entered: the deepest folder of the path whose own status
// can be read ("." for a path without one).
static std::string unenterableFolder(const char* path) {
    std::string folder = path;
    struct stat status;
    for (size_t slash = folder.rfind('/'); slash != std::string::npos; slash = folder.rfind('/')) {
        folder.resize(slash == 0 ? 1 : slash); // "/name" leaves "/"
        if (slash == 0 || artifact_statCall(folder.c_str(), &status) == 0) {
            return folder;
        }
    }
    return ".";
}

MemoryMappedSource* artifact_open(const char* path) {
    ylMutex_lock(&artifact_mutex);
    uint64_t length = path ? strlen(path) : 0;
    int64_t size = 0; // 0 maps the whole file
    if (length > 0) {
        struct stat status;
        if (artifact_statCall(path, &status) != 0) {
            // A file being replaced may be missing for a moment.
            sleep(0);
            if (artifact_statCall(path, &status) != 0) {
                const int error = errno;
                ylMutex_unlock(&artifact_mutex);
                if (error == ENAMETOOLONG) {
                    refuseLongPath(path, length);
                }
                if (error == EACCES) {
                    ylErr_callDataErrorHandler("Couldn't enter %s: %s", unenterableFolder(path).c_str(),
                                               strerror(error));
                }
                return nullptr;
            }
        }
        size = int64_t(status.st_size);
    }
    if (int refusal = length > 0 ? readRefusal(path) : 0) {
        ylMutex_unlock(&artifact_mutex);
        if (refusal == ENAMETOOLONG) {
            refuseLongPath(path, length);
        }
        ylErr_callDataErrorHandler("Couldn't read %s: %s", path, strerror(refusal));
    }
    void* slot = ylAllocator_alloc(&artifact_sourceAllocator, k_slotSize, 8);
    if (!slot) {
        ylMemory_outOfMemory(k_slotSize);
    }
    MemoryMappedSource* source = new (slot) MemoryMappedSource(path, size);
    ylMutex_unlock(&artifact_mutex);
    return source;
}

void artifact_close(ByteSource* source) {
    if (!source) {
        return;
    }
    ylMutex_lock(&artifact_mutex);
    source->~ByteSource();
    ylAllocator_freeSize(&artifact_sourceAllocator, source, k_slotSize);
    ylMutex_unlock(&artifact_mutex);
}

} // namespace yorla
