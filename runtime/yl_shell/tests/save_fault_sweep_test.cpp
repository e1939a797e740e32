// The save machine over each back end and a real folder, driven through a
// fault at every system call the stores make: a run is a start (the first
// look-up), events (time passing, a win, a level started, a save asked for,
// another game's save, another program's damaged data, or what is no
// regular file, a FIFO nobody writes or a folder, put at the store's name or
// at its lock's) and an end, each with a fault of its own at one call site
// (the call and what its file is to the store) and occurrence, and those
// carried to it from steps before it (below): an error, an interruption
// (once, or at every try), a short read, the file replaced (by a copy, or by
// a FIFO nobody writes, between the look at it and its open), a slow call,
// or the lock held by another process; a fifth of the runs are on a file
// system that takes no lock at all. Where the look-up found damage to keep
// aside, another program may save over it as the keep-aside is asked for:
// renamed into place, or written in place with its time put back. Time runs
// on a clock the test drives (DrivenClock): the pauses before a try again,
// the lock's waits, slow calls and the end's deadline count on it, so no
// check depends on the machine's speed. Sequences are drawn from fixed seeds
// (what other programs do apart from the steps and faults); after every
// step, at the end and at the next start the run is checked against what
// must hold whatever the store did:
//   - the stored highest level never falls; a damaged savegame (every form,
//     each back end), and damaged data another program puts meanwhile, is
//     kept aside before anything replaces it, as is what lies at the store's
//     or the lock's name and is no regular file (a folder with what it
//     holds); a record another game saved is never kept aside;
//   - no call of the store waits for ever: an open or a read of a FIFO that
//     nobody else opens is seen by a watch on what the threads do
//     (store_block_watch.h), and reported as an end that is not bounded;
//   - a store of a newer format is never written over;
//   - every run's progress is on the store at the end (each run ends with
//     steps that let the store work), or the end's last line says why;
//   - the end keeps to its deadline on the clock; it leaves a request in
//     flight only for a call slower than that, and then says so;
//   - the player is told once per cause, with the cause; a damaged savegame
//     read without a fault is told as damaged (and where it could not be
//     kept, so); a name too long is not told as tried again; a save made
//     without the store's lock says so, and is told;
//   - nothing is written outside the data folder, and the next start leaves
//     no temporary file of the run behind (where the file system can lock:
//     without, one may be a write under way) and reads what it stored;
//   - a failed write leaves no temporary file unless its removal failed;
//     another name's temporary file, and a folder named as one, are left as
//     they are;
//   - nothing in the store's folder changes while another process holds
//     its lock; a call interrupted at every try is given up after a few;
//   - each request is watched between the machine and its back end: a write
//     answered as done made every call it needs to last (the temporary
//     written, flushed and closed, the rename, the folder's flush), and made
//     them in that order; a look-up answers no more than it asked for;
//     nothing is asked of a store that answered it is newer, nor of one that
//     refused until a save is asked for anew (the end may try once more); a
//     failure that may pass is tried again within the longest pause;
//   - each failure is logged once a run (the end says how often it came).
// Runs without faults first learn where each class of step reaches the
// store, and each step's fault is drawn at a site its class reaches, the
// faults drawn least first. A step that reaches the store but not its
// fault's site is given a fault drawn again at a site it reached, and the
// run is played again from its start (a run plays the same each time). A
// fault drawn for a step that makes no store call is carried to the steps
// after it (each takes those at sites its own faults are not at) until one
// meets it; those still waiting at the steps that close the run, which
// must leave no failure, go to a long pause and a save asked for put in
// before them. Every call site of both back ends must be reached and
// faulted, every fault listed put whole, hardly a fault that met its step's
// calls may put nothing, and few faults drawn may never come. A failing run
// is printed as its seed and steps as played, to be replayed alone with
// YL_SWEEP_SEED and YL_SWEEP_RUN, which prints its log too.
//
// A new call site goes into callSitesOf (with its errors in errorsOf): the
// probe finds where steps reach it, and the sweep fails until it is reached
// and each of its faults put. A new store form is a Store value with its
// name, its bytes in prepareStore (a damaged one sets m_damaged and adds
// the Damage to be kept), and its place in allStores(); storeOf says which
// back ends have it. A new invariant on a request goes into RequestWatch.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cloudkv/yl_cloudkv.h"
#include "cloudkv/yl_cloudkv_format.h"
#include "log_test_support.h"
#include "services/yl_clock.h"
#include "services/yl_store_files.h"
#include "storage_test_support.h"
#include "store_block_watch.h"
#include "yl_shell/cloud_save.h"
#include "yl_shell/remote_storage.h"
#include "yl_shell/remote_storage_cache.h"
#include "yl_shell/user_storage_files.h"
#include "yl_shell/yl_icloud.h"

using namespace yorla;

