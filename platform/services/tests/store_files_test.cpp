// The save stores' system calls through their fault seam, and what is built
// on them: folders made where missing, files kept aside without replacing
// an earlier copy, temporary files made fresh and their leftovers, the
// lock's wait, the seam's answers (errors, EINTR, short reads, closes).
#include "services/yl_store_files.h"

#include <gtest/gtest.h>

#include "services/yl_clock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

class StoreFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/yl_store_files_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        ylStore_setFaultHook(nullptr, nullptr);
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    static void write(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string dir;
};

// Every call the hook sees, as "<call> <site> <path>".
struct Seen {
    std::vector<std::string> calls;
    static int hook(YlStoreCall call, YlStoreSite site, const char* path, void* userData) {
        static_cast<Seen*>(userData)->calls.push_back(std::string(ylStore_callName(call)) + " " +
                                                      ylStore_siteName(site) + " " + path);
        return 0;
    }
};

TEST_F(StoreFiles, AFolderIsLookedAtFirstAndMadeWithTheFoldersAboveIt) {
    const std::string folder = dir + "/a/b/c";
    Seen seen;
    ylStore_setFaultHook(&Seen::hook, &seen);
    std::string failed;
    ASSERT_TRUE(ylStore_makeFolder(folder, &failed)) << failed << ": " << strerror(errno);
    const std::vector<std::string> made = {
        "stat folder " + folder,      "mkdir folder " + folder,   "mkdir parent " + dir + "/a/b",
        "mkdir parent " + dir + "/a", "mkdir parent " + dir + "/a/b", "mkdir folder " + folder,
    };
    EXPECT_EQ(seen.calls, made);
    struct stat status {};
    ASSERT_EQ(stat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // Once there, one look.
    seen.calls.clear();
    ASSERT_TRUE(ylStore_makeFolder(folder, &failed));
    EXPECT_EQ(seen.calls, std::vector<std::string>{"stat folder " + folder});
}

TEST_F(StoreFiles, AFolderThatCannotBeMadeSaysWhichAndWhy) {
    write(dir + "/file", "in the way");
    struct Case {
        const char* what;
        std::string folder;
        std::pair<YlStoreCall, int> fault; // the first such call fails so
        int error;
        std::string failed;
    };
    const Case cases[] = {
        {"a file in its place", dir + "/file", {YlStoreCall::list, 0}, ENOTDIR, dir + "/file"},
        {"a file above it", dir + "/file/under", {YlStoreCall::list, 0}, ENOTDIR, dir + "/file/under"},
        {"its look refused", dir + "/new", {YlStoreCall::stat, EACCES}, EACCES, dir + "/new"},
        {"its parent read-only", dir + "/p/new", {YlStoreCall::mkdir, EROFS}, EROFS, dir + "/p/new"},
        {"no room for it", dir + "/q", {YlStoreCall::mkdir, ENOSPC}, ENOSPC, dir + "/q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        static std::pair<YlStoreCall, int> s_fault;
        s_fault = c.fault;
        ylStore_setFaultHook(
            [](YlStoreCall call, YlStoreSite, const char*, void*) {
                if (call != s_fault.first) {
                    return 0;
                }
                const int error = s_fault.second;
                s_fault.second = 0;
                return error;
            },
            nullptr);
        std::string failed;
        EXPECT_FALSE(ylStore_makeFolder(c.folder, &failed));
        EXPECT_EQ(errno, c.error) << strerror(errno);
        EXPECT_EQ(failed, c.failed);
        ylStore_setFaultHook(nullptr, nullptr);
    }
}

TEST_F(StoreFiles, TheSeamFailsRetriesAndShortensCalls) {
    const std::string file = dir + "/f";
    write(file, "0123456789");
    struct Answer {
        YlStoreCall call;
        int answer;
        int times = 0;
        int asked = 0;
    };
    static Answer s_answer{};
    ylStore_setFaultHook(
        [](YlStoreCall call, YlStoreSite, const char*, void*) {
            if (call != s_answer.call) {
                return 0;
            }
            ++s_answer.asked;
            if (s_answer.times == 0) {
                return 0;
            }
            --s_answer.times;
            return s_answer.answer;
        },
        nullptr);
    YlStoreFolder folder;
    ASSERT_TRUE(ylStore_openFolder(dir, &folder)) << strerror(errno);

    // EINTR is made again at once, a few times; one more and the call fails
    // with it, so that a signal that keeps coming cannot hold the thread.
    s_answer = {YlStoreCall::open, EINTR, k_ylStoreInterruptedTries - 1};
    int fd = ylStore_openAt(YlStoreSite::file, folder, "f", O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(s_answer.times, 0);
    EXPECT_EQ(s_answer.asked, k_ylStoreInterruptedTries);
    s_answer = {YlStoreCall::fsync, EINTR, k_ylStoreInterruptedTries + 5};
    EXPECT_EQ(ylStore_fsync(YlStoreSite::file, fd, file), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(s_answer.asked, k_ylStoreInterruptedTries);
    s_answer = {YlStoreCall::read, EIO, 1};
    char buffer[16] = {};
    size_t done = 99;
    EXPECT_FALSE(ylStore_readFromStart(YlStoreSite::file, fd, file, buffer, 10, &done));
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(done, 0u);
    // A short read ends the file there: errno 0.
    s_answer = {YlStoreCall::read, k_ylStoreShortRead, 1};
    EXPECT_FALSE(ylStore_readFromStart(YlStoreSite::file, fd, file, buffer, 10, &done));
    EXPECT_EQ(errno, 0);
    EXPECT_TRUE(ylStore_readFromStart(YlStoreSite::file, fd, file, buffer, 10, &done));
    EXPECT_EQ(std::string(buffer, done), "0123456789");
    // A close is made whatever the seam says; EINTR counts as closed.
    s_answer = {YlStoreCall::close, EINTR, 1};
    EXPECT_EQ(ylStore_close(YlStoreSite::file, fd, file), 0);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor is released";

    fd = ylStore_openAt(YlStoreSite::file, folder, "f", O_RDONLY, 0);
    s_answer = {YlStoreCall::close, ENOSPC, 1};
    EXPECT_EQ(ylStore_close(YlStoreSite::file, fd, file), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor is released";

    // A write the seam fails leaves the file as it was.
    fd = ylStore_openAt(YlStoreSite::temporary, folder, "f", O_WRONLY | O_APPEND, 0);
    s_answer = {YlStoreCall::write, ENOSPC, 1};
    EXPECT_FALSE(ylStore_writeAll(YlStoreSite::temporary, fd, file, "more", 4));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(ylStore_writeAll(YlStoreSite::temporary, fd, file, "more", 4));
    ylStore_close(YlStoreSite::temporary, fd, file);
    EXPECT_EQ(read(file), "0123456789more");
    ylStore_closeFolder(&folder);
}

TEST_F(StoreFiles, AFileKeptAsideNeverReplacesAnEarlierCopy) {
    const std::string file = dir + "/save";
    YlStoreFolder folder;
    ASSERT_TRUE(ylStore_openFolder(dir, &folder));
    std::string aside;
    for (const char* generation : {"first", "second", "third"}) {
        write(file, generation);
        ASSERT_TRUE(ylStore_moveAside(folder, "save", &aside)) << strerror(errno);
        EXPECT_EQ(read(dir + "/" + aside), generation);
        EXPECT_NE(access(file.c_str(), F_OK), 0);
    }
    EXPECT_EQ(aside, "save.corrupt.3");
    EXPECT_EQ(read(file + ".corrupt"), "first");
    EXPECT_EQ(read(file + ".corrupt.2"), "second");
    EXPECT_FALSE(ylStore_moveAside(folder, "save", &aside)) << "nothing to keep";
    EXPECT_EQ(errno, ENOENT);
    ylStore_closeFolder(&folder);
}

// A write's temporary file is made fresh: a name already taken, whatever
// holds it, is passed by for the next one, and nothing there is written to.
// Only names of that form, of that file, are leftovers; only regular files
// among them are removed.
TEST_F(StoreFiles, TemporaryFilesAreMadeFreshAndOnlyTheirLeftoversRemoved) {
    const struct {
        const char* candidate;
        bool ours;
    } names[] = {
        {"save.12-3.tmp", true},      {"save.0-0.tmp", true},    {"save.2023-12.tmp", true},
        {"notes.2023-12.tmp", false}, {"save.tmp", false},       {"save.12x-1.tmp", false},
        {"save.-1.tmp", false},       {"save.1-.tmp", false},    {"save.1-2-3.tmp", false},
        {"save..1-2.tmp", false},     {"save.1-2.tmp.x", false}, {"xsave.1-2.tmp", false},
        {"save.1-2.tmpx", false},     {"save.12-3.TMP", false},
    };
    for (const auto& name : names) {
        EXPECT_EQ(ylStore_isTemporaryOf(name.candidate, "save"), name.ours) << name.candidate;
    }
    // A name near the system's limit for one: its temporary and aside names
    // are cut to fit, and the cut ones are still known as its own.
    for (const size_t length : {size_t(240), size_t(250), size_t(NAME_MAX)}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        const std::string temporary = ylStore_temporaryName(name, 123, 45);
        EXPECT_EQ(temporary.size(), std::min<size_t>(length + 11, NAME_MAX));
        EXPECT_TRUE(temporary.ends_with(".123-45.tmp"));
        EXPECT_TRUE(ylStore_isTemporaryOf(temporary, name));
        EXPECT_FALSE(ylStore_isTemporaryOf(temporary, name.substr(0, 200) + "x"));
        EXPECT_EQ(ylStore_asideName(name, 12, NAME_MAX).size(), std::min<size_t>(length + 11, NAME_MAX));
    }
    EXPECT_FALSE(ylStore_isTemporaryOf(std::string(100, 'n') + ".1-2.tmp", std::string(200, 'n')))
        << "a name cut short of the limit is another file's";

    YlStoreFolder folder;
    ASSERT_TRUE(ylStore_openFolder(dir, &folder));
    // The names this process would take next, taken: a folder and a file.
    std::string first;
    const int probe = ylStore_makeTemporary(YlStoreSite::temporary, folder, "save", &first);
    ASSERT_GE(probe, 0) << strerror(errno);
    close(probe);
    const unsigned long number = std::stoul(first.substr(first.find('-') + 1));
    const std::string taken = ylStore_temporaryName("save", getpid(), uint32_t(number + 1));
    const std::string takenToo = ylStore_temporaryName("save", getpid(), uint32_t(number + 2));
    ASSERT_EQ(mkdir((dir + "/" + taken).c_str(), 0700), 0);
    write(dir + "/" + takenToo, "another's");
    std::string fresh;
    const int fd = ylStore_makeTemporary(YlStoreSite::temporary, folder, "save", &fresh);
    ASSERT_GE(fd, 0) << strerror(errno);
    EXPECT_EQ(fresh, ylStore_temporaryName("save", getpid(), uint32_t(number + 3)));
    EXPECT_TRUE(ylStore_writeAll(YlStoreSite::temporary, fd, fresh, "mine", 4));
    close(fd);
    EXPECT_EQ(read(dir + "/" + takenToo), "another's");
    EXPECT_EQ(read(dir + "/" + fresh), "mine");

    // A file whose name takes the whole limit is written through a
    // temporary file and kept aside all the same.
    const std::string longest(NAME_MAX, 'l');
    std::string longTemporary;
    const int longFd = ylStore_makeTemporary(YlStoreSite::temporary, folder, longest, &longTemporary);
    ASSERT_GE(longFd, 0) << strerror(errno);
    close(longFd);
    ASSERT_EQ(ylStore_renameAt(YlStoreSite::file, folder, longTemporary, longest, 0), 0) << strerror(errno);
    std::string longAside;
    ASSERT_TRUE(ylStore_moveAside(folder, longest, &longAside)) << strerror(errno);
    EXPECT_EQ(longAside, longest.substr(0, NAME_MAX - 8) + ".corrupt");
    ASSERT_EQ(unlink((dir + "/" + longAside).c_str()), 0);

    // The leftovers: the regular files of the form, and the old fixed name.
    write(dir + "/save.tmp", "old fixed name");
    write(dir + "/notes.2023-12.tmp", "the player's");
    write(dir + "/save", "the store's file");
    ASSERT_EQ(symlink("save", (dir + "/save.7-7.tmp").c_str()), 0);
    mkdir((dir + "/other.tmp").c_str(), 0700);
    EXPECT_TRUE(ylStore_removeLeftovers(folder, "save", "save.tmp"));
    std::vector<std::string> left;
    ASSERT_EQ(ylStore_list(YlStoreSite::folder, dir, &left), 0);
    std::sort(left.begin(), left.end());
    std::vector<std::string> stay = {"notes.2023-12.tmp", "other.tmp", "save", "save.7-7.tmp", taken};
    std::sort(stay.begin(), stay.end());
    EXPECT_EQ(left, stay);
    EXPECT_EQ(read(dir + "/save"), "the store's file") << "the link's file stays";

    // What cannot be removed is left, and said so.
    write(dir + "/" + fresh, "killed");
    ylStore_setFaultHook([](YlStoreCall call, YlStoreSite, const char*,
                            void*) { return call == YlStoreCall::unlink ? EACCES : 0; },
                         nullptr);
    EXPECT_FALSE(ylStore_removeLeftovers(folder, "save", nullptr));
    ylStore_setFaultHook(nullptr, nullptr);
    EXPECT_EQ(read(dir + "/" + fresh), "killed");
    ylStore_closeFolder(&folder);
}

// The wait for a lock held elsewhere ends with the wait, or sooner at the
// deadline, on the stores' clock; a lock let go is had.
TEST_F(StoreFiles, TheLocksWaitEndsOnTheStoresClock) {
    struct Clock {
        int64_t now = 1000;
        static int64_t read(void* self) { return static_cast<Clock*>(self)->now; }
        static void sleep(int64_t millis, void* self) { static_cast<Clock*>(self)->now += millis; }
    } clock;
    const YlTestClock testClock{&Clock::read, &Clock::sleep, &clock};
    ylClock_setTestClock(&testClock);
    YlStoreFolder folder;
    ASSERT_TRUE(ylStore_openFolder(dir, &folder));
    const int other = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    std::atomic<int64_t> deadline{0};
    int64_t waited = -1;
    EXPECT_EQ(ylStore_lockWithin(YlStoreSite::folder, folder.fd, dir, 300, deadline, &waited), EWOULDBLOCK);
    EXPECT_EQ(waited, 300);
    EXPECT_EQ(clock.now, 1300);
    deadline = clock.now + 120;
    EXPECT_EQ(ylStore_lockWithin(YlStoreSite::folder, folder.fd, dir, 300, deadline, &waited), EWOULDBLOCK);
    EXPECT_EQ(waited, 120);
    EXPECT_EQ(clock.now, 1420);
    EXPECT_EQ(ylStore_lockWithin(YlStoreSite::folder, folder.fd, dir, 0, deadline, &waited), EWOULDBLOCK)
        << "no wait: one try";
    close(other);
    EXPECT_EQ(ylStore_lockWithin(YlStoreSite::folder, folder.fd, dir, 0, deadline, &waited), 0);
    ylStore_closeFolder(&folder);
    ylClock_setTestClock(nullptr);
}

// The descriptors this process holds.
size_t openDescriptors() {
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                std::filesystem::directory_iterator()));
}

// A socket bound at `path` (it lies in the folder as a socket); its descriptor.
int bindSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    EXPECT_LT(path.size(), sizeof(address.sun_path));
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << strerror(errno);
    return fd;
}

// Runs `call` on a thread of its own: one that waits on the FIFO at `fifo`
// is let go after a minute by a writer, and fails the test.
template <typename Call> auto withoutWaitingOn(const std::string& fifo, Call call) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting on " << fifo << " after 60 s";
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        done.wait();
        close(writer);
    }
    return done.get();
}

