// The cloud save: one fixed-size savegame kept in step with the remote storage
// by a small state machine that the application advances once per frame. It
// never waits for the storage; the application supplies and consumes the bytes
// through CloudSaveCallback, always on the thread that calls update.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    // Set by the application; cleared when a write captures the savegame, and
    // set again when that write fails: the progress waits to be written.
    bool saveRequested = false;
    // Look-ups in a row that did not read the store (the lock's wait ran out,
    // a read error, a store of a newer format): nothing is written over it
    // until a look-up, tried again after a growing pause, reads it.
    uint32_t failedLookUps = 0;
    uint32_t failedWrites = 0;  // writes in a row that failed; tried again after a growing pause
    int64_t retryAtMillis = 0;  // steady-clock milliseconds from which the next try is due
    std::string lookUpFailure;  // why the last look-up did not read the store
    std::string writeFailure;   // why the last write failed; empty after a good write
    // What saveToStorage wrote: the pending write refers to it until its entry is done.
    uint8_t saveBuffer[k_maxSavegameSize];
    // How long the run's end may take, whatever the storage does.
    int64_t finishMillis = k_finishMillis;

    // Start without looking for a stored savegame; start by discarding it.
    static bool s_savegameIgnored;
    static bool s_progressReset;

    // At most one transition per call. A write goes Saving -> Saved when it
    // succeeds and Saving -> Loaded when it fails: the progress is then
    // written again after k_firstRetryMillis, doubling up to
    // k_lastRetryMillis (a new request waits for the pause too). A look-up
    // that did not read the store (anything but a stored value, no value, or
    // a damaged one) is tried again (Loaded -> Looking) after the same
    // growing pause; until one reads, saves asked for wait. A damaged stored
    // savegame is handed over as none and replaced by the next save. The
    // player is told once per cause, with the cause. Main thread only.
    void update(RemoteStorageCache& cache, CloudSaveCallback& callback);
    // The run ends, within finishMillis: the storage's own waits are cut at
    // that deadline, the request in flight is waited for, and progress that
    // waits is written (after one more look-up where the store was not read
    // yet, and once more where a write failed); no look-up starts where
    // nothing waits to be saved. What could not be written is logged with its
    // cause, where no box can be shown any more. Nothing for a machine that
    // never started (Unknown). Main thread only.
    void finish(RemoteStorageCache& cache, CloudSaveCallback& callback);
    // What the player is told of.
    enum News : uint32_t { News_Unread = 0, News_Unsaved = 1, News_Damaged = 2 };
    // True the first time a cause (an errno value or a StorageCause) is to be
    // told to the player as this news; false after that.
    bool tellOnce(News news, int32_t cause);

    static constexpr int64_t k_firstRetryMillis = 250;
    static constexpr int64_t k_lastRetryMillis = 30000;
    static constexpr int64_t k_finishMillis = 1500;
    // Beyond Looking: the look-up has been sent or is not needed.
    bool isReadingAllowed() const;
    // The last look-up did not read the store.
    bool storeUnread() const { return failedLookUps != 0; }

private:
    bool m_finishing = false; // inside finish: the run's end, where no box can be shown
    std::vector<uint64_t> m_told; // news << 32 | cause, as told
    SavegameState nextState(RemoteStorageCache& cache) const;
    void enter(SavegameState from, RemoteStorageCache& cache, CloudSaveCallback& callback);
    // Saving -> Loaded: logs the failed write, keeps the progress waiting,
    // tells the player once per cause, and closes the request.
    void writeFailed(RemoteFileHandle pending, RemoteStorageCache& cache);
    // Loading -> Loaded: hands the look-up's outcome over, or notes a store
    // that could not be read and when to try again.
    void lookUpDone(RemoteFileHandle pending, RemoteStorageCache& cache, CloudSaveCallback& callback);
    // Tells the player (a warning or an error box), or logs where the run ends.
    void tell(News news, int32_t cause, const std::string& message, bool error);
    bool retryDue() const;
    bool writeDue() const { return saveRequested && (failedWrites == 0 || retryDue()); }
};

} // namespace yorla
