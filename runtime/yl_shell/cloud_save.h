// The cloud save: one fixed-size savegame kept in step with the remote storage
// by a small state machine that the application advances once per frame. It
// never waits for the storage; the application supplies and consumes the bytes
// through CloudSaveCallback, always on the thread that calls update. Its
// pauses and the run's end count on the stores' clock (services/yl_clock.h).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "services/yl_store_stage.h"
#include "yl_runtime/yl_log.h"
#include "yl_shell/remote_file.h"
#include "yl_shell/storage_fault.h"
#include "yl_shell/user_storage.h"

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
    // Whether a value read from the store can be the application's savegame
    // (its size, its own checks): None for one; Damaged, with the reason in
    // `why`, for a damaged one, which is then kept aside and replaced by the
    // next save; Newer, with the reason, for one of a newer form than this
    // program writes, which is left as it is and never written over. By
    // default: a value of the savegame's size, else damaged.
    virtual StorageFault holdsProgress(const void* data, uint64_t size, uint64_t savegameSize, std::string* why);
    // How a write of the savegame combines it with what the store holds when
    // the write is made (another program may have saved meanwhile); asked on
    // the thread that calls update when a write starts, the merge then runs
    // on the storage's thread (StorageMerge). By default none: the write
    // replaces what is stored.
    virtual StorageMerge saveMerge() { return nullptr; }
    virtual ~CloudSaveCallback() = default;
};

// The end's closing lines (the failures counted, then what became of the
// progress), kept for the program to log as its last.
struct CloudSaveClosing {
    struct Line {
        YlLogLevel level;
        std::string text;
    };
    std::vector<Line> lines;
    // Logs the lines in their order, and forgets them.
    void say();
};

// What the run's end asks of the program while it waits for the store.
struct CloudSaveEnding {
    // Asked while the end waits: true ends the wait at once (the run was
    // asked again to end, before the end began or during it), as the
    // deadline would; the end's one try is still made.
    bool (*hurried)() = nullptr;
    // Where a request is left in flight: called once, before the end's line,
    // since the run ends without it (what the player sees can go first).
    void (*leavingInFlight)() = nullptr;
    // When the run was asked to end, on the stores' clock (0, or null: not
    // known): the end's time counts from then, not from the start of finish.
    int64_t (*askedAt)() = nullptr;
    // Where given, the closing lines are put here for the program to log
    // after the rest of its own end, instead of being logged by finish.
    CloudSaveClosing* closing = nullptr;
};

struct CloudSave {
    static constexpr uint64_t k_maxSavegameSize = 8192;

    const char* fileName = nullptr; // path of the savegame in the remote storage
    uint64_t savegameSize = 0;      // exact size, at most k_maxSavegameSize
    uint32_t pendingFile = 0;       // RemoteFileHandle value of the request in progress; 0 when none
    SavegameState state = SavegameState::Unknown;
    // Set by the application when its progress changed; cleared when a write
    // captures the savegame.
    bool saveRequested = false;
    // Progress asked to be saved that is not yet: a write of it failed, or a
    // store that refuses the request left it waiting; written again when the
    // failure's class says.
    bool progressWaiting = false;
    // Look-ups in a row that did not read the store, and the class of the
    // last: nothing is written over it until a look-up, tried again as the
    // class says, reads it.
    uint32_t failedLookUps = 0;
    StorageFault lookUpFault = StorageFault::None;
    uint32_t failedWrites = 0; // writes in a row that failed
    StorageFault writeFault = StorageFault::None;
    int64_t retryAtMillis = 0; // when a passing failure's next try is due, on the stores' clock
    std::string lookUpFailure; // why the last look-up did not read the store
    std::string writeFailure;  // why the last write failed; empty after a good write
    // What saveToStorage wrote: the pending write refers to it until its entry is done.
    uint8_t saveBuffer[k_maxSavegameSize];
    // How long the run's end may take, whatever the storage does.
    int64_t finishMillis = k_finishMillis;

    // Start without looking for a stored savegame; start by discarding it.
    static bool s_savegameIgnored;
    static bool s_progressReset;