// A store's file is judged before it is opened: what lies at the name is
// looked at first (through a link, but for O_NOFOLLOW), and only a regular
// file is opened, without waiting, and looked at again before it is read.
// What is no regular file (a folder, a FIFO, a device, a socket, links that
// loop) is said to be so, with what it is, is never opened, and nothing of it
// stays open; a link that leads nowhere is no file, and with O_NOFOLLOW never
// makes one where it leads.
TEST_F(StoreFiles, WhatIsNoRegularFileIsToldAndNeverOpened) {
    write(dir + "/regular", "bytes");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("fifo", (dir + "/link").c_str()), 0);
    ASSERT_EQ(symlink("regular", (dir + "/to_regular").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", (dir + "/to_device").c_str()), 0);
    ASSERT_EQ(symlink("loop", (dir + "/loop").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(symlink((dir + "/elsewhere/made").c_str(), (dir + "/dangling").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
    const int socketFd = bindSocket(dir + "/socket");
    YlStoreFolder folder;
    ASSERT_TRUE(ylStore_openFolder(dir, &folder));
    const struct {
        const char* name;
        int flags;
        int answer; // k_ylStoreNotRegular, -1 (with `error`) or 0 for a descriptor
        int error;
        std::string told;
    } cases[] = {
        {"regular", O_RDONLY, 0, 0, ""},
        {"regular", O_RDWR, 0, 0, ""},
        {"to_regular", O_RDONLY, 0, 0, ""},
        {"fifo", O_RDONLY, k_ylStoreNotRegular, 0, dir + "/fifo is a FIFO, not a regular file"},
        {"fifo", O_RDWR | O_CREAT, k_ylStoreNotRegular, 0, dir + "/fifo is a FIFO, not a regular file"},
        {"link", O_RDONLY, k_ylStoreNotRegular, 0, dir + "/link is a FIFO, not a regular file"},
        {"socket", O_RDONLY, k_ylStoreNotRegular, 0, dir + "/socket is a socket, not a regular file"},
        {"to_device", O_RDONLY, k_ylStoreNotRegular, 0, dir + "/to_device is a character device, not a regular file"},
        {"folder", O_RDONLY, k_ylStoreNotRegular, 0, dir + "/folder is a folder, not a regular file"},
        {"folder", O_RDWR | O_CREAT, k_ylStoreNotRegular, 0, dir + "/folder is a folder, not a regular file"},
        {"loop", O_RDONLY, k_ylStoreNotRegular, 0, dir + "/loop is a symbolic link, not a regular file"},
        {"to_regular", O_RDWR | O_CREAT | O_NOFOLLOW, k_ylStoreNotRegular, 0,
         dir + "/to_regular is a symbolic link, not a regular file"},
        {"dangling", O_RDWR | O_CREAT | O_NOFOLLOW, k_ylStoreNotRegular, 0,
         dir + "/dangling is a symbolic link, not a regular file"},
        {"dangling", O_RDONLY, -1, ENOENT, ""},
        {"missing", O_RDONLY, -1, ENOENT, ""},
    };
    const size_t before = openDescriptors();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.flags == O_RDONLY ? " for reading" : " for writing"));
        struct stat status {};
        Seen seen;
        ylStore_setFaultHook(&Seen::hook, &seen);
        // errno is the thread's own.
        const auto [fd, error] = withoutWaitingOn(dir + "/fifo", [&] {
            const int opened = ylStore_openFile(YlStoreSite::file, folder, c.name, c.flags, 0600, &status);
            return std::make_pair(opened, errno);
        });
        ylStore_setFaultHook(nullptr, nullptr);
        if (c.answer != 0) {
            for (const std::string& call : seen.calls) {
                EXPECT_FALSE(call.starts_with("open ")) << "judged first, never opened: " << call;
            }
        }
        if (c.answer == 0) {
            ASSERT_GE(fd, 0) << strerror(error);
            EXPECT_TRUE(S_ISREG(status.st_mode));
            EXPECT_EQ(status.st_size, 5);
            ylStore_close(YlStoreSite::file, fd, c.name);
            continue;
        }
        EXPECT_EQ(fd, c.answer);
        if (c.answer == -1) {
            EXPECT_EQ(error, c.error) << strerror(error);
        } else {
            EXPECT_EQ(ylStore_notRegularText(folder.pathOf(c.name), status), c.told);
        }
    }
    EXPECT_EQ(openDescriptors(), before) << "nothing stays open";
    EXPECT_NE(access((dir + "/elsewhere/made").c_str(), F_OK), 0) << "nothing made where a link leads";
    ylStore_closeFolder(&folder);
    close(socketFd);
}

// The store's lock is an flock of "<name>.lock" beside the file, opened for
// writing (a network file system takes an exclusive lock on nothing else),
// made readable to all; a lock file that is no regular file is kept aside
// and made anew; one that may not be written is locked through a read-only
// descriptor where it is there, and is the reason where it is not.
TEST_F(StoreFiles, TheLockIsTakenOnItsFileOpenForWriting) {
    YlStoreFolder folder;
    ASSERT_TRUE(ylStore_openFolder(dir, &folder));
    const std::atomic<int64_t> noDeadline{0};
    const std::string lockFile = dir + "/save.lock";
    {
        YlStoreLock lock;
        ASSERT_TRUE(ylStore_takeLock(folder, "save", 0, noDeadline, &lock)) << lock.why;
        EXPECT_EQ(lock.path, lockFile);
        EXPECT_EQ(fcntl(lock.fd, F_GETFL) & O_ACCMODE, O_RDWR);
        EXPECT_FALSE(lock.readOnly);
        struct stat status {};
        ASSERT_EQ(stat(lockFile.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0644u);
        const int other = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
        EXPECT_EQ(errno, EWOULDBLOCK);
        YlStoreLock second;
        EXPECT_FALSE(ylStore_takeLock(folder, "save", 0, noDeadline, &second));
        EXPECT_EQ(second.error, EWOULDBLOCK);
        EXPECT_EQ(second.why, "Couldn't lock " + lockFile + ": another process holds it; waited 0 ms");
        ylStore_releaseLock(&lock);
        EXPECT_EQ(lock.fd, -1);
        EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "let go";
        close(other);
    }
    // A name that takes the whole limit: its lock file's name is cut to fit.
    const std::string longest(NAME_MAX, 'l');
    EXPECT_EQ(ylStore_lockName(longest), longest.substr(0, NAME_MAX - 5) + ".lock");
    {
        YlStoreLock lock;
        EXPECT_TRUE(ylStore_takeLock(folder, longest, 0, noDeadline, &lock)) << lock.why;
        ylStore_releaseLock(&lock);
    }
    // A FIFO where the lock file lies: never waited on, kept aside.
    ASSERT_EQ(unlink(lockFile.c_str()), 0);
    ASSERT_EQ(mkfifo(lockFile.c_str(), 0600), 0);
    {
        YlStoreLock lock;
        ASSERT_TRUE(withoutWaitingOn(lockFile, [&] { return ylStore_takeLock(folder, "save", 0, noDeadline, &lock); }))
            << lock.why;
        EXPECT_EQ(lock.keptAside, lockFile + " is a FIFO, not a regular file: kept as " + lockFile + ".corrupt");
        struct stat status {};
        ASSERT_EQ(lstat((lockFile + ".corrupt").c_str(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
        ASSERT_EQ(fstat(lock.fd, &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        ylStore_releaseLock(&lock);
    }
    // Writing it refused: read-only where it is there, else the refusal.
    ylStore_setFaultHook(
        [](YlStoreCall call, YlStoreSite site, const char*, void*) {
            return call == YlStoreCall::open && site == YlStoreSite::lock ? EACCES : 0;
        },
        nullptr);
    YlStoreLock refused;
    EXPECT_FALSE(ylStore_takeLock(folder, "other", 0, noDeadline, &refused));
    EXPECT_EQ(refused.error, EACCES);
    EXPECT_EQ(refused.why, "Couldn't open " + dir + "/other.lock: " + strerror(EACCES));
    int tries = 0;
    ylStore_setFaultHook(
        [](YlStoreCall call, YlStoreSite site, const char*, void* tries) {
            const bool first = call == YlStoreCall::open && site == YlStoreSite::lock && ++*static_cast<int*>(tries) == 1;
            return first ? EACCES : 0;
        },
        &tries);
    YlStoreLock readOnly;
    EXPECT_TRUE(ylStore_takeLock(folder, "save", 0, noDeadline, &readOnly)) << readOnly.why;
    EXPECT_TRUE(readOnly.readOnly);
    EXPECT_EQ(fcntl(readOnly.fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    ylStore_releaseLock(&readOnly);
    ylStore_closeFolder(&folder);
}

// The lock is an aid to saving, never a gate: whatever lies at the lock
// file's name and is no regular file (a folder, links that loop or lead
// nowhere or out of the folder, a FIFO, a device) is judged without being
// opened, kept aside, and a lock file made anew in its place, never through
// a link: nothing is made or locked where a link leads.
TEST_F(StoreFiles, WhatLiesAtTheLocksNameIsKeptAsideAndALockMadeAnew) {
    const std::string lockFile = dir + "/save.lock";
    const std::string outside = dir + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    write(outside + "/theirs", "another program's");
    const struct {
        const char* what;
        std::function<int()> make; // 0 where made
        mode_t kind;
        const char* told;
    } cases[] = {
        {"a folder", [&] { return mkdir(lockFile.c_str(), 0700) | mkdir((lockFile + "/in").c_str(), 0700); },
         S_IFDIR, "a folder"},
        {"a link to itself", [&] { return symlink("save.lock", lockFile.c_str()); }, S_IFLNK, "a symbolic link"},
        {"a link to nothing", [&] { return symlink((outside + "/made").c_str(), lockFile.c_str()); }, S_IFLNK,
         "a symbolic link"},
        {"a link into a folder that is not there",
         [&] { return symlink((outside + "/none/made").c_str(), lockFile.c_str()); }, S_IFLNK, "a symbolic link"},
        {"a link to another program's file", [&] { return symlink((outside + "/theirs").c_str(), lockFile.c_str()); },
         S_IFLNK, "a symbolic link"},
        {"a FIFO", [&] { return mkfifo(lockFile.c_str(), 0600); }, S_IFIFO, "a FIFO"},
        {"a link to a device", [&] { return symlink("/dev/null", lockFile.c_str()); }, S_IFLNK, "a symbolic link"},
        // /dev/null's numbers; made only where mknod is allowed (root, outside a container that refuses it).
        {"a device", [&] { return mknod(lockFile.c_str(), S_IFCHR | 0600, makedev(1, 3)); }, S_IFCHR,
         "a character device"},
    };
    YlStoreFolder folder;
    ASSERT_TRUE(ylStore_openFolder(dir, &folder));
    const std::atomic<int64_t> noDeadline{0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -rf '" + lockFile + "' '" + lockFile + ".corrupt'").c_str());
        if (c.make() != 0 && c.kind == S_IFCHR && errno == EPERM) {
            continue;
        }
        struct stat made {};
        ASSERT_EQ(lstat(lockFile.c_str(), &made), 0) << "not made: " << strerror(errno);
        Seen seen;
        ylStore_setFaultHook(&Seen::hook, &seen);
        YlStoreLock lock;
        const bool taken =
            withoutWaitingOn(lockFile, [&] { return ylStore_takeLock(folder, "save", 0, noDeadline, &lock); });
        ylStore_setFaultHook(nullptr, nullptr);
        ASSERT_TRUE(taken) << lock.why;
        EXPECT_EQ(lock.keptAside,
                  lockFile + " is " + c.told + ", not a regular file: kept as " + lockFile + ".corrupt");
        // Judged before it was opened: the first open of the lock file is
        // the fresh one's, after the old was kept aside.
        const auto keptAt = std::find(seen.calls.begin(), seen.calls.end(), "rename aside " + lockFile + ".corrupt");
        const auto openedAt = std::find(seen.calls.begin(), seen.calls.end(), "open lock " + lockFile);
        EXPECT_LT(keptAt - seen.calls.begin(), openedAt - seen.calls.begin()) << testing::PrintToString(seen.calls);
        struct stat kept {};
        ASSERT_EQ(lstat((lockFile + ".corrupt").c_str(), &kept), 0);
        EXPECT_EQ(kept.st_mode & S_IFMT, c.kind);
        struct stat named {};
        struct stat held {};
        ASSERT_EQ(lstat(lockFile.c_str(), &named), 0);
        ASSERT_EQ(fstat(lock.fd, &held), 0);
        EXPECT_TRUE(S_ISREG(named.st_mode));
        EXPECT_EQ(named.st_ino, held.st_ino) << "the lock is held on the file at its name";
        std::vector<std::string> there;
        ASSERT_EQ(ylStore_list(YlStoreSite::folder, outside, &there), 0);
        EXPECT_EQ(there, std::vector<std::string>{"theirs"}) << "nothing made where a link leads";
        EXPECT_EQ(read(outside + "/theirs"), "another program's");
        const int theirs = open((outside + "/theirs").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(flock(theirs, LOCK_EX | LOCK_NB), 0) << "nothing locked where a link leads";
        close(theirs);
        ylStore_releaseLock(&lock);
    }
    ylStore_closeFolder(&folder);
}

// A lock file that may not be opened for writing (another user's) is locked
// through a read-only descriptor; where that cannot be opened or locked
// either, the store goes on without the lock, as on a file system that takes
// none, and says why. Only where no lock file is there and none may be made
// (the folder refuses) is the refusal the lock's failure.
TEST_F(StoreFiles, ALockFileThatCannotBeLockedLetsTheStoreGoOnWithout) {
    YlStoreFolder folder;
    ASSERT_TRUE(ylStore_openFolder(dir, &folder));
    const std::atomic<int64_t> noDeadline{0};
    const std::string lockFile = dir + "/save.lock";
    const std::string refused = "Couldn't open " + lockFile + ": " + strerror(EACCES);
    const struct {
        const char* what;
        bool there;    // the lock file is there
        int opens;     // the opens of the lock file refused (EACCES)
        int lockError; // what flock answers
        bool taken;
        bool readOnly;
        bool withoutLock;
        int error;
        std::string why;
        std::string unlocked; // ylStore_unlockedText
    } cases[] = {
        {"writing it refused", true, 1, 0, true, true, false, 0, "", ""},
        {"writing and reading it refused", true, 2, 0, false, false, true, EACCES, refused,
         refused + "; the store is changed without its lock"},
        {"read, but its lock refused", true, 1, EBADF, false, false, true, EACCES, refused,
         refused + "; the store is changed without its lock"},
        {"a file system without locks", true, 0, ENOLCK, false, false, true, ENOLCK,
         "Couldn't lock " + lockFile + ": " + strerror(ENOLCK),
         "Couldn't lock " + lockFile + ": " + strerror(ENOLCK) +
             "; its file system takes no lock, so the store is changed without one"},
        {"none there, and none may be made", false, 2, 0, false, false, false, EACCES, refused, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove(lockFile.c_str());
        if (c.there) {
            write(lockFile, "");
        }
        static int s_opens;
        static int s_lockError;
        s_opens = c.opens;
        s_lockError = c.lockError;
        ylStore_setFaultHook(
            [](YlStoreCall call, YlStoreSite site, const char*, void*) {
                if (site != YlStoreSite::lock) {
                    return 0;
                }
                if (call == YlStoreCall::open && s_opens > 0) {
                    --s_opens;
                    return EACCES;
                }
                return call == YlStoreCall::lock ? s_lockError : 0;
            },
            nullptr);
        YlStoreLock lock;
        EXPECT_EQ(ylStore_takeLock(folder, "save", 0, noDeadline, &lock), c.taken) << lock.why;
        ylStore_setFaultHook(nullptr, nullptr);
        EXPECT_EQ(lock.fd >= 0, c.taken);
        EXPECT_EQ(lock.readOnly, c.readOnly);
        EXPECT_EQ(lock.withoutLock, c.withoutLock);
        EXPECT_EQ(lock.error, c.error) << strerror(lock.error);
        EXPECT_EQ(lock.why, c.why);
        if (c.withoutLock) {
            EXPECT_EQ(ylStore_unlockedText(lock), c.unlocked);
        }
        ylStore_releaseLock(&lock);
    }
    ylStore_closeFolder(&folder);
}

// Whether the lock's name still names the file locked: a clean-up that
// removed the lock file while it was held, or put another in its place, lets
// another game make a fresh one and take a lock of its own. A look that fails
// otherwise says nothing of the name: its error, not a lost lock.
TEST_F(StoreFiles, ALockKnowsWhetherItsNameStillNamesItsFile) {
    YlStoreFolder folder;
    ASSERT_TRUE(ylStore_openFolder(dir, &folder));
    const std::atomic<int64_t> noDeadline{0};
    const std::string lockFile = dir + "/save.lock";
    static YlStoreCall s_failing;
    static int s_error;
    const struct {
        const char* what;
        std::function<void()> meanwhile;
        int named;
        YlStoreCall failing = YlStoreCall::list; // with `error` at the lock's check, where `error` is given
        int error = 0;
    } cases[] = {
        {"left alone", [] {}, 0},
        {"written to", [&] { write(lockFile, "x"); }, 0},
        {"removed", [&] { remove(lockFile.c_str()); }, k_ylStoreLockLost},
        {"removed, and another made", [&] {
             remove(lockFile.c_str());
             write(lockFile, "");
         },
         k_ylStoreLockLost},
        {"moved away", [&] { rename(lockFile.c_str(), (dir + "/away").c_str()); }, k_ylStoreLockLost},
        {"a folder in its place", [&] {
             remove(lockFile.c_str());
             mkdir(lockFile.c_str(), 0700);
         },
         k_ylStoreLockLost},
        {"its held file cannot be looked at", [] {}, EIO, YlStoreCall::fstat, EIO},
        {"its name cannot be looked at", [] {}, EACCES, YlStoreCall::lstat, EACCES},
        {"its name is gone as it is looked at", [] {}, k_ylStoreLockLost, YlStoreCall::lstat, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -rf '" + lockFile + "'").c_str());
        YlStoreLock lock;
        ASSERT_TRUE(ylStore_takeLock(folder, "save", 0, noDeadline, &lock)) << lock.why;
        EXPECT_EQ(ylStore_lockStillNamed(folder, lock), 0);
        c.meanwhile();
        s_failing = c.failing;
        s_error = c.error;
        ylStore_setFaultHook(
            [](YlStoreCall call, YlStoreSite site, const char*, void*) {
                return call == s_failing && site == YlStoreSite::lock ? s_error : 0;
            },
            nullptr);
        EXPECT_EQ(ylStore_lockStillNamed(folder, lock), c.named);
        ylStore_setFaultHook(nullptr, nullptr);
        ylStore_releaseLock(&lock);
    }
    ylStore_closeFolder(&folder);
}

TEST_F(StoreFiles, ParentsListsFlushesAndErrorTexts) {
    const std::pair<const char*, const char*> parents[] = {
        {"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/", "/"}, {"a", "."}, {"a/b", "a"}, {"/a//b", "/a"},
    };
    for (const auto& [path, parent] : parents) {
        EXPECT_EQ(ylStore_parent(path), parent) << path;
    }
    write(dir + "/one", "1");
    write(dir + "/two", "2");
    std::vector<std::string> names;
    ASSERT_EQ(ylStore_list(YlStoreSite::folder, dir, &names), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
    EXPECT_NE(ylStore_list(YlStoreSite::folder, dir + "/none", &names), 0);
    EXPECT_EQ(errno, ENOENT);
    YlStoreFolder folder;
    ASSERT_TRUE(ylStore_openFolder(dir, &folder));
    EXPECT_TRUE(ylStore_flushFolder(folder));
    ylStore_closeFolder(&folder);
    EXPECT_EQ(folder.fd, -1);
    EXPECT_FALSE(ylStore_openFolder(dir + "/one", &folder));
    EXPECT_EQ(errno, ENOTDIR);

    // A path the system refuses for its length says which limit it passed.
    const std::string tooLong = ": " + std::string(strerror(ENAMETOOLONG));
    std::string longest;
    while (longest.size() < 4095) {
        longest += "/" + std::string(std::min<size_t>(200, 4095 - longest.size() - 1), 'p');
    }
    const std::string name256 = "/a/" + std::string(256, 'n') + "/b";
    const std::pair<std::string, std::string> texts[] = {
        {longest, "Couldn't open " + longest + tooLong},
        {longest + "x", "Couldn't open " + longest +
                            "x: its path is 4096 bytes long, past the system's limit of 4095 (" +
                            strerror(ENAMETOOLONG) + ")"},
        {name256, "Couldn't open " + name256 +
                      ": a name in its path is past the system's limit of 255 bytes (" +
                      strerror(ENAMETOOLONG) + ")"},
    };
    for (const auto& [path, text] : texts) {
        // Compared whole, shown by their ends: the paths are long.
        const std::string made = ylStore_errorText("Couldn't open", path, ENAMETOOLONG);
        EXPECT_TRUE(made == text) << path.size() << ": ..." << made.substr(made.size() - 120);
    }
    EXPECT_EQ(ylStore_errorText("Couldn't open", "/x", ENOENT), std::string("Couldn't open /x: ") + strerror(ENOENT));
}

} // namespace
