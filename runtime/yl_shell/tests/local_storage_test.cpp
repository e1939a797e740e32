// The file-system functions and the local directory storage over a temporary directory.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log_test_support.h"
#include "services/yl_services_log.h"
#include "storage_test_support.h"
#include "yl_runtime/yl_filesystem.h"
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

TEST_F(FileSystemTest, WriteReadInfoRemove) {
    const std::string path = dir / "save.bin";
    UserStorageResult written = UserStorage_writeFileToFileSystem(path.c_str(), "0123456789", 10);
    EXPECT_EQ(written.error, 0u);
    EXPECT_EQ(written.size, 10u);
    EXPECT_STREQ(written.message, "No error");
    EXPECT_EQ(readWholeFile(path), bytesOf("0123456789"));
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    UserStorageResult info = UserStorage_getInfoFromFileSystem(path.c_str());
    EXPECT_EQ(info.error, 0u);
    EXPECT_EQ(info.size, 10u);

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
    EXPECT_EQ(UserStorage_getInfoFromFileSystem(path.c_str()).error, 1u);
}

TEST_F(FileSystemTest, FailuresAndLimits) {
    // A remove that fails for another reason than a missing file.
    const std::string full = dir / "full";
    ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
    writeWholeFile(full + "/inside", "x");
    EXPECT_EQ(UserStorage_removeFileFromFileSystem(full.c_str()).error, 7u);

    // No directory to create the file in.
    EXPECT_EQ(UserStorage_writeFileToFileSystem((dir / "missing/save.bin").c_str(), "x", 1).error, 1u);

    // Info refuses empty paths and paths of 1024 characters or more.
    EXPECT_EQ(UserStorage_getInfoFromFileSystem("").error, 7u);
    std::string path = dir.path + "/";
    while (path.size() < 1023) {
        path += path.size() % 200 == 199 ? '/' : 'a';
        if (path.back() == '/') {
            mkdir(path.c_str(), 0700);
        }
    }
    ASSERT_NE(path.back(), '/');
    writeWholeFile(path, "abc");
    ASSERT_EQ(readWholeFile(path), bytesOf("abc"));
    EXPECT_EQ(UserStorage_getInfoFromFileSystem(path.c_str()).size, 3u);
    EXPECT_EQ(UserStorage_getInfoFromFileSystem((path + "b").c_str()).error, 7u);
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
}

class LocalDirectoryStorageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(storage.setDirectory(dir.path.c_str())); }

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
        {"folder", UserStorage::Read, 4, "Path is directory"},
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
    // Nothing was created, not even under the name without its white space.
    EXPECT_EQ(std::system(("test $(ls -A '" + dir.path + "' | wc -l) -eq 3").c_str()), 0);
    EXPECT_TRUE(readWholeFile(dir / "empty").empty());
}

TEST_F(LocalDirectoryStorageTest, PathsUpTo1023CharactersAreLookedUp) {
    // Directories of 100 characters so that the whole path reaches the limit.
    std::string relative;
    while (dir.path.size() + 1 + relative.size() + 101 < 1023) {
        relative += std::string(100, 'd') + "/";
        ASSERT_EQ(mkdir((dir / relative).c_str(), 0700), 0);
    }
    const std::string name(1023 - dir.path.size() - 1 - relative.size(), 'f');
    const std::string atLimit = relative + name;
    ASSERT_EQ((dir / atLimit).size(), 1023u);
    writeWholeFile(dir / atLimit, "kept");
    writeWholeFile(dir / atLimit + "x", "kept");

    RecordedResult read = submit(atLimit.c_str(), UserStorage::Read);
    EXPECT_EQ(read.error, 0u);
    EXPECT_EQ(read.data, bytesOf("kept"));
    // One more character: no longer looked up, so the file counts as absent.
    RecordedResult beyond = submit((atLimit + "x").c_str(), UserStorage::Read);
    EXPECT_EQ(beyond.error, 1u);
    EXPECT_EQ(beyond.message, "Path not found");
}

