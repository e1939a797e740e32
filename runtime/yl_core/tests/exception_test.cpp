/*
 * Checks that an exception's message stays within 223 bytes without ending inside a UTF-8
 * character, and that captured stacks begin at the code that asked for them. Table-driven tests
 * build messages around that limit, then append text or a file path. The stack tests call noinline
 * helpers to a chosen depth, so that names, counts and skipped frames can be predicted. Exceptions
 * keep raw addresses, which a helper turns into names, while stack traces carry symbolized frames.
 * The last test repeats both captures on a coroutine's stack.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "log_test_support.h"
#include "stream_test_support.h"
#include "yl_core/exception.h"
#include "yl_runtime/yl_coroutine.h"

namespace {

using yorla::Exception;
using yorla::FileException;
using yorla::StackTrace;

// 22 bytes long, so a cut message keeps at most 201 bytes of its own text: 201 + 22 = 223.
const std::string k_truncated = "...(message truncated)";
const std::string k_eAcute = "\xC3\xA9";   // 2 bytes
const std::string k_euro = "\xE2\x82\xAC"; // 3 bytes
// Each byte has the form 10xxxxxx, which cannot start a UTF-8 character. Stepping back from the
// mark at 201 to a character start therefore reaches 0, and the remark is all that is left.
const std::string k_continuations(300, '\x80');

std::string repeat(size_t n, char c = 'a') {
    return std::string(n, c);
}

TEST(Exception, MessageFormattingAndTruncation) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // In the mark cases a cut at 201 would split a character. After 200 letters a two-byte one
    // fills indexes 200 and 201, so the text is cut back to 200; after 199 letters a three-byte
    // one fills 199 to 201, so 199 stay. One that starts at 201 is dropped whole.
    const Case cases[] = {
        {"short", "disk full", "disk full"},
        {"223 bytes fit", repeat(223), repeat(223)},
        {"224 bytes are cut", repeat(224), repeat(201) + k_truncated},
        {"300 bytes are cut", repeat(300), repeat(201) + k_truncated},
        {"two-byte character across index 223", repeat(222) + k_eAcute, repeat(201) + k_truncated},
        {"two-byte character across the mark", repeat(200) + k_eAcute + repeat(100, 'b'),
         repeat(200) + k_truncated},
        {"three-byte character across the mark", repeat(199) + k_euro + repeat(100, 'b'),
         repeat(199) + k_truncated},
        {"character starting at the mark", repeat(201) + k_eAcute + repeat(100, 'b'),
         repeat(201) + k_truncated},
        {"continuation bytes only", k_continuations, k_truncated},
    };
    for (const Case& c : cases) {
        Exception e("%s", c.text.c_str());
        EXPECT_EQ(c.expected, std::string(e.message)) << c.name;
        EXPECT_LE(strlen(e.message), 223u) << c.name;
    }
    Exception formatted("code %d in %s", 42, "loader");
    EXPECT_STREQ("code 42 in loader", formatted.message);
    Exception empty;
    EXPECT_STREQ("", empty.message);
    EXPECT_EQ(0u, empty.frameCount);
}

TEST(Exception, AppendAddsWhatIsMissingAndFits) {
    struct Case {
        const char* name;
        std::string message;
        std::string text;
        std::string expected;
    };
    // Room is 223 minus the current length, and a character that does not fit whole is left out.
    // With 220 bytes there is room for 3, so "xy" goes in without the three-byte character; with
    // 219 there is room for 4, which takes two of the three two-byte ones. Four letters already
    // found among the 220 add nothing.
    const Case cases[] = {
        {"new text", "Read error", " at 12", "Read error at 12"},
        {"contained text", "Read error at 12", "error", "Read error at 12"},
        {"full message", repeat(223), "x", repeat(223)},
        {"character fits the room exactly", repeat(221), k_eAcute, repeat(221) + k_eAcute},
        {"cut inside a character", repeat(222), k_eAcute, repeat(222)},
        {"cut before a three-byte character", repeat(220), "xy" + k_euro, repeat(220) + "xy"},
        {"cut between two characters", repeat(219), k_eAcute + k_eAcute + k_eAcute,
         repeat(219) + k_eAcute + k_eAcute},
        {"cut text already contained", repeat(220), "aaaa", repeat(220)},
        {"empty text", "Read error", "", "Read error"},
    };
    for (const Case& c : cases) {
        Exception e("%s", c.message.c_str());
        e.append("%s", c.text.c_str());
        EXPECT_EQ(c.expected, std::string(e.message)) << c.name;
    }
    Exception twice("Read error");
    twice.append(" (retrying)");
    twice.append(" (retrying)");
    EXPECT_STREQ("Read error (retrying)", twice.message);
}

TEST(Exception, CopyTakesTheMessageAndValidFrames) {
    Exception original("copied %d", 7);
    ASSERT_GT(original.frameCount, 0u);
    Exception copy(original);
    EXPECT_STREQ("copied 7", copy.message);
    ASSERT_EQ(original.frameCount, copy.frameCount);
    EXPECT_EQ(0, memcmp(original.frames, copy.frames, copy.frameCount * sizeof(uint64_t)));

    Exception unterminated;
    // Overwrites the terminating NUL as well, so the array holds no end of string. The copy must
    // come out empty rather than take such a message over.
    memset(unterminated.message, 'x', sizeof(unterminated.message));
    Exception copyOfUnterminated(unterminated);
    EXPECT_STREQ("", copyOfUnterminated.message);
}

TEST(FileException, PathIsAddedWhenItFits) {
    struct Case {
        const char* name;
        const char* path;
        std::string message;
        std::string expected;
    };
    // A path given as a C string is added whole or not at all: with 212 bytes the total would be
    // 212 + 5 + 7 = 224, one too many, so the message stays as it was.
    const Case cases[] = {
        {"short message", "a.txt", "Failed to open file", "Failed to open file (in a.txt)"},
        {"null path", nullptr, "Failed to open file", "Failed to open file"},
        {"empty path", "", "Failed to open file", "Failed to open file"},
        // 211 + 5 + 7 = 223: the last length that takes the path.
        {"path just fits", "a.txt", repeat(211), repeat(211) + " (in a.txt)"},
        {"path one byte too long", "a.txt", repeat(212), repeat(212)},
        {"220-byte message", "a.txt", repeat(220), repeat(220)},
        // The byte at 223 counts as a continuation: the cut drops the last character.
        {"long message is cut without a remark", "a.txt", repeat(300), repeat(222)},
    };
    for (const Case& c : cases) {
        FileException e(c.path, "%s", c.message.c_str());
        EXPECT_EQ(c.expected, std::string(e.message)) << c.name;
        EXPECT_GT(e.frameCount, 0u) << c.name;
    }
    // A view need not end in NUL; the path is cut to the room left.
    const char* buffer = "a.txtXYZ";
    // Here the path field supplies just a length. At 220 bytes the remark is cut to its first two
    // characters; at 223, and after the 300-byte message is cut to 222, nothing is added.
    const Case viewCases[] = {
        {"short message", "a.txt", "Failed to open file", "Failed to open file (in a.txt)"},
        {"empty view", "", "Failed to open file", "Failed to open file"},
        {"220-byte message", "a.txt", repeat(220), repeat(220) + " ("},
        {"223-byte message", "a.txt", repeat(223), repeat(223)},
        {"long message", "a.txt", repeat(300), repeat(222)},
    };
    for (const Case& c : viewCases) {
        // XYZ in a result would mean that the view's length was ignored and the text read up to
        // its NUL.
        yorla::StringView view(buffer, strlen(c.path));
        FileException e(view, "%s", c.message.c_str());
        EXPECT_EQ(c.expected, std::string(e.message)) << c.name;
    }

    FileException original("a.txt", "Read error");
    Exception copy(original);
    EXPECT_STREQ("Read error (in a.txt)", copy.message);
}

std::string functionOf(uint64_t address) {
    void* pointer = reinterpret_cast<void*>(uintptr_t(address));
    YlStackFrame frame;
    EXPECT_EQ(1u, ylStacktrace_symbolize(&pointer, &frame, 1));
    return frame.function;
}

// Depth 40 gives 41 nested calls of this function, more than a capture of 32 addresses can hold.
// noinline keeps the calls from being merged into their callers.
__attribute__((noinline)) Exception makeExceptionAtDepth(int depth) {
    if (depth > 0) {
        Exception e = makeExceptionAtDepth(depth - 1);
        // Work after the call keeps it from becoming a tail call, which would reuse the frame and
        // make the stack shallower than asked.
        __asm__ volatile("" ::: "memory");
        return e;
    }
    return Exception("deep");
}

TEST(Exception, CapturesTheStackOfItsMaker) {
    Exception e = makeExceptionAtDepth(0);
    ASSERT_GE(e.frameCount, 2u);
    // The capture's own frames are left out; the maker is among the innermost.
    bool found = false;
    for (uint32_t i = 0; i < 3 && i < e.frameCount; ++i) {
        found = found || functionOf(e.frames[i]).find("makeExceptionAtDepth") != std::string::npos;
    }
    EXPECT_TRUE(found);
    for (uint32_t i = 0; i < e.frameCount; ++i) {
        EXPECT_EQ(std::string::npos, functionOf(e.frames[i]).find("Exception::init")) << i;
    }

    // Of 32 captured addresses the capture's two and the outermost go.
    Exception deep = makeExceptionAtDepth(40);
    // 32 - 2 - 1 = 29. The 41 helper calls fill the capture no matter how deep the test itself was
    // called from.
    EXPECT_EQ(29u, deep.frameCount);
}

TEST(Exception, LogStackTraceWritesAtMostSixteenFrames) {
    Exception deep = makeExceptionAtDepth(40);
    ASSERT_GT(deep.frameCount, 16u);
    RecordingSlot slot(0, YL_LOG_DEBUG);
    deep.logStackTrace(YL_LOG_ERROR);
    std::vector<RecordedEntry> entries = slot.recorder.entries();
    // Sixteen frames and one closing entry with the number left out. This must hold before the
    // entries are indexed; with 29 frames the last one reads "... (13 more)".
    ASSERT_EQ(17u, entries.size());
    for (const RecordedEntry& entry : entries) {
        EXPECT_EQ(YL_LOG_ERROR, entry.level);
    }
    bool found = false;
    for (int i = 0; i < 3; ++i) {
        found = found || entries[i].message.find("makeExceptionAtDepth") != std::string::npos;
    }
    EXPECT_TRUE(found);
    char more[64];
    snprintf(more, sizeof(more), "... (%u more)\n", deep.frameCount - 16);
    EXPECT_EQ(more, entries[16].message);
}

__attribute__((noinline)) StackTrace traceFromHelper() {
    StackTrace trace;
    trace.capture(0);
    __asm__ volatile("" ::: "memory");
    return trace;
}

// Adds one call between the test and the capture, hence a count one higher than the direct call
// gives.
__attribute__((noinline)) StackTrace traceFromDeeperHelper() {
    StackTrace trace = traceFromHelper();
    __asm__ volatile("" ::: "memory");
    return trace;
}

TEST(StackTrace, CapturesCompareFrameByFrame) {
    StackTrace first;
    StackTrace second;
    volatile int captures = 2; // one call site: a loop the compiler cannot unroll
    for (int i = 0; i < captures; ++i) {
        (i == 0 ? first : second) = traceFromHelper();
    }
    ASSERT_GE(first.count, 2u);
    EXPECT_NE(std::string::npos, std::string(first.frames[0].function).find("traceFromHelper"));
    // Equality includes the return address inside the test body, which is why both captures have
    // to come from the same call expression.
    EXPECT_TRUE(first == second);

    StackTrace deeper = traceFromDeeperHelper();
    EXPECT_EQ(first.count + 1, deeper.count);
    EXPECT_FALSE(first == deeper);

    // Each field of a frame counts.
    struct Change {
        const char* name;
        void (*apply)(YlStackFrame&);
    };
    const Change changes[] = {
        {"address", [](YlStackFrame& f) { f.address += 1; }},
        {"line", [](YlStackFrame& f) { f.line += 1; }},
        {"function", [](YlStackFrame& f) { f.function[0] ^= 1; }},
        {"file", [](YlStackFrame& f) { strcpy(f.file, "other.cpp"); }},
    };
    for (const Change& change : changes) {
        StackTrace changed = first;
        // Changing the outermost frame also shows that the comparison runs to the end of the
        // trace.
        change.apply(changed.frames[first.count - 1]);
        EXPECT_FALSE(first == changed) << change.name;
    }
    StackTrace a;
    StackTrace b;
    EXPECT_TRUE(a == b);
}

// Captures below depth + 1 calls of itself. skip has no effect when the first frame is given.
__attribute__((noinline)) StackTrace traceAtDepth(int depth, int skip, bool knownFirstFrame) {
    if (depth > 0) {
        StackTrace trace = traceAtDepth(depth - 1, skip, knownFirstFrame);
        __asm__ volatile("" ::: "memory");
        return trace;
    }
    StackTrace trace;
    if (knownFirstFrame) {
        trace.capture("main", "src/game/main.cpp", 17);
    } else {
        trace.capture(skip);
    }
    __asm__ volatile("" ::: "memory");
    return trace;
}

TEST(StackTrace, SkippedFramesAndLimits) {
    StackTrace none = traceAtDepth(2, 0, false);
    StackTrace one = traceAtDepth(2, 1, false);
    // At depth 2, frames 0 to 2 are helper calls and frame 3 is the test. Skipping one shifts the
    // rest down, so frame 1 of the first trace matches frame 0 of the second, and 2 matches 1.
    ASSERT_GE(none.count, 4u);
    EXPECT_EQ(none.count - 1, one.count);
    // The frames inside the helper; the test's own differ by call site.
    for (uint64_t i = 0; i < 2; ++i) {
        EXPECT_EQ(none.frames[i + 1].address, one.frames[i].address) << i;
    }
    // Of 32 addresses the capture's two and the outermost go.
    EXPECT_EQ(29u, traceAtDepth(40, 0, false).count);
}

TEST(StackTrace, CaptureWithAKnownFirstFrame) {
    StackTrace trace = traceAtDepth(0, 0, true);
    ASSERT_GE(trace.count, 2u);
    // A frame described by the caller has no code address, so it carries 0; the captured stack
    // follows from index 1.
    EXPECT_EQ(0u, trace.frames[0].address);
    EXPECT_STREQ("main", trace.frames[0].function);
    EXPECT_STREQ("src/game/main.cpp", trace.frames[0].file);
    EXPECT_EQ(17u, trace.frames[0].line);
    EXPECT_NE(std::string::npos, std::string(trace.frames[1].function).find("traceAtDepth"));
    // The given frame and at most 28 of the 31 captured addresses.
    EXPECT_EQ(29u, traceAtDepth(40, 0, true).count);
}

struct CoroutineCaptures {
    StackTrace trace;
    Exception exception;
};

// Runs on the coroutine's stack and writes into an object on the test's stack, which must outlive
// the resume. Calling init directly fills an exception that was constructed empty.
__attribute__((noinline)) void captureInCoroutine(YlCoroutine*, void* user) {
    CoroutineCaptures* captures = static_cast<CoroutineCaptures*>(user);
    captures->trace.capture(0);
    captures->exception.init();
    __asm__ volatile("" ::: "memory");
}

TEST(StackTrace, InsideACoroutineEndsAtItsEntry) {
    CoroutineCaptures captures;
    YlCoroutine* coroutine = ylCoroutine_init(captureInCoroutine, &captures, 0);
    ASSERT_NE(nullptr, coroutine);
    // One resume is enough: the function captures twice and returns without yielding, so the
    // results are complete before the shutdown.
    ylCoroutine_resume(coroutine);
    ylCoroutine_shut(coroutine);

    ASSERT_GE(captures.trace.count, 1u);
    EXPECT_NE(std::string::npos, std::string(captures.trace.frames[0].function).find("captureInCoroutine"));
    for (uint64_t i = 0; i < captures.trace.count; ++i) {
        // Neither the marker value nor a function of the resuming test may appear. googletest puts
        // the test's name into its generated class, so finding that text in a function name would
        // mean the walk had left the coroutine's stack.
        EXPECT_NE(k_coroutineStackBaseMarker, captures.trace.frames[i].address);
        EXPECT_EQ(std::string::npos, std::string(captures.trace.frames[i].function).find("InsideACoroutine"))
            << captures.trace.frames[i].function;
    }
    ASSERT_GE(captures.exception.frameCount, 1u);
    for (uint32_t i = 0; i < captures.exception.frameCount; ++i) {
        EXPECT_NE(k_coroutineStackBaseMarker, captures.exception.frames[i]);
        EXPECT_EQ(std::string::npos, functionOf(captures.exception.frames[i]).find("InsideACoroutine"));
    }
}

} // namespace
