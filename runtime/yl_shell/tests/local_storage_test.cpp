// The file-system functions and the local directory storage over a temporary directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log_test_support.h"
#include "services/tests/lock_look_fault.h"
#include "services/yl_services_log.h"
#include "storage_test_support.h"
#include "services/yl_clock.h"
#include "services/yl_store_files.h"
#include "yl_shell/local_directory_storage.h"
#include "yl_shell/storage_fault.h"
#include "yl_shell/user_storage_files.h"

using namespace yorla;

namespace {

TEST(UserStorageResultTest, ErrorTexts) {
    const std::vector<std::pair<uint32_t, const char*>> table = {
        {0, "No error"},
        {1, "Path not found"},
        {2, "File not writable"},
        {3, "Storage system currently unavailable"},
        {4, "Read error"},
        {5, "Write error"},
        {6, "Out of space"},
        {7, "Unknown error"},
        {9, "Unknown error"},
        {0xFFFFFFFFu, "Unknown error"},
    };
    for (const auto& [code, text] : table) {
        EXPECT_STREQ(UserStorageResult::getErrorMessage(code), text) << code;
    }
}

TEST(LocalUserFilesTest, ThisPlatformKeepsNone) {
    EXPECT_EQ(storage_readLocalUserFile("settings.txt").length, 0u);
    storage_writeLocalUserFile("settings.txt", "x", 1);
    EXPECT_EQ(localStorage_getUserFilePath(), nullptr);
}

class FileSystemTest : public ::testing::Test {
protected:
    TempDir dir;
    RecordingSlot log{0};
};

TEST_F(FileSystemTest, WriteReadRemove) {
    const std::string path = dir / "save.bin";
    UserStorageResult written = UserStorage_writeFileToFileSystem(path.c_str(), "0123456789", 10);
    EXPECT_EQ(written.error, 0u);
    EXPECT_EQ(written.size, 10u);
    EXPECT_STREQ(written.message, "No error");
    EXPECT_EQ(readWholeFile(path), bytesOf("0123456789"));
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    char buffer[10] = {};
    UserStorageResult read = UserStorage_readFileFromFileSystem(path.c_str(), buffer, 10);
    EXPECT_EQ(read.error, 0u);
    EXPECT_EQ(read.size, 10u);
    EXPECT_EQ(read.data, nullptr);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");

    // Asking for more than the file holds: the bytes there are, as a read error.
    char larger[16] = {};
    UserStorageResult shortRead = UserStorage_readFileFromFileSystem(path.c_str(), larger, 16);
    EXPECT_EQ(shortRead.error, 4u);
    EXPECT_STREQ(shortRead.message, "Read error");
    EXPECT_EQ(shortRead.size, 10u);

    EXPECT_EQ(UserStorage_removeFileFromFileSystem(path.c_str()).error, 0u);
    UserStorageResult again = UserStorage_removeFileFromFileSystem(path.c_str());
    EXPECT_EQ(again.error, 1u);
    EXPECT_STREQ(again.message, "Path not found");
    EXPECT_EQ(UserStorage_readFileFromFileSystem(path.c_str(), buffer, 10).error, 1u);
}

TEST_F(FileSystemTest, FailuresAndLimits) {
    // A remove that fails for another reason than a missing file.
    const std::string full = dir / "full";
    ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
    writeWholeFile(full + "/inside", "x");
    const UserStorageResult removed = UserStorage_removeFileFromFileSystem(full.c_str());
    EXPECT_EQ(removed.error, 7u);
    EXPECT_EQ(removed.cause, EISDIR);

    // No directory to create the file in.
    EXPECT_EQ(UserStorage_writeFileToFileSystem((dir / "missing/save.bin").c_str(), "x", 1).error, 1u);

    // Paths as long as the system takes: a file 1,100 characters deep is
    // written and read; one past the system's limit is refused as such.
    std::string path = dir.path + "/";
    while (path.size() < 1100) {
        path += path.size() % 200 == 199 ? '/' : 'a';
        if (path.back() == '/') {
            mkdir(path.c_str(), 0700);
        }
    }
    ASSERT_NE(path.back(), '/');
    ASSERT_EQ(UserStorage_writeFileToFileSystem(path.c_str(), "abc", 3).error, 0u);
    char buffer[3];
    EXPECT_EQ(UserStorage_readFileFromFileSystem(path.c_str(), buffer, 3).error, 0u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    const std::string tooLong = dir.path + "/" + std::string(300, 'n');
    const UserStorageResult refused = UserStorage_writeFileToFileSystem(tooLong.c_str(), "abc", 3);
    EXPECT_EQ(refused.cause, ENAMETOOLONG);
    EXPECT_EQ(int(storage_faultOf(refused.error, refused.cause)), int(StorageFault::Refused));

    // A FIFO where the file lies holds no bytes: a read says what it is
    // (damaged data, to be kept aside), and a write replaces it by a file. A
    // writer is held, so that a read waiting for one cannot hold the test.
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    DynString why;
    const UserStorageResult fromFifo = UserStorage_readFileFromFileSystem(fifo.c_str(), buffer, 3, &why);
    EXPECT_EQ(fromFifo.error, 4u);
    EXPECT_EQ(fromFifo.cause, StorageCause_NotRegular);
    EXPECT_EQ(int(storage_faultOf(fromFifo.error, fromFifo.cause)), int(StorageFault::Damaged));
    EXPECT_EQ(std::string(why.data, why.length), fifo + " is a FIFO, not a regular file");
    close(writer);
    ASSERT_EQ(UserStorage_writeFileToFileSystem(fifo.c_str(), "abc", 3).error, 0u);
    EXPECT_EQ(readWholeFile(fifo), bytesOf("abc"));
}

TEST_F(FileSystemTest, AFailedRenameKeepsTheOldContentsAndLeavesNoTemporaryFile) {
    // A non-empty directory cannot be replaced by a file.
    const std::string target = dir / "save.bin";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    writeWholeFile(target + "/old", "old");
    UserStorageResult result = UserStorage_writeFileToFileSystem(target.c_str(), "new bytes", 9);
    EXPECT_EQ(result.error, 5u);
    EXPECT_STREQ(result.message, "Write error");
    EXPECT_EQ(readWholeFile(target + "/old"), bytesOf("old"));
    EXPECT_EQ(std::system(("test $(ls -A '" + dir.path + "' | wc -l) -eq 1").c_str()), 0)
        << "a temporary file was left behind";
}

// Children write 20-byte generations over and over and are killed at random
// moments; the file must always hold one whole generation.
TEST_F(FileSystemTest, KilledWritersLeaveTheOldOrTheNewBytes) {
    const std::string path = dir / "progress.bin";
    auto generation = [](int n) {
        char bytes[32];
        snprintf(bytes, sizeof(bytes), "generation %09d", n);
        return std::string(bytes, 20);
    };
    ASSERT_EQ(UserStorage_writeFileToFileSystem(path.c_str(), generation(0).data(), 20).error, 0u);
    std::mt19937 random(12345);
    for (int child = 0; child < 20; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int n = 1;; ++n) {
                UserStorage_writeFileToFileSystem(path.c_str(), generation(n).data(), 20);
            }
        }
        usleep(200 + random() % 3000);
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::vector<uint8_t> contents = readWholeFile(path);
        ASSERT_EQ(contents.size(), 20u) << "after child " << child;
        EXPECT_EQ(std::string(contents.begin(), contents.begin() + 11), "generation ");
    }
    // The next start's first request takes away what the killed writers left
    // (the store's lock file stays).
    LocalDirectoryStorage storage;
    storage.setDirectory(dir.path.c_str());
    RecordingCallback callback;
    EXPECT_EQ(submitAndRecord(storage, callback, "progress.bin", 1, UserStorage::Read, "").error, 0u);
    EXPECT_EQ(std::system(("test $(ls -A '" + dir.path + "' | grep -vc '[.]lock$') -eq 1").c_str()), 0)
        << "a temporary file was left behind";
}

