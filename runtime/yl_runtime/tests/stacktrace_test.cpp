/*
 * Exercises stack capture, hashing, conversion to text, logging and the cache that gives equal
 * stacks one identifier. Tests of pure text or hashing use made-up addresses and hand-filled
 * frames, so their results are exact. Tests of real captures go through functions kept out of line
 * and look for those functions' names, because real addresses differ between builds. The logging
 * tests record what reaches a logger slot, and the cache tests supply the memory block that the
 * cache works in.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "yl_runtime/yl_coroutine.h"
#include "yl_runtime/yl_stacktrace.h"

namespace {

// Turns a number into an address that is compared, hashed or looked up but not read through.
void* fakeAddress(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// Each of the 16 address bytes goes in as hash * 33 + byte, starting from 5381. The expected
// number therefore holds for 8-byte little-endian pointers; the zero bytes count too.
TEST(StacktraceHash, Djb2OverTheAddressBytes) {
    void* addresses[] = {fakeAddress(0x10), fakeAddress(0x20)};
    EXPECT_EQ(0x9587935u, ylStacktrace_hash(addresses, 2));
    // An empty stack gives 0, not the starting value 5381.
    EXPECT_EQ(0u, ylStacktrace_hash(addresses, 0));
    void* swapped[] = {fakeAddress(0x20), fakeAddress(0x10)};
    EXPECT_NE(ylStacktrace_hash(addresses, 2), ylStacktrace_hash(swapped, 2));
}

// The marker and whatever follows it are dropped: of four entries with the marker at index 2, two
// stay. Without a marker the count is left alone.
TEST(StacktraceCapture, PostCaptureCutsAtTheCoroutineMarker) {
    void* addresses[] = {fakeAddress(1), fakeAddress(2), fakeAddress(k_stacktraceEndMarker), fakeAddress(3)};
    uint32_t count = 4;
    ylStacktrace_postCapture(addresses, &count);
    EXPECT_EQ(2u, count);
    void* noMarker[] = {fakeAddress(1), fakeAddress(2)};
    count = 2;
    ylStacktrace_postCapture(noMarker, &count);
    EXPECT_EQ(2u, count);
}

// Returns a string because the name lives in the local frame. The expectation inside also fails
// the calling test when the lookup does not give exactly one frame.
std::string functionOf(void* address) {
    YlStackFrame frame;
    EXPECT_EQ(1u, ylStacktrace_symbolize(&address, &frame, 1));
    return frame.function;
}

// Kept out of line so that it has a frame of its own to find. `out` must have room for 64
// addresses.
__attribute__((noinline)) uint32_t captureInner(void** out, uint32_t skip, uint32_t* hash) {
    uint32_t count = ylStacktrace_capture(out, 64, skip, hash);
    __asm__ volatile("" ::: "memory"); // keeps the call from becoming a tail call
    return count;
}

__attribute__((noinline)) uint32_t captureOuter(void** out, uint32_t skip, uint32_t* hash) {
    uint32_t count = captureInner(out, skip, hash);
    __asm__ volatile("" ::: "memory");
    return count;
}

// With skip 0 the first frame is the function that called the capture, not the capture itself.
// With skip 1 the list begins one caller further out. Both captures start from this test body, so
// the counts differ by exactly one.
TEST(StacktraceCapture, LeavesOutItsOwnFrameAndSkippedFrames) {
    void* frames[64];
    uint32_t hash = 0;
    uint32_t count = captureOuter(frames, 0, &hash);
    ASSERT_GE(count, 3u);
    EXPECT_EQ(ylStacktrace_hash(frames, count), hash);
    EXPECT_NE(std::string::npos, functionOf(frames[0]).find("captureInner(")) << functionOf(frames[0]);
    EXPECT_NE(std::string::npos, functionOf(frames[1]).find("captureOuter(")) << functionOf(frames[1]);

    void* skipped[64];
    // The hash output is optional; null is passed here.
    uint32_t skippedCount = captureOuter(skipped, 1, nullptr);
    EXPECT_EQ(count - 1, skippedCount);
    EXPECT_NE(std::string::npos, functionOf(skipped[0]).find("captureOuter("));

    void* few[64];
    // Skipping more frames than exist gives an empty result. `hash` still holds the first
    // capture's value, so the 0 checked next must have been written by this call.
    EXPECT_EQ(0u, ylStacktrace_capture(few, 64, 1000, &hash));
    EXPECT_EQ(0u, hash);
}

// Carries the result out of the coroutine through its user pointer. It lives in the test body, so
// it must outlast the resume.
struct CoroutineCapture {
    void* captured[64];
    uint32_t capturedCount = 0;
};

__attribute__((noinline)) void captureInCoroutine(YlCoroutine*, void* user) {
    CoroutineCapture* result = static_cast<CoroutineCapture*>(user);
    result->capturedCount = ylStacktrace_capture(result->captured, 64, 0, nullptr);
    __asm__ volatile("" ::: "memory");
}

TEST(StacktraceCapture, EndsBeforeTheCoroutineStart) {
    CoroutineCapture result;
    YlCoroutine* coroutine = ylCoroutine_init(captureInCoroutine, &result, 0);
    ASSERT_NE(nullptr, coroutine);
    // One resume is enough, since the function does not yield. The addresses are copied into
    // `result`, so they can be read after the coroutine is shut.
    ylCoroutine_resume(coroutine);
    ylCoroutine_shut(coroutine);

    // Whether the walk meets the marker or stops at the coroutine's entry
    // frame, nothing of the resuming thread's stack may show.
    ASSERT_GE(result.capturedCount, 1u);
    EXPECT_NE(std::string::npos, functionOf(result.captured[0]).find("captureInCoroutine("));
    for (uint32_t i = 0; i < result.capturedCount; ++i) {
        EXPECT_NE(k_stacktraceEndMarker, reinterpret_cast<uintptr_t>(result.captured[i]));
        EXPECT_EQ(std::string::npos, functionOf(result.captured[i]).find("EndsBeforeTheCoroutineStart"))
            << functionOf(result.captured[i]);
    }
}

TEST(StacktraceText, FrameToString) {
    YlStackFrame frame;
    ylStacktrace_initFrame(&frame, 0, "f", "a.c", 0);
    char out[64];
    EXPECT_EQ(7, ylStacktrace_frameToString(&frame, out, sizeof(out)));
    EXPECT_STREQ("f (a.c)", out);
    frame.line = 12;
    EXPECT_EQ(16, ylStacktrace_frameToString(&frame, out, sizeof(out)));
    EXPECT_STREQ("f (a.c, line 12)", out);
    frame.address = 0xabc;
    EXPECT_EQ(21, ylStacktrace_frameToString(&frame, out, sizeof(out)));
    EXPECT_STREQ("abc: f (a.c, line 12)", out);
    // Null with size 0 only measures; the result is the same 21.
    EXPECT_EQ(21, ylStacktrace_frameToString(&frame, nullptr, 0));

    ylStacktrace_initFrame(&frame, 0, nullptr, nullptr, 0);
    EXPECT_EQ(0, ylStacktrace_frameToString(&frame, out, sizeof(out)));
    EXPECT_STREQ("", out);
}

// A small output keeps what snprintf keeps (size - 1 bytes), less a character
// that would be split; the result is always the full length.
TEST(StacktraceText, FrameToStringCutsAsSnprintf) {
    struct Case {
        const char* function;
        const char* file;
        uint32_t line;
        int size;
        // What the output must hold. For the two-byte character after "f", size 3 leaves room for
        // two bytes, which would split it, so only "f" stays; size 4 keeps it whole.
        const char* kept;
        // Length of the uncut text in bytes, without the terminator, whatever the size.
        int full;
    };
    // "\xc3\xa9" is one two-byte character.
    const Case cases[] = {
        {"f", "a.c", 12, 5, "f (a", 16},
        {"f", "a.c", 12, 16, "f (a.c, line 12", 16},
        {"f", "a.c", 12, 17, "f (a.c, line 12)", 16},
        {"f", "a.c", 0, 1, "", 7},
        {"f", "a.c", 0, 2, "f", 7},
        {"f\xc3\xa9", "a.c", 0, 3, "f", 9},
        {"f\xc3\xa9", "a.c", 0, 4, "f\xc3\xa9", 9},
        {"f", "\xc3\xa9.c", 0, 5, "f (", 8},
        {"f", "\xc3\xa9.c", 0, 6, "f (\xc3\xa9", 8},
    };
    for (const Case& c : cases) {
        YlStackFrame frame;
        ylStacktrace_initFrame(&frame, 0, c.function, c.file, c.line);
        char out[32];
        // A known fill, so that a byte written at index `size` or a missing terminator shows up.
        memset(out, 'x', sizeof(out));
        EXPECT_EQ(c.full, ylStacktrace_frameToString(&frame, out, c.size)) << c.size;
        EXPECT_STREQ(c.kept, out) << c.function << " " << c.size;
        EXPECT_EQ('x', out[c.size]) << "wrote past the size " << c.size;
    }
    YlStackFrame frame;
    ylStacktrace_initFrame(&frame, 0xabc, "f", "a.c", 12);
    // A real pointer with size 0: not even a terminator may be written.
    char untouched = 'x';
    EXPECT_EQ(21, ylStacktrace_frameToString(&frame, &untouched, 0));
    EXPECT_EQ('x', untouched);
}

TEST(StacktraceText, ToStringAndLength) {
    YlStackFrame frames[2];
    ylStacktrace_initFrame(&frames[0], 0, "f", "a.c", 0);
    ylStacktrace_initFrame(&frames[1], 0, "g", nullptr, 0);
    // Each frame takes its text and a newline, 8 and 2 bytes, and the terminator adds 1. Measuring
    // with null gives the same 11, so that number can be used directly as the buffer size.
    EXPECT_EQ(8 + 2 + 1, ylStacktrace_stringLength(frames, 2));
    EXPECT_EQ(11, ylStacktrace_toString(frames, 2, nullptr, 0));
    char out[32];
    EXPECT_EQ(11, ylStacktrace_toString(frames, 2, out, sizeof(out)));
    EXPECT_STREQ("f (a.c)\ng\n", out);
    // Exactly the measured size; the whole text and its terminator must fit.
    char tight[11];
    EXPECT_EQ(11, ylStacktrace_toString(frames, 2, tight, sizeof(tight)));
    EXPECT_STREQ("f (a.c)\ng\n", tight);
    char small[6];
    EXPECT_EQ(10, ylStacktrace_toString(frames, 2, small, sizeof(small)));
    // A cut text still ends in a terminator, here in the last of the 6 bytes.
    EXPECT_EQ(0, small[5]);
}

// Mangled names are demangled and others are kept as they are. In the file, leading "../" parts
// and "." are dropped, and a directory followed by ".." cancels out, so "src/./core/../path.cpp"
// becomes "src/path.cpp".
TEST(StacktraceText, InitFrameCleansTheFile) {
    YlStackFrame frame;
    ylStacktrace_initFrame(&frame, 0x10, "_ZN5yorla4Path9normalizeEv", "../../src/./core/../path.cpp", 7);
    EXPECT_EQ(0x10u, frame.address);
    EXPECT_EQ(7u, frame.line);
    EXPECT_STREQ("yorla::Path::normalize()", frame.function);
    EXPECT_STREQ("src/path.cpp", frame.file);

    // 256 characters, too long to keep. The last 131 remain, because the end of a path tells more
    // than its beginning.
    std::string longFile = "/" + std::string(150, 'd') + "/" + std::string(100, 'e') + ".cpp";
    ylStacktrace_initFrame(&frame, 0, "plain", longFile.c_str(), 0);
    EXPECT_STREQ("plain", frame.function);
    EXPECT_EQ(131u, strlen(frame.file));
    EXPECT_EQ(longFile.substr(longFile.size() - 131), frame.file);
}

// Accepted lines have a name, "(in ...)" and a parenthesised file with a number after the colon.
// The rejected ones each break one part: no opening parenthesis, no file group, an empty name, no
// colon, no number, no closing parenthesis. A negative number is accepted and wraps, so -3 is
// stored as 4294967293.
TEST(StacktraceText, ToolLines) {
    struct Case {
        const char* text;
        bool ok;
        const char* function;
        const char* file;
        uint32_t line;
    };
    const Case cases[] = {
        {"main (in game) (main.m:17)", true, "main", "main.m", 17},
        {"-[AppDelegate start] (in game) (AppDelegate.m: 120)", true, "-[AppDelegate", nullptr, 0},
        {"yorla::run() (in libyorla.dylib) (run.cpp:-3)", true, "yorla::run()", "run.cpp", uint32_t(-3)},
        {"main (in game) main.m:17)", false, nullptr, nullptr, 0},
        {"main (in game)", false, nullptr, nullptr, 0},
        {" (in game) (main.m:17)", false, nullptr, nullptr, 0},
        {"main (in game) (main.m)", false, nullptr, nullptr, 0},
        {"main (in game) (main.m:x)", false, nullptr, nullptr, 0},
        {"main (in game) (main.m:17", false, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        YlStackFrame frame;
        EXPECT_EQ(c.ok, ylParse_macStackFrame(c.text, &frame));
        // A row with a null file checks only that the line is accepted; its fields are not
        // compared.
        if (c.ok && c.file) {
            EXPECT_STREQ(c.function, frame.function);
            EXPECT_STREQ(c.file, frame.file);
            EXPECT_EQ(c.line, frame.line);
        }
    }
}

// The slot is installed for the length of this call and records from debug level up, so the info
// lines reach it. The messages are returned by value, since the recorder ends with the function.
std::vector<std::string> logTrace(void* const* addresses, uint32_t count, uint32_t max) {
    RecordingSlot slot(0, YL_LOG_DEBUG);
    ylStacktrace_log(YL_LOG_INFO, addresses, count, max);
    return slot.recorder.messages();
}

// A maximum of 3 over 10 frames logs 3 lines and one that counts the other 7. A maximum of 0 means
// no limit, and one equal to or above the count adds no closing line.
TEST(StacktraceLog, MaximumAndUnknownFrames) {
    void* addresses[10];
    for (uintptr_t i = 0; i < 10; ++i) {
        addresses[i] = fakeAddress(0x10 + i);
    }
    std::vector<std::string> lines = logTrace(addresses, 10, 3);
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("10: <unknown>(<unknown>:0)", lines[0]);
    EXPECT_EQ("12: <unknown>(<unknown>:0)", lines[2]);
    EXPECT_EQ("... (7 more)\n", lines[3]);
    EXPECT_EQ(10u, logTrace(addresses, 10, 0).size());
    EXPECT_EQ(10u, logTrace(addresses, 10, 10).size());
    EXPECT_EQ(10u, logTrace(addresses, 10, 12).size());
}

TEST(StacktraceLog, PrintStopsAfterMain) {
    RecordingSlot slot(0, YL_LOG_DEBUG);
    ylStacktrace_print(0);
    std::vector<std::string> lines = slot.recorder.messages();
    // Stops here when nothing was logged, because the checks below read the first and last line.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::string::npos, lines[0].find("StacktraceLog_PrintStopsAfterMain_Test::TestBody()"));
    EXPECT_NE(std::string::npos, lines.back().find(": main(")) << lines.back();
    for (const std::string& line : lines) {
        EXPECT_EQ(std::string::npos, line.find("_Z")) << "frames are demangled: " << line;
        EXPECT_NE(std::string::npos, line.find("(<unknown>:0)")) << "no source file is known: " << line;
        // Compares addresses, not text, so exactly the last element is exempt and "main" in an
        // earlier line still fails.
        if (&line != &lines.back()) {
            EXPECT_EQ(std::string::npos, line.find(": main("));
        }
    }
}

// Builds a trace that goes on for two made-up frames after main, with a maximum that lets one of
// them through. Logging must stop at main and also leave out the line that counts held-back
// frames.
TEST(StacktraceLog, NothingMoreAfterMainEvenWhenFramesAreHeldBack) {
    void* captured[64];
    uint32_t count = ylStacktrace_capture(captured, 64, 0, nullptr);
    std::vector<void*> addresses;
    for (uint32_t i = 0; i < count; ++i) {
        addresses.push_back(captured[i]);
        if (functionOf(captured[i]) == "main") {
            break;
        }
    }
    // If main was not found, the loop above ran to the end of the capture and the counts below
    // would mean nothing.
    ASSERT_EQ("main", functionOf(addresses.back()));
    size_t throughMain = addresses.size();
    addresses.push_back(fakeAddress(0x10));
    addresses.push_back(fakeAddress(0x20));
    std::vector<std::string> lines = logTrace(addresses.data(), static_cast<uint32_t>(addresses.size()),
                                              static_cast<uint32_t>(throughMain + 1));
    ASSERT_EQ(throughMain, lines.size());
    EXPECT_NE(std::string::npos, lines.back().find(": main(")) << lines.back();
}

// Gives each test a cache over a block of the size it picks. The cache keeps pointers into
// `block`, so the vector must not be resized without setting the cache up again, as init does.
class StacktraceCache : public testing::Test {
protected:
    // Exactly sized, so that the sanitizer sees any write past the block.
    void init(size_t size) {
        block.assign(size, 0);
        ylStacktrace_initCache(&cache, block.data(), size);
    }
    std::vector<uint8_t> block;
    YlStacktraceCache cache;
};

// Its own frame makes this path differ from cachedPathB's, so each gets its own identifier.
__attribute__((noinline)) int32_t cachedPathA(YlStacktraceCache* cache) {
    int32_t id = ylStacktrace_captureWithCache(cache, 64, 0);
    __asm__ volatile("" ::: "memory");
    return id;
}

// Its body differs from cachedPathA's, so that the two are not folded into one.
__attribute__((noinline)) int32_t cachedPathB(YlStacktraceCache* cache) {
    int32_t id = ylStacktrace_captureWithCache(cache, 63, 0);
    __asm__ volatile("" ::: "memory");
    return id;
}

// Identifiers count up from 0 in the order in which stacks are first seen. Capturing a known stack
// gives its old identifier and adds nothing, so three captures leave a count of 2.
TEST_F(StacktraceCache, SameCallPathSameIdentifier) {
    init(8192);
    // One call site for both captures; a count the compiler cannot see keeps
    // the loop from being unrolled into two.
    int32_t ids[2] = {-1, -1};
    int n = 2;
    __asm__ volatile("" : "+r"(n));
    for (int i = 0; i < n; ++i) {
        ids[i] = cachedPathA(&cache);
    }
    int32_t first = ids[0];
    int32_t again = ids[1];
    EXPECT_EQ(0, first);
    EXPECT_EQ(0, again);
    int32_t other = cachedPathB(&cache);
    EXPECT_EQ(1, other);
    EXPECT_EQ(2u, cache.count);

    uint32_t count = 0;
    void* const* frames = ylStacktrace_getFromCache(&cache, 0, &count);
    ASSERT_NE(nullptr, frames);
    ASSERT_GT(count, 1u);
    EXPECT_NE(std::string::npos, functionOf(frames[0]).find("cachedPathA("));
    frames = ylStacktrace_getFromCache(&cache, 1, &count);
    EXPECT_NE(std::string::npos, functionOf(frames[0]).find("cachedPathB("));
    // An identifier not handed out, above the range or negative, gives null and sets the count to
    // 0. That covers -1, which a full cache returns.
    EXPECT_EQ(nullptr, ylStacktrace_getFromCache(&cache, 2, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(nullptr, ylStacktrace_getFromCache(&cache, -1, &count));
}

TEST_F(StacktraceCache, FullCacheAnswersMinusOne) {
    // 520 bytes between the cursors is full; 521 still takes a stack.
    init(520);
    EXPECT_EQ(520, cache.indexCursor - cache.framesCursor);
    EXPECT_EQ(-1, cachedPathA(&cache));
    // The index cursor is kept at a multiple of 4, so a block of 521 bytes would leave 520 between
    // the cursors and still be full. 524 is the next size that works.
    init(521 + 3);
    EXPECT_EQ(524, cache.indexCursor - cache.framesCursor);
    EXPECT_EQ(0, cachedPathA(&cache));
}

// These sizes are 3, 2 and 1 bytes over 1024. The index grows from the end of the block, so its
// start must be rounded down to a multiple of 4; rounding up would put it past the end.
TEST_F(StacktraceCache, IndexStaysInsideAnUnevenBlock) {
    for (size_t size : {1027u, 1026u, 1025u}) {
        SCOPED_TRACE(size);
        init(size);
        EXPECT_LE(cache.indexCursor, block.data() + size);
        EXPECT_EQ(0, reinterpret_cast<uintptr_t>(cache.indexCursor) % 4);
        EXPECT_EQ(0, cachedPathA(&cache));
        EXPECT_EQ(1, cachedPathB(&cache));
        uint32_t count = 0;
        EXPECT_NE(nullptr, ylStacktrace_getFromCache(&cache, 1, &count));
    }
}

} // namespace