namespace {

constexpr char k_key[] = "org.tumbleroot.game.levelprogress";
constexpr char k_application[] = "Tumbleroot";
constexpr int64_t k_slowMillis = 2500; // a slow call: past the end's deadline
constexpr int64_t k_longPause = CloudSave::k_lastRetryMillis + 1000;

using Call = YlStoreCall;
using Site = YlStoreSite;

enum class BackEnd : uint8_t { local, cloud };
enum class Store : uint8_t {
    missing,     // no savegame, the folder there
    noFolder,    // no folder at all
    valid,       // a savegame of highest 4
    leftover,    // a savegame, and a temporary file of a writer killed before its rename
    empty,       // damaged: no bytes
    garbage,     // damaged: bytes of no savegame (local: 20 of them; cloud: the store's file)
    truncated,   // damaged: cut (local: the record at 11 bytes; cloud: the store's file)
    failsCheck,  // damaged: a record of 20 bytes that fails its check (cloud: the value in a sound store)
    wrongSize,   // damaged: a value of 11 bytes in a sound store (cloud)
    newer,       // a store of a newer format (cloud)
    newerRecord, // a record a newer version of the game saved
    tooLarge,    // damaged: 64 KiB, past what a look-up asks for (local)
    noRoom,      // damaged: the value fails its check, and the store holds as many keys as it takes (cloud)
    // A savegame, and folders at the names a write's temporary file would
    // take were it not made fresh: the one earlier builds took, and this
    // process's first.
    takenTemporary,
    fifo, // damaged: a FIFO where the savegame (cloud: the store's file) lies
};
// Another game saves on the same store between steps, as a second copy of
// the game running at once would: its highest above this game's (a record
// this game reads, or a longer one of a newer version); or another program
// puts data no version wrote there (cloud: under the progress key), bytes
// or (cloud) a text; or it puts what is no regular file at the store's name
// or at its lock's.
enum class Event : uint8_t {
    time,
    win,
    levelStarted,
    save,
    end,
    otherSaves,
    newerSaves,
    damagePut,
    textPut,
    irregularPut
};
// What another program puts at the store's or the lock's name that is no
// regular file: a FIFO nobody writes (an open for reading waits for a writer
// for ever where it may wait), or a folder holding a file of its own; or a
// FIFO put in the store file's place as the store next opens it, after its
// look at what lies there (at the store's name only: the lock file is opened
// for reading and writing, which never waits on a FIFO).
enum class Irregular : uint8_t { fifo, folder, fifoAtOpen };
// Another program's save over the damaged savegame after the look-up judged
// it and before the keep-aside: none; another copy of the game's, renamed
// into place; or one written in place with the file's time put back (as a
// copy that keeps times writes it), of the same size where the damaged one
// is a record's size.
enum class SavedOver : uint8_t { none, renamed, inPlace };
// An interruption comes once (the call made again is the next occurrence),
// or at every try of the call in the step (`interruptedAlways`), which the
// store must give up on after a few tries.
// The file replaced before a call: by a copy of it (`replaced`), or by a
// FIFO nobody writes (`fifoPut`: what it held is gone by another program's
// hand).
enum class FaultKind : uint8_t {
    none,
    error,
    interrupted,
    shortRead,
    replaced,
    slow,
    lockHeld,
    interruptedAlways,
    fifoPut
};

struct Fault {
    FaultKind kind = FaultKind::none;
    Call call = Call::open;
    Site site = Site::file;
    int occurrence = 1; // of this call at this site within the step
    int error = 0;
    // Then, where a call after it cleans up (the temporary file removed
    // after a failed write): that one's fault.
    FaultKind thenKind = FaultKind::none;
    Call thenCall = Call::unlink;
    Site thenSite = Site::temporary;
    int thenError = 0;
};

struct Step {
    Event event;
    Fault fault;
    int64_t passes = 0; // time passes: milliseconds on the clock
    bool winFirst = false; // the end: a level won just before it, its save still to be made
    bool mild = false;     // its faults, drawn again or carried to it, leave no failure
    // One of the steps that close the run: the end, and those before it
    // that let the store work.
    bool last = false;
    // Faults drawn for steps before it that reached no store call, at other
    // sites than its own.
    std::vector<Fault> carried = {};
    // An irregular thing put: what, and whether at the lock's name.
    Irregular irregular = Irregular::fifo;
    bool atLock = false;
};

// The step's faults: its own first, then those carried to it.
std::vector<Fault> faultsAt(const Step& step) {
    std::vector<Fault> faults;
    if (step.fault.kind != FaultKind::none) {
        faults.push_back(step.fault);
    }
    faults.insert(faults.end(), step.carried.begin(), step.carried.end());
    return faults;
}

struct SweepRun {
    BackEnd backEnd;
    Store store;
    bool deep;        // the data folder more than 1,024 characters deep
    bool endInFlight; // the end comes while a request tried again runs
    std::vector<Step> steps;
    // The store's file system takes no lock: every lock answers this error;
    // 0: it locks.
    int unlockable = 0;
    // Another program's save between the look-up and the first keep-aside.
    SavedOver savedOver = SavedOver::none;
    // A FIFO store: another process holds it open for writing the whole run
    // (an open for reading then returns at once, but a read waits for data).
    bool fifoWriter = true;
};

const char* name(BackEnd b) {
    return b == BackEnd::local ? "local" : "cloud";
}

const char* name(Store s) {
    static const char* const names[] = {"missing",     "no folder", "valid",        "leftover",
                                        "empty",       "garbage",   "truncated",    "fails check",
                                        "wrong size",  "newer",     "newer record", "too large",
                                        "no room for a copy",       "temporary names taken",
                                        "a FIFO"};
    return names[int(s)];
}

const char* name(Event e) {
    static const char* const names[] = {"time passes",        "win",                "level started",
                                        "save asked for",     "end",                "another game saves",
                                        "a newer game saves", "damaged data put",   "a text put",
                                        "no regular file put"};
    return names[int(e)];
}

std::string describeOne(const Fault& f);

std::string describe(const Fault& f) {
    if (f.thenKind == FaultKind::none) {
        return describeOne(f);
    }
    Fault then;
    then.kind = f.thenKind;
    then.call = f.thenCall;
    then.site = f.thenSite;
    then.error = f.thenError;
    return describeOne(f) + ", then " + describeOne(then);
}

std::string describeOne(const Fault& f) {
    const std::string at = std::string(ylStore_callName(f.call)) + " of the " + ylStore_siteName(f.site) +
                           (f.occurrence > 1 ? " #" + std::to_string(f.occurrence) : "");
    switch (f.kind) {
        case FaultKind::none:
            return "no fault";
        case FaultKind::error:
            return std::string(strerrorname_np(f.error)) + " at " + at;
        case FaultKind::interrupted:
            return "EINTR at " + at;
        case FaultKind::interruptedAlways:
            return "EINTR at every try of " + at;
        case FaultKind::shortRead:
            return "a short read at " + at;
        case FaultKind::replaced:
            return "the file replaced before " + at;
        case FaultKind::fifoPut:
            return "a FIFO put in the file's place before " + at;
        case FaultKind::slow:
            return "slow " + at;
        case FaultKind::lockHeld:
            return "the lock held by another process";
    }
    return "?";
}

std::string describe(const SweepRun& run) {
    std::ostringstream out;
    out << name(run.backEnd) << " store " << name(run.store) << (run.deep ? " (deep folder)" : "");
    if (run.unlockable != 0) {
        out << " (its file system answers " << strerrorname_np(run.unlockable) << " to every lock)";
    }
    out << ":";
    if (run.store == Store::fifo) {
        out << (run.fifoWriter ? " (held open for writing)" : " (nobody writes it)");
    }
    if (run.savedOver != SavedOver::none) {
        out << " (another program saves over it before the keep-aside: "
            << (run.savedOver == SavedOver::renamed ? "renamed into place" : "in place, its time put back") << ")";
    }
    for (const Step& step : run.steps) {
        out << " [" << (step.winFirst ? "win, then " : "") << name(step.event);
        if (step.event == Event::irregularPut) {
            out << ": "
                << (step.irregular == Irregular::fifoAtOpen
                        ? "a FIFO in the file's place as it is next opened"
                        : std::string(step.irregular == Irregular::fifo ? "a FIFO" : "a folder") + " at the " +
                              (step.atLock ? "lock's" : "store's") + " name");
        }
        if (step.passes) {
            out << " " << step.passes << " ms";
        }
        out << ", " << describe(step.fault);
        for (const Fault& f : step.carried) {
            out << "; carried: " << describe(f);
        }
        out << "]";
    }
    if (run.endInFlight) {
        out << " (ended while a request runs)";
    }
    return out.str();
}

// A fault that lets the store be read and written as if there were none, or
// after a try again; not at the end, which tries once: a slow call passes
// its deadline, and a file replaced under a look-up fails the one look-up
// the end makes.
bool harmless(const Fault& f, bool end) {
    return f.kind == FaultKind::none || f.kind == FaultKind::interrupted ||
           ((f.kind == FaultKind::slow || f.kind == FaultKind::replaced || f.kind == FaultKind::fifoPut) && !end);
}

// A fault after which the store works with no try again to wait for: the
// last steps before a harmful end have only these. A file replaced under a
// look-up fails it, and its next try comes after the step.
bool leavesNoFailure(const Fault& f, bool end) {
    return harmless(f, end) && f.kind != FaultKind::replaced && f.kind != FaultKind::fifoPut;
}

// ---- Where the faults go -----------------------------------------------

struct CallSite {
    Call call;
    Site site;
    bool operator<(const CallSite& o) const { return std::tie(call, site) < std::tie(o.call, o.site); }
};

// The calls each back end makes, by site; the sweep must reach each one
// (but those marked, which a file system that refuses a replacing rename
// never needs).
std::vector<CallSite> callSitesOf(BackEnd backEnd) {
    std::vector<CallSite> sites = {
        {Call::stat, Site::folder},     {Call::mkdir, Site::folder},     {Call::mkdir, Site::parent},
        {Call::open, Site::file},       {Call::read, Site::file},        {Call::close, Site::file},
        {Call::open, Site::temporary},  {Call::write, Site::temporary},  {Call::fsync, Site::temporary},
        {Call::close, Site::temporary}, {Call::unlink, Site::temporary}, {Call::rename, Site::file},
        {Call::open, Site::folder},     {Call::fsync, Site::folder},     {Call::close, Site::folder},
        {Call::rename, Site::aside},    {Call::unlink, Site::leftover},  {Call::list, Site::folder},
        {Call::lstat, Site::leftover},   {Call::lstat, Site::file},       {Call::lstat, Site::lock},
    };
    if (backEnd == BackEnd::local) {
        sites.insert(sites.end(), {{Call::stat, Site::file}});
    }
    sites.insert(sites.end(), {{Call::fstat, Site::file},
                               {Call::open, Site::lock},
                               {Call::lock, Site::lock},
                               {Call::unlock, Site::lock},
                               {Call::close, Site::lock}});
    if (backEnd == BackEnd::cloud) {
        sites.insert(sites.end(), {{Call::access, Site::folder}});
    }
    sites.insert(sites.end(), {{Call::fstat, Site::lock}});
    return sites;
}

// Calls by site: how many a step made.
using Reach = std::map<CallSite, int>;

// The site a fault is put at first: a lock held elsewhere where the store
// locks (its lock file).
CallSite siteOf(const Fault& f) {
    if (f.kind == FaultKind::lockHeld) {
        return CallSite{Call::lock, Site::lock};
    }
    return CallSite{f.call, f.site};
}

// Whether a step takes a fault carried to it: one at none of the sites its
// faults are put at (each fault counts the calls at its own), and one that
// leaves no failure where the step's must.
bool takes(const Step& step, const Fault& carried) {
    if (step.mild && !leavesNoFailure(carried, step.event == Event::end)) {
        return false;
    }
    const auto sites = [](const Fault& f) {
        std::set<CallSite> at = {siteOf(f)};
        if (f.thenKind != FaultKind::none) {
            at.insert({f.thenCall, f.thenSite});
        }
        return at;
    };
    const std::set<CallSite> mine = sites(carried);
    for (const Fault& f : faultsAt(step)) {
        for (const CallSite& at : sites(f)) {
            if (mine.count(at) != 0) {
                return false;
            }
        }
    }
    return true;
}

bool optional(const CallSite& site) {
    return site.call == Call::lstat && site.site == Site::aside;
}

// The errors a call may meet (besides EINTR and a slow call, which every call may).
std::vector<int> errorsOf(Call call, Site site) {
    switch (call) {
        case Call::mkdir:
            return {EIO, EACCES, EROFS, ENOSPC, ENAMETOOLONG};
        case Call::stat:
        case Call::lstat:
        case Call::fstat:
        case Call::access:
            return {EIO, EACCES, ENOMEM, ENAMETOOLONG};
        case Call::open:
            return site == Site::temporary ? std::vector<int>{EIO, EACCES, EROFS, ENOSPC, EMFILE, ENAMETOOLONG}
                                           : std::vector<int>{EIO, EACCES, EROFS, ENOMEM, EMFILE};
        case Call::read:
            return {EIO, ENOMEM};
        case Call::write:
        case Call::fsync:
            return {EIO, ENOSPC, EDQUOT};
        case Call::close:
            return {EIO, ENOSPC};
        case Call::rename:
        case Call::unlink:
            return {EIO, EACCES, EROFS};
        case Call::lock:
            // A file system that takes no lock.
            return {ENOLCK, EBADF};
        case Call::unlock:
        case Call::list:
            return {EIO};
    }
    return {EIO};
}

std::vector<Fault> faultsOf(BackEnd backEnd) {
    std::vector<Fault> faults;
    for (const CallSite& at : callSitesOf(backEnd)) {
        // The temporary file is removed only after a failed write: a fault
        // there comes after one that fails the write.
        const bool cleanUp = at.call == Call::unlink && at.site == Site::temporary;
        const auto add = [&](FaultKind kind, int error) {
            if (cleanUp) {
                faults.push_back({FaultKind::error, Call::write, Site::temporary, 1, EIO, kind, at.call, at.site,
                                  error});
            } else {
                faults.push_back({kind, at.call, at.site, 1, error});
            }
        };
        for (int error : errorsOf(at.call, at.site)) {
            add(FaultKind::error, error);
        }
        add(FaultKind::interrupted, 0);
        add(FaultKind::slow, 0);
        // A close is never made again (its descriptor is gone either way),
        // and the clean-up's follow-up comes once.
        if (at.call != Call::close && !cleanUp) {
            add(FaultKind::interruptedAlways, 0);
        }
        if (at.call == Call::read) {
            add(FaultKind::shortRead, 0);
        }
    }
    faults.push_back({FaultKind::replaced, Call::open, Site::file, 1, 0});
    faults.push_back({FaultKind::fifoPut, Call::open, Site::file, 1, 0});
    faults.push_back({FaultKind::lockHeld});
    return faults;
}

// ---- The fault seam, shared with the storage's worker thread ------------

// A fault as the sweep lists it (whatever occurrence a step gives it).
std::string listed(Fault f) {
    f.occurrence = 1;
    return describe(f);
}

// One of a step's faults, and what came of it in the step.
struct Armed {
    Fault fault;
    bool fired = false; // it came: its follow-up may come next
    bool put = false;   // it came whole (a lock held elsewhere: as it was met)
};

struct SeamState {
    std::mutex mutex;
    std::vector<Armed> faults; // the step's, each at sites of its own
    BackEnd backEnd = BackEnd::local;
    std::string root;      // only calls on paths below it count
    std::string storeFile; // the file a replacement replaces
    int unlockable = 0;    // every lock answers this: the file system takes no lock
    std::map<CallSite, int> seen;                          // calls in the step at a fault's site
    std::map<CallSite, int> calls;                         // every call in the step, by site
    std::map<CallSite, std::set<std::string>> reached;     // sites reached in the sweep, with the faults put there
    std::map<BackEnd, std::map<std::string, int>> put;     // listed faults put whole in the sweep, and how often
    std::vector<Fault> inRequest;  // faults put since the last request was submitted
    std::vector<CallSite> requestCalls; // the calls made since then, in order
    bool dead = false;  // the run has ended under the worker: its calls are not made
    int interruptions = 0;  // EINTR answered in the step for a fault at every try
    std::string endless;    // past k_endlessInterruptions: the fault whose call was made again without end
    bool temporaryKept = false; // an unlink of a temporary file failed in the step: the file stays
    ino_t fifoPut = 0;          // the FIFO put in the store file's place in the step; 0: none
    bool newer = false;         // the store holds what a newer version wrote: no FIFO is put over it
    bool fifoAtOpen = false;    // a FIFO is put in the store file's place at its next open
};

// More interruptions than a step's calls could take, a few tries each.
constexpr int k_endlessInterruptions = 1000;

SeamState s_seam;

// Puts a copy of the store's file in its place: the same bytes, a new file.
void replaceStoreFile(const std::string& file) {
    bool exists = false;
    const std::vector<uint8_t> bytes = readWholeFile(file, &exists);
    if (!exists) {
        return;
    }
    const std::string copy = file + ".sweep-copy";
    writeWholeFile(copy, std::string(bytes.begin(), bytes.end()));
    rename(copy.c_str(), file.c_str());
}

// Puts a FIFO nobody writes in the store file's place, what it held gone;
// its inode.
ino_t putFifo(const std::string& file) {
    std::error_code ignored;
    std::filesystem::remove_all(file, ignored);
    struct stat status {};
    if (mkfifo(file.c_str(), 0600) != 0 || lstat(file.c_str(), &status) != 0) {
        return 0;
    }
    return status.st_ino;
}

// A step's fault has come whole (a fault with a follow-up once that came).
void notePut(Armed& armed) {
    armed.put = true;
    ++s_seam.put[s_seam.backEnd][listed(armed.fault)];
}

// The step's fault that this call meets, and the fault it puts (the fault
// itself, or its follow-up); null where none does.
Armed* armedAt(Call call, Site site, Fault* put) {
    const CallSite at{call, site};
    for (Armed& armed : s_seam.faults) {
        Fault& f = armed.fault;
        if (armed.fired && f.thenKind != FaultKind::none && f.thenCall == call && f.thenSite == site) {
            // The follow-up, once.
            *put = Fault{f.thenKind, call, site, 1, f.thenError};
            notePut(armed);
            f.thenKind = FaultKind::none;
            return &armed;
        }
        if (f.kind == FaultKind::none || f.kind == FaultKind::lockHeld || f.call != call || f.site != site) {
            continue;
        }
        const int seen = ++s_seam.seen[at];
        if (seen < f.occurrence || (seen > f.occurrence && f.kind != FaultKind::interruptedAlways)) {
            return nullptr;
        }
        if (seen == f.occurrence) {
            armed.fired = true;
            if (f.thenKind == FaultKind::none) {
                notePut(armed);
            }
        }
        *put = f;
        return &armed;
    }
    return nullptr;
}

int seamAnswer(Call call, Site site, const char* path) {
    std::unique_lock<std::mutex> lock(s_seam.mutex);
    if (std::string(path).compare(0, s_seam.root.size(), s_seam.root) != 0) {
        return 0;
    }
    const CallSite at{call, site};
    std::set<std::string>& faulted = s_seam.reached[at];
    if (s_seam.dead) {
        s_seam.temporaryKept = s_seam.temporaryKept || (call == Call::unlink && site == Site::temporary);
        return EIO;
    }
    ++s_seam.calls[at];
    s_seam.requestCalls.push_back(at);
    if (s_seam.fifoAtOpen && call == Call::open && site == Site::file && path == s_seam.storeFile) {
        s_seam.fifoAtOpen = false;
        s_seam.fifoPut = s_seam.newer ? 0 : putFifo(s_seam.storeFile);
    }
    if (s_seam.unlockable != 0 && call == Call::lock) {
        return s_seam.unlockable;
    }
    if (call == Call::lock) {
        for (Armed& armed : s_seam.faults) {
            if (armed.fault.kind == FaultKind::lockHeld && !armed.put) {
                // The store met the lock another process holds.
                faulted.insert(describe(armed.fault));
                notePut(armed);
                return 0;
            }
        }
    }
    Fault f;
    if (!armedAt(call, site, &f)) {
        return 0;
    }
    Fault put = f;
    put.occurrence = 1;
    put.thenKind = FaultKind::none;
    faulted.insert(describe(put));
    s_seam.inRequest.push_back(put);
    int answer = 0;
    switch (f.kind) {
        case FaultKind::error:
            answer = f.error;
            break;
        case FaultKind::interrupted:
            answer = EINTR; // the call made again is the next occurrence
            break;
        case FaultKind::interruptedAlways:
            // Past the bound the call fails, so that a store that makes it
            // again without end still ends its request.
            if (++s_seam.interruptions > k_endlessInterruptions && s_seam.endless.empty()) {
                s_seam.endless = describe(put);
            }
            answer = s_seam.endless.empty() ? EINTR : EIO;
            break;
        case FaultKind::shortRead:
            answer = k_ylStoreShortRead;
            break;
        case FaultKind::replaced:
            replaceStoreFile(s_seam.storeFile);
            break;
        case FaultKind::fifoPut:
            s_seam.fifoPut = s_seam.newer ? 0 : putFifo(s_seam.storeFile);
            break;
        case FaultKind::slow:
            lock.unlock();
            ylClock_sleepMillis(k_slowMillis);
            lock.lock();
            answer = s_seam.dead ? EIO : 0;
            break;
        default:
            break;
    }
    if (call == Call::unlink && site == Site::temporary && answer != 0 && answer != EINTR) {
        s_seam.temporaryKept = true;
    }
    return answer;
}

// The watch on calls that never return, while the sweep runs.
std::atomic<StoreBlockWatch*> s_blockWatch{nullptr};

// The seam: the fault's answer, the watch told what the thread does meanwhile.
int seamHook(Call call, Site site, const char* path, void*) {
    StoreBlockWatch* const watch = s_blockWatch.load();
    if (watch) {
        watch->entered();
    }
    const int answer = seamAnswer(call, site, path);
    if (watch) {
        watch->making(call, path, answer == 0);
    }
    return answer;
}

// ---- The application: a 20-byte record, merged as the game does --------

struct Record {
    uint32_t version;
    uint32_t timeWords[2];
    int32_t level;
    int32_t highest;
};
static_assert(sizeof(Record) == 20);

bool valid(const Record& r) {
    return r.version == 1 && r.level >= 0 && r.level <= 80 && r.highest >= 0 && r.highest <= 80;
}

// A record of a version this game does not know yet: left as it is.
bool newer(const Record& r) {
    return r.version >= 2 && r.version <= 1000;
}

// What stored bytes are to this game, judged by their version first, as the
// game judges them: a newer version's record whatever its size (it may have
// fields this one does not know), else a record of this version or damage.
StorageFault judge(const void* data, uint64_t size, std::string* why) {
    Record stored{};
    memcpy(&stored, data, std::min<uint64_t>(size, sizeof(stored)));
    if (size >= sizeof(stored.version) && newer(stored)) {
        *why = "a record of version " + std::to_string(stored.version);
        return StorageFault::Newer;
    }
    if (size != sizeof(stored)) {
        *why = std::to_string(size) + " bytes";
        return StorageFault::Damaged;
    }
    *why = "not a record";
    return valid(stored) ? StorageFault::None : StorageFault::Damaged;
}

// The write's merge with what is stored when it is made, judged as a look-up
// judges it: the stored highest kept where it is above this game's; a newer
// record refuses the write; damaged bytes are the store's to keep aside.
StorageFault mergeStored(const void* stored, uint64_t storedSize, void* value, uint64_t size,
                         std::string* why) {
    if (!stored) {
        return StorageFault::None;
    }
    const StorageFault judged = judge(stored, storedSize, why);
    if (judged != StorageFault::None || size != sizeof(Record)) {
        return judged;
    }
    Record was;
    Record mine;
    memcpy(&was, stored, sizeof(was));
    memcpy(&mine, value, sizeof(mine));
    if (was.highest > mine.highest) {
        mine.highest = was.highest;
        memcpy(value, &mine, sizeof(mine));
    }
    return StorageFault::None;
}

class Player final : public CloudSaveCallback {
public:
    void resetProgress() override { progress.level = progress.highest = 0; }
    void saveToStorage(void* buffer, uint64_t size) override {
        ASSERT_EQ(size, sizeof(Record));
        memcpy(buffer, &progress, sizeof(Record));
    }
    void loadFromStorage(const RemoteFile& file) override { take(file, false); }
    void mergeFromStorage(const RemoteFile& file) override { take(file, true); }
    StorageFault holdsProgress(const void* data, uint64_t size, uint64_t, std::string* why) override {
        return judge(data, size, why);
    }
    StorageMerge saveMerge() override { return mergeStored; }

