// The cloud save: one fixed-size savegame kept in step with the remote storage
// by a small state machine that the application advances once per frame. It
// never waits for the storage; the application supplies and consumes the bytes
// through CloudSaveCallback, always on the thread that calls update.
#pragma once

#include <cstdint>

#include "yl_shell/remote_file.h"

namespace yorla {

class RemoteStorageCache;

enum class SavegameState : uint32_t {
    Unknown = 0,
    Looking = 1,
    Empty = 2,
    Loading = 3,
    Loaded = 4,
    Saving = 5,
    Saved = 6,
};

// "Unknown" ... "Saved"; "<Invalid SavegameState>" for any other value.
const char* savegameState_name(SavegameState state);

class CloudSaveCallback {
public:
    // The stored progress is being discarded: reset the application's own.
    virtual void resetProgress() = 0;
    // A write starts: put exactly `size` bytes of savegame into `buffer`.
    virtual void saveToStorage(void* buffer, uint64_t size) = 0;
    // Once, when the look-up has finished: error 0 with data and size on
    // success, else an error code and message. The entry's data lives only
    // during the call.
    virtual void loadFromStorage(const RemoteFile& file) = 0;
    virtual ~CloudSaveCallback() = default;
};

struct CloudSave {
    static constexpr uint64_t k_maxSavegameSize = 8192;

    const char* fileName = nullptr; // path of the savegame in the remote storage
    uint64_t savegameSize = 0;      // exact size, at most k_maxSavegameSize
    uint32_t pendingFile = 0;       // RemoteFileHandle value of the request in progress; 0 when none
    SavegameState state = SavegameState::Unknown;
    bool saveRequested = false; // set by the application, cleared when a write captures the savegame
    bool failureTold = false;   // a failed write was shown to the player; cleared by a good write
    // What saveToStorage wrote: the pending write refers to it until its entry is done.
    uint8_t saveBuffer[k_maxSavegameSize];

    // Start without looking for a stored savegame; start by discarding it.
    static bool s_savegameIgnored;
    static bool s_progressReset;

    // At most one transition per call. A write goes Saving -> Saved when it
    // succeeds and Saving -> Loaded when it fails (logged and told to the
    // player); the application's next request writes the whole savegame
    // again. Main thread only.
    void update(RemoteStorageCache& cache, CloudSaveCallback& callback);
    // The run ends: advances the machine to rest, waiting for the storage
    // (sleeping a millisecond between looks): the request in flight is
    // finished, and a save asked for but not yet begun is written (again
    // after a request made during a write). Nothing for a machine that never
    // started (Unknown). Main thread only.
    void finish(RemoteStorageCache& cache, CloudSaveCallback& callback);
    // Beyond Looking: the look-up has been sent or is not needed.
    bool isReadingAllowed() const;

private:
    SavegameState nextState(RemoteStorageCache& cache) const;
    void enter(SavegameState from, RemoteStorageCache& cache, CloudSaveCallback& callback);
    // Saving -> Loaded: logs the failed write, tells the player (once until a
    // write succeeds) through a non-fatal error, and closes the request.
    void writeFailed(RemoteFileHandle pending, RemoteStorageCache& cache);
};

} // namespace yorla
