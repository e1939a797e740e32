/*
 * Exercises unbuffered and buffered file sources, a file sink and a bare handle holder, mostly
 * against real files of known content. Sources read from a position, the buffered one through a
 * window of up to 16384 bytes, and sinks count what they have written. Handle ownership runs
 * through the tests: releasing, swapping or adopting decides which object closes the descriptor.
 * Failures that stop the program are observed through the fatal message or the exit code. The pipe
 * tests cover a failed sync and writes interrupted by a timer signal.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "memory_test_support.h"
#include "stream_test_support.h"
#include "yl_core/file_stream.h"

namespace {

using yorla::BufferedFileSource;
using yorla::ByteSource;
using yorla::FilePtr;
using yorla::FileSink;
using yorla::FileSource;

class FileStreams : public StreamFiles {};

TEST_F(FileStreams, FileSourceReadsShortAtTheEndWithoutError) {
    FileSource source(path("ten").c_str());
    EXPECT_EQ(10, source.size());
    EXPECT_NE(0u, source.handle);
    char out[4];
    // The filler shows that a short read leaves the rest of the buffer alone: from position 8 two
    // bytes arrive and two dashes stay.
    memset(out, '-', sizeof(out));
    source.seek(8);
    source.read(out, 4);
    EXPECT_EQ(std::string("89--"), std::string(out, 4));
    EXPECT_EQ(10, source.position);
    EXPECT_TRUE(source.eof());

    source.seek(1);
    EXPECT_EQ(3u, source.readBlock(out, 3));
    EXPECT_EQ(std::string("123"), std::string(out, 3));
    // An unbuffered source has no memory to lend, so the pointer is null and the length is set to
    // 0.
    uint64_t n = 4;
    EXPECT_EQ(nullptr, source.getBlockPtr(0, &n));
    EXPECT_EQ(0u, n);

    EXPECT_EQ(0, source.close());
    EXPECT_EQ(0u, source.handle);
    EXPECT_EQ(0, source.size());
    EXPECT_EQ(0, source.position);
    EXPECT_EQ(0, source.close()) << "closing twice does nothing";
}

TEST_F(FileStreams, SourcesOpenFromAView) {
    std::string big = path("big");
    yorla::StringViewZ view = yorla::StringViewZ::from(big.c_str());
    FileSource source(view);
    EXPECT_EQ(40000, source.size());
    BufferedFileSource buffered(view);
    EXPECT_EQ(40000, buffered.size());
    uint8_t out[3];
    buffered.seek(100);
    buffered.read(out, 3);
    EXPECT_EQ(patternBytes(100, 3), std::vector<uint8_t>(out, out + 3));
}

TEST_F(FileStreams, FileSourceSizeIsTakenAtOpen) {
    std::string grown = path("grown");
    writeFile(grown, "abc", 3);
    FileSource source(grown.c_str());
    // The file now holds six bytes, yet the source keeps to the three it measured, so later growth
    // is not read.
    writeFile(grown, "abcdef", 6);
    EXPECT_EQ(3, source.size());
    char out[6];
    EXPECT_EQ(3u, source.readBlock(out, 6));
}

TEST_F(FileStreams, BufferedFileSourceWindow) {
    BufferedFileSource source(path("big").c_str());
    EXPECT_EQ(40000, source.size());
    std::vector<uint8_t> out(20000);

    // After this read the window covers 20000 to 36383, so the read at 30000 needs no file access
    // and the file's own position stays.
    source.seek(20000);
    source.read(out.data(), 100);
    EXPECT_EQ(patternBytes(20000, 100), std::vector<uint8_t>(out.begin(), out.begin() + 100));
    EXPECT_EQ(20000, source.bufferStart);
    EXPECT_EQ(16384, source.bufferLength);
    EXPECT_EQ(20100, source.position);
    int64_t fileReadEnd = source.file.position;

    source.seek(30000);
    source.read(out.data(), 100);
    EXPECT_EQ(patternBytes(30000, 100), std::vector<uint8_t>(out.begin(), out.begin() + 100));
    EXPECT_EQ(fileReadEnd, source.file.position) << "served from the window";
    // The length is a minimum on the way in and what is available on the way out: 20000 + 16384 -
    // 30000 = 6384. The pointer lies 30000 - 20000 = 10000 bytes into the buffer. A request of 0
    // stands for the whole file, and one at 19999 starts a byte before the window.
    uint64_t n = 50;
    EXPECT_EQ(source.buffer + 10000, source.getBlockPtr(30000, &n));
    EXPECT_EQ(6384u, n);
    n = 0;
    EXPECT_EQ(nullptr, source.getBlockPtr(30000, &n)) << "the whole file is not in the window";
    n = 10;
    EXPECT_EQ(nullptr, source.getBlockPtr(19999, &n));

    // 20000 bytes exceed the window's 16384, so they go straight to the caller's memory.
    source.seek(0);
    source.read(out.data(), 20000);
    EXPECT_EQ(patternBytes(0, 20000), out);
    EXPECT_EQ(20000, source.bufferStart) << "a direct read leaves the window";
    EXPECT_EQ(16384, source.bufferLength);

    // Ten bytes remain before the end; the window refills with those, and n drops from 100 to 10.
    source.seek(39990);
    n = 100;
    EXPECT_EQ(1, source.implRead(out.data(), &n));
    EXPECT_EQ(10u, n);
    EXPECT_EQ(patternBytes(39990, 10), std::vector<uint8_t>(out.begin(), out.begin() + 10));
    EXPECT_EQ(39990, source.bufferStart);
    EXPECT_EQ(10, source.bufferLength);
    EXPECT_EQ(39990, source.position) << "implRead does not move";
    EXPECT_EQ(10u, source.readBlock(out.data(), 100));
    EXPECT_EQ(40000, source.position);
    // Unlike readBlock, and unlike read on the unbuffered source, read here stops the program when
    // it cannot deliver the full length.
    EXPECT_FATAL_EXACT(
        {
            source.seek(39990);
            source.read(out.data(), 100);
        },
        "Read error");

    source.seek(50000);
    EXPECT_EQ(0u, source.readBlock(out.data(), 10));
    EXPECT_EQ(0, source.close());
    EXPECT_EQ(0, source.bufferStart);
    EXPECT_EQ(0, source.bufferLength);
    EXPECT_EQ(50000, source.position) << "close keeps the position";
    EXPECT_EQ(0u, source.file.handle);
}

TEST_F(FileStreams, BufferedFileSourceReadsEveryByteInAnyStepSize) {
    std::vector<uint8_t> expected = patternBytes(0, 40000);
    // The sizes include one just below the 16384-byte window, one equal to it and one above. With
    // a step of 30000 the second block brings 10000, so the count returned by readBlock decides
    // how much of the chunk is kept.
    for (uint64_t step : {1u, 7u, 100u, 16383u, 16384u, 30000u}) {
        BufferedFileSource source;
        source.open(path("big").c_str());
        std::vector<uint8_t> got;
        std::vector<uint8_t> chunk(step);
        while (!source.eof()) {
            uint64_t n = source.readBlock(chunk.data(), step);
            got.insert(got.end(), chunk.begin(), chunk.begin() + int64_t(n));
        }
        EXPECT_EQ(expected, got) << step;
    }
}

// 301 characters, more than the 223 bytes of an exception message, while each name of 150 stays
// below the usual limit of 255. The failure is thus a missing path, not an invalid one.
const std::string k_deep = std::string(150, 'm') + "/" + std::string(150, 'n');

TEST_F(FileStreams, OpenFailuresStopTheProgram) {
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"", "Invalid path"},
        // A path too long to open, or past an exception's room, is named whole.
        {longPath(), "Invalid path (in " + longPath() + ")"},
        {path(k_deep.c_str()), "Path not found (in " + path(k_deep.c_str()) + ")"},
        {path("missing"), "Path not found (in " + path("missing") + ")"},
        {path("dir"), "File is a directory (in " + path("dir") + ")"},
    };
    for (const Case& c : cases) {
        EXPECT_FATAL_EXACT(FileSource(c.path.c_str()), c.message) << c.path;
        EXPECT_FATAL_EXACT(BufferedFileSource(c.path.c_str()), c.message) << c.path;
    }
    EXPECT_FATAL_EXACT(FilePtr(path("missing").c_str(), YL_FILE_MODE_READ),
                       "Failed to open file (in " + path("missing") + ")");
}

TEST_F(FileStreams, CloseFailureStopsTheProgram) {
    // A handle is the descriptor plus one, which leaves 0 to mean none. Closing the descriptor
    // directly makes the source's own close fail.
    EXPECT_FATAL_EXACT(
        {
            FileSource source(path("ten").c_str());
            ::close(int(source.handle - 1));
            source.close();
        },
        "Failed to close file");
    // No close is called on the holder: the failure comes from its destructor at the end of the
    // block.
    EXPECT_FATAL_EXACT(
        {
            FilePtr file(path("ten").c_str(), YL_FILE_MODE_READ);
            ::close(int(file.handle - 1));
        },
        "Failed to close file");
}

TEST_F(FileStreams, FileSinkWritesAndAppends) {
    std::string out = path("out");
    {
        FileSink sink(out.c_str(), FileSink::Write);
        sink.write("hello", 5);
        EXPECT_EQ(5, sink.position);
        sink.flush();
    }
    EXPECT_EQ("hello", readFile(out));
    {
        FileSink sink(out.c_str(), FileSink::Append);
        sink.write(" world", 6);
        // The position counts bytes written through this sink, so it is 6 and not the file's
        // length of 11.
        EXPECT_EQ(6, sink.position);
        EXPECT_EQ(0, sink.close());
        EXPECT_EQ(0u, sink.handle);
        EXPECT_EQ(0, sink.position);
    }
    EXPECT_EQ("hello world", readFile(out));
    {
        FileSink sink;
        sink.open(out.c_str(), FileSink::Write);
        EXPECT_EQ("", readFile(out)) << "Write truncates";
        FileSink other;
        sink.write("ab", 2);
        // swap exchanges the handles and leaves the positions behind. The file offset belongs to
        // the open descriptor, so "cd" and then "e" follow "ab" although three objects write them.
        sink.swap(other);
        EXPECT_EQ(0u, sink.handle);
        EXPECT_EQ(2, sink.position) << "positions stay";
        other.write("cd", 2);
        YlFileHandle handle = other.release();
        EXPECT_EQ(0u, other.handle);
        FileSink adopted(handle);
        adopted.write("e", 1);
    }
    EXPECT_EQ("abcde", readFile(out));
}

// The fatal handler of a child that checks what happened before the stop.
struct OpenRetry {
    // Static because a fatal handler is a plain function that receives no user pointer.
    static inline LogCapture* log = nullptr;
    static inline std::chrono::steady_clock::time_point start;
    static inline std::string expected;

    static int onFatal(const char* message, const char*, int32_t) {
        auto waited = std::chrono::steady_clock::now() - start;
        bool warnedOnce = log->count(YL_LOG_WARNING, "Unable to open '") == 1;
        bool waitedLongEnough = waited >= std::chrono::milliseconds(100);
        // Exit code 3 means that the message, the single warning and the wait of at least 100 ms
        // all held, 4 that one did not, and 5 in run that the open succeeded.
        _exit(expected == message && warnedOnce && waitedLongEnough ? 3 : 4);
    }

    static void run(const std::string& path, FileSink::Mode mode) {
        log = new LogCapture;
        expected = "Failed to open file (in " + path + ")";
        ylErr_setFatalHandler(onFatal);
        start = std::chrono::steady_clock::now();
        FileSink sink(path.c_str(), mode);
        _exit(5);
    }
};

TEST_F(FileStreams, FileSinkRetriesOnceThenStops) {
    // The parent directory is missing, so Write cannot create the file either.
    EXPECT_EXIT(OpenRetry::run(path("missing") + "/file", FileSink::Write), testing::ExitedWithCode(3), "");
    // Append never creates a file.
    EXPECT_EXIT(OpenRetry::run(path("missing"), FileSink::Append), testing::ExitedWithCode(3), "");
    EXPECT_FALSE(ylFile_pathExists(path("missing").c_str()));
}

TEST_F(FileStreams, FileSinkFlush) {
    LogCapture log;
    FileSink standardOutput(ylFile_getStdOut());
    standardOutput.flush();
    // Gives the handle up so that the sink's destructor does not close the process's standard
    // output.
    standardOutput.release();
    EXPECT_TRUE(log.lines.empty());

    // A pipe cannot be synchronised: the failure is logged and nothing else happens.
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    {
        FileSink pipeSink(ylFile_handleFromDescriptor(fds[1]));
        pipeSink.write("x", 1);
        pipeSink.flush();
        EXPECT_EQ(1, pipeSink.position);
    }
    ::close(fds[0]);
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_EQ(YL_LOG_ERROR, log.lines[0].level);
    EXPECT_EQ("fsync: " + std::string(strerror(EINVAL)) + " (22)", log.lines[0].text);
}

// Does nothing, but has to be installed: by default SIGALRM ends the process instead of
// interrupting the write.
void onAlarm(int) {}

// A slow reader on the other end of a pipe, in a child process: it checks
// that every byte arrives in order and exits with 0 when all did.
pid_t startSlowReader(int readEnd, int writeEnd, uint64_t total) {
    pid_t child = fork();
    // Taken in the parent, and with -1 when fork failed. The child must close its own copy of the
    // write end before reading, or read would wait for more instead of reporting the end.
    if (child != 0) {
        return child;
    }
    ::close(writeEnd);
    std::vector<uint8_t> chunk(65536);
    uint64_t received = 0;
    bool inOrder = true;
    while (true) {
        ssize_t n = read(readEnd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            inOrder = inOrder && chunk[size_t(i)] == patternByte(received + uint64_t(i));
        }
        received += uint64_t(n);
        // Draining slowly keeps the pipe full, so the writer blocks and the timer can interrupt it
        // mid-write.
        usleep(1000);
    }
    _exit(inOrder && received == total ? 0 : 1);
}

TEST(FileSinkPartialWrites, EveryByteArrivesInOrder) {
    // 8388608 bytes at up to 65536 per read take at least 128 reads and as many sleeps of 1 ms,
    // which leaves time for many alarms at one every 2 ms.
    const uint64_t total = 8u << 20;
    std::vector<uint8_t> data = patternBytes(0, total);
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    pid_t reader = startSlowReader(fds[0], fds[1], total);
    ASSERT_GT(reader, 0);
    ::close(fds[0]);

    // Without SA_RESTART an interrupted write returns what it wrote so far.
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = onAlarm;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(0, sigaction(SIGALRM, &action, &previous));
    struct itimerval interval = {{0, 2000}, {0, 2000}};
    struct itimerval stopped = {};
    ASSERT_EQ(0, setitimer(ITIMER_REAL, &interval, nullptr));
    {
        // The sink closes the write end when the block ends, and the reader leaves its loop on
        // that; waiting for the child inside the block would not return.
        FileSink sink(ylFile_handleFromDescriptor(fds[1]));
        sink.write(data.data(), total);
        EXPECT_EQ(int64_t(total), sink.position);
    }
    // The timer stops before the old action is restored, since a late alarm could otherwise meet
    // the default and end the process.
    setitimer(ITIMER_REAL, &stopped, nullptr);
    sigaction(SIGALRM, &previous, nullptr);

    int status = 0;
    ASSERT_EQ(reader, waitpid(reader, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(FileStreams, FilePtrHoldsAHandle) {
    LogCapture log; // the file layer logs the failed open
    FilePtr missing;
    // tryOpen reports failure through its result, where the opening constructor stops the program.
    EXPECT_FALSE(missing.tryOpen(path("missing").c_str(), YL_FILE_MODE_READ));
    EXPECT_EQ(0u, missing.handle);

    FilePtr file;
    ASSERT_TRUE(file.tryOpen(path("ten").c_str(), YL_FILE_MODE_READ));
    EXPECT_NE(0u, file.handle);
    char out[3];
    EXPECT_EQ(YL_READ_OK, ylFile_readData(out, 3, 4, file.handle));
    EXPECT_EQ(0, memcmp("456", out, 3));
    YlFileHandle released = file.release();
    EXPECT_EQ(0u, file.handle);
    {
        FilePtr adopted(released);
        EXPECT_EQ(released, adopted.handle);
    }
    EXPECT_NE(YL_FILE_OK, ylFile_close(released)) << "the holder closed it";

    FilePtr opened(path("ten").c_str(), YL_FILE_MODE_READ);
    EXPECT_NE(0u, opened.handle);
    EXPECT_EQ(0, opened.close());
    EXPECT_EQ(0u, opened.handle);
    opened.open(path("ten").c_str(), YL_FILE_MODE_READ);
    EXPECT_NE(0u, opened.handle);
}

} // namespace