    // At most one transition per call. A write goes Saving -> Saved when it
    // succeeds and Saving -> Loaded when it fails. A look-up that did not read
    // the store (anything but a stored value, no value, or a damaged one)
    // leaves it unread: nothing is written over it until a look-up reads it.
    // A failure is tried again by its class: a passing one (Loaded -> Looking
    // or Saving) after k_firstRetryMillis, doubling up to k_lastRetryMillis
    // (a new request waits for the pause too); a refused one when a save is
    // asked for anew (the request it failed is taken as answered); one of a
    // newer store never. A damaged stored savegame
    // (or a value the callback does not take for one) is kept aside before
    // the look-up ends, handed over as none and replaced by the next save;
    // one another program saved over before it was kept aside is left, and
    // read again. A write whose merge met damaged data says it kept it aside
    // (a damaged cause with its success): told too.
    // The player is told once per cause, with the cause (a failed write's
    // again once a write saved the progress since); the log says each cause
    // once, and at the end how often it came. A box saying the progress could
    // not be read (saved) goes once a look-up reads it (a write saves it). A
    // save the store made without its lock (StorageCause_Unlocked) is told
    // once too, for what it risks. Main thread only.
    void update(RemoteStorageCache& cache, CloudSaveCallback& callback);
    // The run ends, within finishMillis of when it was asked to (the
    // ending's askedAt, else now): the storage's own waits are cut a
    // third of it before that deadline. However late the end begins, it
    // makes its one try (the request in flight, else the first it sends),
    // and gives it a third of finishMillis at least: the deadline and a
    // second request to end bound waits, never that try. Progress that waits is written (after one more
    // look-up where the store was not read yet, and once more where a write
    // failed, whatever the failure's class, but for a lock still held once
    // its waits are cut); no look-up starts where nothing waits to be saved.
    // A request still in flight at the deadline (or when the ending says it
    // is hurried) is left to run: false then, and the storage must not be
    // shut (its worker may still use it and this object's buffer); the run
    // ends without it. The end's last line says what became of the progress
    // (not saved, and why; stored by a write left in flight, with or without
    // its folder's flush; or saved), where no box can be shown any more (a
    // lock held elsewhere told with how long it was waited for since the run
    // was asked to end); the failures that came more than once are counted
    // before it, those made good since (a look-up that read the store, a
    // write that saved) saying so. Nothing lost, it says the progress is
    // saved, where the end had something to do or the run saved before. The lines are logged, or put in the
    // ending's closing. True, doing nothing, for a machine that never
    // started (Unknown). Main thread only.
    bool finish(RemoteStorageCache& cache, CloudSaveCallback& callback, const CloudSaveEnding& ending = {});
    // The end's last line were the run cut off now, before its end: for a
    // write in flight that has got no further, that has replaced the store,
    // and that has flushed it (services/yl_store_stage.h); the three alike
    // where no write is in flight; empty texts where nothing is to be said.
    // For a thread that ends the run when its end does not come in time.
    // Main thread only.
    std::array<CloudSaveClosing::Line, 3> linesIfCut() const;
    // The stage cell of the write in flight (any thread may read it); null
    // where none is.
    const YlStoreStageCell* writeStage() const;
    // What the player is told of. Replaced: damaged data a save met, kept
    // aside and wrote over (apart from what a look-up found).
    enum News : uint32_t {
        News_Unread = 0,
        News_Unsaved = 1,
        News_Damaged = 2,
        News_Unlocked = 3,
        News_Replaced = 4,
    };
    // True the first time a cause (an errno value or a StorageCause) is to be
    // told to the player as this news; false after that, until a write saves
    // the progress (News_Unsaved: a failure that comes back is told again).
    bool tellOnce(News news, int32_t cause);
    // An alert of the application's own saying the progress is not saved
    // (its number; 0 for none): taken down once a write saves it, as the
    // boxes of failed writes are.
    void withdrawOnceSaved(uint64_t alert);

    static constexpr int64_t k_firstRetryMillis = 250;
    static constexpr int64_t k_lastRetryMillis = 30000;
    static constexpr int64_t k_finishMillis = 1500;
    // A look-up takes at most this many bytes past the savegame's size: a
    // larger stored file is damaged, and is never read (it may not fit in
    // memory).
    static constexpr uint64_t k_readSlack = 4096;
    // Beyond Looking: the look-up has been sent or is not needed.
    bool isReadingAllowed() const;
    // The last look-up did not read the store.
    bool storeUnread() const { return failedLookUps != 0; }
    // Progress waits to be written: asked for, or left waiting by a failure.
    bool unsavedProgress() const { return saveRequested || progressWaiting; }

private:
    // How far the write in flight got (services/yl_store_stage.h), published
    // by the storage's worker; a copy takes its value.
    struct WriteStage {
        YlStoreStageCell cell{YlStoreStage::pending};
        WriteStage() = default;
        WriteStage(const WriteStage& other) : cell(other.cell.load()) {}
        WriteStage& operator=(const WriteStage& other) {
            cell.store(other.cell.load());
            return *this;
        }
    };