    void win() {
        const int32_t level = std::min(progress.highest + 1, 79);
        progress.highest = std::max(progress.highest, level);
        progress.level = level + 1;
        won = true;
    }
    void startLevel() { progress.level = std::max(1, progress.highest); }

    Record progress{1, {0, 0}, 0, 0};
    bool won = false;

private:
    void take(const RemoteFile& file, bool merge) {
        Record stored;
        if (file.error != 0 || file.size != sizeof(Record) || !file.data) {
            return;
        }
        memcpy(&stored, file.data, sizeof(stored));
        if (!valid(stored)) {
            return;
        }
        if (!merge || !won) {
            progress.level = stored.level;
        }
        progress.highest = std::max(progress.highest, stored.highest);
    }
};

// ---- The requests, watched between the save machine and its back end ----

// A cause that waiting does not mend: a right refused, a read-only store, a
// store that refuses the value, a name too long for the system.
bool refusal(int32_t cause) {
    switch (cause) {
        case EACCES:
        case EPERM:
        case EROFS:
        case ENAMETOOLONG:
        case StorageCause_ReadOnly:
        case StorageCause_RefusedSet:
            return true;
        default:
            return false;
    }
}

// The calls a write's bytes and its rename need to outlast a crash: the
// temporary file written, flushed and closed, renamed over the file, the
// folder flushed.
bool durabilityCall(const Fault& f) {
    return (f.site == Site::temporary && (f.call == Call::write || f.call == Call::fsync || f.call == Call::close)) ||
           (f.site == Site::file && f.call == Call::rename) || (f.site == Site::folder && f.call == Call::fsync);
}

// What a write answered as done left out of those calls, in their order:
// the temporary file's last bytes flushed and the file closed before the
// rename over the store's file, the folder flushed after it; empty where
// nothing was.
std::string missingDurabilityCall(const std::vector<CallSite>& calls) {
    const auto is = [](const CallSite& at, Call call, Site site) { return at.call == call && at.site == site; };
    const auto rename = std::find_if(calls.rbegin(), calls.rend(), [&](const CallSite& at) {
        return is(at, Call::rename, Site::file);
    });
    if (rename == calls.rend()) {
        return "the rename over the file";
    }
    const size_t renamed = size_t(calls.rend() - rename) - 1;
    size_t written = 0;
    for (size_t i = 0; i < renamed; ++i) {
        written = is(calls[i], Call::write, Site::temporary) ? i : written;
    }
    const auto between = [&](size_t from, size_t to, Call call, Site site) {
        return std::any_of(calls.begin() + from, calls.begin() + to, [&](const CallSite& at) { return is(at, call, site); });
    };
    if (!between(0, renamed, Call::write, Site::temporary)) {
        return "the temporary file's write";
    }
    if (!between(written, renamed, Call::fsync, Site::temporary)) {
        return "the temporary file's flush before the rename";
    }
    if (!between(written, renamed, Call::close, Site::temporary)) {
        return "the temporary file's close before the rename";
    }
    if (!between(renamed, calls.size(), Call::fsync, Site::folder)) {
        return "the folder's flush after the rename";
    }
    return "";
}

// A failure the machine is to try again after its pauses, as the sweep
// classes causes: not a refusal, nor a store that is missing, damaged
// (kept aside at once) or newer.
bool passing(const UserStorageResult& result) {
    if (result.error == UserStorageResult::NoError || result.error == UserStorageResult::PathNotFound) {
        return false;
    }
    switch (result.cause) {
        case StorageCause_Missing:
        case ENOENT:
        case StorageCause_Empty:
        case StorageCause_Undecodable:
        case StorageCause_TooLarge:
        case StorageCause_WrongType:
        case StorageCause_Newer:
            return false;
        default:
            return !refusal(result.cause);
    }
}

// Stands between the storage cache and its broker: sees every request the
// save machine makes and every answer, with the faults put while it ran, and
// notes what must not happen:
//   - a write answered as done though a call it needs to last failed, or
//     was not made in its order;
//   - a look-up answered with more bytes than it asked for at most;
//   - a request after the store answered that it is newer than this program;
//   - a request after a refusal before a save was asked for anew (the end
//     may try once more);
//   - no request the whole longest pause after a failure that may pass.
// Another program may act as a keep-aside is asked for, before the store
// sees it (beforeKeepAside).
class RequestWatch final : public RemoteStorageBroker, public UserStorageCallback {
public:
    std::function<void()> beforeKeepAside;

    void watch(RemoteStorageCache& cache) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inner = cache.broker();
        cache.setBroker(this);
        m_refused.clear();
        m_newer.clear();
        m_askedSince = false;
        m_ending = false;
        m_passingAt = -1;
        m_plainSaves = m_unlockedSaves = 0;
    }
    // Writes answered as done with no news, and as done without the store's lock.
    int plainSaves() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_plainSaves;
    }
    int unlockedSaves() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_unlockedSaves;
    }
    // A save was asked for (a win, a level started, a save asked, the end).
    void saveAsked() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_askedSince = true;
    }
    // The run's end, which tries once more whatever failed.
    void ending() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    // What did not hold, a request tried again too late too: by now, on the
    // clock, the longest pause after a failure that may pass is over.
    std::vector<std::string> takeFailures() {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int64_t waited = m_passingAt >= 0 ? ylClock_steadyMillis() - m_passingAt : 0;
        if (waited >= CloudSave::k_lastRetryMillis) {
            m_failures.push_back("no request was made " + std::to_string(waited) +
                                 " ms after a failure that may pass (" + m_passing + ")");
            m_passingAt = -1;
        }
        return std::exchange(m_failures, {});
    }

    void submitRequest(const RemoteFileRequest& request, UserStorageCallback* callback) override {
        {
            std::lock_guard<std::mutex> lock(s_seam.mutex);
            s_seam.inRequest.clear();
            s_seam.requestCalls.clear();
        }
        RemoteStorageBroker* inner = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_passingAt = -1;
            m_bounds[request.handle] = request.operation == UserStorage::Read ? request.size : 0;
            if (!m_newer.empty()) {
                m_failures.push_back("a request was made after the store answered that it is newer (" + m_newer + ")");
            } else if (!m_refused.empty() && !m_askedSince && !m_ending) {
                m_failures.push_back("a request was made after a refusal (" + m_refused +
                                     ") with no save asked for since");
            }
            m_callbacks[request.handle] = callback;
            inner = m_inner;
        }
        if (request.operation == UserStorage::KeepAside && beforeKeepAside) {
            beforeKeepAside();
        }
        inner->submitRequest(request, this);
    }
    void operationCompleted(const UserStorageResult& result) override {
        std::vector<Fault> put;
        std::vector<CallSite> calls;
        {
            std::lock_guard<std::mutex> lock(s_seam.mutex);
            put = s_seam.inRequest;
            calls = s_seam.requestCalls;
        }
        UserStorageCallback* callback = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const std::string detail = result.detail ? result.detail : result.message ? result.message : "";
            if (result.operation == UserStorage::Write && result.error == UserStorageResult::NoError) {
                m_plainSaves += result.cause == StorageCause_None;
                m_unlockedSaves += result.cause == StorageCause_Unlocked;
                for (const Fault& f : put) {
                    if ((f.kind == FaultKind::error || f.kind == FaultKind::interruptedAlways) && durabilityCall(f)) {
                        m_failures.push_back("a write was answered as done though " + describe(f));
                    }
                }
                if (const std::string missing = missingDurabilityCall(calls); !missing.empty()) {
                    m_failures.push_back("a write was answered as done without " + missing);
                }
            }
            const uint64_t bound = m_bounds[result.handle];
            m_bounds.erase(result.handle);
            if (result.operation == UserStorage::Read && result.data && bound != 0 && result.size > bound) {
                m_failures.push_back("a look-up answered " + std::to_string(result.size) +
                                     " bytes, past its bound of " + std::to_string(bound));
            }
            m_passingAt = passing(result) ? ylClock_steadyMillis() : -1;
            m_passing = detail;
            std::string judged;
            const bool newerRead = result.operation == UserStorage::Read &&
                                   result.error == UserStorageResult::NoError && result.data &&
                                   judge(result.data, result.size, &judged) == StorageFault::Newer;
            if (result.cause == StorageCause_Newer) {
                m_newer = detail;
            } else if (newerRead) {
                m_newer = judged + " read";
            } else if (result.error != UserStorageResult::NoError && refusal(result.cause)) {
                m_refused = detail;
                m_askedSince = false;
            } else if (result.error == UserStorageResult::NoError) {
                m_refused.clear();
            }
            const auto found = m_callbacks.find(result.handle);
            if (found != m_callbacks.end()) {
                callback = found->second;
                m_callbacks.erase(found);
            }
        }
        if (callback) {
            callback->operationCompleted(result);
        } else {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_failures.push_back("an answer came for no request made (handle " + std::to_string(result.handle) + ")");
        }
    }
    void closeHandle(const char* path, RemoteFileHandle handle) override { m_inner->closeHandle(path, handle); }
    bool pumpEvents() override { return m_inner->pumpEvents(); }
    void setWaitDeadline(int64_t steadyMillis) override { m_inner->setWaitDeadline(steadyMillis); }

private:
    std::mutex m_mutex;
    RemoteStorageBroker* m_inner = nullptr;
    std::map<uint32_t, UserStorageCallback*> m_callbacks;
    std::string m_refused; // the last refusal, until a request is answered without a failure
    std::string m_newer;   // the store's answer that it is newer
    bool m_askedSince = false;
    bool m_ending = false;
    int64_t m_passingAt = -1; // when a failure that may pass was answered, on the clock; -1: none since a request
    std::string m_passing;
    std::map<uint32_t, uint64_t> m_bounds; // a look-up's most bytes, by handle
    int m_plainSaves = 0;
    int m_unlockedSaves = 0;
    std::vector<std::string> m_failures;
};

// ---- Files -----------------------------------------------------------------

// A folder on a file system in memory where there is one: the calls are the
// same, and a synced write takes microseconds instead of milliseconds.
std::string makeRoot() {
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/yl_sweep_XXXXXX");
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "mkdtemp failed: " << strerror(errno);
    }
    return pattern;
}

std::string recordBytes(int32_t level, int32_t highest, uint32_t version = 1) {
    const Record r{version, {1000, 0}, level, highest};
    return std::string(reinterpret_cast<const char*>(&r), sizeof(r));
}