class LocalDirectoryStorageTest : public ::testing::Test {
protected:
    void SetUp() override { storage.setDirectory(dir.path.c_str()); }

    RecordedResult submit(const char* path, uint32_t operation, const std::string& data = "") {
        return submitAndRecord(storage, callback, path, 0x00070003u, operation, data);
    }

    TempDir dir;
    LocalDirectoryStorage storage;
    RecordingCallback callback;
    RecordingSlot log{0};
};

TEST_F(LocalDirectoryStorageTest, WriteReadRemove) {
    RecordedResult written = submit("save.bin", UserStorage::Write, "level 12");
    EXPECT_EQ(written.error, 0u);
    EXPECT_EQ(written.size, 8u);
    EXPECT_EQ(written.handle, 0x00070003u);
    EXPECT_EQ(written.operation, uint32_t(UserStorage::Write));
    EXPECT_EQ(readWholeFile(dir / "save.bin"), bytesOf("level 12"));

    RecordedResult read = submit("save.bin", UserStorage::Read);
    EXPECT_EQ(read.error, 0u);
    EXPECT_EQ(read.message, "No error");
    ASSERT_TRUE(read.hasData);
    EXPECT_EQ(read.data, bytesOf("level 12"));
    EXPECT_EQ(read.handle, 0x00070003u);
    EXPECT_EQ(read.operation, uint32_t(UserStorage::Read));

    EXPECT_EQ(submit("save.bin", UserStorage::Remove).error, 0u);
    RecordedResult missing = submit("save.bin", UserStorage::Read);
    EXPECT_EQ(missing.error, 1u);
    EXPECT_EQ(missing.message, "Path not found");
    EXPECT_FALSE(missing.hasData);
}

TEST_F(LocalDirectoryStorageTest, RejectedAndSpecialPaths) {
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
    writeWholeFile(dir / "empty", "");
    // A file that cannot be looked at even by root: a read of it must not
    // pass for a missing file, which a save would then write over.
    ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
    struct Case {
        const char* path;
        uint32_t operation;
        uint32_t error;
        const char* message;
    };
    const Case cases[] = {
        {" a", UserStorage::Write, 1, "Path not found"},
        {"a ", UserStorage::Write, 1, "Path not found"},
        {"a\n", UserStorage::Write, 1, "Path not found"},
        {"a\rb", UserStorage::Write, 1, "Path not found"},
        {"a\nb", UserStorage::Write, 1, "Path not found"},
        {"\ta", UserStorage::Read, 1, "Path not found"},
        {"folder", UserStorage::Read, 4, "Read error"},
        {"folder", UserStorage::Write, 4, "Path is directory"},
        {"folder", UserStorage::Remove, 4, "Path is directory"},
        {"empty", UserStorage::Read, 4, "Read error"},
        {"missing", UserStorage::Read, 1, "Path not found"},
        {"missing", UserStorage::Remove, 1, "Path not found"},
        {"empty/under", UserStorage::Read, 1, "Path not found"},
        {"loop", UserStorage::Read, 4, "Read error"},
    };
    for (const Case& c : cases) {
        RecordedResult result = submit(c.path, c.operation);
        EXPECT_EQ(result.error, c.error) << "'" << c.path << "' " << c.operation;
        EXPECT_EQ(result.message, c.message) << "'" << c.path << "' " << c.operation;
        EXPECT_EQ(result.size, 0u);
        EXPECT_FALSE(result.hasData);
    }
    // Nothing was created, not even under the name without its white space
    // (but the lock files of the names served).
    EXPECT_EQ(std::system(("test $(ls -A '" + dir.path + "' | grep -vc '[.]lock$') -eq 3").c_str()), 0);
    EXPECT_TRUE(readWholeFile(dir / "empty").empty());
}

// Paths as long as the system takes are looked up; one it refuses for its
// length is a failure with that cause, never a missing file that a save
// would then write over.
TEST_F(LocalDirectoryStorageTest, PathsAsLongAsTheSystemTakes) {
    std::string relative;
    while (dir.path.size() + 1 + relative.size() + 201 < 1100) {
        relative += std::string(200, 'd') + "/";
        ASSERT_EQ(mkdir((dir / relative).c_str(), 0700), 0);
    }
    const std::string name = relative + std::string(1100 - dir.path.size() - 1 - relative.size(), 'f');
    ASSERT_EQ((dir / name).size(), 1100u);
    writeWholeFile(dir / name, "kept");
    RecordedResult read = submit(name.c_str(), UserStorage::Read);
    EXPECT_EQ(read.error, 0u);
    EXPECT_EQ(read.data, bytesOf("kept"));
    EXPECT_EQ(submit(name.c_str(), UserStorage::Write, "new").error, 0u);
    EXPECT_EQ(readWholeFile(dir / name), bytesOf("new"));

    const std::string tooLong = std::string(300, 'n');
    for (const uint32_t operation : {UserStorage::Read, UserStorage::Write}) {
        const RecordedResult refused = submit(tooLong.c_str(), operation, "new");
        EXPECT_NE(refused.error, 1u) << operation;
        EXPECT_EQ(refused.cause, ENAMETOOLONG) << operation;
        EXPECT_NE(refused.detail.find(strerror(ENAMETOOLONG)), std::string::npos) << refused.detail;
    }
}

