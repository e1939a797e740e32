/*
 * Exercises the ylFile_ layer against the real filesystem, pipes and standard streams, along with
 * its pure helpers for result texts, errno mapping, path conversion and time conversion. Tests
 * that need files use a fixture that gives each one its own temporary directory; the others need
 * no directory. Handles are plain integers made from descriptors, with 0 for "no file", and most
 * tests carry one from open through reads or writes to close. Where failures are expected in
 * opening or writing, a recording slot is set up before the calls. The executable path test
 * changes process-wide variables and resets them before it ends.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "yl_runtime/yl_filesystem.h"

namespace {

// A fresh directory per test, removed with its contents afterwards.
class FileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and is
        // copied into dir only after the call succeeded.
        char pattern[] = "/tmp/yl_file_test_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override {
        // The single quotes keep the directory one shell word; system returns 0 only if the shell
        // ran and rm succeeded.
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(0, system(command.c_str()));
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Binary mode keeps the bytes unchanged. A file that can't be opened gives an empty string,
    // the same as an empty file.
    static std::string readAll(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void writeAll(const std::string& file, const std::string& text) {
        // An existing file is truncated. The stream closes at the end of the function, so the text
        // is on file before the caller goes on.
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
    std::string dir;
};

TEST(FileResultText, Tables) {
    // The position in each array is the numeric result code, so reordering either enum breaks this
    // test. Out-of-range values such as -1 must give a text too, not read outside a table.
    const char* fileTexts[] = {"Operation successful",  "File already exists",  "Path not found",
                               "File is a directory",   "Expected a directory", "yl_input/output error",
                               "No space left on disk", "Access denied",        "Invalid path",
                               "Invalid handle",        "Unknown error",        "Unknown error"};
    for (int i = 0; i < 12; ++i) {
        EXPECT_STREQ(fileTexts[i], ylFile_stringFromFileResult(i)) << i;
    }
    EXPECT_STREQ("Unknown error", ylFile_stringFromFileResult(-1));
    const char* readTexts[] = {"Operation successful", "End of file", "Disk failure",  "Time out",
                               "Invalid handle",       "Broken pipe", "Unknown error", "Unknown error"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(readTexts[i], ylFile_stringFromReadResult(i)) << i;
    }
}

TEST(FileResultText, ErrorNumbers) {
    struct Case {
        int error;
        YlFileResult file;
        YlReadResult read;
    };
    // One errno can be specific for files and unknown for reads: EACCES is "access denied" in the
    // first column but has no read counterpart. ENOTEMPTY shares a result with EEXIST, which is
    // why removing a non-empty directory reports YL_FILE_ALREADY_EXISTS further down. ENOSPC maps
    // to unknown, although the text table has an entry for a full disk.
    const Case cases[] = {
        {0, YL_FILE_OK, YL_READ_OK},
        {ENOENT, YL_FILE_PATH_NOT_FOUND, YL_READ_UNKNOWN_ERROR},
        {EIO, YL_FILE_IO_ERROR, YL_READ_DISK_FAILURE},
        {EBADF, YL_FILE_INVALID_HANDLE, YL_READ_INVALID_HANDLE},
        {EACCES, YL_FILE_ACCESS_DENIED, YL_READ_UNKNOWN_ERROR},
        {EBUSY, YL_FILE_ACCESS_DENIED, YL_READ_UNKNOWN_ERROR},
        {EROFS, YL_FILE_ACCESS_DENIED, YL_READ_UNKNOWN_ERROR},
        {EEXIST, YL_FILE_ALREADY_EXISTS, YL_READ_UNKNOWN_ERROR},
        {ENOTEMPTY, YL_FILE_ALREADY_EXISTS, YL_READ_UNKNOWN_ERROR},
        {ENOTDIR, YL_FILE_NOT_A_DIRECTORY, YL_READ_UNKNOWN_ERROR},
        {EISDIR, YL_FILE_IS_DIRECTORY, YL_READ_UNKNOWN_ERROR},
        {ENOSPC, YL_FILE_UNKNOWN_ERROR, YL_READ_UNKNOWN_ERROR},
        {EPIPE, YL_FILE_UNKNOWN_ERROR, YL_READ_UNKNOWN_ERROR},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.file, ylFile_errnoToFileResult(c.error)) << c.error;
        EXPECT_EQ(c.read, ylFile_errnoToReadResult(c.error)) << c.error;
    }
}

TEST_F(FileTest, OpenResults) {
    struct Case {
        const char* name;
        std::string path;
        YlFileMode mode;
        YlFileResult result;
    };
    ASSERT_EQ(0, mkdir(path("sub").c_str(), 0775));
    const Case cases[] = {
        {"append to a missing file", path("missing"), YL_FILE_MODE_APPEND, YL_FILE_PATH_NOT_FOUND},
        {"read a missing file", path("missing"), YL_FILE_MODE_READ, YL_FILE_PATH_NOT_FOUND},
        {"directory for writing", path("sub"), YL_FILE_MODE_WRITE, YL_FILE_IS_DIRECTORY},
        {"directory for reading and writing", path("sub"), YL_FILE_MODE_READ_WRITE, YL_FILE_IS_DIRECTORY},
        {"missing parent", path("nowhere/file"), YL_FILE_MODE_WRITE, YL_FILE_PATH_NOT_FOUND},
    };
    RecordingSlot slot(0, YL_LOG_DEBUG);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A nonzero start value shows that a failed open itself stores 0 in the handle.
        YlFileHandle handle = 12345;
        EXPECT_EQ(c.result, ylFile_open(c.path.c_str(), c.mode, &handle));
        EXPECT_EQ(0u, handle);
    }
    // Append mode must not create the file it fails to find.
    EXPECT_FALSE(ylFile_pathExists(path("missing").c_str()));
    std::vector<RecordedEntry> entries = slot.recorder.entries();
    // Five failing cases give five entries, so each failure is logged once. Entry 0 belongs to the
    // append case, which makes the order of the table matter here.
    ASSERT_EQ(5u, entries.size());
    EXPECT_EQ("open failed: No such file or directory", entries[0].message);
    EXPECT_EQ(YL_LOG_ERROR, entries[0].level);
}

TEST_F(FileTest, OpenWithAnUnknownModeAborts) {
    YlFileHandle handle;
    std::string file = path("never");
    // EXPECT_DEATH runs the call in a child process, and the empty pattern accepts any output. The
    // child shares the filesystem, so the check for the file below would still notice one created
    // before the abort.
    EXPECT_DEATH(ylFile_open(file.c_str(), static_cast<YlFileMode>(0), &handle), "");
    EXPECT_DEATH(ylFile_open(file.c_str(), static_cast<YlFileMode>(5), &handle), "");
    EXPECT_FALSE(ylFile_pathExists(file.c_str()));
}

TEST_F(FileTest, OpenWithoutPermission) {
    // Root bypasses permission bits, so the open would succeed and the expected result could not
    // occur.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may open any file";
    }
    writeAll(path("locked"), "x");
    ASSERT_EQ(0, chmod(path("locked").c_str(), 0));
    RecordingSlot slot(0, YL_LOG_DEBUG);
    YlFileHandle handle;
    EXPECT_EQ(YL_FILE_ACCESS_DENIED, ylFile_open(path("locked").c_str(), YL_FILE_MODE_READ, &handle));
}

TEST_F(FileTest, WriteCreatesAppendExtendsAndReadIsPositioned) {
    YlFileHandle handle = 0;
    ASSERT_EQ(YL_FILE_OK, ylFile_open(path("f").c_str(), YL_FILE_MODE_WRITE, &handle));
    EXPECT_NE(0u, handle);
    EXPECT_EQ("", readAll(path("f")));
    EXPECT_EQ(YL_FILE_OK, ylFile_writeString("hello", handle));
    EXPECT_EQ(YL_FILE_OK, ylFile_flush(handle));
    EXPECT_EQ(YL_FILE_OK, ylFile_close(handle));

    // Append continues after the 5 bytes already written: "hello" plus the 6 bytes of " world"
    // gives 11.
    ASSERT_EQ(YL_FILE_OK, ylFile_open(path("f").c_str(), YL_FILE_MODE_APPEND, &handle));
    uint64_t length = 6;
    EXPECT_EQ(YL_FILE_OK, ylFile_write(" world", &length, handle));
    EXPECT_EQ(YL_FILE_OK, ylFile_close(handle));
    EXPECT_EQ("hello world", readAll(path("f")));

    struct stat status;
    ASSERT_EQ(0, stat(path("f").c_str(), &status));
    // New files are readable and writable by their owner alone; a usual umask such as 022 takes
    // nothing further away from 0600.
    EXPECT_EQ(0600u, status.st_mode & 0777);

    ASSERT_EQ(YL_FILE_OK, ylFile_open(path("f").c_str(), YL_FILE_MODE_READ, &handle));
    char buffer[32] = {};
    // The size goes in as the room in the buffer and comes back as the bytes read; the third
    // argument is the offset in the file. Offset 6 of "hello world" gives "world", and the zeroed
    // buffer supplies its terminator.
    uint64_t size = 5;
    EXPECT_EQ(YL_READ_OK, ylFile_read(buffer, &size, 6, handle));
    EXPECT_EQ(5u, size);
    EXPECT_STREQ("world", buffer);
    // Only 11 - 8 = 3 bytes remain. Reading at the end (11) or far beyond it (500) is still
    // YL_READ_OK with size 0, so callers must detect the end by the size and not by the result.
    size = 32;
    EXPECT_EQ(YL_READ_OK, ylFile_read(buffer, &size, 8, handle));
    EXPECT_EQ(3u, size);
    size = 32;
    EXPECT_EQ(YL_READ_OK, ylFile_read(buffer, &size, 11, handle));
    EXPECT_EQ(0u, size);
    size = 32;
    EXPECT_EQ(YL_READ_OK, ylFile_read(buffer, &size, 500, handle));
    EXPECT_EQ(0u, size);
    // This form reports no size: asking for 32 bytes of an 11-byte file succeeds without telling
    // that the read was short.
    EXPECT_EQ(YL_READ_OK, ylFile_readData(buffer, 32, 0, handle));
    EXPECT_EQ(YL_FILE_OK, ylFile_close(handle));

    // The handle is already closed. A failed read must set the size to 0, so that a caller who
    // looks only at the size finds no data; a second close is reported as an error.
    size = 4;
    EXPECT_EQ(YL_READ_INVALID_HANDLE, ylFile_read(buffer, &size, 0, handle));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(YL_FILE_INVALID_HANDLE, ylFile_close(handle));
}

TEST_F(FileTest, ReadWriteModeTruncates) {
    writeAll(path("rw"), "old contents");
    YlFileHandle handle;
    ASSERT_EQ(YL_FILE_OK, ylFile_open(path("rw").c_str(), YL_FILE_MODE_READ_WRITE, &handle));
    EXPECT_EQ(YL_FILE_OK, ylFile_writeData("new", 3, handle));
    char buffer[8] = {};
    // Had the 12 old bytes survived, the read would fill all 8 bytes; a size of 3 proves the
    // truncation. The explicit offset 0 makes the position left by the write irrelevant.
    uint64_t size = 8;
    EXPECT_EQ(YL_READ_OK, ylFile_read(buffer, &size, 0, handle));
    EXPECT_EQ(3u, size);
    ylFile_close(handle);
}

TEST(FileWrite, DiskFullIsUnknownError) {
    YlFileHandle handle;
    RecordingSlot slot(0, YL_LOG_DEBUG);
    // On Linux, /dev/full opens normally but fails each write with ENOSPC, which the errno mapping
    // turns into the unknown error. Printing reports the same failure as -1.
    if (ylFile_open("/dev/full", YL_FILE_MODE_WRITE, &handle) != YL_FILE_OK) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    uint64_t length = 4;
    EXPECT_EQ(YL_FILE_UNKNOWN_ERROR, ylFile_write("data", &length, handle));
    EXPECT_STREQ("Unknown error", ylFile_stringFromFileResult(ylFile_writeData("data", 4, handle)));
    EXPECT_EQ(-1, ylFile_print(handle, "%s", "text"));
    ylFile_close(handle);
}

TEST(FileFlush, StandardStreamsAreNotSynced) {
    EXPECT_EQ(2u, ylFile_getStdOut());
    EXPECT_EQ(3u, ylFile_getStdErr());
    // fsync fails on terminals and pipes, which these streams often are, so flushing them has to
    // succeed whatever they are connected to.
    EXPECT_EQ(YL_FILE_OK, ylFile_flush(ylFile_getStdOut()));
    EXPECT_EQ(YL_FILE_OK, ylFile_flush(ylFile_getStdErr()));
}

// A descriptor opened by other means (a pipe, a file made with another mode)
// is used through the file layer, and a handle's descriptor given back; no
// descriptor is "no file", handle 0.
TEST(FileHandle, DescriptorsAndHandlesConvertBothWays) {
    // fds[0] is the reading end and fds[1] the writing end.
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    YlFileHandle writer = ylFile_handleFromDescriptor(fds[1]);
    EXPECT_EQ(fds[1], ylFile_descriptorFromHandle(writer));
    EXPECT_EQ(YL_FILE_OK, ylFile_writeData("pipe", 4, writer));
    char text[4] = {};
    // The bytes arrive without a flush, so a write through a handle goes straight to the
    // descriptor.
    ASSERT_EQ(4, read(fds[0], text, sizeof(text)));
    EXPECT_EQ(0, memcmp(text, "pipe", 4));
    EXPECT_EQ(YL_FILE_OK, ylFile_close(writer));
    EXPECT_EQ(-1, fcntl(fds[1], F_GETFD)); // closed through the handle
    close(fds[0]);

    // A handle is the descriptor plus one.
    EXPECT_EQ(YlFileHandle(fds[0]) + 1, ylFile_handleFromDescriptor(fds[0]));
    EXPECT_EQ(2u, ylFile_handleFromDescriptor(STDOUT_FILENO));
    EXPECT_EQ(3u, ylFile_handleFromDescriptor(STDERR_FILENO));
    EXPECT_EQ(STDERR_FILENO, ylFile_descriptorFromHandle(3));
    // The plus-one rule turns the usual failure descriptor -1 into handle 0, and back again.
    EXPECT_EQ(0u, ylFile_handleFromDescriptor(-1));
    EXPECT_EQ(-1, ylFile_descriptorFromHandle(0));
}

// Variadic wrapper that supplies the va_list ylFile_printVarArgs needs. The list is started and
// ended here, around the call.
int64_t printThroughList(YlFileHandle handle, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int64_t result = ylFile_printVarArgs(handle, format, args);
    va_end(args);
    return result;
}

TEST_F(FileTest, PrintLongTextGoesThroughTheHeapButListFormStaysOnTheStack) {
    YlFileHandle handle;
    ASSERT_EQ(YL_FILE_OK, ylFile_open(path("p").c_str(), YL_FILE_MODE_WRITE, &handle));
    std::string big(4990, 'x');
    // 4990 x's plus 42 padded to ten digits make 5000 bytes. The list form refuses the same text
    // with -1, so callers with long output need ylFile_print.
    EXPECT_EQ(5000, ylFile_print(handle, "%s%010d", big.c_str(), 42));
    EXPECT_EQ(-1, printThroughList(handle, "%s%010d", big.c_str(), 42));
    EXPECT_EQ(7, printThroughList(handle, "[%d]", 12345));
    EXPECT_EQ(0, ylFile_print(handle, "%s", ""));
    // Exactly at the stack buffer's edge: 1023 bytes fit, 1024 do not.
    EXPECT_EQ(1023, printThroughList(handle, "%s", std::string(1023, 'y').c_str()));
    EXPECT_EQ(-1, printThroughList(handle, "%s", std::string(1024, 'y').c_str()));
    ylFile_close(handle);
    // The refused prints must leave no partial text: the file holds just 5000 + 7 + 1023 = 6030
    // bytes.
    EXPECT_EQ(big + "0000000042" + "[12345]" + std::string(1023, 'y'), readAll(path("p")));
}

TEST_F(FileTest, InfoRemoveRenameAndDirectories) {
    writeAll(path("a"), "12345");
    YlFileInfo info;
    // Filling the struct with 0xff exposes fields that a successful call leaves unwritten.
    memset(&info, 0xff, sizeof(info));
    EXPECT_EQ(YL_FILE_OK, ylFile_readInfo(path("a").c_str(), &info));
    EXPECT_EQ(5u, info.size);
    EXPECT_FALSE(info.isDirectory);
    EXPECT_FALSE(info.isSymbolicLink);
    EXPECT_GT(info.modificationTime, 1500000000);

    EXPECT_EQ(YL_FILE_OK, ylFile_readInfo(dir.c_str(), &info));
    EXPECT_TRUE(info.isDirectory);
    // The struct still holds the directory's data here; a failed call has to reset the size.
    EXPECT_EQ(YL_FILE_PATH_NOT_FOUND, ylFile_readInfo(path("none").c_str(), &info));
    EXPECT_EQ(0u, info.size);
    // An empty path is invalid for ylFile_readInfo, but ylFile_createDir below reports it as not
    // found. A path of 1024 characters is already too long.
    EXPECT_EQ(YL_FILE_INVALID_PATH, ylFile_readInfo("", &info));
    EXPECT_EQ(YL_FILE_INVALID_PATH, ylFile_readInfo(std::string(1024, 'a').c_str(), &info));

    EXPECT_TRUE(ylFile_pathExists(path("a").c_str()));
    EXPECT_FALSE(ylFile_pathIsDir(path("a").c_str()));
    EXPECT_TRUE(ylFile_pathIsDir(dir.c_str()));

    EXPECT_EQ(YL_FILE_OK, ylFile_createDir(path("d").c_str()));
    EXPECT_TRUE(ylFile_pathIsDir(path("d").c_str()));
    EXPECT_EQ(YL_FILE_ALREADY_EXISTS, ylFile_createDir(path("d").c_str()));
    // Only the last level is created; a missing parent is an error.
    EXPECT_EQ(YL_FILE_PATH_NOT_FOUND, ylFile_createDir(path("x/y").c_str()));
    EXPECT_EQ(YL_FILE_PATH_NOT_FOUND, ylFile_createDir(""));
    EXPECT_EQ(YL_FILE_INVALID_PATH, ylFile_createDir((dir + "/" + std::string(1100, 'd')).c_str()));

    EXPECT_EQ(YL_FILE_OK, ylFile_rename(path("a").c_str(), path("b").c_str()));
    EXPECT_FALSE(ylFile_pathExists(path("a").c_str()));
    EXPECT_EQ("12345", readAll(path("b")));
    EXPECT_EQ(YL_FILE_PATH_NOT_FOUND, ylFile_rename(path("a").c_str(), path("c").c_str()));

    EXPECT_EQ(YL_FILE_OK, ylFile_remove(path("b").c_str()));
    EXPECT_EQ(YL_FILE_PATH_NOT_FOUND, ylFile_remove(path("b").c_str()));
    // With a file inside, d can't be removed and the result comes from the ENOTEMPTY mapping.
    // TearDown deletes what is left.
    writeAll(path("d/inner"), "x");
    EXPECT_EQ(YL_FILE_ALREADY_EXISTS, ylFile_remove(path("d").c_str()));
}

TEST(FilePath, CopyAndPrepend) {
    char small[4];
    // Five characters and a terminator don't fit in 4 bytes, so the result is empty with length 0,
    // not a shortened path. "a\b" needs exactly 4 bytes and fits, with its backslash turned into a
    // slash.
    EXPECT_EQ(0u, ylFile_copyPath(small, sizeof(small), "abcde"));
    EXPECT_STREQ("", small);
    EXPECT_EQ(3u, ylFile_copyPath(small, sizeof(small), "a\\b"));
    EXPECT_STREQ("a/b", small);

    char out[16];
    ylFile_prependPath(out, sizeof(out), "file", "dir");
    EXPECT_STREQ("dir/file", out);
    // A separator is added only if the name doesn't begin with one; either kind counts, and a
    // leading backslash is kept as it is.
    ylFile_prependPath(out, sizeof(out), "/file", "dir");
    EXPECT_STREQ("dir/file", out);
    ylFile_prependPath(out, sizeof(out), "\\file", "dir");
    EXPECT_STREQ("dir\\file", out);
    // "dir/" plus 16 characters and a terminator needs 21 bytes of the 16 available. The name is
    // dropped whole, since a cut one could point to another file.
    ylFile_prependPath(out, sizeof(out), "a-very-long-name", "dir");
    EXPECT_STREQ("dir/", out);
}

// The host's path is read whole, of any length, its '\\' as '/'; without
// one, none, errno saying why: the cause the host gave, else ENOENT.
TEST(FilePath, ExecutablePathIsTheHostsWhole) {
    uint64_t length = 0;
    char* path = nullptr;
    for (size_t size : {1023u, 1024u, 4096u, 20000u}) {
        // The drive prefix takes 3 characters and the file name 9, hence size - 12 for the middle.
        const std::string set = "C:\\" + std::string(size - 12, 'd') + "\\game.exe";
        ASSERT_EQ(set.size(), size);
        // The variable only borrows the string, which dies at the end of each pass; it is set
        // again before the next read.
        ylFile_exePath = set.c_str();
        path = ylFile_readExePath(&length);
        ASSERT_NE(nullptr, path);
        EXPECT_EQ(std::string(path, length), "C:/" + std::string(size - 12, 'd') + "/game.exe");
        EXPECT_EQ(length, strlen(path));
        // The returned copy is on the heap and belongs to the caller.
        free(path);
    }
    // The stored error counts only when the path is null and the error is nonzero. An empty path
    // gives ENOENT even with ENAMETOOLONG stored.
    const struct {
        const char* path;
        int error;
        int expected;
    } k_none[] = {{nullptr, 0, ENOENT}, {nullptr, ENAMETOOLONG, ENAMETOOLONG}, {"", ENAMETOOLONG, ENOENT}};
    for (const auto& none : k_none) {
        ylFile_exePath = none.path;
        ylFile_exePathError = none.error;
        // Both outputs start with values the call must replace, so a leftover can't pass for a
        // result.
        errno = 0;
        length = 1;
        EXPECT_EQ(nullptr, ylFile_readExePath(&length));
        EXPECT_EQ(none.expected, errno) << (none.path ? "empty" : "null") << ", error " << none.error;
        EXPECT_EQ(0u, length);
    }
    // Later tests in the same process would otherwise see the last values, including a stored
    // error.
    ylFile_exePath = nullptr;
    ylFile_exePathError = 0;
}

// Copies up to the first zero unit, so the buffer must be terminated.
std::u16string wide(const void* units) {
    return std::u16string(static_cast<const char16_t*>(units));
}

TEST(FilePath, WideConversion) {
    char16_t out[400];
    // The size argument is in bytes, while the result counts UTF-16 units without the terminator.
    // The two bytes of the accented letter become one unit, which makes 7.
    EXPECT_EQ(7u, ylFile_pathPosixToWindows(out, sizeof(out), "a/b/\xC3\xA9.x"));
    EXPECT_EQ(u"a\\b\\\u00e9.x", wide(out));

    std::string longPath = "/" + std::string(299, 'p');
    EXPECT_EQ(304u, ylFile_pathPosixToWindows(out, sizeof(out), longPath.c_str()));
    EXPECT_EQ(u"\\\\?\\\\" + std::u16string(299, u'p'), wide(out));

    std::string drivePath = "C:\\" + std::string(250, 'q');
    EXPECT_EQ(257u, ylFile_pathPosixToWindows(out, sizeof(out), drivePath.c_str()));
    EXPECT_EQ(u"\\\\?\\C:\\", wide(out).substr(0, 7));

    // Windows accepts that prefix only on absolute paths, so a relative path stays at 300 units.
    std::string relative(300, 'r');
    EXPECT_EQ(300u, ylFile_pathPosixToWindows(out, sizeof(out), relative.c_str()));
    EXPECT_EQ(u'r', out[0]);

    struct Failure {
        const char* name;
        std::string path;
        uint64_t size;
    };
    // The failures are a character that needs two UTF-16 units, a lead byte without its
    // continuation, a slash encoded in two bytes, a buffer too small, and an empty path. Eight
    // bytes hold 4 units, but "abcd" needs 5 with its terminator; "abc" below fits exactly.
    const Failure failures[] = {
        {"outside the basic plane", longPath + "\xF0\x9F\x98\x80", sizeof(out)},
        {"invalid sequence", "a\xC3", sizeof(out)},
        {"overlong form", "\xC0\xAF", sizeof(out)},
        {"no room", "abcd", 8},
        {"empty", "", sizeof(out)},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        // The marker shows that a failure empties the buffer as well as returning 0.
        out[0] = u'z';
        EXPECT_EQ(0u, ylFile_pathPosixToWindows(out, f.size, f.path.c_str()));
        EXPECT_EQ(u'\0', out[0]);
    }
    EXPECT_EQ(3u, ylFile_pathPosixToWindows(out, 8, "abc"));
    EXPECT_EQ(0u, ylFile_pathPosixToWindows(out, sizeof(out), nullptr));
}

TEST(FilePath, WideConversionBeyondTheWindowsLimitIsFatal) {
    // Room for 32768 units and a terminator, so the longer path can't fail for lack of space.
    // Above 32767 units the call ends the process instead of returning 0.
    std::vector<char16_t> out(32769);
    uint64_t size = out.size() * sizeof(char16_t);
    std::string longest(32767, 'r');
    EXPECT_EQ(32767u, ylFile_pathPosixToWindows(out.data(), size, longest.c_str()));
    std::string tooLong(32768, 'r');
    EXPECT_DEATH(ylFile_pathPosixToWindows(out.data(), size, tooLong.c_str()),
                 "Max path length for Windows exceeded");
}

TEST(FilePath, TimesAndSizes) {
    // The time is passed as two 32-bit halves, low half first, in ticks of 100 ns. This tick count
    // is the Unix epoch and gives 0; adding 86400 seconds of 10,000,000 ticks gives 86400.
    EXPECT_EQ(0u, ylFile_convertNTFSTime(static_cast<uint32_t>(116444736000000000ull),
                                         static_cast<uint32_t>(116444736000000000ull >> 32)));
    uint64_t later = 116444736000000000ull + 86400ull * 10000000ull;
    EXPECT_EQ(86400u,
              ylFile_convertNTFSTime(static_cast<uint32_t>(later), static_cast<uint32_t>(later >> 32)));
    // The limit is the largest signed 64-bit value; one more sets the top bit and is refused.
    EXPECT_TRUE(ylFile_sizeFitsAddressWidth(0x7fffffffffffffffull));
    EXPECT_FALSE(ylFile_sizeFitsAddressWidth(0x8000000000000000ull));
}

} // namespace