std::string storeFileBytes(const std::string& value, uint32_t version = k_cloudKvFormatVersion) {
    YlCloudKvMap values;
    YlCloudKvObject object;
    object.type = YlCloudKvType::data;
    object.bytes.assign(value.begin(), value.end());
    values[k_key] = object;
    values["another.application.key"] = object; // a value of another program's, kept through it all
    std::vector<uint8_t> bytes = ylCloudKvFormat_encode(values);
    if (version != k_cloudKvFormatVersion) {
        memcpy(bytes.data() + 4, &version, sizeof(version));
    }
    return std::string(bytes.begin(), bytes.end());
}

// The program's own name: the cloud store's folder under the data folder.
std::string programName() {
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    const std::string whole(path, length > 0 ? size_t(length) : 0);
    return whole.substr(whole.rfind('/') + 1);
}

// A process that has ended: its temporary files are a killed writer's.
// Without a copy of the address space: under the sanitizer's large one a
// fork took a fifth of the sweep.
pid_t goneProcess() {
    const pid_t pid = vfork();
    if (pid == 0) {
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    return pid;
}

// The temporary files in the folder (a write's, or a killed writer's), but
// the names `taken` by what is no temporary file.
std::vector<std::string> temporaryFiles(const std::string& folder, const std::set<std::string>& taken) {
    std::vector<std::string> names;
    ylStore_setFaultHook(nullptr, nullptr);
    ylStore_list(YlStoreSite::folder, folder, &names);
    ylStore_setFaultHook(seamHook, nullptr);
    std::vector<std::string> temporary;
    for (const std::string& name : names) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0 && taken.count(name) == 0) {
            temporary.push_back(name);
        }
    }
    return temporary;
}

// The regular files in the folder, by name, with their bytes.
std::map<std::string, std::vector<uint8_t>> filesIn(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error)) {
            files[entry.path().filename().string()] = readWholeFile(entry.path().string());
        }
    }
    return files;
}

// ---- The sweep -----------------------------------------------------------

