// The store's lock: folders and lock files that cannot be written, locks
// held elsewhere and the wait for them, a file system that takes no lock.
#include "cloudkv_test_support.h"
#include "services/tests/lock_look_fault.h"

#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <future>
#include <grp.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace cloudkvtest;

// Every open of the lock file fails with `error` until the hook is removed.
void failLockOpens(int error) {
    static int s_error;
    s_error = error;
    ylStore_setFaultHook(
        [](YlStoreCall call, YlStoreSite, const char* file, void* userData) {
            return call == YlStoreCall::open && std::string(file).ends_with(".lock")
                       ? *static_cast<int*>(userData)
                       : 0;
        },
        &s_error);
}

// The store's lock file, made by a first synchronize, taken as another
// process takes it (one that may only read it); its descriptor, or -1.
int takeLockElsewhere(YlCloudKvStore* store, const std::string& lock) {
    if (!ylCloudKv_synchronize(store)) {
        return -1;
    }
    const int holder = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (holder >= 0 && flock(holder, LOCK_EX) != 0) {
        close(holder);
        return -1;
    }
    return holder;
}

// Runs `scenario` in a child process as a user who may read the test's files
// but not write them: nobody, when the tests run as root (whom modes do not
// stop); otherwise the test's own user, kept out by the modes alone. Returns
// what the scenario reported.
std::string runAsAnotherUser(const std::function<std::string()>& scenario) {
    int report[2];
    if (pipe(report) != 0) {
        return std::string("pipe: ") + std::strerror(errno);
    }
    const pid_t child = fork();
    if (child < 0) {
        return std::string("fork: ") + std::strerror(errno);
    }
    if (child == 0) {
        close(report[0]);
        std::string text;
        const uid_t nobody = 65534;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
            text = std::string("couldn't become another user: ") + std::strerror(errno);
        } else {
            text = scenario();
        }
        (void)!write(report[1], text.data(), text.size());
        _exit(0);
    }
    close(report[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(report[0], buffer, sizeof(buffer))) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        text += "\nthe child ended abnormally";
    }
    return text;
}

