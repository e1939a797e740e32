// The save stores' system calls through their fault seam, and what is built
// on them: folders made where missing, files kept aside without replacing
// an earlier copy, the seam's answers (errors, EINTR, short reads, closes).
#include "services/yl_store_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    };
    static Answer s_answer{};
    ylStore_setFaultHook(
        [](YlStoreCall call, YlStoreSite, const char*, void*) {
            if (call != s_answer.call || s_answer.times == 0) {
                return 0;
            }
            --s_answer.times;
            return s_answer.answer;
        },
        nullptr);

    // EINTR is made again; another error fails the call without making it.
    s_answer = {YlStoreCall::open, EINTR, 3};
    int fd = ylStore_open(YlStoreSite::file, file, O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(s_answer.times, 0);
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

    fd = ylStore_open(YlStoreSite::file, file, O_RDONLY, 0);
    s_answer = {YlStoreCall::close, ENOSPC, 1};
    EXPECT_EQ(ylStore_close(YlStoreSite::file, fd, file), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor is released";

    // A write the seam fails leaves the file as it was.
    fd = ylStore_open(YlStoreSite::temporary, file, O_WRONLY | O_APPEND, 0);
    s_answer = {YlStoreCall::write, ENOSPC, 1};
    EXPECT_FALSE(ylStore_writeAll(YlStoreSite::temporary, fd, file, "more", 4));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(ylStore_writeAll(YlStoreSite::temporary, fd, file, "more", 4));
    ylStore_close(YlStoreSite::temporary, fd, file);
    EXPECT_EQ(read(file), "0123456789more");
}

TEST_F(StoreFiles, AFileKeptAsideNeverReplacesAnEarlierCopy) {
    const std::string file = dir + "/save";
    std::string aside;
    for (const char* generation : {"first", "second", "third"}) {
        write(file, generation);
        ASSERT_TRUE(ylStore_moveAside(file, &aside)) << strerror(errno);
        EXPECT_EQ(read(aside), generation);
        EXPECT_NE(access(file.c_str(), F_OK), 0);
    }
    EXPECT_EQ(aside, file + ".corrupt.3");
    EXPECT_EQ(read(file + ".corrupt"), "first");
    EXPECT_EQ(read(file + ".corrupt.2"), "second");
    EXPECT_FALSE(ylStore_moveAside(file, &aside)) << "nothing to keep";
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(StoreFiles, ParentsListsAndFlushes) {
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
    EXPECT_TRUE(ylStore_flushFolder(dir));
    EXPECT_FALSE(ylStore_flushFolder(dir + "/one"));
    EXPECT_EQ(ylStore_errorText("Couldn't open", "/x", ENOENT), std::string("Couldn't open /x: ") + strerror(ENOENT));
}

} // namespace