class SaveSweep {
public:
    // `stopAtMiss`: the play stops after the first step with a fault that
    // reached the store but never the fault's site, so that the run is
    // played again with a fault drawn where it reached.
    explicit SaveSweep(const SweepRun& run, bool stopAtMiss = false)
        : m_run(run), m_root(makeRoot()), m_stopAtMiss(stopAtMiss) {
        m_watch.beforeKeepAside = [this] { savedOverBeforeKeepAside(); };
    }
    ~SaveSweep() {
        remoteStorage_shut();
        ylStore_setFaultHook(nullptr, nullptr);
        icloud_enabled.store(false);
        ylCloudKv_configure(nullptr);
        if (m_fifoWriter >= 0) {
            close(m_fifoWriter);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // Plays the run; the failures name what did not hold.
    std::vector<std::string> play();
    // The run as played: each step with the faults that came in it, and the
    // steps put in for faults still waiting at its close.
    const SweepRun& played() const { return m_run; }
    // Where the play stopped at a miss (-1: it did not), as a step of the run
    // drawn, and the calls that step made, by site.
    int missedAt() const { return m_missedAt; }
    const Reach& missedReach() const { return m_stepCalls.back(); }
    // Faults that came, or were a step's own where it reached the store;
    // those of them that did not come whole; those that came in a step they
    // were carried to; faults that never came, as no step after theirs
    // reached their sites.
    int faults() const { return m_faults; }
    int unput() const { return m_unput; }
    int carriedPut() const { return m_carriedPut; }
    int droppedFaults() const { return m_droppedFaults; }
    // The calls each step made, by site.
    const std::vector<Reach>& stepCalls() const { return m_stepCalls; }
    // What the run logged, a line each.
    std::string logged() {
        std::string text;
        for (const RecordedEntry& entry : m_log.recorder.entries()) {
            text += "    | " + entry.message + "\n";
        }
        for (const std::string& line : m_storeLines.lines()) {
            text += "    | cloud store: " + line + "\n";
        }
        return text;
    }

private:
    bool cloud() const { return m_run.backEnd == BackEnd::cloud; }
    std::string folder() const { return m_data + "/" + (cloud() ? programName() : std::string(k_application)); }
    std::string storeFile() const { return folder() + "/" + (cloud() ? k_cloudKvFileName : k_key); }
    std::string lockFile() const { return storeFile() + ".lock"; }
    void prepareStore();
    void start(CloudSave& save);
    // The record the store holds for the game, as another program would read
    // it; false when there is none that can be progress.
    bool storedRecord(Record* out);
    // Damaged data the store is to keep, in place or aside: a file's bytes,
    // a value's under the progress key (cloud), a FIFO, or a folder with a
    // file of these bytes in it; at the store's name or (a FIFO, a folder)
    // at the lock's.
    struct Damage {
        enum class Form : uint8_t { file, value, fifo, folder } form;
        std::vector<uint8_t> bytes;
        YlCloudKvType type = YlCloudKvType::data; // a value's
        bool atStart = false;                     // what the run starts with
        bool atLock = false;
        ino_t inode = 0; // a FIFO's or a folder's: the same one, kept
    };
    // Whether it is where the store keeps it: in place (unless `asideOnly`),
    // or kept aside.
    bool damagedKept(const Damage& damage, bool asideOnly = false);
    // Whether the player was told that the damaged savegame could not be
    // kept (a store with no room for its copy).
    bool toldNotKept();
    bool idle(const CloudSave& save);
    void settle(CloudSave& save, Player& player);
    void waitForTheWorker(CloudSave& save);
    void beginFaults(const std::vector<Fault>& faults);
    // What each of the step's faults came to: whether it came at all, and whole.
    struct Outcome {
        bool fired;
        bool whole;
    };
    std::vector<Outcome> endFaults();
    void check(const char* when);
    void fail(const std::string& what) { m_failures.push_back(what); }
    void endProcess();
    void nextStart();
    void otherGameSaves(bool newerVersion);
    void damagePut(bool text);
    // Whether it was put at the store's name.
    bool irregularPut(const Step& step);
    void savedOverBeforeKeepAside();
    void anotherProgramWrites(const std::string& value, YlCloudKvType type);
    // What another program writes over at the store's name (or the lock's)
    // is gone by its hand: damaged data there is no longer this game's to
    // keep.
    void goneByItsHand(bool atLock);
    // The store's file as another program writes it: `value` (of `type`) as
    // the savegame (cloud: under the progress key, the other values kept).
    std::string storeBytesWith(const std::string& value, YlCloudKvType type);
    // What lies at `path` and is no regular file, kept aside by another copy
    // of the game as this one keeps it, before it opens or writes there.
    void setAsideAsAnotherGame(const std::string& path);
    // The store holds what this game leaves as it is: a store of a newer
    // format, or a newer version's record.
    bool storeNewer() const { return !m_newerBytes.empty(); }

    SweepRun m_run;
    std::string m_root;
    std::string m_data; // the data folder (XDG_DATA_HOME)
    std::string m_work; // the working folder, where nothing may be written
    RecordingSlot m_log{0};
    // The cloud store's own lines go with the run's log, not to standard
    // error: thousands of runs would bury a failure's report.
    CloudStoreLines m_storeLines;
    CloudSave m_save;
    Player m_player;
    CloudSave* m_active = &m_save; // whose request the clock waits for
    DrivenClock* m_clock = nullptr;
    RemoteStorageCache* m_cache = nullptr;
    int m_heldLock = -1;
    int32_t m_floor = 0;        // the highest stored so far
    bool m_damaged = false;     // the run starts with a damaged savegame
    std::vector<Damage> m_damages;       // damaged data to be kept
    int m_damagesPut = 0;                // by another program
    std::vector<uint8_t> m_newerBytes;   // a newer store's bytes, never to be written over
    std::string m_leftover;     // a killed writer's temporary file, to be removed
    std::string m_foreign;      // a killed writer's file of another name, to be left as it is
    std::set<std::string> m_taken;         // folders at temporary names, to be left as they are
    int m_fifoWriter = -1;                 // the FIFO's writer, for as long as the run
    std::set<std::string> m_keptTemporary; // this run's temporary files whose removal failed
    std::map<std::string, std::vector<uint8_t>> m_underLock; // the folder while another process held the lock
    std::vector<std::string> m_othersSaved; // the records other games saved, never to be kept aside
    bool m_savedOver = false;               // another program saved before a keep-aside
    bool m_changed = false;     // the run made progress that is to be saved
    bool m_writableSince = false; // a step since then let the store be read and written
    std::string m_endLine;        // the end's line on what could not be saved
    int m_unlockedBeforeEnd = 0;  // saves made without the lock, answered before the end
    RequestWatch m_watch;
    bool m_stopAtMiss = false;
    int m_missedAt = -1;
    // Where the steps for faults still waiting at the close went in: a long
    // pause and a save.
    static constexpr int k_insertedSteps = 2;
    int m_insertedAt = -1;
    int m_faults = 0;
    int m_unput = 0;
    int m_carriedPut = 0;
    int m_droppedFaults = 0;
    std::vector<Reach> m_stepCalls;
    std::vector<std::string> m_failures;
};

void SaveSweep::prepareStore() {
    m_work = m_root + "/work";
    mkdir(m_work.c_str(), 0700);
    m_data = m_root + "/data";
    if (m_run.deep) {
        // Past 1,024 characters, in folders of 200.
        while (m_data.size() < 1100) {
            m_data += "/" + std::string(std::min<size_t>(200, 1100 - m_data.size()), 'd');
        }
    }
    if (m_run.store == Store::noFolder) {
        return;
    }
    std::string made;
    ylStore_makeFolder(folder(), &made);
    const std::string file = storeFile();
    const std::string good = recordBytes(5, 4);
    switch (m_run.store) {
        case Store::missing:
        case Store::noFolder:
            break;
        case Store::valid:
        case Store::leftover:
            writeWholeFile(file, cloud() ? storeFileBytes(good) : good);
            m_floor = 4;
            break;
        case Store::fifo:
            mkfifo(file.c_str(), 0600);
            if (m_run.fifoWriter) {
                m_fifoWriter = open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            }
            break;
        case Store::takenTemporary: {
            writeWholeFile(file, cloud() ? storeFileBytes(good) : good);
            m_floor = 4;
            const std::string name = cloud() ? k_cloudKvFileName : k_key;
            for (const std::string& taken : {name + ".tmp", ylStore_temporaryName(name, getpid(), 0)}) {
                mkdir((folder() + "/" + taken).c_str(), 0700);
                m_taken.insert(taken);
            }
            break;
        }
        case Store::empty:
            writeWholeFile(file, "");
            break;
        case Store::garbage:
            writeWholeFile(file, cloud() ? std::string(64, '\xA5') : std::string(20, '\xA5'));
            break;
        case Store::truncated:
            writeWholeFile(file, cloud() ? storeFileBytes(good).substr(0, 40) : good.substr(0, 11));
            break;
        case Store::failsCheck:
            writeWholeFile(file, cloud() ? storeFileBytes(recordBytes(5, 4, 0)) : recordBytes(5, 4, 0));
            break;
        case Store::wrongSize:
            writeWholeFile(file, storeFileBytes(good.substr(0, 11)));
            break;
        case Store::newer:
            writeWholeFile(file, storeFileBytes(good, k_cloudKvFormatVersion + 1));
            m_newerBytes = readWholeFile(file);
            break;
        case Store::newerRecord:
            writeWholeFile(file, cloud() ? storeFileBytes(recordBytes(5, 4, 2)) : recordBytes(5, 4, 2));
            m_newerBytes = readWholeFile(file);
            break;
        case Store::tooLarge:
            writeWholeFile(file, std::string(64 << 10, '\x5A'));
            break;
        case Store::noRoom: {
            // Every key the store takes: the savegame is replaced in its own
            // place, a copy of it under a key of its own is refused.
            YlCloudKvMap values;
            const std::string damaged = recordBytes(5, 4, 0);
            values[k_key].type = YlCloudKvType::data;
            values[k_key].bytes.assign(damaged.begin(), damaged.end());
            while (values.size() < k_cloudKvMaxKeys) {
                YlCloudKvObject& other = values["another.application.key." + std::to_string(values.size())];
                other.type = YlCloudKvType::data;
                other.bytes.assign(1, 0x33);
            }
            const std::vector<uint8_t> bytes = ylCloudKvFormat_encode(values);
            writeWholeFile(file, std::string(bytes.begin(), bytes.end()));
            break;
        }
    }
    if (m_run.store == Store::leftover) {
        m_leftover = cloud() ? file + ".tmp" : folder() + "/" + ylStore_temporaryName(k_key, goneProcess(), 0);
        writeWholeFile(m_leftover, "half a save");
    }
    // A killed writer's file of another name: no leftover of the store's.
    m_foreign = folder() + "/" + ylStore_temporaryName("another.program.file", goneProcess(), 0);
    writeWholeFile(m_foreign, "another program's");
    Damage damage{Damage::Form::file, {}, YlCloudKvType::data, true};
    switch (m_run.store) {
        case Store::empty:
        case Store::garbage:
        case Store::truncated:
        case Store::tooLarge:
            m_damaged = true;
            damage.bytes = readWholeFile(file);
            break;
        case Store::fifo: {
            m_damaged = true;
            damage.form = Damage::Form::fifo;
            struct stat status {};
            stat(file.c_str(), &status);
            damage.inode = status.st_ino;
            break;
        }
        case Store::failsCheck:
        case Store::wrongSize:
        case Store::noRoom:
            m_damaged = true;
            if (cloud()) {
                damage.form = Damage::Form::value;
                damage.bytes =
                    bytesOf(m_run.store == Store::wrongSize ? good.substr(0, 11) : recordBytes(5, 4, 0));
            } else {
                damage.bytes = readWholeFile(file);
            }
            break;
        default:
            break;
    }
    if (m_damaged) {
        m_damages.push_back(damage);
    }
}

bool SaveSweep::storedRecord(Record* out) {
    bool exists = false;
    const std::vector<uint8_t> bytes = readWholeFile(storeFile(), &exists);
    std::vector<uint8_t> value;
    if (!exists) {
        return false;
    }
    if (cloud()) {
        YlCloudKvMap values;
        std::string why;
        if (!ylCloudKvFormat_decode(bytes.data(), bytes.size(), &values, &why)) {
            return false;
        }
        const auto found = values.find(k_key);
        if (found == values.end()) {
            return false;
        }
        value = found->second.bytes;
    } else {
        value = bytes;
    }
    if (value.size() != sizeof(Record)) {
        return false;
    }
    memcpy(out, value.data(), sizeof(Record));
    return valid(*out);
}

// The name of the `n`th copy kept aside ("": the name itself).
std::string asideSuffix(int n) {
    return n == 0 ? std::string() : n == 1 ? ".corrupt" : ".corrupt." + std::to_string(n);
}

// The file another program puts in a folder at the store's or the lock's name.
constexpr char k_noteName[] = "note";

bool SaveSweep::damagedKept(const Damage& damage, bool asideOnly) {
    const std::string file = damage.atLock ? lockFile() : storeFile();
    if (damage.form == Damage::Form::value) {
        // The value in place, or under a key of its own: the file read once.
        bool exists = false;
        const std::vector<uint8_t> bytes = readWholeFile(file, &exists);
        YlCloudKvMap values;
        std::string why;
        if (!exists || !ylCloudKvFormat_decode(bytes.data(), bytes.size(), &values, &why)) {
            return false;
        }
        for (int n = asideOnly ? 1 : 0; n < 8; ++n) {
            const auto found = values.find(k_key + asideSuffix(n));
            if (found != values.end() && found->second.type == damage.type &&
                found->second.bytes == damage.bytes) {
                return true;
            }
        }
        return false;
    }
    for (int n = asideOnly ? 1 : 0; n < 8; ++n) {
        const std::string at = file + asideSuffix(n);
        struct stat status {};
        bool exists = false;
        if (damage.form == Damage::Form::file) {
            if (readWholeFile(at, &exists) == damage.bytes && exists) {
                return true;
            }
        } else if (lstat(at.c_str(), &status) == 0 && status.st_ino == damage.inode &&
                   (damage.form == Damage::Form::fifo
                        ? S_ISFIFO(status.st_mode)
                        : S_ISDIR(status.st_mode) && readWholeFile(at + "/" + k_noteName) == damage.bytes)) {
            return true;
        }
    }
    return false;
}

bool SaveSweep::toldNotKept() {
    const std::vector<RecordedEntry> entries = m_log.recorder.entries();
    return std::any_of(entries.begin(), entries.end(), [](const RecordedEntry& entry) {
        return entry.message.rfind("Your saved progress was damaged (", 0) == 0 &&
               entry.message.find("could not be kept whole") != std::string::npos;
    });
}

bool SaveSweep::idle(const CloudSave& save) {
    if (save.pendingFile == 0 || !m_cache) {
        return true;
    }
    return m_cache->getEntry(RemoteFileHandle{save.pendingFile}).done;
}

void SaveSweep::settle(CloudSave& save, Player& player) {
    for (int transitions = 0; transitions < 256; ++transitions) {
        remoteStorage_pumpEvents();
        const SavegameState before = save.state;
        const uint32_t pendingBefore = save.pendingFile;
        save.update(*m_cache, player);
        if (save.state != before || save.pendingFile != pendingBefore) {
            continue;
        }
        if (save.pendingFile == 0) {
            return;
        }
        waitForTheWorker(save);
        if (!idle(save)) {
            return;
        }
    }
    fail("the machine did not come to rest within 256 transitions");
}

// Time passes while the worker waits on the clock, until its request is done.
void SaveSweep::waitForTheWorker(CloudSave& save) {
    m_active = &save;
    while (!idle(save)) {
        ylClock_sleepMillis(std::max<int64_t>(1, m_clock ? m_clock->untilWake() : 1));
        if (ylClock_steadyMillis() > 100000000) {
            fail("a request did not end within a day of the clock");
            return;
        }
    }
}

void SaveSweep::beginFaults(const std::vector<Fault>& faults) {
    {
        std::lock_guard<std::mutex> lock(s_seam.mutex);
        s_seam.faults.clear();
        for (const Fault& f : faults) {
            s_seam.faults.push_back({f});
        }
        s_seam.seen.clear();
        s_seam.calls.clear();
        s_seam.newer = storeNewer();
        s_seam.interruptions = 0;
        s_seam.endless.clear();
    }
    const auto held = [](const Fault& f) { return f.kind == FaultKind::lockHeld; };
    if (std::any_of(faults.begin(), faults.end(), held)) {
        std::string made;
        ylStore_setFaultHook(nullptr, nullptr);
        ylStore_makeFolder(folder(), &made);
        ylStore_setFaultHook(seamHook, nullptr);
        // The store's lock file, beside its file.
        const std::string lock = lockFile();
        setAsideAsAnotherGame(lock);
        m_heldLock = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_heldLock < 0 || flock(m_heldLock, LOCK_EX) != 0) {
            fail("could not hold " + lock + ": " + strerror(errno));
        }
        m_underLock = filesIn(folder());
    }
}

std::vector<SaveSweep::Outcome> SaveSweep::endFaults() {
    ino_t fifo = 0;
    {
        std::lock_guard<std::mutex> lock(s_seam.mutex);
        fifo = std::exchange(s_seam.fifoPut, 0);
    }
    if (fifo != 0) {
        // Another program put it there: what the store held is gone by its
        // hand, and the FIFO is to be kept.
        goneByItsHand(false);
        m_damages.push_back({Damage::Form::fifo, {}, YlCloudKvType::data, false, false, fifo});
        m_floor = 0;
        m_changed = false;
        m_underLock.erase(storeFile().substr(storeFile().rfind('/') + 1));
    }
    if (m_heldLock >= 0) {
        // Nothing is changed where the lock is another's.
        const std::map<std::string, std::vector<uint8_t>> now = filesIn(folder());
        if (now != m_underLock) {
            std::string changed;
            for (const auto& [name, bytes] : now) {
                const auto was = m_underLock.find(name);
                changed = was == m_underLock.end() || was->second != bytes ? name : changed;
            }
            for (const auto& [name, bytes] : m_underLock) {
                changed = now.count(name) == 0 ? name : changed;
            }
            fail("the store's folder changed while another process held its lock: " + changed);
        }
    }
    std::lock_guard<std::mutex> lock(s_seam.mutex);
    m_stepCalls.push_back(s_seam.calls);
    // The lock held elsewhere comes whole as it is met.
    std::vector<Outcome> outcomes;
    for (const Armed& armed : s_seam.faults) {
        outcomes.push_back({armed.fired || armed.put, armed.put});
    }
    s_seam.faults.clear();
    if (m_heldLock >= 0) {
        close(m_heldLock);
        m_heldLock = -1;
    }
    return outcomes;
}

void SaveSweep::check(const char* when) {
    for (const std::string& failure : m_watch.takeFailures()) {
        fail(std::string(when) + ": " + failure);
    }
    if (StoreBlockWatch* const watch = s_blockWatch.load()) {
        for (const std::string& failure : watch->takeReports()) {
            fail(std::string(when) + ": " + failure);
        }
    }
    for (const std::string& record : m_othersSaved) {
        if (damagedKept(Damage{cloud() ? Damage::Form::value : Damage::Form::file, bytesOf(record)}, true)) {
            fail(std::string(when) + ": a record another game saved was kept aside as damaged");
        }
    }
    bool kept = false;
    {
        std::lock_guard<std::mutex> lock(s_seam.mutex);
        if (!s_seam.endless.empty()) {
            fail(std::string(when) + ": a call interrupted at every try was made again more than " +
                 std::to_string(k_endlessInterruptions) + " times (" + s_seam.endless + ")");
        }
        kept = std::exchange(s_seam.temporaryKept, false);
    }
    // A failed write removes its temporary file, unless the removal failed
    // too (or the run ended under it).
    const std::string own = "." + std::to_string(getpid()) + "-";
    for (const std::string& name : temporaryFiles(folder(), m_taken)) {
        if (name.find(own) == std::string::npos || m_keptTemporary.count(name) != 0) {
            continue;
        }
        if (kept) {
            m_keptTemporary.insert(name);
        } else {
            fail(std::string(when) + ": the temporary file " + name + " of a failed write is left");
        }
    }
    if (!m_foreign.empty() && readWholeFile(m_foreign) != bytesOf("another program's")) {
        fail(std::string(when) + ": " + m_foreign + " was removed or changed, a file of another name than the store's");
    }
    for (const std::string& taken : m_taken) {
        struct stat status {};
        if (stat((folder() + "/" + taken).c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            fail(std::string(when) + ": the folder " + taken +
                 " was removed, a folder named like a temporary file");
        }
    }
    Record stored{};
    const bool has = storedRecord(&stored);
    if (!m_newerBytes.empty() && readWholeFile(storeFile()) != m_newerBytes) {
        fail(std::string(when) + ": the store of a newer format was written over");
    }
    if (m_floor > 0 && !storeNewer() && (!has || stored.highest < m_floor)) {
        fail(std::string(when) + ": the stored highest fell from " + std::to_string(m_floor) + " to " +
             (has ? std::to_string(stored.highest) : std::string("nothing")));
    }
    if (has) {
        m_floor = std::max(m_floor, stored.highest);
    }
    for (const Damage& damage : m_damages) {
        if (!damagedKept(damage) && !(damage.atStart && m_run.store == Store::noRoom && toldNotKept())) {
            fail(std::string(when) + ": the damaged " + (damage.atStart ? "savegame" : "data put meanwhile") +
                 " was replaced without being kept aside");
        }
    }
    std::vector<std::string> stray;
    ylStore_setFaultHook(nullptr, nullptr);
    ylStore_list(YlStoreSite::folder, m_work, &stray);
    ylStore_setFaultHook(seamHook, nullptr);
    if (!stray.empty()) {
        fail(std::string(when) + ": " + stray.front() + " was written in the working folder");
    }
}

void SaveSweep::start(CloudSave& save) {
    StorageConfig storage;
    storage.applicationName = k_application;
    storage.useCloud = cloud();
    remoteStorage_init(storage);
    m_cache = remoteStorage_instance();
    m_watch.watch(*m_cache);
    save.fileName = k_key;
    save.savegameSize = sizeof(Record);
}

// The player starts the game again: it reads what the run stored, and no
// temporary file of the run is left.
void SaveSweep::nextStart() {
    CloudSave save;
    Player player;
    YlCloudKvConfig config; // a new process: a store instance of its own
    ylCloudKv_configure(&config);
    start(save);
    settle(save, player);
    if (save.storeUnread()) {
        if (!storeNewer()) {
            fail("the next start could not read the store: " + save.lookUpFailure);
        }
    } else if (player.progress.highest < m_floor) {
        fail("the next start read highest " + std::to_string(player.progress.highest) + ", not the " +
             std::to_string(m_floor) + " stored");
    }
    remoteStorage_shut();
    m_cache = nullptr;
    m_active = &m_save;
    if (m_run.unlockable != 0) {
        return; // without a lock, a temporary file may be a write under way: it is left
    }
    for (const std::string& name : temporaryFiles(folder(), m_taken)) {
        if (folder() + "/" + name != m_foreign) {
            fail("a temporary file is left after the next start: " + name);
            break;
        }
    }
}

// Another copy of the game saves, its highest above all stored so far, as
// it would: under the store's lock, written whole and renamed into place.
void SaveSweep::otherGameSaves(bool newerVersion) {
    if (storeNewer()) {
        return; // a game of this version saves nothing over a newer one's record
    }
    const int32_t highest = std::min(80, std::max(m_floor, m_player.progress.highest) + 3);
    std::string record = recordBytes(2, highest, newerVersion ? 2 : 1);
    if (newerVersion) {
        record += std::string(4, '\x01'); // a field this version does not know
    }
    anotherProgramWrites(record, YlCloudKvType::data);
    if (newerVersion) {
        m_newerBytes = readWholeFile(storeFile());
        std::lock_guard<std::mutex> lock(s_seam.mutex);
        s_seam.newer = true;
    }
}

// Another program puts data no version wrote where the savegame lies
// (cloud: under the progress key), each time other bytes, or a text.
void SaveSweep::damagePut(bool text) {
    if (storeNewer()) {
        return; // nothing checks what becomes of a newer one's record then
    }
    ++m_damagesPut;
    const std::string value = text ? "a note, not progress, #" + std::to_string(m_damagesPut)
                                   : std::string(sizeof(Record), char(0xA5 + m_damagesPut));
    const YlCloudKvType type = text ? YlCloudKvType::other : YlCloudKvType::data;
    anotherProgramWrites(value, type);
    m_damages.push_back({cloud() ? Damage::Form::value : Damage::Form::file, bytesOf(value), type});
    m_floor = 0; // no progress is stored now
}

// Another program writes `value` (of `type`) as the savegame (cloud: under
// the progress key), as a game saves: under the store's lock, written whole
// and renamed into place. What it writes over is gone by its hand: damaged
// data in place is no longer this game's to keep.
void SaveSweep::anotherProgramWrites(const std::string& value, YlCloudKvType type) {
    ylStore_setFaultHook(nullptr, nullptr);
    std::string made;
    ylStore_makeFolder(folder(), &made);
    const std::string lockName = lockFile();
    // Where the step holds the lock already, the other game is the process
    // that holds it (a second lock of this process's would wait for it).
    if (m_heldLock < 0) {
        setAsideAsAnotherGame(lockName);
    }
    const int lock = m_heldLock >= 0 ? -1 : open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_heldLock < 0 && (lock < 0 || flock(lock, LOCK_EX) != 0)) {
        fail("another program could not lock " + lockName + ": " + strerror(errno));
    }
    setAsideAsAnotherGame(storeFile());
    goneByItsHand(false);
    const std::string whole = storeFile() + ".other-game";
    writeWholeFile(whole, storeBytesWith(value, type));
    if (rename(whole.c_str(), storeFile().c_str()) != 0) {
        fail("another program could not write: " + std::string(strerror(errno)));
    }
    if (lock >= 0) {
        close(lock);
    }
    if (m_heldLock >= 0) {
        m_underLock = filesIn(folder());
    }
    ylStore_setFaultHook(seamHook, nullptr);
}

void SaveSweep::goneByItsHand(bool atLock) {
    m_damages.erase(std::remove_if(m_damages.begin(), m_damages.end(),
                                   [&](const Damage& damage) {
                                       return damage.atLock == atLock && !damagedKept(damage, true);
                                   }),
                    m_damages.end());
}

std::string SaveSweep::storeBytesWith(const std::string& value, YlCloudKvType type) {
    std::string why;
    const StorageFault judged =
        type == YlCloudKvType::data ? judge(value.data(), value.size(), &why) : StorageFault::Damaged;
    if (judged != StorageFault::Damaged) {
        // A record of this version or a newer one: progress, never to be kept aside.
        m_othersSaved.push_back(value);
    }
    if (judged == StorageFault::None) {
        Record record;
        memcpy(&record, value.data(), sizeof(record));
        m_floor = std::max(m_floor, record.highest);
    }
    if (!cloud()) {
        return value;
    }
    YlCloudKvMap values;
    bool exists = false;
    const std::vector<uint8_t> stored = readWholeFile(storeFile(), &exists);
    if (exists && !ylCloudKvFormat_decode(stored.data(), stored.size(), &values, &why)) {
        fail("another program could not read the store: " + why);
    }
    values[k_key].type = type;
    values[k_key].bytes.assign(value.begin(), value.end());
    const std::vector<uint8_t> encoded = ylCloudKvFormat_encode(values);
    return std::string(encoded.begin(), encoded.end());
}

void SaveSweep::setAsideAsAnotherGame(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) {
        return;
    }
    for (int n = 1; n < 8; ++n) {
        const std::string aside = path + asideSuffix(n);
        if (lstat(aside.c_str(), &status) != 0) {
            rename(path.c_str(), aside.c_str());
            return;
        }
    }
    fail("another game could not keep " + path + " aside");
}