// A data folder of another user (no lock can be made there), or the player's
// own folder made unwritable with the lock file of an earlier run still in
// it: the progress in it is read and kept, changes stay pending in memory,
// the player's side is told at the first read, and nothing is written.
TEST_F(CloudKvStore, AFolderThatCannotBeWrittenIsReadAndNothingIsWritten) {
    const struct {
        const char* what;
        bool lockFileExists;
        bool playersOwnLock;
    } cases[] = {{"no lock file yet", false, false},
                 {"another user's lock file", true, false},
                 {"the player's own lock file", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove((path + ".lock").c_str());
        YlCloudKvStore* owner = open();
        ASSERT_TRUE(ylCloudKv_setData(owner, "progress", "level 7", 7));
        ASSERT_TRUE(ylCloudKv_synchronize(owner)) << ylCloudKv_lastError(owner);
        if (!c.lockFileExists) {
            ASSERT_EQ(remove((path + ".lock").c_str()), 0);
        } else if (c.playersOwnLock) {
            // It opens for writing: the player's own, as the other user's run sees it.
            ASSERT_EQ(chmod((path + ".lock").c_str(), 0644), 0);
            if (geteuid() == 0) {
                ASSERT_EQ(chown((path + ".lock").c_str(), 65534, 65534), 0);
            }
        } else {
            ASSERT_EQ(chmod((path + ".lock").c_str(), 0444), 0);
        }
        const std::vector<uint8_t> before = readFile(path);
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);

        const std::string report = runAsAnotherUser([&] {
            logged.clear();
            YlCloudKvStore* store = ylCloudKv_open(path.c_str());
            std::string text = "read: " + std::to_string(ylCloudKv_synchronize(store)) + " " +
                               ylCloudKv_lastError(store) + "\n";
            text += "reason: " + ylCloudKv_readOnlyReason(store) + "\n";
            ylCloudKv_setData(store, "progress", "level 8", 7);
            text += "saved: " + std::to_string(ylCloudKv_synchronize(store)) + "\n";
            text += "the error says so: " +
                    std::to_string(ylCloudKv_lastError(store).find("not saved") != std::string::npos) + "\n";
            text += "fault: " + faultOf(store) + "\n";
            ylCloudKv_synchronize(store);
            const std::vector<uint8_t> kept = dataFor(store, "progress");
            text += "kept: " + std::string(kept.begin(), kept.end()) + "\n";
            text += "lines logged: " + std::to_string(logged.size()) + "\n";
            return text;
        });
        // What refused is named: the lock file that could not be made, or,
        // where another user's could be locked, the folder.
        const std::string reason = c.lockFileExists ? "Couldn't write in " + dir : "Couldn't open " + path + ".lock";
        EXPECT_EQ(report, "read: 1 \n"
                          "reason: " + reason + ": " + std::strerror(EACCES) + "\n"
                          "saved: 0\n"
                          "the error says so: 1\n"
                          "fault: readOnly EACCES\n"
                          "kept: level 8\n"
                          "lines logged: 0\n");

        ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(access((path + ".lock").c_str(), F_OK) == 0, c.lockFileExists);
        if (c.lockFileExists) {
            ASSERT_EQ(chmod((path + ".lock").c_str(), 0600), 0);
            if (geteuid() == 0) {
                ASSERT_EQ(chown((path + ".lock").c_str(), 0, 0), 0);
            }
        }
        EXPECT_TRUE(temporaryFiles().empty());
        // Where the lock can be made again, the store is writable again.
        YlCloudKvStore* again = open();
        ASSERT_TRUE(ylCloudKv_setData(again, "progress", "level 9", 7));
        EXPECT_TRUE(ylCloudKv_synchronize(again)) << ylCloudKv_lastError(again);
        EXPECT_EQ(ylCloudKv_readOnlyReason(again), "");
    }
}

