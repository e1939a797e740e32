// The store's faults and damage: damaged files set aside, failing and
// interrupted calls, reads cut short, a writer killed before its rename.
#include "cloudkv_test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace cloudkvtest;

// Stands for the path of a write's temporary file, which carries a number of its own.
const std::string k_temporary = "<a temporary file>";

// Fails the `at`-th call (counting from 1) of one kind on one path with `error`.
struct Fault {
    YlStoreCall call = YlStoreCall::open;
    std::string path;
    int error = 0;
    int at = 1;
    int seen = 0;

    static int hook(YlStoreCall call, YlStoreSite site, const char* file, void* userData) {
        auto* fault = static_cast<Fault*>(userData);
        const bool there = fault->path == k_temporary ? site == YlStoreSite::temporary : fault->path == file;
        return call == fault->call && there && ++fault->seen == fault->at ? fault->error : 0;
    }
};

TEST_F(CloudKvStore, ACorruptFileIsReportedKeptAsideAndReplaced) {
    struct Case {
        const char* name;
        std::vector<uint8_t> contents;
    };
    YlCloudKvMap previous;
    previous["old"].type = YlCloudKvType::number;
    const std::vector<uint8_t> valid = ylCloudKvFormat_encode(previous);
    const Case cases[] = {
        {"truncated", std::vector<uint8_t>(valid.begin(), valid.begin() + 30)},
        {"garbage", bytesOf("this is not a store at all, just text")},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        std::remove((path + ".corrupt").c_str());
        writeFile(path, c.contents);

        YlCloudKvStore* store = open();
        EXPECT_NE(ylCloudKv_lastError(store).find("corrupt"), std::string::npos)
            << ylCloudKv_lastError(store);
        EXPECT_EQ(faultOf(store), "damaged") << "nothing is set aside yet";
        EXPECT_FALSE(logged.empty());
        YlCloudKvObject object;
        EXPECT_EQ(ylCloudKv_objectForKey(store, "old", &object), YlCloudKvType::none);

        ASSERT_TRUE(ylCloudKv_setData(store, "new", "n", 1));
        EXPECT_FALSE(ylCloudKv_synchronize(store)) << "the damage is reported";
        EXPECT_NE(ylCloudKv_lastError(store).find(".corrupt"), std::string::npos);
        EXPECT_EQ(faultOf(store), "damaged " + path + ".corrupt");
        EXPECT_EQ(readFile(path + ".corrupt"), c.contents) << "the damaged file is kept";
        EXPECT_EQ(dataFor(open(), "new"), bytesOf("n"));
        EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
    }
}

// Each damaged store found is kept under a name of its own: an earlier copy is
// never replaced, and the log says where each one went.
TEST_F(CloudKvStore, EveryDamagedFileIsKeptUnderANameOfItsOwn) {
    const std::vector<std::vector<uint8_t>> damaged = {bytesOf("first damage"), bytesOf("second damage"),
                                                       bytesOf("third damage")};
    // A free number after a taken one: the name taken by hand is skipped too.
    writeFile(path + ".corrupt.3", bytesOf("someone else's"));
    const std::vector<std::string> kept = {path + ".corrupt", path + ".corrupt.2", path + ".corrupt.4"};
    YlCloudKvStore* store = open();
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        logged.clear();
        writeFile(path, damaged[i]);
        ASSERT_TRUE(ylCloudKv_setData(store, "k", "v", 1));
        EXPECT_FALSE(ylCloudKv_synchronize(store));
        EXPECT_NE(ylCloudKv_lastError(store).find("kept as " + kept[i]), std::string::npos)
            << ylCloudKv_lastError(store);
        EXPECT_EQ(faultOf(store), "damaged " + kept[i]);
        EXPECT_TRUE(loggedContains("kept as " + kept[i]));
        EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        EXPECT_EQ(readFile(kept[i]), damaged[i]) << kept[i];
    }
    EXPECT_EQ(readFile(path + ".corrupt.3"), bytesOf("someone else's"));
    EXPECT_EQ(dataFor(open(), "k"), bytesOf("v"));
}