    bool m_finishing = false; // inside finish: the run's end, where no box can be shown
    // Inside finish: where the closing lines are kept (when the ending gives
    // a place), and when the run was asked to end, on the stores' clock.
    CloudSaveClosing* m_closing = nullptr;
    int64_t m_endAskedAt = 0;
    int64_t m_doneAtMillis = 0;           // when the last request came back
    std::vector<uint64_t> m_unreadAlerts; // the warnings that the store could not be read, until it is
    std::vector<uint64_t> m_unsavedAlerts; // the alerts that the progress is not saved, until it is
    WriteStage m_writeStage;
    bool m_savedInRun = false;    // a write saved the progress in this run
    bool m_lockBusy = false;      // the last failure: another process held the store's lock
    bool m_tryNow = false;        // the end tries a failed look-up or write once more, whatever its class
    uint32_t m_lookUp = 0;        // while a damaged savegame is kept aside: the look-up's entry
    std::string m_damage;         // why the looked-up savegame is damaged
    std::vector<uint64_t> m_told; // news << 32 | cause, as told
    struct Logged {
        std::string text;
        uint32_t times;
        bool madeGood; // a look-up read the store (a write saved) after the last of them
    };
    std::map<uint64_t, Logged> m_logged; // failures logged, by kind << 32 | cause

    SavegameState nextState(RemoteStorageCache& cache);
    void enter(SavegameState from, RemoteStorageCache& cache, CloudSaveCallback& callback);
    // Saving -> Loaded: notes the failed write, keeps the progress waiting,
    // tells the player once per cause, and closes the request.
    void writeDone(RemoteFileHandle pending, RemoteStorageCache& cache);
    // Loading: a finished look-up whose savegame is damaged is kept aside
    // first (true: the machine waits for that).
    bool keepDamagedAside(RemoteStorageCache& cache, CloudSaveCallback& callback);
    // Loading: a keep-aside that found the savegame changed since its
    // look-up read it (StorageCause_Changed) left it: it is looked up again
    // at once, nothing told (true: the look-up is sent).
    bool lookAgainIfChanged(RemoteStorageCache& cache);
    // Loading -> Loaded: hands the look-up's outcome over, or notes a store
    // that could not be read and when to try again.
    void lookUpDone(RemoteStorageCache& cache, CloudSaveCallback& callback);
    // `reason` (when given) stands for the file's own text.
    void lookUpFailed(const RemoteFile& file, StorageFault fault, CloudSaveCallback& callback,
                      const std::string& reason = std::string());
    // Tells once that the store holds progress of a newer version, left as it is.
    void tellNewer(const std::string& why);
    // The news of a damaged savegame: why, where it was kept (when it was),
    // and what the next save replaces.
    static std::string damageNews(const std::string& why, const std::string& kept, const std::string& replaced);
    // Tells the player (a warning or an error box), or logs where the run ends.
    // The alert's number, for it to be taken down; 0 for none.
    uint64_t tell(News news, int32_t cause, const std::string& message, bool error);
    // Logs a failure (`text`, then `more`) the first time its cause comes;
    // counts it after that, for the end to say how often it came.
    void logFailure(uint32_t kind, int32_t cause, const std::string& text, const std::string& more);
    // The failures of the kind counted so far no longer stand.
    void madeGood(uint32_t kind);
    // A line of the end's: logged, or kept in the ending's closing.
    void closingLine(YlLogLevel level, const std::string& text);
    // The end's last line: what became of the progress. `cut` says why a
    // request in flight was left ("" when none was), `stage` how far a write
    // in flight got; `ending`: said by finish, which knows how long it
    // waited. An empty text where the store was not read and nothing waits.
    struct Closing {
        YlLogLevel level;
        std::string text;
    };
    Closing outcome(const std::string& cut, YlStoreStage stage, bool ending) const;
    bool retryDue() const;
    bool lookUpDue() const;
    bool writeDue() const;
};

} // namespace yorla