// A lock file of another user in the player's own folder, left by a run under
// another identity: flock needs no right to write, so a lock file that can be
// read is locked and the progress is saved, run after run. One that cannot
// even be read is no gate either: the store is synchronized without the lock,
// as on a file system that takes none, says so once in the log, and gives the
// reason after each synchronize made so, for the caller to tell the player.
TEST_F(CloudKvStore, AnotherUsersLockFileInTheUsersOwnFolder) {
    const std::string lock = path + ".lock";
    const struct {
        const char* what;
        int lockMode; // -1: as the other user's run made it
        bool unlocked;
    } cases[] = {
        {"as the other user's run made it", -1, false},
        {"that the player may only read", 0444, false},
        {"that the player may not even read", 0000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove(path.c_str());
        remove(lock.c_str());
        // The other user's run only read: it leaves the lock file, no store.
        const mode_t mask = umask(022);
        YlCloudKvStore* other = open();
        ASSERT_TRUE(ylCloudKv_synchronize(other)) << ylCloudKv_lastError(other);
        umask(mask);
        ASSERT_EQ(access(lock.c_str(), F_OK), 0);
        ASSERT_NE(access(path.c_str(), F_OK), 0);
        if (c.lockMode >= 0) {
            ASSERT_EQ(chmod(lock.c_str(), static_cast<mode_t>(c.lockMode)), 0);
        }
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);

        const std::string report = runAsAnotherUser([&] {
            logged.clear();
            YlCloudKvStore* store = ylCloudKv_open(path.c_str());
            ylCloudKv_setData(store, "progress", "level 8", 7);
            std::string text = "saved: " + std::to_string(ylCloudKv_synchronize(store)) + "\n";
            text += "fault: " + faultOf(store) + "\n";
            text += "reason: " + ylCloudKv_readOnlyReason(store) + "\n";
            text += "unlocked: " + ylCloudKv_unlockedReason(store) + "\n";
            text += "lines logged: " + std::to_string(logged.size()) + "\n";
            ylCloudKv_close(store);
            YlCloudKvStore* next = ylCloudKv_open(path.c_str());
            const std::vector<uint8_t> read = dataFor(next, "progress");
            text += "the next run reads: " + std::string(read.begin(), read.end()) + "\n";
            ylCloudKv_close(next);
            return text;
        });
        const std::string unlocked =
            c.unlocked ? "Couldn't open " + lock + ": " + std::strerror(EACCES) + "; the store is changed without its lock"
                       : "";
        const std::string expected = "saved: 1\nfault: none\nreason: \nunlocked: " + unlocked +
                                     "\nlines logged: " + (c.unlocked ? "1" : "0") +
                                     "\nthe next run reads: level 8\n";
        EXPECT_EQ(report, expected);
        // The other user's lock file stays where it was.
        EXPECT_EQ(access(lock.c_str(), F_OK), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
        ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
    }
}

// A clean-up that removes the lock file while a synchronize holds it lets
// another process make a fresh one and synchronize under a lock of its own.
// Before its write replaces the file, the holder finds its lock's name
// naming another file (or none): it takes the lock again, reads and merges
// again, so that the other's values are kept. Where the lock file is removed
// at every try, the synchronize fails for the moment, keeping its changes. A
// lock whose name cannot be looked at is no lost lock: the synchronize fails
// for the moment with the look's error, the lock not taken again.
TEST_F(CloudKvStore, ALockFileRemovedWhileHeldIsTakenAgainBeforeTheWrite) {
    const std::string lock = path + ".lock";
    // The higher of two "level N" values.
    const YlCloudKvMerge higher = [](const YlCloudKvObject& stored, YlCloudKvObject* mine, std::string*) {
        if (stored.bytes > mine->bytes) {
            mine->bytes = stored.bytes;
        }
        return YlCloudKvMergeResult::merged;
    };
    struct Meanwhile {
        std::string lock;
        int removals;             // this store's writes whose lock file is removed before their rename
        YlCloudKvStore* other;    // synchronizes "level 6" after the first removal, where given
        const YlCloudKvMerge* merge;
        bool inOther = false;
        static void hook(const char*, void* userData) {
            auto* self = static_cast<Meanwhile*>(userData);
            if (self->inOther || self->removals == 0) {
                return;
            }
            --self->removals;
            EXPECT_EQ(remove(self->lock.c_str()), 0);
            if (self->other) {
                self->inOther = true;
                ylCloudKv_setDataMerged(self->other, "progress", "level 6", 7, *self->merge);
                EXPECT_TRUE(ylCloudKv_synchronize(self->other)) << ylCloudKv_lastError(self->other);
                self->other = nullptr;
                self->inOther = false;
            }
        }
    };
    const struct {
        const char* what;
        int removals;
        bool otherSaves;
        const char* fault;
        const char* stored;
        std::string text = "";
        int unseen = 0; // the error of every look at the lock's name once the write has begun
    } cases[] = {
        {"left alone", 0, false, "none", "level 4"},
        {"removed, and another saves meanwhile", 1, true, "none", "level 6"},
        {"removed, and nobody else saves", 1, false, "none", "level 4"},
        {"removed at every try", 100, false, "lockLost", "level 2",
         lock + " was removed while this game held its lock: nothing is written"},
        {"its name cannot be looked at", 0, false, "system EIO", "level 2",
         "Couldn't look at " + lock + ": " + std::strerror(EIO) + ": nothing is written", EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, encoded({{"progress", "level 2"}}));
        YlCloudKvStore* store = open();
        Meanwhile meanwhile{lock, c.removals, c.otherSaves ? open() : nullptr, &higher};
        ylCloudKv_setWriteHook(&Meanwhile::hook, &meanwhile);
        static LockLookFault s_unseen;
        s_unseen = LockLookFault{c.unseen};
        ylStore_setFaultHook(
            [](YlStoreCall call, YlStoreSite site, const char*, void*) { return s_unseen.at(call, site); },
            nullptr);
        ASSERT_TRUE(ylCloudKv_setDataMerged(store, "progress", "level 4", 7, higher));
        EXPECT_EQ(ylCloudKv_synchronize(store), std::string(c.fault) == "none") << ylCloudKv_lastError(store);
        ylCloudKv_setWriteHook(nullptr, nullptr);
        ylStore_setFaultHook(nullptr, nullptr);
        EXPECT_EQ(faultOf(store), c.fault) << ylCloudKv_lastError(store);
        if (std::string(c.fault) != "none") {
            EXPECT_EQ(ylCloudKv_lastError(store), c.text);
        }
        if (c.unseen != 0) {
            EXPECT_EQ(s_unseen.looks, 1) << "the lock was taken again";
        }
        EXPECT_EQ(dataFor(open(), "progress"), bytesOf(c.stored));
        EXPECT_TRUE(temporaryFiles().empty());
        if (std::string(c.fault) != "none") {
            EXPECT_EQ(dataFor(store, "progress"), bytesOf("level 4")) << "the change is kept";
            EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
            EXPECT_EQ(dataFor(open(), "progress"), bytesOf("level 4"));
        }
    }
}

// Only a refusal for want of permission makes the store read-only; a lock
// that fails otherwise is an error as before.
TEST_F(CloudKvStore, ALockFailingForAnotherReasonIsAnError) {
    YlCloudKvStore* store = open();
    ASSERT_TRUE(ylCloudKv_setData(store, "progress", "level 7", 7));
    failLockOpens(EMFILE);
    EXPECT_FALSE(ylCloudKv_synchronize(store));
    ylStore_setFaultHook(nullptr, nullptr);
    EXPECT_EQ(ylCloudKv_lastError(store), "Couldn't open " + path + ".lock: " + std::strerror(EMFILE));
    EXPECT_EQ(ylCloudKv_lastFault(store).kind, YlCloudKvFailure::system);
    EXPECT_EQ(ylCloudKv_lastFault(store).error, EMFILE);
    EXPECT_EQ(ylCloudKv_readOnlyReason(store), "");
    EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
    EXPECT_EQ(dataFor(open(), "progress"), bytesOf("level 7"));
}

// A file system that takes no lock at all (one mounted without locks
// answers ENOLCK; EBADF, EOPNOTSUPP) does not stop saves: a synchronize goes
// on without the lock, its write still replacing the file whole by a rename,
// logs why once per instance and gives the reason after each one made so;
// the temporary files in the folder are left, as they may be another
// write's under way. Once the lock can be had again, it is taken.
TEST_F(CloudKvStore, AFileSystemThatTakesNoLockIsSynchronizedWithoutIt) {
    // Every lock answers `error`; the unlocks are counted.
    struct NoLocks {
        int error;
        int unlocks;
        static int hook(YlStoreCall call, YlStoreSite, const char*, void* userData) {
            auto* self = static_cast<NoLocks*>(userData);
            self->unlocks += call == YlStoreCall::unlock ? 1 : 0;
            return call == YlStoreCall::lock ? self->error : 0;
        }
    };
    const std::string lock = path + ".lock";
    for (const int error : {ENOLCK, EBADF, EOPNOTSUPP}) {
        SCOPED_TRACE(strerrorname_np(error));
        remove(path.c_str());
        logged.clear();
        YlCloudKvStore* other = open();
        ASSERT_TRUE(ylCloudKv_setData(other, "theirs", "t", 1));
        ASSERT_TRUE(ylCloudKv_synchronize(other)) << ylCloudKv_lastError(other);
        const std::string writing = ylStore_temporaryName(k_cloudKvFileName, 999999, 4);
        writeFile(dir + "/" + writing, bytesOf("half"));

        NoLocks noLocks{error, 0};
        ylStore_setFaultHook(&NoLocks::hook, &noLocks);
        YlCloudKvStore* store = open();
        ASSERT_TRUE(ylCloudKv_setData(store, "progress", "level 7", 7));
        const bool first = ylCloudKv_synchronize(store);
        const std::string firstReason = ylCloudKv_unlockedReason(store);
        ASSERT_TRUE(ylCloudKv_setData(store, "progress", "level 8", 7));
        const bool second = ylCloudKv_synchronize(store);
        ylStore_setFaultHook(nullptr, nullptr);

        const std::string why = "Couldn't lock " + lock + ": " + std::strerror(error) +
                                "; its file system takes no lock, so the store is changed without one";
        EXPECT_TRUE(first) << ylCloudKv_lastError(store);
        EXPECT_TRUE(second) << ylCloudKv_lastError(store);
        EXPECT_EQ(faultOf(store), "none");
        EXPECT_EQ(firstReason, why);
        EXPECT_EQ(ylCloudKv_unlockedReason(store), why);
        EXPECT_EQ(ylCloudKv_readOnlyReason(store), "");
        EXPECT_EQ(logged, std::vector<std::string>{why}) << "said once";
        EXPECT_EQ(noLocks.unlocks, 0) << "nothing to let go";
        YlCloudKvStore* reader = open();
        EXPECT_EQ(dataFor(reader, "progress"), bytesOf("level 8"));
        EXPECT_EQ(dataFor(reader, "theirs"), bytesOf("t")) << "the file's other values taken in";
        EXPECT_EQ(temporaryFiles(), std::vector<std::string>{writing})
            << "another write's file is left to it";

        // The lock taken again: no reason, and what is left now is a killed write's.
        EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
        EXPECT_EQ(ylCloudKv_unlockedReason(store), "");
        EXPECT_TRUE(temporaryFiles().empty());
        EXPECT_EQ(logged.size(), 1u);
    }
}

// A lock held elsewhere (any process that may read the lock file can take
// it) is waited for a bounded time; a synchronize that runs out of it fails
// as any other, keeping its changes for the next, which saves them once the
// lock is free. A lock let go within the wait is taken.
TEST_F(CloudKvStore, ALockHeldElsewhereFailsTheSynchronizeAfterItsWait) {
    YlCloudKvStore* store = open();
    const std::string lock = path + ".lock";
    const int holder = takeLockElsewhere(store, lock);
    ASSERT_GE(holder, 0) << ylCloudKv_lastError(store);

    ASSERT_TRUE(ylCloudKv_setData(store, "progress", "level 7", 7));
    ylCloudKv_setLockWait(50);
    EXPECT_FALSE(ylCloudKv_synchronize(store));
    EXPECT_EQ(ylCloudKv_lastError(store),
              "Couldn't lock " + lock + ": another process holds it; waited 50 ms");
    EXPECT_EQ(ylCloudKv_lastFault(store).kind, YlCloudKvFailure::lockBusy);
    EXPECT_EQ(ylCloudKv_lastFault(store).error, 0);
    EXPECT_EQ(ylCloudKv_readOnlyReason(store), "");
    EXPECT_TRUE(loggedContains("another process holds it"));
    EXPECT_EQ(dataFor(store, "progress"), bytesOf("level 7")) << "the change is kept";
    EXPECT_EQ(dataFor(open(), "progress"), std::vector<uint8_t>{0xEE}) << "and nothing written";

    // Let go while the next synchronize waits, whose wait is long enough for
    // any machine: the outcome does not hang on when the holder lets go.
    ylCloudKv_setLockWait(60000);
    std::thread letGo([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        flock(holder, LOCK_UN);
        close(holder);
    });
    EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
    letGo.join();
    ylCloudKv_setLockWait(-1);
    EXPECT_EQ(dataFor(open(), "progress"), bytesOf("level 7"));
}

// Where the lock file refuses to be opened, nothing may be written: a change
// is kept (readOnly), and a damaged file is left where it is, since it cannot
// be moved aside (the refusal's errno, as for a move that failed).
TEST_F(CloudKvStore, AStoreThatRefusesWritesSaysWhatItCouldNotDo) {
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        bool change;
        bool synchronized;
        const char* fault;
    } cases[] = {
        {"nothing to save", encoded({{"old", "o"}}), false, true, "none"},
        {"a change to save", encoded({{"old", "o"}}), true, false, "readOnly EACCES"},
        {"a damaged file", bytesOf("damaged"), true, false, "system EACCES"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.file);
        YlCloudKvStore* store = open();
        if (c.change) {
            ASSERT_TRUE(ylCloudKv_setData(store, "mine", "m", 1));
        }
        failLockOpens(EACCES);
        EXPECT_EQ(ylCloudKv_synchronize(store), c.synchronized);
        ylStore_setFaultHook(nullptr, nullptr);
        EXPECT_EQ(faultOf(store), c.fault) << ylCloudKv_lastError(store);
        EXPECT_EQ(readFile(path), c.file);
        EXPECT_NE(access((path + ".corrupt").c_str(), F_OK), 0);
        if (c.change) {
            EXPECT_EQ(dataFor(store, "mine"), bytesOf("m"));
        }
    }
}