// What is no regular file where the store or its lock file lies (a FIFO, as
// a hung mount may leave, a folder, links that loop or lead nowhere) is
// judged without being opened or waited on: told with what it is, kept aside
// (the store's reported as damaged, the lock file's logged), and the values
// are written to a file. Nothing is made where a link leads.
TEST_F(CloudKvStore, WhatIsNoRegularFileIsKeptAsideAndReplacedByAFile) {
    const std::string outside = dir + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    const std::string lock = path + ".lock";
    const auto fifo = [](const std::string& at) { return mkfifo(at.c_str(), 0600); };
    const auto folder = [](const std::string& at) { return mkdir(at.c_str(), 0700) | mkdir((at + "/in").c_str(), 0700); };
    const auto selfLink = [](const std::string& at) { return symlink(at.c_str(), at.c_str()); };
    const auto toNothing = [&](const std::string& at) { return symlink((outside + "/made").c_str(), at.c_str()); };
    const auto intoNoFolder = [&](const std::string& at) {
        return symlink((outside + "/none/made").c_str(), at.c_str());
    };
    const struct {
        std::string at;
        std::function<int(const std::string&)> make;
        mode_t kind;
        const char* told;
    } cases[] = {
        {path, fifo, S_IFIFO, "a FIFO"},
        {path, folder, S_IFDIR, "a folder"},
        {path, selfLink, S_IFLNK, "a symbolic link"},
        {lock, fifo, S_IFIFO, "a FIFO"},
        {lock, folder, S_IFDIR, "a folder"},
        {lock, selfLink, S_IFLNK, "a symbolic link"},
        {lock, toNothing, S_IFLNK, "a symbolic link"},
        {lock, intoNoFolder, S_IFLNK, "a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at + " " + c.told);
        logged.clear();
        std::system(("rm -rf '" + path + "' '" + path + "'.*").c_str());
        ASSERT_EQ(c.make(c.at), 0) << std::strerror(errno);
        // A writer of a FIFO, so that an open waiting for one cannot hold the test.
        const int writer = c.kind == S_IFIFO ? ::open(c.at.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
        const bool isStore = c.at == path;
        YlCloudKvStore* store = open();
        ASSERT_TRUE(ylCloudKv_setData(store, "k", "v", 1));
        EXPECT_EQ(ylCloudKv_synchronize(store), !isStore) << ylCloudKv_lastError(store);
        const std::string told =
            c.at + " is " + c.told + ", not a regular file" + (isStore ? "; kept as " : ": kept as ") + c.at + ".corrupt";
        EXPECT_TRUE(loggedContains(told)) << testing::PrintToString(logged);
        EXPECT_EQ(faultOf(store), isStore ? "damaged " + path + ".corrupt" : "none");
        struct stat status {};
        ASSERT_EQ(lstat((c.at + ".corrupt").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & S_IFMT, c.kind);
        ASSERT_EQ(lstat(c.at.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(dataFor(open(), "k"), bytesOf("v"));
        std::vector<std::string> made;
        ASSERT_EQ(ylStore_list(YlStoreSite::folder, outside, &made), 0);
        EXPECT_TRUE(made.empty()) << "made where a link leads: " << testing::PrintToString(made);
        if (writer >= 0) {
            ::close(writer);
        }
    }
}

// Every call the store makes that fails with EINTR is made again, through the
// hook again; an interrupted close counts as closed, as Linux releases the
// descriptor.
TEST_F(CloudKvStore, InterruptedCallsAreMadeAgain) {
    using Call = YlStoreCall;
    struct Interrupter {
        int calls[16] = {};
        static int hook(YlStoreCall call, YlStoreSite, const char*, void* userData) {
            return ++static_cast<Interrupter*>(userData)->calls[static_cast<int>(call)] == 1 ? EINTR : 0;
        }
    };
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        bool synchronize; // else only opened, which reads
        const char* fault;
        std::vector<Call> retried;
    } cases[] = {
        {"a read", encoded({{"old", "o"}}), false, "none", {Call::open, Call::fstat, Call::read}},
        {"a synchronize that writes", encoded({{"old", "o"}}), true, "none",
         {Call::open, Call::fstat, Call::read, Call::stat, Call::lock, Call::access, Call::list, Call::write,
          Call::fsync, Call::rename, Call::unlock}},
        {"a damaged file moved aside", bytesOf("damaged"), true, "damaged CORRUPT",
         {Call::open, Call::fstat, Call::read, Call::stat, Call::lock, Call::access, Call::list, Call::write,
          Call::fsync, Call::rename, Call::unlock}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove((path + ".corrupt").c_str());
        writeFile(path, c.file);
        logged.clear();
        Interrupter interrupter;
        ylStore_setFaultHook(&Interrupter::hook, &interrupter);
        YlCloudKvStore* store = open();
        if (c.synchronize) {
            ASSERT_TRUE(ylCloudKv_setData(store, "mine", "m", 1));
            ylCloudKv_synchronize(store);
        }
        ylStore_setFaultHook(nullptr, nullptr);

        std::string expected = c.fault;
        if (expected.ends_with("CORRUPT")) {
            expected.replace(expected.size() - 7, 7, path + ".corrupt");
        }
        EXPECT_EQ(faultOf(store), expected) << ylCloudKv_lastError(store);
        for (const Call call : c.retried) {
            EXPECT_GE(interrupter.calls[static_cast<int>(call)], 2) << "call " << static_cast<int>(call);
        }
        // Each descriptor closed once: the folder and the file read at the
        // open, and in a synchronize the folder, the lock file, the file and
        // the temporary file.
        EXPECT_EQ(interrupter.calls[static_cast<int>(Call::close)], c.synchronize ? 6 : 2);
        EXPECT_FALSE(loggedContains(std::strerror(EINTR)));
        if (c.synchronize) {
            EXPECT_EQ(dataFor(open(), "mine"), bytesOf("m"));
        } else {
            EXPECT_EQ(dataFor(store, "old"), bytesOf("o"));
            EXPECT_TRUE(logged.empty());
        }
    }
}

// Writers replace the file whole, so a read that ends before the file's size
// is a fault of the moment: nothing is set aside, the file stays as it is and
// the instance's change waits for the next synchronize. In the first bytes
// too, where a newer format is told apart: such a file cut short there is
// neither decoded nor set aside.
TEST_F(CloudKvStore, AReadThatEndsEarlyIsNoDamagedFile) {
    std::vector<uint8_t> newer = encoded({{"later", "l"}});
    newer[4] = static_cast<uint8_t>(k_cloudKvFormatVersion + 1);
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        int at;            // the read that ends early: 1 the first bytes, 2 the whole file
        const char* after; // the fault of the synchronize without the cut
    } cases[] = {
        {"in the first bytes", encoded({{"old", "o"}}), 1, "none"},
        {"in the rest", encoded({{"old", "o"}}), 2, "none"},
        {"in the first bytes of a newer format", newer, 1, "newer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.file);
        YlCloudKvStore* store = open();
        ASSERT_TRUE(ylCloudKv_setData(store, "mine", "m", 1));
        Fault fault{YlStoreCall::read, path, k_ylStoreShortRead, c.at};
        ylStore_setFaultHook(&Fault::hook, &fault);
        EXPECT_FALSE(ylCloudKv_synchronize(store));
        ylStore_setFaultHook(nullptr, nullptr);

        EXPECT_EQ(faultOf(store), "system EIO");
        EXPECT_NE(ylCloudKv_lastError(store).find("Couldn't read " + path + ": it ended after 0 of "),
                  std::string::npos)
            << ylCloudKv_lastError(store);
        EXPECT_NE(access((path + ".corrupt").c_str(), F_OK), 0) << "nothing set aside";
        EXPECT_EQ(readFile(path), c.file) << "the file untouched";
        EXPECT_EQ(dataFor(store, "mine"), bytesOf("m"));
        EXPECT_EQ(ylCloudKv_synchronize(store), std::string(c.after) == "none");
        EXPECT_EQ(faultOf(store), c.after);
        if (std::string(c.after) == "none") {
            EXPECT_EQ(dataFor(open(), "mine"), bytesOf("m")) << "the change went out";
        }
    }
}

// A fault at any call of a synchronize: the kind and errno say what failed,
// the file is whole (the previous contents, or the new ones where only the
// folder's flush after the rename failed), and the change goes out at the next
// synchronize. One that only reads meets only the faults of reading and locking
// (a lock that fails for another reason than a file system without locks).
TEST_F(CloudKvStore, AFaultAtEachCallFailsTheSynchronizeAndLosesNothing) {
    using Call = YlStoreCall;
    enum Where { store, lock, temporary, folder };
    const struct {
        Call call;
        Where where;
        int error;
        bool replaced; // the new contents are in place all the same
        bool whenOnlyReading;
    } cases[] = {
        {Call::open, store, EIO, false, true},          {Call::open, store, EACCES, false, true},
        {Call::read, store, EIO, false, true},          {Call::open, lock, EIO, false, true},
        {Call::lock, lock, EINVAL, false, true},        {Call::open, temporary, EACCES, false, false},
        {Call::open, temporary, EIO, false, false},     {Call::write, temporary, ENOSPC, false, false},
        {Call::write, temporary, EDQUOT, false, false}, {Call::write, temporary, EIO, false, false},
        {Call::fsync, temporary, ENOSPC, false, false}, {Call::fsync, temporary, EDQUOT, false, false},
        {Call::fsync, temporary, EIO, false, false},    {Call::close, temporary, ENOSPC, false, false},
        {Call::rename, store, EIO, false, false},       {Call::open, folder, EIO, false, true},
        {Call::fsync, folder, EIO, true, false},
    };
    const std::vector<uint8_t> before = encoded({{"old", "o"}});
    const std::vector<uint8_t> after = encoded({{"mine", "m"}, {"old", "o"}});
    for (const auto& c : cases) {
        for (const bool writes : {true, false}) {
            const std::string paths[] = {path, path + ".lock", k_temporary, dir};
            SCOPED_TRACE(paths[c.where] + " call " + std::to_string(static_cast<int>(c.call)) + " " +
                         strerrorname_np(c.error) + (writes ? " writing" : " only reading"));
            writeFile(path, before);
            YlCloudKvStore* store = open();
            if (writes) {
                ASSERT_TRUE(ylCloudKv_setData(store, "mine", "m", 1));
            }
            Fault fault{c.call, paths[c.where], c.error};
            ylStore_setFaultHook(&Fault::hook, &fault);
            const bool synchronized = ylCloudKv_synchronize(store);
            ylStore_setFaultHook(nullptr, nullptr);

            if (writes || c.whenOnlyReading) {
                EXPECT_FALSE(synchronized);
                EXPECT_EQ(faultOf(store), std::string("system ") + strerrorname_np(c.error));
                EXPECT_NE(ylCloudKv_lastError(store).find(std::strerror(c.error)), std::string::npos)
                    << ylCloudKv_lastError(store);
            } else {
                EXPECT_TRUE(synchronized) << ylCloudKv_lastError(store);
                EXPECT_EQ(fault.seen, 0) << "a synchronize without changes writes nothing";
            }
            EXPECT_EQ(readFile(path), writes && c.replaced ? after : before);
            EXPECT_TRUE(temporaryFiles().empty());
            EXPECT_NE(access((path + ".corrupt").c_str(), F_OK), 0);
            if (writes) {
                EXPECT_EQ(dataFor(store, "mine"), bytesOf("m"));
            }

            EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
            EXPECT_EQ(faultOf(store), "none");
            EXPECT_EQ(readFile(path), writes ? after : before);
            EXPECT_EQ(dataFor(store, "old"), bytesOf("o"));
        }
    }
}

// A damaged file that cannot be moved aside is not replaced: the failure is
// the rename's, and the next synchronize sets it aside.
TEST_F(CloudKvStore, ADamagedFileThatCannotBeMovedAsideIsLeftInPlace) {
    writeFile(path, bytesOf("damaged"));
    YlCloudKvStore* store = open();
    ASSERT_TRUE(ylCloudKv_setData(store, "mine", "m", 1));
    Fault fault{YlStoreCall::rename, path + ".corrupt", EIO};
    ylStore_setFaultHook(&Fault::hook, &fault);
    EXPECT_FALSE(ylCloudKv_synchronize(store));
    ylStore_setFaultHook(nullptr, nullptr);
    EXPECT_EQ(faultOf(store), "system EIO");
    EXPECT_EQ(ylCloudKv_lastError(store), "corrupt store file " + path + ": truncated (7 bytes); couldn't move it to " +
                                              path + ".corrupt: " + std::strerror(EIO));
    EXPECT_EQ(readFile(path), bytesOf("damaged"));
    EXPECT_NE(access((path + ".corrupt").c_str(), F_OK), 0);

    EXPECT_FALSE(ylCloudKv_synchronize(store));
    EXPECT_EQ(faultOf(store), "damaged " + path + ".corrupt");
    EXPECT_EQ(readFile(path + ".corrupt"), bytesOf("damaged"));
    EXPECT_EQ(dataFor(open(), "mine"), bytesOf("m"));
}

// Where the store's lock cannot be opened for a refusal, a damaged file
// cannot be moved aside either: the failure says so, with the refusal, so
// that two refusals read as two failures, not one told twice.
TEST_F(CloudKvStore, ADamagedFileInAStoreThatRefusesWritesNamesTheRefusal) {
    for (const int refusal : {EROFS, EACCES}) {
        SCOPED_TRACE(strerrorname_np(refusal));
        writeFile(path, bytesOf("damaged"));
        YlCloudKvStore* store = open();
        Fault fault{YlStoreCall::open, path + ".lock", refusal};
        ylStore_setFaultHook(&Fault::hook, &fault);
        EXPECT_FALSE(ylCloudKv_synchronize(store));
        ylStore_setFaultHook(nullptr, nullptr);
        EXPECT_EQ(faultOf(store), std::string("system ") + strerrorname_np(refusal));
        const std::string error = ylCloudKv_lastError(store);
        EXPECT_EQ(error.rfind("corrupt store file " + path + ": truncated (7 bytes); it cannot be kept aside: ", 0), 0u)
            << error;
        EXPECT_NE(error.find(std::strerror(refusal)), std::string::npos) << error;
        EXPECT_EQ(readFile(path), bytesOf("damaged"));
    }
}

TEST_F(CloudKvStore, AKillBetweenWriteAndRenameLeavesThePreviousContents) {
    YlCloudKvStore* store = open();
    ASSERT_TRUE(ylCloudKv_setData(store, "progress", "level 3", 7));
    ASSERT_TRUE(ylCloudKv_synchronize(store));
    const std::vector<uint8_t> before = readFile(path);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child writes newer progress and stops for good once the new file
        // is complete but not yet in place.
        close(ready[0]);
        static int s_readyFd;
        s_readyFd = ready[1];
        ylCloudKv_setWriteHook(
            [](const char*, void*) {
                const char byte = 1;
                (void)!write(s_readyFd, &byte, 1);
                while (true) {
                    pause();
                }
            },
            nullptr);
        YlCloudKvStore* childStore = ylCloudKv_open(path.c_str());
        ylCloudKv_setData(childStore, "progress", "level 4", 7);
        ylCloudKv_synchronize(childStore);
        _exit(3); // not reached when the hook runs
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child never reached the rename";
    close(ready[0]);
    // The new contents are complete in the temporary file...
    YlCloudKvMap pending;
    ASSERT_EQ(temporaryFiles().size(), 1u);
    const std::vector<uint8_t> temporary = readFile(dir + "/" + temporaryFiles().front());
    ASSERT_TRUE(ylCloudKvFormat_decode(temporary.data(), temporary.size(), &pending, nullptr));
    EXPECT_EQ(pending.at("progress").bytes, bytesOf("level 4"));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    // ...and the store's file is untouched.
    EXPECT_EQ(readFile(path), before);
    YlCloudKvStore* after = open();
    EXPECT_TRUE(ylCloudKv_lastError(after).empty());
    EXPECT_EQ(dataFor(after, "progress"), bytesOf("level 3"));
    // The dead writer's lock and leftover do not block the next write.
    ASSERT_TRUE(ylCloudKv_setData(after, "progress", "level 5", 7));
    ASSERT_TRUE(ylCloudKv_synchronize(after)) << ylCloudKv_lastError(after);
    EXPECT_EQ(dataFor(open(), "progress"), bytesOf("level 5"));
}

// A write goes to a temporary file made fresh: nothing in the folder under
// the fixed name earlier builds wrote to (a folder here) blocks it. Under the
// lock, the temporary files writes killed before their rename left are
// removed: regular files of this store's names only, looked for once per
// instance; what cannot be removed is left.
TEST_F(CloudKvStore, LeftoversGoUnderTheLockAndNothingLeftBlocksAWrite) {
    ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0700), 0);
    writeFile(dir + "/notes.2023-12.tmp", bytesOf("the player's"));
    writeFile(path + ".44-1.tmp", bytesOf("a killed write's"));
    YlCloudKvStore* store = open();
    ASSERT_TRUE(ylCloudKv_setData(store, "progress", "level 2", 7));
    EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
    EXPECT_EQ(dataFor(open(), "progress"), bytesOf("level 2"));
    EXPECT_EQ(temporaryFiles(), (std::vector<std::string>{"cloudkv.store.tmp", "notes.2023-12.tmp"}));

    // The old fixed name, a regular file, is a killed write's too; one that
    // cannot be removed is not tried again by the same instance.
    ASSERT_EQ(rmdir((path + ".tmp").c_str()), 0);
    writeFile(path + ".tmp", bytesOf("an older build's"));
    writeFile(path + ".45-2.tmp", bytesOf("another killed write's"));
    YlCloudKvStore* next = open();
    Fault fault{YlStoreCall::unlink, path + ".tmp", EACCES};
    ylStore_setFaultHook(&Fault::hook, &fault);
    ASSERT_TRUE(ylCloudKv_setData(next, "progress", "level 3", 7));
    EXPECT_TRUE(ylCloudKv_synchronize(next)) << ylCloudKv_lastError(next);
    ASSERT_TRUE(ylCloudKv_setData(next, "progress", "level 4", 7));
    EXPECT_TRUE(ylCloudKv_synchronize(next)) << ylCloudKv_lastError(next);
    ylStore_setFaultHook(nullptr, nullptr);
    EXPECT_EQ(fault.seen, 1);
    EXPECT_EQ(temporaryFiles(), (std::vector<std::string>{"cloudkv.store.tmp", "notes.2023-12.tmp"}));
    EXPECT_TRUE(ylCloudKv_synchronize(open()));
    EXPECT_EQ(temporaryFiles(), (std::vector<std::string>{"notes.2023-12.tmp"}));
    EXPECT_EQ(dataFor(open(), "progress"), bytesOf("level 4"));
}

} // namespace