// The folder is found and made at each request: one that cannot be made is
// a failure with its cause (a look-up that must not pass for a new player's),
// and once it can be, the next request uses it. Nothing is ever written
// outside it.
TEST_F(LocalDirectoryStorageTest, TheFolderIsFoundAndMadeAtEachRequest) {
    const char* previous = getenv("XDG_DATA_HOME");
    const std::string saved = previous ? previous : "";
    const std::string data = dir / "data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    LocalDirectoryStorage application;
    application.setStoragePathFromApplicationName("Tumbleroot");
    std::string folder;
    std::string why;
    ASSERT_TRUE(application.findDirectory(&folder, &why)) << why;
    EXPECT_EQ(folder, data + "/Tumbleroot");

    // The data folder's parent is a file: nothing can be made.
    writeWholeFile(data, "in the way");
    for (const uint32_t operation : {UserStorage::Read, UserStorage::Write}) {
        const RecordedResult result = submitAndRecord(application, callback, "save.bin", 1, operation, "new");
        EXPECT_EQ(result.error, operation == UserStorage::Read ? 4u : 5u);
        EXPECT_EQ(result.cause, ENOTDIR);
        EXPECT_EQ(int(storage_faultOf(result.error, result.cause)), int(StorageFault::Passing));
        EXPECT_EQ(result.detail, data + "/Tumbleroot is no folder");
    }
    // Its parent refused: told as such.
    remove(data.c_str());
    // Set at each run: the test may be repeated in one process.
    static int s_refusals;
    s_refusals = 1;
    ylStore_setFaultHook(
        [](YlStoreCall call, YlStoreSite, const char*, void*) {
            return call == YlStoreCall::mkdir && s_refusals-- > 0 ? EACCES : 0;
        },
        nullptr);
    const RecordedResult refused = submitAndRecord(application, callback, "save.bin", 1, UserStorage::Read, "");
    ylStore_setFaultHook(nullptr, nullptr);
    EXPECT_EQ(refused.error, 4u);
    EXPECT_EQ(refused.cause, EACCES);
    EXPECT_EQ(refused.detail, "Couldn't make the folder " + data + "/Tumbleroot: " + strerror(EACCES));

    // Allowed again: made, and the write lands in it.
    EXPECT_EQ(submitAndRecord(application, callback, "save.bin", 1, UserStorage::Write, "level 3").error, 0u);
    EXPECT_EQ(readWholeFile(data + "/Tumbleroot/save.bin"), bytesOf("level 3"));

    // A name that is no plain component gives no folder, never the working one.
    LocalDirectoryStorage nowhere;
    nowhere.setStoragePathFromApplicationName("../elsewhere");
    const RecordedResult none = submitAndRecord(nowhere, callback, "save.bin", 1, UserStorage::Write, "x");
    EXPECT_EQ(none.cause, StorageCause_NoFolder);
    EXPECT_NE(none.detail.find("no name for a data folder"), std::string::npos) << none.detail;
    EXPECT_NE(access("save.bin", F_OK), 0) << "written in the working folder";
    if (previous) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

// A damaged file is kept aside, never over an earlier copy, and only where
// it still holds the bytes the read before found: another game's save since
// (the file replaced, or written again in place, even with its old time put
// back), one gone, or a file no read found is left as it is, the keep-aside
// answered "changed" to be read again.
TEST_F(LocalDirectoryStorageTest, AKeepAsideMovesOnlyTheFileItsReadFound) {
    for (const char* generation : {"first", "second"}) {
        writeWholeFile(dir / "save.bin", generation);
        ASSERT_EQ(submit("save.bin", UserStorage::Read).data, bytesOf(generation));
        const RecordedResult kept = submit("save.bin", UserStorage::KeepAside);
        EXPECT_EQ(kept.error, 0u);
        EXPECT_EQ(kept.operation, uint32_t(UserStorage::KeepAside));
        const std::string aside = dir / (std::string("save.bin.corrupt") + (generation[0] == 'f' ? "" : ".2"));
        EXPECT_EQ(kept.detail, dir / "save.bin" + " is kept as " + aside);
        EXPECT_EQ(readWholeFile(aside), bytesOf(generation));
    }
    const RecordedResult nothing = submit("save.bin", UserStorage::KeepAside);
    EXPECT_EQ(nothing.error, 1u);
    EXPECT_EQ(nothing.cause, StorageCause_Missing);

    const std::string file = dir / "save.bin";
    struct Case {
        const char* what;
        bool read;                       // read before the keep-aside
        std::function<void()> meanwhile; // what another game does between the two
        bool there;                      // save.bin is there after it
    };
    const Case cases[] = {
        {"another game's save, renamed over it", true,
         [&] {
             writeWholeFile(dir / "other.tmp", "sound");
             ASSERT_EQ(rename((dir / "other.tmp").c_str(), file.c_str()), 0);
         },
         true},
        {"the same file written again in place, of its size", true,
         [&] {
             struct stat before {};
             ASSERT_EQ(stat(file.c_str(), &before), 0);
             writeWholeFile(file, "sound");
             // A later time, whatever the file system's clock step.
             const struct timespec times[2] = {before.st_atim,
                                               {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
             ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
         },
         true},
        {"the same file written again in place, of its size, its time put back", true,
         [&] {
             struct stat before {};
             ASSERT_EQ(stat(file.c_str(), &before), 0);
             writeWholeFile(file, "sound");
             // As cp -p or touch -r leave it.
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
         },
         true},
        {"removed", true, [&] { ASSERT_EQ(remove(file.c_str()), 0); }, false},
        {"no read before", false, [] {}, true},
        {"this store's own write since", true,
         [&] { ASSERT_EQ(submit("save.bin", UserStorage::Write, "sound").error, 0u); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeWholeFile(file, "junk!");
        if (c.read) {
            ASSERT_EQ(submit("save.bin", UserStorage::Read).data, bytesOf("junk!"));
        }
        c.meanwhile();
        const std::vector<uint8_t> before = readWholeFile(file);
        const RecordedResult left = submit("save.bin", UserStorage::KeepAside);
        EXPECT_EQ(left.error, 5u);
        EXPECT_EQ(left.cause, StorageCause_Changed);
        EXPECT_EQ(int(storage_faultOf(left.error, left.cause)), int(StorageFault::Passing));
        EXPECT_EQ(left.detail, file + " changed since it was read: it is left as it is, to be read again");
        bool there = false;
        EXPECT_EQ(readWholeFile(file, &there), before);
        EXPECT_EQ(there, c.there);
        EXPECT_EQ(access((dir / "save.bin.corrupt.3").c_str(), F_OK), -1) << "kept aside all the same";
    }

    // What lies there is read again under the lock: a read that fails leaves
    // the file, and says why.
    writeWholeFile(file, "junk!");
    ASSERT_EQ(submit("save.bin", UserStorage::Read).data, bytesOf("junk!"));
    ylStore_setFaultHook([](YlStoreCall call, YlStoreSite site, const char*,
                            void*) { return call == YlStoreCall::read && site == YlStoreSite::file ? EIO : 0; },
                         nullptr);
    const RecordedResult unread = submit("save.bin", UserStorage::KeepAside);
    ylStore_setFaultHook(nullptr, nullptr);
    EXPECT_EQ(unread.cause, EIO);
    EXPECT_EQ(int(storage_faultOf(unread.error, unread.cause)), int(StorageFault::Passing));
    EXPECT_EQ(unread.detail, "Couldn't read " + file + ": " + strerror(EIO));
    EXPECT_EQ(readWholeFile(file), bytesOf("junk!"));
    EXPECT_EQ(access((dir / "save.bin.corrupt.3").c_str(), F_OK), -1) << "kept aside all the same";
}

// A clock of the test's own, for the lock's waits on this thread: each
// pause passes at once.
class SteppedClock {
public:
    SteppedClock() {
        const YlTestClock clock{&SteppedClock::read, &SteppedClock::sleep, this};
        ylClock_setTestClock(&clock);
    }
    ~SteppedClock() { ylClock_setTestClock(nullptr); }
    int64_t now = 1000000;

private:
    static int64_t read(void* self) { return static_cast<SteppedClock*>(self)->now; }
    static void sleep(int64_t millis, void* self) { static_cast<SteppedClock*>(self)->now += millis; }
};

// The store's lock of a file, as another game holds it: an flock of its
// lock file through a descriptor of its own.
class HeldLock {
public:
    explicit HeldLock(const std::string& lockFile) : m_fd(open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        EXPECT_EQ(flock(m_fd, LOCK_EX | LOCK_NB), 0) << strerror(errno);
    }
    ~HeldLock() { close(m_fd); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int m_fd;
};

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    EXPECT_EQ(ylStore_list(YlStoreSite::folder, folder, &names), 0);
    std::sort(names.begin(), names.end());
    return names;
}

// The temporary files of writes killed before their rename are removed under
// the store's lock, which every writer holds while its temporary file is
// there: whatever process made them, in whatever pid namespace. While
// another game holds the lock (it may be writing), a read leaves them and
// does not wait; a write, a remove and a keep-aside wait for the lock, a
// bounded time. Only names the store makes for the file, and only regular
// files, are leftovers.
TEST_F(LocalDirectoryStorageTest, LeftoversGoOnlyUnderTheLockAndOnlyTheStoresOwn) {
    SteppedClock clock;
    writeWholeFile(dir / "save.bin", "stored");
    // Another game's write under way: its process need not be one this one
    // can see.
    const std::string writing = ylStore_temporaryName("save.bin", 999999, 4);
    writeWholeFile(dir / writing, "half");
    const std::vector<std::string> others = {"notes.2023-12.tmp", "notes.tmp",      "save.bin.12x-1.tmp",
                                             "save.bin.-1.tmp",   "save.bin.tmp",   "other.bin.1-1.tmp"};
    for (const std::string& name : others) {
        writeWholeFile(dir / name, "stays");
    }
    ASSERT_EQ(mkdir((dir / "save.bin.5-5.tmp").c_str(), 0700), 0);
    ASSERT_EQ(symlink("save.bin", (dir / "save.bin.6-6.tmp").c_str()), 0);
    std::vector<std::string> stay = others;
    // The lock file is the store's own, never litter.
    stay.insert(stay.end(), {"save.bin", "save.bin.5-5.tmp", "save.bin.6-6.tmp", "save.bin.lock"});
    std::sort(stay.begin(), stay.end());
    const std::string lockFile = dir / "save.bin.lock";
    {
        HeldLock held(lockFile);
        const int64_t before = clock.now;
        const RecordedResult read = submit("save.bin", UserStorage::Read);
        EXPECT_EQ(read.error, 0u);
        EXPECT_EQ(read.data, bytesOf("stored"));
        EXPECT_EQ(clock.now, before) << "a read does not wait for the lock";
        EXPECT_EQ(readWholeFile(dir / writing), bytesOf("half")) << "the other game's write is left to it";

        for (const uint32_t operation : {UserStorage::Write, UserStorage::Remove, UserStorage::KeepAside}) {
            SCOPED_TRACE(operation);
            const int64_t start = clock.now;
            const RecordedResult busy = submit("save.bin", operation, "new");
            EXPECT_EQ(busy.cause, StorageCause_LockBusy);
            EXPECT_EQ(int(storage_faultOf(busy.error, busy.cause)), int(StorageFault::Passing));
            EXPECT_EQ(busy.detail, "Couldn't lock " + lockFile + ": another process holds it; waited 2000 ms");
            EXPECT_EQ(clock.now - start, LocalDirectoryStorage::k_lockWaitMillis);
        }
        // The run's end cuts the wait at its deadline.
        storage.setWaitDeadline(clock.now + 300);
        const RecordedResult cut = submit("save.bin", UserStorage::Write, "new");
        EXPECT_EQ(cut.cause, StorageCause_LockBusy);
        EXPECT_EQ(cut.detail, "Couldn't lock " + lockFile + ": another process holds it; waited 300 ms");
        storage.setWaitDeadline(0);
        EXPECT_EQ(readWholeFile(dir / "save.bin"), bytesOf("stored"));
        EXPECT_EQ(readWholeFile(dir / writing), bytesOf("half"));
    }
    // The lock let go: no writer is under way, so what is left is a killed one's.
    EXPECT_EQ(submit("save.bin", UserStorage::Read).error, 0u);
    EXPECT_EQ(namesIn(dir.path), stay);

    // Looked for once a run: one left now is not looked for at each request.
    writeWholeFile(dir / writing, "later");
    EXPECT_EQ(submit("save.bin", UserStorage::Write, "new").error, 0u);
    EXPECT_EQ(readWholeFile(dir / writing), bytesOf("later"));
    LocalDirectoryStorage nextRun;
    nextRun.setDirectory(dir.path.c_str());
    EXPECT_EQ(submitAndRecord(nextRun, callback, "save.bin", 1, UserStorage::Write, "newer").error, 0u);
    EXPECT_EQ(namesIn(dir.path), stay);
    EXPECT_EQ(readWholeFile(dir / "save.bin"), bytesOf("newer"));
}

// A file system that takes no lock at all (one mounted without locks
// answers ENOLCK; EBADF, EOPNOTSUPP) does not stop saves: a change goes on
// without the lock, logged once a run, each write and remove saying so for
// the player to be told, and leaves the store's temporary files, which may be
// another game's write under way.
TEST_F(LocalDirectoryStorageTest, AFileSystemThatTakesNoLockIsChangedWithoutIt) {
    static YlStoreCall s_call;
    static int s_error = 0;
    static int s_unlocks = 0;
    const std::string lockFile = dir / "save.bin.lock";
    const std::string noLock = "; its file system takes no lock, so the store is changed without one";
    const struct {
        YlStoreCall call; // every such call of the lock file fails
        int error;
        std::string unlocked;
    } cases[] = {
        {YlStoreCall::lock, EBADF, "Couldn't lock " + lockFile + ": " + strerror(EBADF) + noLock},
        {YlStoreCall::lock, ENOLCK, "Couldn't lock " + lockFile + ": " + strerror(ENOLCK) + noLock},
        {YlStoreCall::lock, EOPNOTSUPP, "Couldn't lock " + lockFile + ": " + strerror(EOPNOTSUPP) + noLock},
        // Another user's lock file, which this one may neither write nor read.
        {YlStoreCall::open, EACCES,
         "Couldn't open " + lockFile + ": " + strerror(EACCES) + "; the store is changed without its lock"},
    };
    std::vector<std::string> told;
    for (const auto& c : cases) {
        const int error = c.error;
        SCOPED_TRACE(strerror(error));
        LocalDirectoryStorage run; // a run of its own: told once each
        run.setDirectory(dir.path.c_str());
        writeWholeFile(dir / "save.bin", "stored");
        writeWholeFile(lockFile, "");
        const std::string writing = ylStore_temporaryName("save.bin", 999999, 4);
        writeWholeFile(dir / writing, "half");
        s_call = c.call;
        s_error = error;
        s_unlocks = 0;
        ylStore_setFaultHook(
            [](YlStoreCall call, YlStoreSite site, const char*, void*) {
                s_unlocks += call == YlStoreCall::unlock ? 1 : 0;
                return call == s_call && site == YlStoreSite::lock ? s_error : 0;
            },
            nullptr);
        const RecordedResult read = submitAndRecord(run, callback, "save.bin", 1, UserStorage::Read, "");
        const RecordedResult write = submitAndRecord(run, callback, "save.bin", 1, UserStorage::Write, "new");
        const RecordedResult again = submitAndRecord(run, callback, "save.bin", 1, UserStorage::Write, "newer");
        const std::vector<uint8_t> stored = readWholeFile(dir / "save.bin");
        const RecordedResult removed = submitAndRecord(run, callback, "save.bin", 1, UserStorage::Remove, "");
        ylStore_setFaultHook(nullptr, nullptr);
        const std::string& unlocked = c.unlocked;
        EXPECT_EQ(read.data, bytesOf("stored"));
        EXPECT_EQ(read.cause, 0) << "a read takes no lock";
        for (const RecordedResult* change : {&write, &again, &removed}) {
            EXPECT_EQ(change->error, 0u) << change->detail;
            EXPECT_EQ(change->cause, StorageCause_Unlocked);
            EXPECT_EQ(int(storage_faultOf(change->error, change->cause)), int(StorageFault::None));
            EXPECT_EQ(change->detail, unlocked);
        }
        EXPECT_EQ(stored, bytesOf("newer"));
        EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{writing, "save.bin.lock"}))
            << "another write's file is left to it";
        EXPECT_EQ(s_unlocks, 0) << "nothing to let go";
        told.push_back(unlocked);
        EXPECT_EQ(log.recorder.messages(), told);
        remove((dir / writing).c_str());
    }
}

// A read takes at most the request's size (0: the store's own bound): a
// larger file is damaged, and is not read, whatever its size.
TEST_F(LocalDirectoryStorageTest, AReadTakesNoMoreThanItsBound) {
    struct Case {
        uint64_t bound;
        uint64_t size; // a sparse file of this size
        bool read;
    };
    const uint64_t limit = LocalDirectoryStorage::k_readLimit;
    const Case cases[] = {
        {30, 29, true}, {30, 30, true}, {30, 31, false}, {0, limit, true}, {0, limit + 1, false},
        {4116, uint64_t(2) << 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, bound " + std::to_string(c.bound));
        const std::string path = dir / "save.bin";
        remove(path.c_str());
        writeWholeFile(path, "x");
        ASSERT_EQ(truncate(path.c_str(), off_t(c.size)), 0);
        const RemoteFileRequest request{"save.bin", 1, UserStorage::Read, nullptr, c.bound, nullptr, nullptr};
        storage.submitRequest(request, &callback);
        const RecordedResult result = callback.results().back();
        EXPECT_EQ(result.error, c.read ? 0u : 4u);
        EXPECT_EQ(result.data.size(), c.read ? c.size : 0u);
        if (!c.read) {
            EXPECT_EQ(result.cause, StorageCause_TooLarge);
            EXPECT_EQ(int(storage_faultOf(result.error, result.cause)), int(StorageFault::Damaged));
            EXPECT_EQ(result.detail, path + " is " + std::to_string(c.size) + " bytes long, more than the " +
                                         std::to_string(c.bound ? c.bound : limit) + " a savegame may take");
        }
    }
    // Kept aside by a rename, whatever its size.
    const RecordedResult kept = submit("save.bin", UserStorage::KeepAside);
    EXPECT_EQ(kept.error, 0u);
    struct stat status {};
    ASSERT_EQ(stat((dir / "save.bin.corrupt").c_str(), &status), 0);
    EXPECT_EQ(uint64_t(status.st_size), uint64_t(2) << 30);
}

// The names made beside the file (the temporary file, the copy kept aside)
// are taken relative to the folder: a file whose path just fits the system's
// limit is written, read and kept aside, though those names' whole paths pass
// it. A folder whose own path passes it is told with the limit.
TEST_F(LocalDirectoryStorageTest, NamesBesideAFileAtThePathLimitFit) {
    std::string folder = dir.path;
    const std::string name = "save.bin";
    while (folder.size() + 1 + name.size() < 4095) {
        folder += "/" + std::string(std::min<size_t>(200, 4095 - folder.size() - 2 - name.size()), 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder.size() << ": " << strerror(errno);
    }
    ASSERT_EQ(folder.size() + 1 + name.size(), 4095u);
    LocalDirectoryStorage deep;
    deep.setDirectory(folder.c_str());
    const RecordedResult written = submitAndRecord(deep, callback, name.c_str(), 1, UserStorage::Write, "deep");
    EXPECT_EQ(written.error, 0u) << written.detail;
    const RecordedResult read = submitAndRecord(deep, callback, name.c_str(), 1, UserStorage::Read, "");
    EXPECT_EQ(read.data, bytesOf("deep")) << read.detail;
    const RecordedResult kept = submitAndRecord(deep, callback, name.c_str(), 1, UserStorage::KeepAside, "");
    EXPECT_EQ(kept.error, 0u) << kept.detail;
    EXPECT_TRUE(kept.detail.ends_with(" is kept as " + folder + "/" + name + ".corrupt")) << kept.detail;

    LocalDirectoryStorage tooDeep;
    const std::string over = folder + "/" + std::string(10, 'o');
    tooDeep.setDirectory(over.c_str());
    const RecordedResult refused = submitAndRecord(tooDeep, callback, name.c_str(), 1, UserStorage::Read, "");
    EXPECT_EQ(refused.cause, ENAMETOOLONG);
    EXPECT_EQ(int(storage_faultOf(refused.error, refused.cause)), int(StorageFault::Refused));
    EXPECT_TRUE(refused.detail.ends_with(": its path is " + std::to_string(over.size()) +
                                         " bytes long, past the system's limit of 4095 (" + strerror(ENAMETOOLONG) +
                                         ")"))
        << refused.detail.substr(refused.detail.size() - 100);
}

struct FileFault {
    YlStoreCall call;
    YlStoreSite site;
    int answer;
    std::string grow = ""; // on a read: the file made this much longer first
    int skip = 0;          // matching calls let through before the fault
};
FileFault s_fileFault{};

// Every failure names its cause, which the one table classes: what is on
// the store is never taken for missing or damaged where it could not be read,
// and a write that could not be made says why.
TEST_F(LocalDirectoryStorageTest, FailuresCarryTheirCauseAndItsClass) {
    using Call = YlStoreCall;
    using Site = YlStoreSite;
    const std::string file = dir / "save.bin";
    const std::string stored = "the progress";
    struct Case {
        const char* what;
        uint32_t operation;
        std::string contents; // of save.bin before; "<none>" for no file
        FileFault fault;
        uint32_t error;
        int32_t cause;
        StorageFault classed;    // the class the table gives it
        std::string detailStart; // the detail begins so ("" for none)
        std::string detailEnd;   // and ends so
    };
    const auto text = [](int error) { return std::string(": ") + strerror(error); };
    const Case cases[] = {
        {"missing", UserStorage::Read, "<none>", {}, 1, StorageCause_Missing, StorageFault::Missing, "", ""},
        {"empty", UserStorage::Read, "", {}, 4, StorageCause_Empty, StorageFault::Damaged, file + " is empty", ""},
        {"EIO looking at the file", UserStorage::Read, stored, {Call::stat, Site::file, EIO}, 4, EIO,
         StorageFault::Passing, "Couldn't look at " + file, text(EIO)},
        // Looked at again after the read, to see it did not change meanwhile.
        {"EIO looking at the file after reading it", UserStorage::Read, stored, {Call::stat, Site::file, EIO, "", 1},
         4, EIO, StorageFault::Passing, "Couldn't look at " + file, text(EIO)},
        {"EIO at read", UserStorage::Read, stored, {Call::read, Site::file, EIO}, 4, EIO, StorageFault::Passing,
         "Couldn't read " + file, text(EIO)},
        {"EACCES at open", UserStorage::Read, stored, {Call::open, Site::file, EACCES}, 4, EACCES,
         StorageFault::Refused, "Couldn't open " + file, text(EACCES)},
        {"ENOMEM at open", UserStorage::Read, stored, {Call::open, Site::file, ENOMEM}, 4, ENOMEM,
         StorageFault::Passing, "Couldn't open " + file, text(ENOMEM)},
        {"EIO at close", UserStorage::Read, stored, {Call::close, Site::file, EIO}, 4, EIO, StorageFault::Passing,
         "Couldn't read " + file, text(EIO)},
        {"a short read", UserStorage::Read, stored, {Call::read, Site::file, k_ylStoreShortRead}, 4,
         StorageCause_ShortRead, StorageFault::Passing, "Couldn't read " + file + ": it ended after 0 of 12 bytes",
         ""},
        {"changed while read", UserStorage::Read, stored, {Call::read, Site::file, 0, " and more"}, 4,
         StorageCause_Changed, StorageFault::Passing, file + " changed while it was read", ""},
        {"EACCES making the temporary file", UserStorage::Write, stored, {Call::open, Site::temporary, EACCES}, 2,
         EACCES, StorageFault::Refused, "Couldn't create " + file + ".", ".tmp" + text(EACCES)},
        {"ENOSPC making the temporary file", UserStorage::Write, stored, {Call::open, Site::temporary, ENOSPC}, 6,
         ENOSPC, StorageFault::Passing, "Couldn't create " + file + ".", ".tmp" + text(ENOSPC)},
        {"ENOSPC at write", UserStorage::Write, stored, {Call::write, Site::temporary, ENOSPC}, 6, ENOSPC,
         StorageFault::Passing, "Couldn't write " + file + ".", ".tmp" + text(ENOSPC)},
        {"EDQUOT at fsync", UserStorage::Write, stored, {Call::fsync, Site::temporary, EDQUOT}, 6, EDQUOT,
         StorageFault::Passing, "Couldn't write " + file + ".", ".tmp" + text(EDQUOT)},
        {"EIO at close", UserStorage::Write, stored, {Call::close, Site::temporary, EIO}, 5, EIO,
         StorageFault::Passing, "Couldn't write " + file + ".", ".tmp" + text(EIO)},
        {"EROFS making the temporary file", UserStorage::Write, stored, {Call::open, Site::temporary, EROFS}, 2,
         EROFS, StorageFault::Refused, "Couldn't create " + file + ".", ".tmp" + text(EROFS)},
        {"EIO at rename", UserStorage::Write, stored, {Call::rename, Site::file, EIO}, 5, EIO,
         StorageFault::Passing, "Couldn't replace " + file, text(EIO)},
        // The new bytes are in place, but may not outlast a crash: tried again.
        {"EIO flushing the folder", UserStorage::Write, stored, {Call::fsync, Site::folder, EIO}, 5, EIO,
         StorageFault::Passing, "Couldn't flush the folder " + dir.path, text(EIO)},
        {"EIO opening the folder", UserStorage::Write, stored, {Call::open, Site::folder, EIO}, 5, EIO,
         StorageFault::Passing, "Couldn't open the folder " + dir.path, text(EIO)},
        {"EIO opening the folder for a read", UserStorage::Read, stored, {Call::open, Site::folder, EIO}, 4, EIO,
         StorageFault::Passing, "Couldn't open the folder " + dir.path, text(EIO)},
        {"EIO opening the lock file", UserStorage::Write, stored, {Call::open, Site::lock, EIO}, 5, EIO,
         StorageFault::Passing, "Couldn't open " + file + ".lock", text(EIO)},
        // Read-only, it could not be opened for reading either: it was not there.
        {"EACCES opening the lock file", UserStorage::Remove, stored, {Call::open, Site::lock, EACCES}, 7, EACCES,
         StorageFault::Refused, "Couldn't open " + file + ".lock", text(EACCES)},
        {"EIO looking at the lock file", UserStorage::Write, stored, {Call::fstat, Site::lock, EIO}, 5, EIO,
         StorageFault::Passing, "Couldn't open " + file + ".lock", text(EIO)},
        {"EINVAL locking", UserStorage::Write, stored, {Call::lock, Site::lock, EINVAL}, 5, EINVAL,
         StorageFault::Passing, "Couldn't lock " + file + ".lock", text(EINVAL)},
        {"EIO at unlink", UserStorage::Remove, stored, {Call::unlink, Site::file, EIO}, 7, EIO,
         StorageFault::Passing, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remove(file.c_str());
        remove((file + ".lock").c_str());
        if (c.contents != "<none>") {
            writeWholeFile(file, c.contents);
        }
        s_fileFault = c.fault;
        ylStore_setFaultHook(
            [](YlStoreCall call, YlStoreSite site, const char* path, void*) -> int {
                if (call != s_fileFault.call || site != s_fileFault.site) {
                    return 0;
                }
                if (s_fileFault.skip > 0) {
                    --s_fileFault.skip;
                    return 0;
                }
                if (!s_fileFault.grow.empty()) {
                    // Another writer makes the file longer after it was looked at.
                    writeWholeFile(path, std::string(readWholeFile(path).size(), 'x') + s_fileFault.grow);
                    s_fileFault.grow.clear();
                    return 0;
                }
                return s_fileFault.answer;
            },
            nullptr);
        const RecordedResult result = submit("save.bin", c.operation, "new progress");
        ylStore_setFaultHook(nullptr, nullptr);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.cause, c.cause);
        EXPECT_EQ(int(storage_faultOf(result.error, result.cause)), int(c.classed));
        EXPECT_EQ(result.detail.rfind(c.detailStart, 0), 0u) << result.detail;
        EXPECT_TRUE(result.detail.ends_with(c.detailEnd)) << result.detail;
        if (c.operation == UserStorage::Write && c.fault.site != YlStoreSite::folder) {
            EXPECT_EQ(readWholeFile(file), bytesOf(stored)) << "a failed write leaves the file as it was";
        }
        if (c.operation != UserStorage::Read) {
            EXPECT_EQ(std::system(("test $(ls -A '" + dir.path + "' | grep -vc '[.]lock$') -eq 1").c_str()), 0)
                << "a temporary file was left behind";
        }
    }
}

// A merge that judges what is stored by its first word: "newer..." is a
// newer form's, "junk..." damaged; anything else (or nothing) merges, the
// stored bytes' count put in the value's last byte.
StorageFault judgingMerge(const void* stored, uint64_t storedSize, void* value, uint64_t size,
                          std::string* why) {
    const std::string text(static_cast<const char*>(stored ? stored : ""), size_t(storedSize));
    if (text.starts_with("newer")) {
        *why = "a newer form";
        return StorageFault::Newer;
    }
    if (text.starts_with("junk")) {
        *why = "no value";
        return StorageFault::Damaged;
    }
    static_cast<char*>(value)[size - 1] = char('0' + storedSize % 10);
    return StorageFault::None;
}

// A write with a merge reads what is stored under the lock and handles what
// it cannot merge as a look-up does: damaged data (what the merge calls so,
// an empty file, one past the bound, a FIFO) is kept aside byte for byte and the
// value written, the success saying so with a damaged cause; a newer form's
// is left and the write fails. A merge that went well carries no words of
// its read. Where the damaged file cannot be kept aside, nothing is written;
// where the write fails after it was, its failure says where it went.
TEST_F(LocalDirectoryStorageTest, AMergedWriteKeepsAsideWhatItCannotMerge) {
    const std::string file = dir / "save.bin";
    const std::string aside = file + ".corrupt";
    const std::string big(9 + 4096 + 1, 'b'); // past a 9-byte value's bound, 4096 more
    const auto keptFor = [&](const std::string& why) { return why + ": " + file + " is kept as " + aside; };
    struct Case {
        const char* what;
        std::string stored; // "<none>": no file; "<fifo>": a FIFO
        uint32_t error;
        int32_t cause;
        std::string detail;
        std::string after; // save.bin then; "<none>": no file
        bool keptAside;    // save.bin.corrupt holds what was stored
        FileFault fault = {};
    };
    const Case cases[] = {
        {"nothing stored", "<none>", 0, 0, "", "progress0", false},
        // Shorter than the read's buffer: no failure of the write's.
        {"a value to merge with", "20 bytes of a value.", 0, 0, "", "progress0", false},
        {"damaged data", "junk of 5000 bytes", 0, StorageCause_Undecodable, keptFor("no value"), "progress?",
         true},
        {"an empty file", "", 0, StorageCause_Empty, keptFor("it is empty"), "progress?", true},
        {"a file past the bound", big, 0, StorageCause_TooLarge,
         keptFor(file + " is longer than the 4105 bytes a savegame may take"), "progress?", true},
        {"a FIFO", "<fifo>", 0, StorageCause_NotRegular, keptFor(file + " is a FIFO, not a regular file"),
         "progress?", true},
        {"a newer form's", "newer record", 5, StorageCause_Newer,
         file + " holds progress of a newer form (a newer form): it is left as it is", "newer record", false},
        {"damaged data that cannot be kept aside", "junk", 2, EACCES,
         "Couldn't keep the damaged file aside as " + aside + ": " + strerror(EACCES) + " (no value)", "junk",
         false, FileFault{YlStoreCall::rename, YlStoreSite::aside, EACCES}},
        // Its detail: the write's failure, then where the damaged file went.
        {"damaged data kept aside, then no room for the write", "junk", 6, ENOSPC, "", "<none>", true,
         FileFault{YlStoreCall::write, YlStoreSite::temporary, ENOSPC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remove(file.c_str());
        remove(aside.c_str());
        if (c.stored == "<fifo>") {
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        } else if (c.stored != "<none>") {
            writeWholeFile(file, c.stored);
        }
        s_fileFault = c.fault;
        ylStore_setFaultHook(
            [](YlStoreCall call, YlStoreSite site, const char*, void*) -> int {
                return call == s_fileFault.call && site == s_fileFault.site ? s_fileFault.answer : 0;
            },
            nullptr);
        const std::string value = "progress?";
        const RemoteFileRequest request{"save.bin",   1,       UserStorage::Write, value.data(),
                                        value.size(), nullptr, judgingMerge};
        storage.submitRequest(request, &callback);
        ylStore_setFaultHook(nullptr, nullptr);
        const RecordedResult result = callback.results().back();
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.cause, c.cause);
        if (c.detail.empty() && c.error != 0) {
            EXPECT_TRUE(result.detail.ends_with("; the damaged file it was to replace (no value: " + file +
                                                " is kept as " + aside + ")"))
                << result.detail;
        } else {
            EXPECT_EQ(result.detail, c.detail);
        }
        bool there = false;
        const std::vector<uint8_t> after = readWholeFile(file, &there);
        EXPECT_EQ(there, c.after != "<none>");
        if (there) {
            EXPECT_EQ(after, bytesOf(c.after));
        }
        struct stat keptStatus {};
        const bool kept = lstat(aside.c_str(), &keptStatus) == 0;
        EXPECT_EQ(kept, c.keptAside);
        if (kept && c.stored == "<fifo>") {
            EXPECT_TRUE(S_ISFIFO(keptStatus.st_mode));
        } else if (kept) {
            EXPECT_EQ(readWholeFile(aside), bytesOf(c.stored));
        }
    }
}

// A merge that keeps the higher of two "level N" records.
StorageFault higherLevel(const void* stored, uint64_t storedSize, void* value, uint64_t size, std::string*) {
    if (stored && storedSize == size && static_cast<const char*>(stored)[size - 1] > static_cast<char*>(value)[size - 1]) {
        memcpy(value, stored, size_t(size));
    }
    return StorageFault::None;
}

// What lies at the store's name or at its lock file's and is no regular file
// never stops a save: at the store's, it is found damaged by the look-up,
// kept aside, and the value written; at the lock file's, it is kept aside and
// a lock file made anew. Nothing is made where a link leads.
TEST_F(LocalDirectoryStorageTest, WhatLiesAtTheStoresOrItsLocksNameNeverStopsASave) {
    const std::string outside = dir / "outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::string name; // what is made: save.bin or save.bin.lock
        std::function<int(const std::string&)> make;
        mode_t kind;
    };
    const auto folder = [](const std::string& at) { return mkdir(at.c_str(), 0700) | mkdir((at + "/in").c_str(), 0700); };
    const auto selfLink = [](const std::string& at) { return symlink(at.c_str(), at.c_str()); };
    const auto toNothing = [&](const std::string& at) { return symlink((outside + "/made").c_str(), at.c_str()); };
    const auto intoNoFolder = [&](const std::string& at) {
        return symlink((outside + "/none/made").c_str(), at.c_str());
    };
    const Case cases[] = {
        {"a folder at the store's name", "save.bin", folder, S_IFDIR},
        {"a link to itself at the store's name", "save.bin", selfLink, S_IFLNK},
        {"a folder at the lock's name", "save.bin.lock", folder, S_IFDIR},
        {"a link to itself at the lock's name", "save.bin.lock", selfLink, S_IFLNK},
        {"a link to nothing at the lock's name", "save.bin.lock", toNothing, S_IFLNK},
        {"a link into a folder that is not there at the lock's name", "save.bin.lock", intoNoFolder, S_IFLNK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -rf '" + dir.path + "'/save.bin*").c_str());
        ASSERT_EQ(c.make(dir / c.name), 0) << strerror(errno);
        LocalDirectoryStorage run;
        run.setDirectory(dir.path.c_str());
        // As the game saves: a look-up, what it finds damaged kept aside, then the merged write.
        const RecordedResult read = submitAndRecord(run, callback, "save.bin", 1, UserStorage::Read, "");
        const bool atTheStore = c.name == "save.bin";
        EXPECT_EQ(read.cause, atTheStore ? StorageCause_NotRegular : StorageCause_Missing) << read.detail;
        if (read.cause == StorageCause_NotRegular) {
            const RecordedResult kept = submitAndRecord(run, callback, "save.bin", 1, UserStorage::KeepAside, "");
            EXPECT_EQ(kept.error, 0u) << kept.detail;
        }
        const std::string value = "level 6";
        const RemoteFileRequest request{"save.bin", 1, UserStorage::Write, value.data(), value.size(), nullptr,
                                        higherLevel};
        run.submitRequest(request, &callback);
        const RecordedResult written = callback.results().back();
        EXPECT_EQ(written.error, 0u) << written.detail;
        EXPECT_EQ(readWholeFile(dir / "save.bin"), bytesOf(value));
        struct stat kept {};
        ASSERT_EQ(lstat((dir / c.name + ".corrupt").c_str(), &kept), 0);
        EXPECT_EQ(kept.st_mode & S_IFMT, c.kind);
        struct stat lockStatus {};
        ASSERT_EQ(lstat((dir / "save.bin.lock").c_str(), &lockStatus), 0);
        EXPECT_TRUE(S_ISREG(lockStatus.st_mode));
        EXPECT_EQ(namesIn(outside), std::vector<std::string>{}) << "nothing made where a link leads";
    }
}

FileFault s_removedLock{};
LocalDirectoryStorage* s_otherGame = nullptr;
RecordingCallback* s_otherCallback = nullptr;

// A clean-up that removes the lock file while a game holds it lets another
// game make a fresh one and save under a lock of its own. Before its write
// replaces the store, the holder finds its lock's name naming another file
// (or none): it takes the lock again and merges again, so that the other
// game's save is kept. Where the lock file is removed at every try, the
// write fails for the moment, and the store keeps what it held. A lock whose
// name cannot be looked at is no lost lock: the write fails for the moment
// with the look's error, the lock not taken again.
TEST_F(LocalDirectoryStorageTest, ALockFileRemovedWhileHeldIsTakenAgainBeforeTheWrite) {
    const std::string file = dir / "save.bin";
    const std::string lockFile = file + ".lock";
    struct Case {
        const char* what;
        int removals;    // the first writes of this game whose lock file is removed before their rename
        bool otherSaves; // and another game saves "level 6" meanwhile
        uint32_t error;
        int32_t cause;
        std::string stored;
        std::string detail = "";
        int unseen = 0; // the error of every look at the lock's name once the write has begun
    };
    const std::string nothing = ": nothing is written";
    const Case cases[] = {
        {"left alone", 0, false, 0, 0, "level 4"},
        {"removed, and another game saves meanwhile", 1, true, 0, 0, "level 6"},
        {"removed, and nobody else saves", 1, false, 0, 0, "level 4"},
        {"removed at every try", 100, false, 5, StorageCause_LockLost, "level 2",
         lockFile + " was removed while this game held its lock" + nothing},
        {"its name cannot be looked at", 0, false, 5, EIO, "level 2",
         "Couldn't look at " + lockFile + ": " + strerror(EIO) + nothing, EIO},
    };
    RecordingCallback otherCallback;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeWholeFile(file, "level 2");
        LocalDirectoryStorage game;
        game.setDirectory(dir.path.c_str());
        LocalDirectoryStorage other;
        other.setDirectory(dir.path.c_str());
        s_otherGame = c.otherSaves ? &other : nullptr;
        s_otherCallback = &otherCallback;
        s_removedLock = FileFault{YlStoreCall::fsync, YlStoreSite::temporary, 0, "", c.removals};
        static bool s_inOther;
        s_inOther = false;
        static LockLookFault s_unseen;
        s_unseen = LockLookFault{c.unseen};
        // At this game's temporary file's flush: the lock file removed, and the other game's save.
        ylStore_setFaultHook(
            [](YlStoreCall call, YlStoreSite site, const char* path, void*) -> int {
                if (const int fault = s_unseen.at(call, site)) {
                    return fault;
                }
                if (call != YlStoreCall::fsync || site != YlStoreSite::temporary || s_inOther ||
                    s_removedLock.skip == 0) {
                    return 0;
                }
                --s_removedLock.skip;
                std::string lockFile = path;
                lockFile = lockFile.substr(0, lockFile.rfind("/save.bin.")) + "/save.bin.lock";
                EXPECT_EQ(remove(lockFile.c_str()), 0) << lockFile;
                if (s_otherGame) {
                    s_inOther = true;
                    const std::string value = "level 6";
                    const RemoteFileRequest request{"save.bin", 2, UserStorage::Write, value.data(), value.size(),
                                                    nullptr, higherLevel};
                    s_otherGame->submitRequest(request, s_otherCallback);
                    EXPECT_EQ(s_otherCallback->results().back().error, 0u) << s_otherCallback->results().back().detail;
                    s_otherGame = nullptr;
                    s_inOther = false;
                }
                return 0;
            },
            nullptr);
        const std::string value = "level 4";
        const RemoteFileRequest request{"save.bin", 1, UserStorage::Write, value.data(), value.size(), nullptr,
                                        higherLevel};
        game.submitRequest(request, &callback);
        ylStore_setFaultHook(nullptr, nullptr);
        const RecordedResult written = callback.results().back();
        EXPECT_EQ(written.error, c.error) << written.detail;
        EXPECT_EQ(written.cause, c.cause) << written.detail;
        EXPECT_EQ(int(storage_faultOf(written.error, written.cause)),
                  int(c.error == 0 ? StorageFault::None : StorageFault::Passing));
        if (c.error != 0) {
            EXPECT_EQ(written.detail, c.detail);
        }
        if (c.unseen != 0) {
            EXPECT_EQ(s_unseen.looks, 1) << "the lock was taken again";
        }
        EXPECT_EQ(readWholeFile(file), bytesOf(c.stored));
        EXPECT_EQ(std::system(("test $(ls -A '" + dir.path + "' | grep -c '[.]tmp$') -eq 0").c_str()), 0)
            << "a temporary file was left behind";
        if (c.error != 0) {
            // The fault passed, the same write is made.
            game.submitRequest(request, &callback);
            EXPECT_EQ(callback.results().back().error, 0u) << callback.results().back().detail;
            EXPECT_EQ(readWholeFile(file), bytesOf(value));
        }
    }
}

} // namespace