// A deadline set while a synchronize waits for a held lock ends the wait at
// once it passes, however long the wait was to be; one already past leaves a
// single try of the lock.
TEST_F(CloudKvStore, TheWaitDeadlineCutsALockWaitShort) {
    YlCloudKvStore* store = open();
    const std::string lock = path + ".lock";
    const int holder = takeLockElsewhere(store, lock);
    ASSERT_GE(holder, 0) << ylCloudKv_lastError(store);
    ASSERT_TRUE(ylCloudKv_setData(store, "progress", "level 7", 7));
    ylCloudKv_setLockWait(10000);

    struct Tries {
        std::mutex mutex;
        std::condition_variable changed;
        int flocks = 0;
        static int hook(YlStoreCall call, YlStoreSite, const char*, void* userData) {
            auto* tries = static_cast<Tries*>(userData);
            if (call == YlStoreCall::lock) {
                std::lock_guard<std::mutex> guard(tries->mutex);
                ++tries->flocks;
                tries->changed.notify_all();
            }
            return 0;
        }
    } tries;
    ylStore_setFaultHook(&Tries::hook, &tries);
    const auto started = std::chrono::steady_clock::now();
    std::future<bool> synchronized =
        std::async(std::launch::async, [store] { return ylCloudKv_synchronize(store); });
    {
        // The wait is under way once the lock was tried twice.
        std::unique_lock<std::mutex> guard(tries.mutex);
        EXPECT_TRUE(tries.changed.wait_for(guard, std::chrono::seconds(5), [&] { return tries.flocks >= 2; }))
            << "the synchronize never waited for the lock";
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    ylCloudKv_setWaitDeadline(now.tv_sec * 1000LL + now.tv_nsec / 1000000 + 50);
    if (synchronized.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the deadline did not end the wait";
        flock(holder, LOCK_UN); // lets the synchronize end, saving the change
    }
    const bool result = synchronized.get();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(result);
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(faultOf(store), "lockBusy");
    const std::string error = ylCloudKv_lastError(store);
    const std::string prefix = "Couldn't lock " + lock + ": another process holds it; waited ";
    ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
    const long waited = std::strtol(error.c_str() + prefix.size(), nullptr, 10);
    EXPECT_GE(waited, 50) << error;
    EXPECT_LT(waited, 5000) << error;
    EXPECT_EQ(error.substr(prefix.size() + std::to_string(waited).size()), " ms");

    // A deadline already past: one try, then it gives up or takes the lock.
    ylCloudKv_setWaitDeadline(1);
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "free");
        if (!held) {
            flock(holder, LOCK_UN);
        }
        tries.flocks = 0;
        EXPECT_EQ(ylCloudKv_synchronize(store), !held);
        EXPECT_EQ(faultOf(store), held ? "lockBusy" : "none");
        EXPECT_EQ(tries.flocks, 1);
    }
    ylStore_setFaultHook(nullptr, nullptr);
    close(holder);
    EXPECT_EQ(dataFor(open(), "progress"), bytesOf("level 7"));
}

} // namespace
