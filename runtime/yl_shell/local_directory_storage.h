// The local back end: requests are served at once on the submitting thread,
// over files below one directory (empty: relative to the working directory).
#pragma once

#include <cstdint>

#include "yl_shell/user_storage.h"

namespace yorla {

class LocalDirectoryStorage final : public RemoteStorageBroker {
public:
    static constexpr uint32_t k_maxDirectoryLength = 1023;

    // Request paths with white space first or last, or with LF, CR or NUL
    // inside, are answered "Path not found" without touching the file system.
    void submitRequest(const RemoteFileRequest& request, UserStorageCallback* callback) override;
    // Nothing to release.
    void closeHandle(const char*, RemoteFileHandle) override {}
    bool pumpEvents() override { return true; }

    // The per-user data directory of the application (created when missing);
    // the empty text when none can be made.
    void setStoragePathFromApplicationName(const char* appName);
    // False, and the directory unchanged, for a text longer than 1023 characters.
    bool setDirectory(const char* directory);
    const char* directory() const { return m_directory; }

private:
    char m_directory[k_maxDirectoryLength + 1] = {};
    uint32_t m_directoryLength = 0;
};

} // namespace yorla