// Another program puts what is no regular file at the store's name (what
// lay there gone by its hand) or at the lock's: the store is to keep it, in
// place or aside, and no call of its may wait on it for ever. Where another
// process holds the lock, it is that process that puts it at the store's
// name; a store of a newer form gets it at the lock's name only.
bool SaveSweep::irregularPut(const Step& step) {
    if (step.irregular == Irregular::fifoAtOpen) {
        // What the store held is gone when it comes (endFaults).
        std::lock_guard<std::mutex> lock(s_seam.mutex);
        s_seam.fifoAtOpen = true;
        return false;
    }
    const bool atLock = step.atLock || storeNewer();
    if (atLock && m_heldLock >= 0) {
        return false;
    }
    ylStore_setFaultHook(nullptr, nullptr);
    std::string made;
    ylStore_makeFolder(folder(), &made);
    const std::string at = atLock ? lockFile() : storeFile();
    std::error_code ignored;
    std::filesystem::remove_all(at, ignored);
    goneByItsHand(atLock);
    Damage damage{step.irregular == Irregular::fifo ? Damage::Form::fifo : Damage::Form::folder, {}};
    damage.atLock = atLock;
    if (step.irregular == Irregular::fifo) {
        mkfifo(at.c_str(), 0600);
    } else {
        mkdir(at.c_str(), 0700);
        damage.bytes = bytesOf("another program's, #" + std::to_string(m_damages.size()));
        writeWholeFile(at + "/" + k_noteName, std::string(damage.bytes.begin(), damage.bytes.end()));
    }
    struct stat status {};
    lstat(at.c_str(), &status);
    damage.inode = status.st_ino;
    m_damages.push_back(damage);
    if (!atLock) {
        m_floor = 0; // no progress is stored now
    }
    if (m_heldLock >= 0) {
        m_underLock = filesIn(folder());
    }
    ylStore_setFaultHook(seamHook, nullptr);
    return !atLock;
}

// Another program saves over the damaged savegame as the keep-aside is asked
// for, its highest above all stored so far: renamed into place as a game
// saves, or written in place and its time put back (a FIFO cannot be
// written in place: renamed over).
void SaveSweep::savedOverBeforeKeepAside() {
    if (m_run.savedOver == SavedOver::none || m_savedOver || storeNewer()) {
        return;
    }
    m_savedOver = true;
    // The store's latest save is the other program's now.
    m_changed = false;
    const int32_t highest = std::min(80, std::max(m_floor, m_player.progress.highest) + 3);
    const std::string record = recordBytes(2, highest);
    struct stat before {};
    if (m_run.savedOver == SavedOver::renamed || stat(storeFile().c_str(), &before) != 0 ||
        !S_ISREG(before.st_mode)) {
        anotherProgramWrites(record, YlCloudKvType::data);
        return;
    }
    goneByItsHand(false);
    const std::string bytes = storeBytesWith(record, YlCloudKvType::data);
    const int fd = open(storeFile().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || futimens(fd, times) != 0) {
        fail("another program could not write " + storeFile() + " in place: " + strerror(errno));
    }
    if (fd >= 0) {
        close(fd);
    }
    if (m_heldLock >= 0) {
        m_underLock = filesIn(folder());
    }
}

// The run's process ends: its temporary files (of a write it could not end,
// or could not clean up after) are a gone process's from now on.
void SaveSweep::endProcess() {
    const std::string own = "." + std::to_string(getpid()) + "-";
    const std::string gone = "." + std::to_string(goneProcess()) + "-";
    for (const std::string& name : temporaryFiles(folder(), m_taken)) {
        const size_t at = name.rfind(own);
        if (at != std::string::npos) {
            const std::string renamed = name.substr(0, at) + gone + name.substr(at + own.size());
            rename((folder() + "/" + name).c_str(), (folder() + "/" + renamed).c_str());
        }
    }
}