TEST_F(LocalDirectoryStorageTest, DirectoryLimitAndApplicationDirectory) {
    EXPECT_TRUE(storage.setDirectory(std::string(1023, 'd').c_str()));
    EXPECT_FALSE(storage.setDirectory(std::string(1024, 'd').c_str()));
    EXPECT_EQ(strlen(storage.directory()), 1023u);

    const char* previous = getenv("XDG_DATA_HOME");
    const std::string saved = previous ? previous : "";
    setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    storage.setStoragePathFromApplicationName("Tumbleroot");
    EXPECT_EQ(std::string(storage.directory()), dir / "Tumbleroot");
    struct stat status;
    EXPECT_EQ(stat(storage.directory(), &status), 0);
    // A name that is not one path component gives no directory: the working directory.
    ylServices_setLogCallback([](YlPlatformLogLevel, const char*, void*) {}, nullptr);
    storage.setStoragePathFromApplicationName("../elsewhere");
    ylServices_setLogCallback(nullptr, nullptr);
    EXPECT_STREQ(storage.directory(), "");
    if (previous) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

struct FileFault {
    YlFileCall call;
    int answer;
    std::string grow; // on a read: the file made this much longer first
};
FileFault s_fileFault{};

// Every failure names its cause, which the one table classes: what is on
// the store is never taken for missing or damaged where it could not be read,
// and a write that could not be made says why.
TEST_F(LocalDirectoryStorageTest, FailuresCarryTheirCauseAndItsClass) {
    const std::string file = dir / "save.bin";
    const std::string stored = "the progress";
    struct Case {
        const char* what;
        uint32_t operation;
        std::string contents; // of save.bin before; "<none>" for no file
        FileFault fault;
        uint32_t error;
        int32_t cause;
        StorageFault classed; // the class the table gives it
        std::string detailStart; // the detail begins so ("" for none)
        std::string detailEnd;   // and ends so
    };
    const std::string ioText = std::string(": ") + strerror(EIO);
    const Case cases[] = {
        {"missing", UserStorage::Read, "<none>", {}, 1, StorageCause_Missing, StorageFault::Missing, "", ""},
        {"empty", UserStorage::Read, "", {}, 4, StorageCause_Empty, StorageFault::Damaged, file + " is empty", ""},
        {"EIO at read", UserStorage::Read, stored, {YL_FILE_CALL_READ, EIO}, 4, EIO, StorageFault::Passing,
         "Couldn't read " + file, ioText},
        {"EACCES at open", UserStorage::Read, stored, {YL_FILE_CALL_OPEN, EACCES}, 4, EACCES, StorageFault::Passing,
         "Couldn't open " + file, std::string(": ") + strerror(EACCES)},
        {"ENOMEM at open", UserStorage::Read, stored, {YL_FILE_CALL_OPEN, ENOMEM}, 4, ENOMEM,
         StorageFault::Passing, "Couldn't open " + file, std::string(": ") + strerror(ENOMEM)},
        {"a short read", UserStorage::Read, stored, {YL_FILE_CALL_READ, YL_FILE_FAULT_SHORT_READ}, 4,
         StorageCause_ShortRead, StorageFault::Passing, "Couldn't read " + file + ": it ended after 0 of 12 bytes",
         ""},
        {"changed while read", UserStorage::Read, stored, {YL_FILE_CALL_READ, 0, " and more"}, 4,
         StorageCause_Changed, StorageFault::Passing, file + " changed while it was read", ""},
        {"EACCES making the temporary file", UserStorage::Write, stored, {YL_FILE_CALL_OPEN, EACCES}, 2, EACCES,
         StorageFault::Passing, "Couldn't create " + file + ".", std::string(".tmp: ") + strerror(EACCES)},
        {"ENOSPC making the temporary file", UserStorage::Write, stored, {YL_FILE_CALL_OPEN, ENOSPC}, 6, ENOSPC,
         StorageFault::Full, "Couldn't create " + file + ".", std::string(".tmp: ") + strerror(ENOSPC)},
        {"ENOSPC at write", UserStorage::Write, stored, {YL_FILE_CALL_WRITE, ENOSPC}, 6, ENOSPC, StorageFault::Full,
         "Couldn't write " + file + ".", std::string(".tmp: ") + strerror(ENOSPC)},
        {"EDQUOT at fsync", UserStorage::Write, stored, {YL_FILE_CALL_FSYNC, EDQUOT}, 6, EDQUOT, StorageFault::Full,
         "Couldn't write " + file + ".", std::string(".tmp: ") + strerror(EDQUOT)},
        {"EROFS making the temporary file", UserStorage::Write, stored, {YL_FILE_CALL_OPEN, EROFS}, 2, EROFS,
         StorageFault::Refused, "Couldn't create " + file + ".", std::string(".tmp: ") + strerror(EROFS)},
        {"EIO at rename", UserStorage::Write, stored, {YL_FILE_CALL_RENAME, EIO}, 5, EIO, StorageFault::Passing,
         "Couldn't replace " + file, ioText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remove(file.c_str());
        if (c.contents != "<none>") {
            writeWholeFile(file, c.contents);
        }
        s_fileFault = c.fault;
        ylFile_setFaultHook(
            [](YlFileCall call, const char* path, int fd, void*) -> int {
                if (call != s_fileFault.call) {
                    return 0;
                }
                if (!s_fileFault.grow.empty()) {
                    // Another writer makes the file longer after it was looked at.
                    char link[64];
                    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
                    char target[4096] = {};
                    if (readlink(link, target, sizeof(target) - 1) > 0) {
                        writeWholeFile(target, std::string(readWholeFile(target).size(), 'x') + s_fileFault.grow);
                    }
                    s_fileFault.grow.clear();
                    return 0;
                }
                (void)path;
                return s_fileFault.answer;
            },
            nullptr);
        const RecordedResult result = submit("save.bin", c.operation, "new progress");
        ylFile_setFaultHook(nullptr, nullptr);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.cause, c.cause);
        EXPECT_EQ(int(storage_faultOf(result.error, result.cause)), int(c.classed));
        EXPECT_EQ(result.detail.rfind(c.detailStart, 0), 0u) << result.detail;
        EXPECT_TRUE(result.detail.ends_with(c.detailEnd)) << result.detail;
        if (c.operation == UserStorage::Write) {
            EXPECT_EQ(readWholeFile(file), bytesOf(stored)) << "a failed write leaves the file as it was";
            EXPECT_EQ(std::system(("test $(ls -A '" + dir.path + "' | wc -l) -eq 1").c_str()), 0)
                << "a temporary file was left behind";
        }
    }
}


} // namespace
