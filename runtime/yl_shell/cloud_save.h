// The cloud save: one fixed-size savegame kept in step with the remote storage
// by a small state machine that the application advances once per frame. It
// never waits for the storage; the application supplies and consumes the bytes
// through CloudSaveCallback, always on the thread that calls update.
#pragma once

#include <cstdint>
#include <string>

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
    // When the look-up has finished: error 0 with data and size on success,
    // else an error code and message. Once for the first look-up, and again
    // when a look-up that could not read the store is tried again and reads
    // it. The entry's data lives only during the call.
    virtual void loadFromStorage(const RemoteFile& file) = 0;
    // A look-up that read the store after the application's progress changed
    // (a save was asked for before it): merge the stored progress into the
    // application's, keeping what the player did meanwhile. By default the
    // same as loadFromStorage.
    virtual void mergeFromStorage(const RemoteFile& file) { loadFromStorage(file); }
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
    bool unreadTold = false;    // the player was told that the progress could not be read
    // Look-ups in a row that did not read the store (the lock's wait ran out,
    // a read error): nothing is written over it until a look-up, tried again
    // after a growing pause, reads it.
    uint32_t failedLookUps = 0;
    int64_t retryAtMillis = 0;  // steady-clock milliseconds from which the next look-up is due
    std::string lookUpFailure;  // why the last look-up did not read the store
    // What saveToStorage wrote: the pending write refers to it until its entry is done.
    uint8_t saveBuffer[k_maxSavegameSize];

    // Start without looking for a stored savegame; start by discarding it.
    static bool s_savegameIgnored;
    static bool s_progressReset;

    // At most one transition per call. A write goes Saving -> Saved when it
    // succeeds and Saving -> Loaded when it fails (logged and told to the
    // player); the application's next request writes the whole savegame
    // again. A look-up that did not read the store (anything but a stored
    // value or no value at all) is logged, told to the player once, and tried
    // again (Loaded -> Looking) after k_firstRetryMillis, doubling up to
    // k_lastRetryMillis; until one reads, saves asked for wait. Main thread only.
    void update(RemoteStorageCache& cache, CloudSaveCallback& callback);
    // The run ends: advances the machine to rest, waiting for the storage
    // (sleeping a millisecond between looks): the request in flight is
    // finished, and a save asked for but not yet begun is written (again
    // after a request made during a write). A store not read yet is looked up
    // once more first; where it still cannot be read, nothing is written and
    // the unsaved progress is logged. Nothing for a machine that never
    // started (Unknown). Main thread only.
    void finish(RemoteStorageCache& cache, CloudSaveCallback& callback);

    static constexpr int64_t k_firstRetryMillis = 250;
    static constexpr int64_t k_lastRetryMillis = 30000;
    // Beyond Looking: the look-up has been sent or is not needed.
    bool isReadingAllowed() const;
    // The last look-up did not read the store.
    bool storeUnread() const { return failedLookUps != 0; }

private:
    bool m_finishing = false; // inside finish: the run's end, where no box can be shown
    SavegameState nextState(RemoteStorageCache& cache) const;
    void enter(SavegameState from, RemoteStorageCache& cache, CloudSaveCallback& callback);
    // Saving -> Loaded: logs the failed write, tells the player (once until a
    // write succeeds) through a non-fatal error, and closes the request.
    void writeFailed(RemoteFileHandle pending, RemoteStorageCache& cache);
    // Loading -> Loaded: hands the look-up's outcome over, or notes a store
    // that could not be read and when to try again.
    void lookUpDone(RemoteFileHandle pending, RemoteStorageCache& cache, CloudSaveCallback& callback);
    bool retryDue() const;
};

} // namespace yorla