std::vector<std::string> SaveSweep::play() {
    if (StoreBlockWatch* const watch = s_blockWatch.load()) {
        watch->forget();
    }
    prepareStore();
    {
        std::lock_guard<std::mutex> lock(s_seam.mutex);
        s_seam.root = m_root + "/";
        s_seam.storeFile = storeFile();
        s_seam.backEnd = m_run.backEnd;
        s_seam.unlockable = m_run.unlockable;
        s_seam.dead = false;
        s_seam.fifoAtOpen = false;
        s_seam.fifoPut = 0;
    }
    const std::string before = [] {
        char path[4096] = {};
        return std::string(getcwd(path, sizeof(path)) ? path : "/");
    }();
    if (chdir(m_work.c_str()) != 0) {
        fail("could not go to " + m_work);
    }
    setenv("XDG_DATA_HOME", m_data.c_str(), 1);
    YlCloudKvConfig config; // the default folder, found at each synchronize
    ylCloudKv_configure(&config);
    icloud_enabled.store(cloud());
    ylStore_setFaultHook(seamHook, nullptr);
    DrivenClock clock([this] { return idle(*m_active); });
    m_clock = &clock;
    start(m_save);

    // Faults still to come: drawn for a step that made no store call, or
    // carried to one that did not reach their sites. Each goes to the next
    // step that takes it.
    std::vector<Fault> waiting;
    for (size_t i = 0; i < m_run.steps.size(); ++i) {
        if (m_run.steps[i].last && !waiting.empty() && m_insertedAt < 0) {
            // The steps that close the run take none that leaves a failure,
            // and after them nothing comes: those still waiting go to a long
            // pause (every try again comes in it) and a save asked for, put
            // in before them.
            const Step inserted[k_insertedSteps] = {Step{Event::time, Fault{}, k_longPause},
                                                    Step{Event::save, Fault{}}};
            m_run.steps.insert(m_run.steps.begin() + std::ptrdiff_t(i), std::begin(inserted), std::end(inserted));
            m_insertedAt = int(i);
        }
        for (auto f = waiting.begin(); f != waiting.end();) {
            if (takes(m_run.steps[i], *f)) {
                m_run.steps[i].carried.push_back(*f);
                f = waiting.erase(f);
            } else {
                ++f;
            }
        }
        const Step& step = m_run.steps[i];
        const bool end = step.event == Event::end;
        const std::vector<Fault> faults = faultsAt(step);
        beginFaults(faults);
        switch (step.event) {
            case Event::time:
                clock.pass(step.passes);
                break;
            case Event::win:
                m_player.win();
                m_save.saveRequested = true;
                break;
            case Event::levelStarted:
                m_player.startLevel();
                m_save.saveRequested = true;
                break;
            case Event::save:
                m_save.saveRequested = true;
                break;
            case Event::end:
                if (step.winFirst) {
                    m_player.win();
                    m_save.saveRequested = true;
                }
                break;
            case Event::otherSaves:
            case Event::newerSaves:
                otherGameSaves(step.event == Event::newerSaves);
                // The store's latest save is the other game's now.
                m_changed = false;
                break;
            case Event::damagePut:
            case Event::textPut:
                damagePut(step.event == Event::textPut);
                // Nor does it hold this game's progress now, and nothing
                // tells the game so until it saves.
                m_changed = false;
                break;
            case Event::irregularPut:
                if (irregularPut(step)) {
                    m_changed = false;
                }
                break;
        }
        if (step.event == Event::win || step.event == Event::levelStarted || step.winFirst) {
            m_changed = true;
            m_writableSince = false;
        }
        if (step.event != Event::time && step.event != Event::otherSaves && step.event != Event::newerSaves &&
            step.event != Event::damagePut && step.event != Event::textPut && step.event != Event::irregularPut) {
            m_watch.saveAsked();
        }
        if (!end) {
            settle(m_save, m_player);
        } else {
            // What the machine took in before its end, whose boxes close with the run.
            m_unlockedBeforeEnd = m_watch.unlockedSaves();
            if (m_run.endInFlight) {
                // A look-up or a write tried again under way when the run is told to end.
                clock.pass(k_longPause);
                remoteStorage_pumpEvents();
                m_save.update(*m_cache, m_player);
            }
            const size_t logged = m_log.recorder.entries().size();
            m_watch.ending();
            const int64_t started = clock.now();
            const bool ended = m_save.finish(*m_cache, m_player);
            const int64_t took = clock.now() - started;
            if (took > m_save.finishMillis + 1) {
                fail("the end took " + std::to_string(took) + " ms of the clock, past its deadline of " +
                     std::to_string(m_save.finishMillis) + " ms");
            }
            m_endLine.clear();
            bool toldUnanswered = false;
            const std::vector<RecordedEntry> entries = m_log.recorder.entries();
            for (size_t e = logged; e < entries.size(); ++e) {
                if (entries[e].file.find("cloud_save") == std::string::npos) {
                    continue;
                }
                if (entries[e].level == YL_LOG_ERROR && entries[e].message.rfind("Your progress could not be saved (", 0) == 0) {
                    m_endLine = entries[e].message;
                }
                toldUnanswered = toldUnanswered || entries[e].message.find("did not answer within") != std::string::npos;
            }
            if (!ended) {
                // The run ends under the worker: nothing more of it is made,
                // as a process that has ended makes nothing more.
                if (std::none_of(faults.begin(), faults.end(), [](const Fault& f) {
                        return f.kind == FaultKind::slow || f.thenKind == FaultKind::slow;
                    })) {
                    fail("the end left a request in flight though no call was slow");
                }
                if (!toldUnanswered) {
                    fail("the end left a request in flight without saying so");
                }
                {
                    std::lock_guard<std::mutex> lock(s_seam.mutex);
                    s_seam.dead = true;
                }
                clock.pass(k_slowMillis);
                waitForTheWorker(m_save);
            }
        }
        const std::vector<Outcome> outcomes = endFaults();
        check(name(step.event));
        // A fault that did not come left the step as it would be without
        // it. The step's own, where the step reached the store, is drawn
        // again at a site it reached; one carried to it, or any where it made
        // no store call, is still to come, first in line.
        const bool reached = !m_stepCalls.back().empty();
        const bool own = step.fault.kind != FaultKind::none;
        if (own && !outcomes[0].fired && reached && m_stopAtMiss) {
            // A step put in has no fault of its own: a miss comes after them.
            m_missedAt = int(i) - (m_insertedAt >= 0 ? k_insertedSteps : 0);
            break;
        }
        Step played = step;
        played.fault = Fault{};
        played.carried.clear();
        std::vector<Fault> notYet;
        for (size_t k = 0; k < faults.size(); ++k) {
            const bool carriedHere = !own || k > 0;
            if (outcomes[k].fired) {
                if (carriedHere) {
                    played.carried.push_back(faults[k]);
                } else {
                    played.fault = faults[k];
                }
                ++m_faults;
                m_unput += !outcomes[k].whole;
                m_carriedPut += carriedHere;
            } else if (carriedHere || !reached) {
                notYet.push_back(faults[k]);
            } else {
                ++m_faults;
                ++m_unput;
            }
        }
        waiting.insert(waiting.begin(), notYet.begin(), notYet.end());
        m_run.steps[i] = played;
        const std::vector<Fault> came = faultsAt(played);
        if (std::all_of(came.begin(), came.end(), [&](const Fault& f) { return harmless(f, end); })) {
            m_writableSince = true;
        }
    }
    m_droppedFaults = int(waiting.size());
    if (clock.stalled()) {
        fail("the worker neither waited on the clock nor ended within a minute");
    }
    remoteStorage_shut();
    m_cache = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_seam.mutex);
        s_seam.dead = false;
    }
    if (m_missedAt >= 0) {
        if (chdir(before.c_str()) != 0) {
            fail("could not go back to " + before);
        }
        m_clock = nullptr;
        return m_failures;
    }
    endProcess();

    // What the run made is on the store, or the end said why not.
    Record stored{};
    const bool has = storedRecord(&stored);
    // The progress as the player has it at the end, merges taken in.
    const Record& expected = m_player.progress;
    const bool kept = has && stored.highest >= expected.highest && stored.level == expected.level;
    if (m_changed && !kept) {
        if (m_writableSince && !storeNewer()) {
            fail("the progress (level " + std::to_string(expected.level) + ", highest " +
                 std::to_string(expected.highest) + ") is not on the store though a step after it let the "
                 "store be read and written; stored: " +
                 (has ? "level " + std::to_string(stored.level) + ", highest " + std::to_string(stored.highest)
                      : std::string("nothing")));
        }
        if (m_endLine.empty()) {
            fail("the progress is not on the store, and the end did not say so");
        } else if (m_endLine.find("()") != std::string::npos) {
            fail("the end's line names no cause: " + m_endLine);
        }
    }

    // Each failure logged once: the end says how often it came.
    std::map<std::string, int> logged;
    for (const RecordedEntry& entry : m_log.recorder.entries()) {
        const std::string& text = entry.message;
        if (entry.file.find("cloud_save") == std::string::npos ||
            (text.rfind("Savegame look-up failed", 0) != 0 && text.rfind("Savegame write failed", 0) != 0) ||
            text.find(" times in this run)") != std::string::npos) {
            continue;
        }
        std::string key = text;
        key.erase(std::remove_if(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }), key.end());
        if (++logged[key] == 2) {
            fail("logged more than once: " + text);
        }
    }

    // Told once per cause, with the cause: what the boxes said, by news and
    // cause (the numbers in a cause, a wait's milliseconds, left out). A save
    // that succeeds takes down the boxes of the failed ones, so a write's
    // failure that comes back after it is told anew.
    std::map<std::string, int> told;
    for (const RecordedEntry& entry : m_log.recorder.entries()) {
        if (entry.file.find("cloud_save") != std::string::npos &&
            entry.message.rfind("Savegame written after", 0) == 0) {
            std::erase_if(told, [](const auto& item) {
                return item.first.rfind("Your progress could not be saved (", 0) == 0;
            });
            continue;
        }
        if (entry.file.find("platform") == std::string::npos ||
            (entry.message.rfind("Your progress", 0) != 0 && entry.message.rfind("Your saved progress", 0) != 0)) {
            continue;
        }
        const size_t open = entry.message.find('(');
        const size_t close = entry.message.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close <= open + 1) {
            fail("told without a cause: " + entry.message);
            continue;
        }
        std::string key = entry.message;
        key.erase(std::remove_if(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }), key.end());
        if (++told[key] == 2) {
            fail("told more than once: " + entry.message);
        }
        // A name the system refuses for its length stays refused.
        if (entry.message.rfind("Your progress could not be saved (", 0) == 0 &&
            entry.message.find(strerror(ENAMETOOLONG)) != std::string::npos &&
            entry.message.find("tried again") != std::string::npos) {
            fail("a write refused for a name's length was told as tried again: " + entry.message);
        }
    }
    // A damaged savegame read without a fault is told as damaged, naming its
    // file, not as one that could not be read (unless another program saved
    // over it before it was kept aside).
    if (m_damaged && m_run.steps.front().fault.kind == FaultKind::none && !m_savedOver) {
        bool toldDamaged = false;
        for (const auto& [message, times] : told) {
            if (message.rfind("Your saved progress was damaged (", 0) == 0) {
                toldDamaged = true;
                if (message.find(cloud() ? k_cloudKvFileName : k_key) == std::string::npos) {
                    fail("the damaged savegame was told without its file: " + message);
                }
            }
            if (message.rfind("Your progress could not be read (", 0) == 0) {
                fail("a damaged savegame was told as one that could not be read: " + message);
            }
        }
        if (!toldDamaged) {
            fail("a damaged savegame was not told");
        }
    }
    // Where the file system takes no lock, a save says it went without one
    // (unless it has news of its own), and the player is told what that risks
    // (but at the end, whose boxes close with the run).
    if (m_run.unlockable != 0 && m_watch.plainSaves() != 0) {
        fail("a save made without the store's lock was answered as one made with it");
    }
    if (m_unlockedBeforeEnd != 0 && std::none_of(told.begin(), told.end(), [](const auto& entry) {
            return entry.first.find("without the store's lock") != std::string::npos;
        })) {
        fail("a save made without the store's lock was not told");
    }
    // A newer store is told as one that is left as it is.
    if (m_run.store == Store::newer && m_run.steps.front().fault.kind == FaultKind::none) {
        const bool toldNewer = std::any_of(told.begin(), told.end(), [](const auto& entry) {
            return entry.first.find("newer than this program reads") != std::string::npos;
        });
        if (!toldNewer) {
            fail("a store of a newer format was not told");
        }
    }
    // A newer version's record read at the start is told as one this game
    // saves nothing over.
    if (m_run.store == Store::newerRecord && m_run.steps.front().fault.kind == FaultKind::none) {
        const bool toldNewer = std::any_of(told.begin(), told.end(), [](const auto& entry) {
            return entry.first.find("from a newer version of the game") != std::string::npos;
        });
        if (!toldNewer) {
            fail("a newer version's record was not told");
        }
    }

    // The player's next start, without faults, nor a FIFO still to be put.
    {
        std::lock_guard<std::mutex> lock(s_seam.mutex);
        s_seam.faults.clear();
        s_seam.fifoAtOpen = false;
    }
    nextStart();
    if (!m_leftover.empty() && m_run.unlockable == 0 && access(m_leftover.c_str(), F_OK) == 0) {
        fail("the killed writer's temporary file is still there");
    }
    check("the next start");
    if (chdir(before.c_str()) != 0) {
        fail("could not go back to " + before);
    }
    m_clock = nullptr;
    return m_failures;
}

// What a step does to the store: the start's look-up, a save asked for (a
// win, a level started, a save, the end right after a win), or neither (time
// passing, the end), where only a try again reaches the store.
enum class StepClass : uint8_t { first, asks, quiet };

StepClass classOf(const SweepRun& run, size_t index) {
    const Step& step = run.steps[index];
    if (index == 0) {
        return StepClass::first;
    }
    return step.event == Event::win || step.event == Event::levelStarted || step.event == Event::save ||
                   step.winFirst
               ? StepClass::asks
               : StepClass::quiet;
}

// Where each class of step reaches the store without faults, for one back
// end, store and depth: learnt from the product by a run without faults
// (probe), so that a step's fault is drawn at a site it reaches.
// A quiet step reaches the store only to try a write or a look-up again:
// its faults are drawn where the steps after the first reach; what only the
// run's first store calls do (a folder made, a killed writer's files looked
// for) is left to the first step.
struct Probe {
    Reach reach[3]; // by StepClass: the most calls per site one step of it made; quiet: any but the first's
};
using ProbeKey = std::tuple<BackEnd, Store, bool>;

// The run a probe plays: every kind of step once, without faults.
SweepRun probeRun(BackEnd backEnd, Store store, bool deep) {
    return {backEnd,
            store,
            deep,
            false,
            {{Event::time, Fault{}, 0},
             {Event::win, Fault{}, 0},
             {Event::time, Fault{}, k_longPause},
             {Event::levelStarted, Fault{}, 0},
             {Event::save, Fault{}, 0},
             {Event::end, Fault{}, 0, true}}};
}

// Whether the fault can come in the run: where the file system cannot
// lock, no lock is held elsewhere nor fails otherwise.
bool drawable(const SweepRun& run, const Fault& f) {
    return run.unlockable == 0 ||
           (f.kind != FaultKind::lockHeld && f.call != Call::lock && f.call != Call::unlock);
}

// A fault drawn again for a step that reached the store but not its fault's
// site: one of the faults at a site it reached (one that leaves no failure
// where the step's must), now and then at the second of its calls there.
// None where no fault fits.
Fault drawAgain(const SweepRun& run, size_t step, const Reach& reached, std::mt19937& random) {
    const bool end = run.steps[step].event == Event::end;
    std::vector<Fault> fitting;
    for (const Fault& f : faultsOf(run.backEnd)) {
        if (drawable(run, f) && reached.count(siteOf(f)) != 0 &&
            (!run.steps[step].mild || leavesNoFailure(f, end))) {
            fitting.push_back(f);
        }
    }
    if (fitting.empty()) {
        return Fault{};
    }
    Fault f = fitting[random() % fitting.size()];
    f.occurrence = reached.at(siteOf(f)) >= 2 && random() % 4 == 0 ? 2 : 1;
    return f;
}

const std::vector<Store>& allStores() {
    static const std::vector<Store> stores = {
        Store::missing,     Store::noFolder,  Store::valid,      Store::leftover,       Store::empty,
        Store::garbage,     Store::truncated, Store::failsCheck, Store::wrongSize,      Store::newer,
        Store::newerRecord, Store::tooLarge,  Store::noRoom,     Store::takenTemporary, Store::fifo};
    return stores;
}

// Whether a look-up of the store finds damage that the machine asks the
// back end to keep aside (the cloud store keeps a damaged file aside itself).
bool keptAsideOnRequest(BackEnd backEnd, Store store) {
    switch (store) {
        case Store::failsCheck:
            return true;
        case Store::wrongSize:
        case Store::noRoom:
            return backEnd == BackEnd::cloud;
        case Store::empty:
        case Store::garbage:
        case Store::truncated:
        case Store::tooLarge:
        case Store::fifo:
            return backEnd == BackEnd::local;
        default:
            return false;
    }
}

bool storeOf(BackEnd backEnd, Store store) {
    // A local record has no format of its own, and a cut one is truncated;
    // a cloud value's size is the store's quota's business.
    if (backEnd == BackEnd::cloud) {
        return store != Store::tooLarge;
    }
    return store != Store::newer && store != Store::wrongSize && store != Store::noRoom;
}

// What other programs do to the run's store, drawn apart from its steps and
// faults (which stay as they were drawn without them): half the runs that
// keep damage aside on request are saved over before the keep-aside, half of
// those in place; half the runs have something that is no regular file put
// at the store's name or (a third) the lock's, or a FIFO in the file's place
// as it is next opened, among the steps before the close; half the FIFO
// stores are held open for writing.
void addWorld(uint32_t seed, size_t index, SweepRun* run) {
    std::mt19937 world(seed * 7907 + uint32_t(index));
    if (keptAsideOnRequest(run->backEnd, run->store) && world() % 2 == 0) {
        run->savedOver = world() % 2 == 0 ? SavedOver::renamed : SavedOver::inPlace;
    }
    run->fifoWriter = world() % 2 == 0;
    if (world() % 2 == 0) {
        const size_t closing = size_t(std::find_if(run->steps.begin(), run->steps.end(),
                                                   [](const Step& step) { return step.last; }) -
                                      run->steps.begin());
        Step put{Event::irregularPut, Fault{}, 0};
        const Irregular things[] = {Irregular::fifo, Irregular::folder, Irregular::fifoAtOpen};
        put.irregular = things[world() % 3];
        put.atLock = world() % 3 == 0;
        run->steps.insert(run->steps.begin() + std::ptrdiff_t(1 + world() % closing), put);
    }
}

