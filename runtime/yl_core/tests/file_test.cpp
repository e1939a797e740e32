/*
 * Tests file functions on real files in the fixture's directory: existence, creation, opening,
 * removal, modification time and size. Helpers that call the system directly build the paths and
 * look at the results, so the functions under test do not vouch for themselves. Two rules recur:
 * File::exists and File::create serve a path of 1023 bytes and refuse one of 1024, and failures
 * come back as values from the try forms but stop the program in the plain open, close, time and
 * size calls.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <string>

#include "log_test_support.h"
#include "stream_test_support.h"
#include "yl_core/file.h"

using namespace yorla;

namespace {

class FileOps : public StreamFiles {
public:
    // A path of exactly n bytes under the test directory whose directories
    // exist (names of at most 200 bytes); the last name is not created.
    static std::string pathOfLength(size_t n, char fill) {
        std::string p = s_dir;
        // Each round uses 201 bytes, a slash and a 200-byte name, until at most 201 are left for
        // the last slash and name. With a 20-byte s_dir and n = 1023, the rest goes 1003, 802,
        // 601, 400, 199: four directories, then a slash and 198 bytes. n must be greater than the
        // length of s_dir, because the subtraction is unsigned and would wrap.
        while (n - p.size() > 201) {
            p += "/" + std::string(200, fill);
            mkdir(p.c_str(), 0700);
        }
        p += "/";
        p.append(n - p.size(), fill);
        return p;
    }

    // Goes straight to the system, so a refused create can be told from one that failed after
    // making the file.
    static bool onDisk(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
};

TEST_F(FileOps, ExistsTakesFilesBelowTheLengthLimit) {
    EXPECT_TRUE(File::exists(path("ten").c_str()));
    EXPECT_TRUE(File::exists(Path(path("empty").c_str())));
    EXPECT_FALSE(File::exists(path("dir").c_str())) << "a directory is not a file";
    EXPECT_FALSE(File::exists(path("missing").c_str()));
    EXPECT_FALSE(File::exists(""));
    // exists also takes a Path, so the cast settles which overload gets the null.
    EXPECT_FALSE(File::exists(static_cast<const char*>(nullptr)));

    const std::string p1023 = pathOfLength(1023, 'a');
    const std::string p1024 = pathOfLength(1024, 'b');
    // Both files are really written, so length is the only thing that can make the two answers
    // differ.
    writeFile(p1023, "x", 1);
    writeFile(p1024, "x", 1);
    EXPECT_TRUE(File::exists(p1023.c_str()));
    EXPECT_FALSE(File::exists(p1024.c_str())) << "1024 bytes are too long, though the file is there";
    EXPECT_TRUE(Path::exists(p1024.c_str()));
}

TEST_F(FileOps, DirectoryExistsHasNoLengthLimit) {
    std::string deep = s_dir;
    // Each round adds 101 bytes, so the path ends well past the 1023 that File::exists accepts. A
    // level can only be made inside the one before it, hence the assert on each mkdir.
    while (deep.size() <= 1100) {
        deep += "/" + std::string(100, 'd');
        ASSERT_EQ(0, mkdir(deep.c_str(), 0700));
    }
    EXPECT_TRUE(directory_exists(deep.c_str()));
    EXPECT_TRUE(directory_exists(path("dir").c_str()));
    EXPECT_FALSE(directory_exists(path("ten").c_str()));
    EXPECT_FALSE(directory_exists(path("missing").c_str()));
    EXPECT_FALSE(directory_exists(""));
    EXPECT_FALSE(directory_exists(nullptr));
}

TEST_F(FileOps, CreateMakesAnEmptyFileOrRefusesTheLongPath) {
    const std::string fresh = path("created");
    EXPECT_EQ(YL_FILE_OK, File::create(fresh.c_str()));
    EXPECT_TRUE(onDisk(fresh));
    EXPECT_EQ("", readFile(fresh));

    // The file gets contents first; otherwise the empty read below would not show that create
    // truncates.
    writeFile(fresh, "data", 4);
    EXPECT_EQ(YL_FILE_OK, File::create(Path(fresh.c_str())));
    EXPECT_EQ("", readFile(fresh)) << "an existing file is truncated";

    const std::string p1023 = pathOfLength(1023, 'c');
    const std::string p1024 = pathOfLength(1024, 'e');
    EXPECT_EQ(YL_FILE_OK, File::create(p1023.c_str()));
    EXPECT_TRUE(onDisk(p1023));
    EXPECT_EQ(YL_FILE_INVALID_PATH, File::create(p1024.c_str()));
    EXPECT_FALSE(onDisk(p1024)) << "the file system is not touched";

    RecordingSlot log(0); // the failed opens log here, not on the console
    // A short path whose parent directory is missing gives a different code from a path that is
    // too long.
    EXPECT_EQ(YL_FILE_PATH_NOT_FOUND, File::create(path("missing/x").c_str()));
}

TEST_F(FileOps, OpenCloseAndRemove) {
    RecordingSlot log(0); // the failed opens log here, not on the console
    EXPECT_EQ(0u, File::tryOpen(path("missing").c_str(), YL_FILE_MODE_READ));
    YlFileHandle handle = File::tryOpen(path("ten").c_str(), YL_FILE_MODE_READ);
    ASSERT_NE(0u, handle);
    char bytes[4] = {};
    uint64_t n = sizeof(bytes);
    // Reads four bytes from offset 2. The buffer has no terminator, so the comparison gives the
    // length itself.
    EXPECT_EQ(YL_READ_OK, ylFile_read(bytes, &n, 2, handle));
    EXPECT_EQ(std::string("2345"), std::string(bytes, 4));
    EXPECT_EQ(0, File::close(handle));

    handle = File::open(Path(path("ten").c_str()), YL_FILE_MODE_READ);
    EXPECT_NE(0u, handle);
    EXPECT_EQ(0, File::close(handle));

    const std::string doomed = path("doomed");
    writeFile(doomed, "x", 1);
    EXPECT_EQ(YL_FILE_OK, File_tryRemove(doomed.c_str()));
    EXPECT_FALSE(onDisk(doomed));
    // The file is already gone, so a second removal reports a missing path rather than success.
    EXPECT_EQ(YL_FILE_PATH_NOT_FOUND, File_tryRemove(Path(doomed.c_str())));
}

TEST_F(FileOps, ModificationTimeAndSize) {
    const std::string stamped = path("stamped");
    writeFile(stamped, "abc", 3);
    // Access time first, then modification time; they differ so that returning the wrong one would
    // fail.
    struct utimbuf times = {1000, 1234567890};
    ASSERT_EQ(0, utime(stamped.c_str(), &times));
    EXPECT_EQ(1234567890, File::getModificationTime(stamped.c_str()));
    EXPECT_EQ(1234567890, File::tryGetModificationTime(Path(stamped.c_str())));
    EXPECT_EQ(1234567890, File::getModificationTime(Path(stamped.c_str())));

    // The try form answers 0 for a directory, a missing file, an empty path and a path too long
    // alike, so 0 does not tell the caller which it was.
    EXPECT_EQ(0, File::tryGetModificationTime(path("dir").c_str()));
    EXPECT_EQ(0, File::tryGetModificationTime(path("missing").c_str()));
    EXPECT_EQ(0, File::tryGetModificationTime(""));
    EXPECT_EQ(0, File::tryGetModificationTime(longPath().c_str()));

    EXPECT_EQ(0, File::getSize(path("empty").c_str()));
    EXPECT_EQ(10, File::getSize(path("ten").c_str()));
    EXPECT_EQ(40000, File::getSize(Path(path("big").c_str())));
}

TEST_F(FileOps, FailuresStopWithThePath) {
    const std::string dir = path("dir");
    const std::string missing = path("missing");
    EXPECT_FATAL_EXACT(File::getModificationTime(dir.c_str()), "File is a directory (in " + dir + ")");
    EXPECT_FATAL_EXACT(File::getSize(dir.c_str()), "File is a directory (in " + dir + ")");
    EXPECT_FATAL_EXACT(File::getModificationTime(missing.c_str()), "Path not found (in " + missing + ")");
    // With an empty path there is nothing to name, so the message has no "(in ...)" part.
    EXPECT_FATAL_EXACT(File::getSize(""), "Invalid path");
    // A path too long to use is named whole all the same.
    EXPECT_FATAL_EXACT(File::getSize(longPath().c_str()), "Invalid path (in " + longPath() + ")");
    // A failed open also logs, so slot 0 is silenced inside the statement, before the open runs.
    EXPECT_FATAL_EXACT(
        {
            ylLog_setLevel(0, YL_LOG_QUIET);
            File::open(missing.c_str(), YL_FILE_MODE_READ);
        },
        "Failed to open file (in " + missing + ")");
    // close gets only a handle, so its message cannot name a path.
    EXPECT_FATAL_EXACT(File::close(YlFileHandle(100000)), "Failed to close file");
}

} // namespace