// The runs: every back end and store, with steps drawn from the seed, each
// step's fault among those at a site its class of step reaches (where only
// a try again reaches the store, at any site a later step reaches). Each run
// that makes progress ends with steps that let the store work: the end
// itself without a harmful fault, or a long pause (every pause before a try
// again is over) and a save asked for, neither with a fault that leaves a
// failure. Half the ends come right after a win, whose save the end makes:
// a slow call there leaves the end to say what it could not save.
std::vector<SweepRun> drawRuns(uint32_t seed, int perStore, const std::map<ProbeKey, Probe>& probes,
                               std::map<BackEnd, std::vector<int>>* drawn) {
    std::mt19937 random(seed);
    std::vector<SweepRun> runs;
    const Event middle[] = {Event::time, Event::win, Event::levelStarted, Event::save, Event::otherSaves};
    const int64_t pauses[] = {0, 100, 300, 1000, 5000, k_longPause};
    for (BackEnd backEnd : {BackEnd::local, BackEnd::cloud}) {
        const std::vector<Fault> faults = faultsOf(backEnd);
        std::vector<int>& times = (*drawn)[backEnd]; // by the fault's place in the list
        times.resize(faults.size());
        for (Store store : allStores()) {
            if (!storeOf(backEnd, store)) {
                continue;
            }
            for (int i = 0; i < perStore; ++i) {
                SweepRun run{backEnd, store, random() % 4 == 0, random() % 3 == 0, {}};
                // A fifth of the runs on a file system that takes no lock at all.
                if (random() % 5 == 0) {
                    const int refusals[] = {EBADF, ENOLCK, EOPNOTSUPP};
                    run.unlockable = refusals[random() % 3];
                }
                const Probe& probe = probes.at(ProbeKey{backEnd, store, run.deep});
                const auto anyFault = [&](StepClass stepClass) {
                    if (random() % 5 == 0) {
                        return Fault{};
                    }
                    const Reach& reach = probe.reach[int(stepClass)];
                    // Of the faults at a site the step reaches, one of those
                    // drawn least so far: a fault that fits few steps gets
                    // its turn where one comes.
                    std::vector<size_t> fitting;
                    int least = INT32_MAX;
                    for (size_t n = 0; n < faults.size(); ++n) {
                        if (!reach.count(siteOf(faults[n])) || !drawable(run, faults[n])) {
                            continue;
                        }
                        if (times[n] < least) {
                            least = times[n];
                            fitting.clear();
                        }
                        if (times[n] == least) {
                            fitting.push_back(n);
                        }
                    }
                    if (fitting.empty()) {
                        return Fault{}; // the step never reaches the store
                    }
                    const size_t drawnNow = fitting[random() % fitting.size()];
                    ++times[drawnNow];
                    Fault f = faults[drawnNow];
                    f.occurrence = reach.at(siteOf(f)) >= 2 && random() % 4 == 0 ? 2 : 1;
                    return f;
                };
                const auto add = [&](Step step) {
                    run.steps.push_back(step);
                    run.steps.back().fault = anyFault(classOf(run, run.steps.size() - 1));
                };
                add({Event::time, Fault{}, 0});
                // Another game saves only on a store that holds sound
                // progress or none; a quarter of them a newer version, and
                // a third of the rest is another program's damaged bytes
                // (in the cloud, another third a text under the key).
                const bool shared = store == Store::missing || store == Store::noFolder ||
                                    store == Store::valid || store == Store::leftover ||
                                    store == Store::takenTemporary;
                const int events = 1 + int(random() % 4);
                for (int e = 0; e < events; ++e) {
                    Event event = middle[random() % (shared ? 5 : 4)];
                    if (event == Event::otherSaves && random() % 4 == 0) {
                        event = Event::newerSaves;
                    } else if (event == Event::otherSaves) {
                        const uint32_t put = random() % 3;
                        event = put == 0                                  ? Event::damagePut
                                : put == 1 && backEnd == BackEnd::cloud ? Event::textPut
                                                                          : Event::otherSaves;
                    }
                    add({event, Fault{}, event == Event::time ? pauses[random() % 6] : 0});
                }
                // Half the ends come right after a win, its write made as
                // the run ends (and cut where a call is slow). A quarter of
                // those meet the store's lock held by another process: the
                // wait for it is the end's longest but for a slow call. An
                // end with no win to save mostly makes no store call: it has
                // no fault of its own, and takes those carried to it.
                Step end{Event::end, Fault{}, 0, random() % 2 == 0, false, true};
                run.steps.push_back(end);
                if (end.winFirst && run.unlockable == 0 && random() % 4 == 0) {
                    end.fault = Fault{FaultKind::lockHeld};
                } else if (!end.winFirst) {
                    end.fault = Fault{};
                } else {
                    end.fault = anyFault(classOf(run, run.steps.size() - 1));
                }
                run.steps.pop_back();
                end.mild = leavesNoFailure(end.fault, true);
                if (!end.mild) {
                    Step pause{Event::time, random() % 2 ? Fault{} : anyFault(StepClass::quiet), k_longPause};
                    pause.fault = leavesNoFailure(pause.fault, false) ? pause.fault : Fault{};
                    pause.mild = true;
                    pause.last = true;
                    run.steps.push_back(pause);
                    run.steps.push_back({Event::save, Fault{}, 0, false, true, true});
                }
                run.steps.push_back(end);
                addWorld(seed, runs.size(), &run);
                runs.push_back(run);
            }
        }
    }
    return runs;
}

// A failure without the step it was seen in ("win: ...").
std::string withoutStep(const std::string& failure) {
    for (const char* step :
         {"time passes", "win", "level started", "save asked for", "end", "another game saves",
          "a newer game saves", "damaged data put", "a text put", "no regular file put", "the next start"}) {
        const std::string prefix = std::string(step) + ": ";
        if (failure.rfind(prefix, 0) == 0) {
            return failure.substr(prefix.size());
        }
    }
    return failure;
}

uint32_t environmentNumber(const char* name, uint32_t otherwise) {
    const char* text = getenv(name);
    return text && text[0] ? uint32_t(strtoul(text, nullptr, 10)) : otherwise;
}

// A back end each: the two take about as long, and each is a test of its own
// time. The runs are drawn for both, so that a run's number is the same.
class SaveFaultSweep : public ::testing::TestWithParam<BackEnd> {};

// The watch on calls that never return, for as long as it lives.
class BlockWatchScope {
public:
    BlockWatchScope() { s_blockWatch.store(&m_watch); }
    ~BlockWatchScope() { s_blockWatch.store(nullptr); }
    BlockWatchScope(const BlockWatchScope&) = delete;
    BlockWatchScope& operator=(const BlockWatchScope&) = delete;

private:
    StoreBlockWatch m_watch;
};

TEST_P(SaveFaultSweep, EveryFaultAtEveryCallKeepsWhatIsStored) {
    const BackEnd swept = GetParam();
    const BlockWatchScope blockWatch;
    const uint32_t seeds[] = {1, 2, 3};
    const uint32_t onlySeed = environmentNumber("YL_SWEEP_SEED", 0);
    const int onlyRun = int(environmentNumber("YL_SWEEP_RUN", 0)) - 1;
    const char* previousData = getenv("XDG_DATA_HOME");
    const std::string savedData = previousData ? previousData : "";
    {
        std::lock_guard<std::mutex> lock(s_seam.mutex);
        s_seam.reached.clear();
        s_seam.put.clear();
    }
    int failed = 0;
    int played = 0;
    int faults = 0;
    int unput = 0;
    int carriedPut = 0;
    int droppedFaults = 0;
    int replays = 0;
    std::map<std::string, int> kinds; // what failed, by back end and store, numbers and paths left out
    const auto began = std::chrono::steady_clock::now();
    // Where each class of step reaches the store, learnt from runs without faults.
    std::map<ProbeKey, Probe> probes;
    for (BackEnd backEnd : {BackEnd::local, BackEnd::cloud}) {
        for (Store store : allStores()) {
            for (bool deep : {false, true}) {
                if (!storeOf(backEnd, store)) {
                    continue;
                }
                const SweepRun run = probeRun(backEnd, store, deep);
                SaveSweep sweep(run);
                for (const std::string& f : sweep.play()) {
                    ADD_FAILURE() << "without faults: " << describe(run) << "\n    " << f;
                }
                Probe& probe = probes[ProbeKey{backEnd, store, deep}];
                for (size_t i = 0; i < sweep.stepCalls().size(); ++i) {
                    for (const auto& [at, calls] : sweep.stepCalls()[i]) {
                        for (StepClass c : {classOf(run, i), i == 0 ? StepClass::first : StepClass::quiet}) {
                            int& most = probe.reach[int(c)][at];
                            most = std::max(most, calls);
                        }
                    }
                }
            }
        }
    }
    // What the sweep's own runs reach and put, not the probes'.
    {
        std::lock_guard<std::mutex> lock(s_seam.mutex);
        s_seam.reached.clear();
        s_seam.put.clear();
    }
    std::map<BackEnd, std::vector<int>> drawn; // by fault, over the seeds in order
    for (uint32_t seed : seeds) {
        const std::vector<SweepRun> runs = drawRuns(seed, 36, probes, &drawn);
        if (onlySeed != 0 && seed != onlySeed) {
            continue;
        }
        const int failedBefore = failed;
        const int playedBefore = played;
        for (size_t i = 0; i < runs.size(); ++i) {
            if (runs[i].backEnd != swept || (onlyRun >= 0 && int(i) != onlyRun)) {
                continue;
            }
            ++played;
            // A step whose fault's site it never reached is drawn again at
            // a site it did reach, and the run played again from its start
            // (a run plays the same each time), a few times at most.
            SweepRun run = runs[i];
            std::mt19937 again(seed * 7919 + uint32_t(i));
            std::unique_ptr<SaveSweep> sweep;
            std::vector<std::string> failures;
            for (size_t plays = 1;; ++plays) {
                sweep.reset();
                sweep = std::make_unique<SaveSweep>(run, plays <= 2 * run.steps.size());
                failures = sweep->play();
                if (sweep->missedAt() < 0 || !failures.empty()) {
                    break;
                }
                ++replays;
                const size_t at = size_t(sweep->missedAt());
                run.steps[at].fault = drawAgain(run, at, sweep->missedReach(), again);
            }
            faults += sweep->faults();
            unput += sweep->unput();
            carriedPut += sweep->carriedPut();
            droppedFaults += sweep->droppedFaults();
            for (const std::string& f : failures) {
                std::string kind = std::string(name(runs[i].backEnd)) + " " + name(runs[i].store) + ": " +
                                   withoutStep(f).substr(0, withoutStep(f).find_first_of("(0123456789:"));
                ++kinds[kind];
            }
            if (!failures.empty() && ++failed <= 40) {
                std::ostringstream out;
                out << "seed " << seed << ", run " << i + 1 << ": " << describe(sweep->played());
                for (const std::string& f : failures) {
                    out << "\n    " << f;
                }
                if (onlyRun >= 0) {
                    out << "\n  its log:\n" << sweep->logged();
                }
                ADD_FAILURE() << out.str();
            }
        }
        // A long test says where it stands.
        printf("[ sweep    ] seed %u: %d runs, %d failed, %.1f s in\n", seed, played - playedBefore, failed - failedBefore,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        fflush(stdout);
    }
    printf(
        "[ sweep    ] %d faults put whole (%d came in a step they were carried to); %d met their step's "
        "calls but were not put whole; %d drawn never came, as no step after theirs reached their sites; %d "
        "runs played again for a fault drawn again\n",
        faults - unput, carriedPut, unput, droppedFaults, replays);
    if (previousData) {
        setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    std::ostringstream summary;
    for (const auto& [kind, times] : kinds) {
        summary << "\n  " << times << " x " << kind;
    }
    EXPECT_EQ(failed, 0) << "runs that failed (the first 40 are shown) of " << played << "; what failed:"
                         << summary.str();
    // A fault drawn where its step does not reach is drawn again: one that
    // still puts nothing says the runs no longer play the same each time.
    EXPECT_LE(unput * 100, faults) << "more than 1 in 100 faults that met their step's calls were not put";
    if (onlySeed != 0 || onlyRun >= 0) {
        return;
    }
    // A fault drawn where its step makes no store call is carried to steps
    // that do: many that never come say the runs' close no longer reaches
    // the store, or the draw no longer fits where the steps reach.
    EXPECT_LE(droppedFaults * 10, faults + droppedFaults) << "more than 1 in 10 faults drawn never came";
    // Every call the back end makes was reached, and faulted there.
    std::lock_guard<std::mutex> lock(s_seam.mutex);
    std::set<CallSite> expected;
    for (const CallSite& at : callSitesOf(swept)) {
        expected.insert(at);
    }
    for (const CallSite& at : expected) {
        const auto found = s_seam.reached.find(at);
        EXPECT_TRUE(found != s_seam.reached.end() || optional(at))
            << "never reached: " << ylStore_callName(at.call) << " of the " << ylStore_siteName(at.site);
        if (found != s_seam.reached.end()) {
            EXPECT_FALSE(found->second.empty())
                << "never faulted: " << ylStore_callName(at.call) << " of the " << ylStore_siteName(at.site);
        }
    }
    for (const auto& [at, faulted] : s_seam.reached) {
        EXPECT_TRUE(expected.count(at) != 0 || optional(at))
            << "a call the sweep does not fault: " << ylStore_callName(at.call) << " of the "
            << ylStore_siteName(at.site);
    }
    // Every fault the sweep lists was put whole, in each back end.
    for (const Fault& f : faultsOf(swept)) {
        EXPECT_NE(s_seam.put[swept][listed(f)], 0) << name(swept) << ": never put: " << listed(f);
    }
}

} // namespace

INSTANTIATE_TEST_SUITE_P(BackEnds, SaveFaultSweep, ::testing::Values(BackEnd::local, BackEnd::cloud),
                         [](const ::testing::TestParamInfo<BackEnd>& info) {
                             return std::string(info.param == BackEnd::local ? "Local" : "Cloud");
                         });
