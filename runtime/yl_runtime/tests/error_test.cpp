/*
 * Exercises how the runtime reports errors: fatal, data and environment errors, warnings,
 * assertion texts and a few related settings. Fatal paths end the process, so those tests run them
 * in a GoogleTest child process and judge them by its exit status and by what reached standard
 * error; handlers and flags set inside such a statement vanish with the child. Warnings and
 * assertion texts return to the caller, so their tests run in place, collect the results in a
 * vector or a recorded log slot, and must put shared handlers and flags back. The runtime has to
 * be initialised before the tests run, because a report made earlier aborts without reaching a
 * handler.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "log_test_support.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_runtime.h"

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::KilledBySignal;
using testing::Not;


// A fatal handler that shows what it received on standard error.
int printingFatalHandler(const char* message, const char* file, int32_t line) {
    // Prints the length as well, so the tests can check exactly where a long message was cut. The
    // null check is needed because "%s" with a null pointer is undefined.
    fprintf(stderr, "HANDLER[%s] len=%zu at %s:%d\n", message, strlen(message), file ? file : "(null)", line);
    // The process aborts soon after the handler returns, and abort need not flush streams.
    fflush(stderr);
    return 0;
}

class ErrorDeathTest : public testing::Test {
protected:
    // In this style the child starts the test program afresh and runs the test again up to the
    // death statement, instead of going on from a bare fork, which would carry over only the
    // calling thread. Locals built before the statement are therefore built again in the child.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// ---------------------------------------------------------------- fatal reports

struct FatalCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // that GoogleTest allows there.
    const char* name;
    const char* format;
    std::string argument; // passed through "%s" when format is "%s"
    // Searched for anywhere in the output, so a case can check just the tail of a very long
    // message.
    const char* expected; // regular expression for standard error
};

class ErrorFatalMessage : public ErrorDeathTest, public testing::WithParamInterface<FatalCase> {};

TEST_P(ErrorFatalMessage, ReachesTheHandlerFormattedAndCut) {
    const FatalCase& c = GetParam();
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(printingFatalHandler);
            const char* format = c.format;
            if (format && strcmp(format, "%s") == 0) {
                // Does not return, so the format "%s" never reaches the call below, where it would
                // be paired with an integer argument.
                ylErr_callFatalHandler("src/f.cpp", 21, "%s", c.argument.c_str());
            }
            ylErr_callFatalHandler("src/f.cpp", 21, format, 0);
        },
        c.expected);
}

// The limit is 12287 bytes. One byte more gives 12288: the first 12263 are kept and the 21-byte
// note " [cut: 25 more bytes]" brings the length to 12284. In the last case a two-byte character
// starts after 12262 letters, so a cut at 12263 would split it; the cut moves back one byte, 2 +
// 30 = 32 bytes are dropped, and the length is 12262 + 21 = 12283.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorFatalMessage,
    testing::Values(
        FatalCase{"EmptyFormat", "", "", "HANDLER\\[<empty message>\\] len=15 at src/f.cpp:21"},
        FatalCase{"NullFormat", nullptr, "", "HANDLER\\[<empty message>\\]"},
        FatalCase{"Formatted", "value=%d!", "", "HANDLER\\[value=0!\\] len=8"},
        // A message holds two paths of 4096 bytes and more; past its most it
        // is cut, never in a character, and says so.
        FatalCase{"LongestKeptWhole", "%s", std::string(YL_LOG_MESSAGE_MAX, 'a'), "a\\] len=12287 "},
        FatalCase{"OnePastTheLongestSaysItCut", "%s", std::string(YL_LOG_MESSAGE_MAX + 1, 'a'),
                  "a \\[cut: 25 more bytes\\]\\] len=12284 "},
        FatalCase{"CutNeverSplitsACharacter", "%s",
                  std::string(YL_LOG_MESSAGE_MAX - 25, 'a') + k_e2 + std::string(30, 'b'),
                  "a \\[cut: 32 more bytes\\]\\] len=12283 "}),
    [](const testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

// The percent signs must come through untouched: the text is 11 bytes long on both sides. An empty
// text is still replaced by the placeholder.
TEST_F(ErrorDeathTest, UnformattedMessagesArePassedAsTheyAre) {
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(printingFatalHandler);
            ylErr_callFatalHandlerUnformatted(nullptr, 0, "50% %d done");
        },
        "HANDLER\\[50% %d done\\] len=11 at \\(null\\):0");
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(printingFatalHandler);
            ylErr_callFatalHandlerUnformatted("f", 1, "");
        },
        "HANDLER\\[<empty message>\\]");
}

// A data error, or one of the program's surroundings, reaches the same
// handler, formatted, without file or line, and says which; a fatal report
// says it is neither (a handler that returned control to its caller would
// otherwise see a stale answer).
int dataErrorHandler(const char* message, const char* file, int32_t line) {
    // The file is printed without a null check, because data and environment errors arrive with an
    // empty file name, which shows as "[]".
    fprintf(stderr, "HANDLER[%s] at [%s]:%d data=%d environment=%d\n", message, file, line,
            ylErr_isDataError() ? 1 : 0, ylErr_isEnvironmentError() ? 1 : 0);
    fflush(stderr);
    return 0;
}

TEST_F(ErrorDeathTest, DataErrorsReachTheFatalHandlerMarked) {
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(dataErrorHandler);
            ylErr_callDataErrorHandler("%s is %s", "assets.index", "empty");
        },
        "HANDLER\\[assets.index is empty\\] at \\[\\]:0 data=1 environment=0");
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(dataErrorHandler);
            ylErr_callEnvironmentErrorHandler("no path (%s)", "File name too long");
        },
        "HANDLER\\[no path \\(File name too long\\)\\] at \\[\\]:0 data=0 environment=1");
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(dataErrorHandler);
            ylErr_callFatalHandler("f", 2, "Invalid handle");
        },
        "HANDLER\\[Invalid handle\\] at \\[f\\]:2 data=0 environment=0");
}

// The text as a regular expression that matches it alone.
std::string escaped(const std::string& text) {
    // Puts a backslash before each character with a meaning in regular expressions, so "no (a.b)"
    // becomes "no \(a\.b\)". Without this the parentheses and dots of a message would act as
    // operators.
    std::string out;
    for (char c : text) {
        if (strchr("()[]{}.*+?^$|\\", c)) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// The longest data error the game meets: a blob file and its index, each a
// path of 4095 bytes, reach the handler whole, formatted in static room (the
// heap is not touched: memory may be what ran out).
TEST_F(ErrorDeathTest, DataErrorNamingTwoLongestPathsReachesTheHandlerWhole) {
    // The paths come to 4092 and 4094 bytes and the whole message to 8255, which is below the
    // 12287 at which a message is cut, so it is expected without a cut note.
    const std::string blob = "/" + std::string(4080, 'd') + "/fonts.blob";
    const std::string index = "/" + std::string(4080, 'd') + "/assets.index";
    const std::string message =
        "Decompression failed: Error (the blob file " + blob + " or the index " + index + " is damaged)";
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(dataErrorHandler);
            ylErr_callDataErrorHandler("Decompression failed: %s (the blob file %s or the index %s is damaged)",
                                       "Error", blob.c_str(), index.c_str());
        },
        "HANDLER\\[" + escaped(message) + "\\] at \\[\\]:0 data=1");
}

// The handler is installed before the flag is cleared, so its silence comes from the flag and not
// from a missing handler. The flag is changed in the child only, and both the formatted and the
// unformatted entry point have to check it.
TEST_F(ErrorDeathTest, BeforeStartUpAbortsWithoutCallingTheHandler) {
    EXPECT_EXIT(
        {
            ylErr_setFatalHandler(printingFatalHandler);
            runtime_isInitialized = false;
            ylErr_callFatalHandler("f", 1, "too early");
        },
        KilledBySignal(SIGABRT), Not(HasSubstr("HANDLER")));
    EXPECT_EXIT(
        {
            ylErr_setFatalHandler(printingFatalHandler);
            runtime_isInitialized = false;
            ylErr_callFatalHandlerUnformatted("f", 1, "too early");
        },
        KilledBySignal(SIGABRT), Not(HasSubstr("HANDLER")));
}

// A handler's return value cannot resume the program: this one returns 0 and the process still
// ends by SIGABRT.
TEST_F(ErrorDeathTest, HandlerThatReturnsStillEndsTheProcess) {
    EXPECT_EXIT(
        {
            ylErr_setFatalHandler(printingFatalHandler);
            ylErr_callFatalHandler("f", 1, "%s", "returning");
        },
        KilledBySignal(SIGABRT), "HANDLER\\[returning\\]");
}

// A null handler selects the default one, which writes the location as "file(line): " in front of
// the formatted message.
TEST_F(ErrorDeathTest, DefaultHandlerPrintsTheAssertionText) {
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(nullptr);
            ylErr_callFatalHandler("some/dir/boom.cpp", 7, "boom %d", 1);
        },
        "boom\\.cpp\\(7\\): boom 1");
}

// Kept out of line so that it has a stack frame of its own, which the trace test looks for by
// name.
__attribute__((noinline)) void fatalFromHere() {
    ylErr_callFatalHandler("some/dir/trace.cpp", 9, "%s", "traced");
}

TEST_F(ErrorDeathTest, DefaultHandlerTraceStartsAtTheCaller) {
    // The pattern allows only one line break between the message and the line naming
    // fatalFromHere. A frame of the reporting code listed first would make it fail.
    EXPECT_DEATH(
        {
            // Every level of slot 0 to standard error, where the death test can see it.
            ylLog_destroyLogger(0);
            ylLog_createLogger(0, nullptr, nullptr);
            log_loggers[0].target = 2 + 1;
            log_loggers[0].flags = YL_LOGGER_LOCKED;
            ylErr_setFatalHandler(nullptr);
            fatalFromHere();
        },
        "trace\\.cpp\\(9\\): traced\n[0-9a-f]+: [^\n]*fatalFromHere");
}

// Counts handler entries in the child process, where it starts at zero.
int s_reentryDepth;

int reenteringHandler(const char* message, const char*, int32_t) {
    ++s_reentryDepth;
    fprintf(stderr, "depth%d[%s] ", s_reentryDepth, message);
    fflush(stderr);
    // Only the first entry reports again, so the nesting stops at depth 2. That inner report ends
    // the process, so the first entry never gets past it.
    if (s_reentryDepth == 1) {
        ylErr_callFatalHandler("f", 2, "%s", "inner");
    }
    return 0;
}

// The thread that is already reporting must not wait for itself: its second report goes straight
// to the handler, unlike one from another thread.
TEST_F(ErrorDeathTest, FatalErrorInsideTheHandlerEntersItAgain) {
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(reenteringHandler);
            ylErr_callFatalHandler("f", 1, "%s", "outer");
        },
        "depth1\\[outer\\] depth2\\[inner\\]");
}

// Tells the second thread that the first is inside the handler. It is opened in the child, before
// the thread that waits on it starts.
YlSemaphore s_firstInHandler;

int firstReporterHandler(const char* message, const char*, int32_t) {
    if (strcmp(message, "first") == 0) {
        // Signalled before the pause, so the second thread has time to make its report while this
        // one still holds the handler.
        ylSemaphore_signal(&s_firstInHandler);
        ylThread_sleep(300);
        fprintf(stderr, "FIRST-DONE\n");
    } else {
        fprintf(stderr, "SECOND-HANDLED\n");
    }
    fflush(stderr);
    return 0;
}

TEST_F(ErrorDeathTest, SecondReporterWaitsWhileTheFirstEndsTheProcess) {
    // The second thread reports only once the first is in the handler, and is then held until the
    // process aborts. Its text must therefore be absent, while FIRST-DONE shows that the first
    // handler ran to its end.
    EXPECT_EXIT(
        {
            ylSemaphore_open(&s_firstInHandler, 0, 1);
            ylErr_setFatalHandler(firstReporterHandler);
            std::thread second([] {
                ylSemaphore_wait(&s_firstInHandler);
                ylErr_callFatalHandler("f", 2, "%s", "second");
            });
            second.detach();
            ylErr_callFatalHandler("f", 1, "%s", "first");
        },
        KilledBySignal(SIGABRT), AllOf(HasSubstr("FIRST-DONE"), Not(HasSubstr("SECOND-HANDLED"))));
}

// The block belongs to a thread: its owner may take it again, so main gets 1, while another thread
// gets 0. The variable starts as true so that the 0 can only come from the failed attempt, and the
// join makes it ready to read.
TEST_F(ErrorDeathTest, BlockingHoldsOtherThreadsOff) {
    EXPECT_EXIT(
        {
            ylErr_block();
            bool other = true;
            std::thread t([&other] { other = ylErr_tryBlock(); });
            t.join();
            fprintf(stderr, "main=%d other=%d\n", ylErr_tryBlock() ? 1 : 0, other ? 1 : 0);
            fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0), "main=1 other=0");
    // Before start-up there is no blocking at all: both the waiting and the trying call abort,
    // rather than tryBlock returning false.
    EXPECT_EXIT(
        {
            runtime_isInitialized = false;
            ylErr_block();
        },
        KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            runtime_isInitialized = false;
            ylErr_tryBlock();
        },
        KilledBySignal(SIGABRT), "");
}

// ---------------------------------------------------------------- warnings

struct WarningRecord {
    // Owns copies of the texts, so that a record does not depend on the reporter's buffers after
    // the handler has returned.
    std::string message;
    std::string file;
    int line;
};

std::vector<WarningRecord> s_warnings;
bool s_raiseInsideHandler;

int recordingWarningHandler(const char* message, const char* file, int32_t line) {
    // Recorded before raising further warnings, so the outer one comes first. A null file is
    // replaced because a std::string cannot be built from a null pointer.
    s_warnings.push_back({message, file ? file : "(null)", line});
    // The flag stays set during these calls, so if they reached the handler it would call itself
    // without end. The runtime has to drop both forms.
    if (s_raiseInsideHandler) {
        ylErr_callWarningHandler("inner.cpp", 1, "%s", "inner");
        ylErr_callWarningHandlerUnformatted("inner.cpp", 1, "inner");
    }
    return 0;
}

class ErrorWarning : public testing::Test {
protected:
    void SetUp() override {
        // The records and the flag are shared by all tests in the process, so each test starts by
        // resetting them.
        s_warnings.clear();
        s_raiseInsideHandler = false;
        ylErr_setWarningHandler(recordingWarningHandler);
    }
    // Null brings the default handler back, so later tests do not write into this fixture's
    // records.
    void TearDown() override { ylErr_setWarningHandler(nullptr); }
};

// A null text becomes the placeholder, and the lone percent sign in "100%" survives because the
// unformatted call does not read it as a format.
TEST_F(ErrorWarning, FormatsAndPassesFileAndLine) {
    ylErr_callWarningHandler("dir/w.cpp", 5, "%d items", 3);
    ylErr_callWarningHandlerUnformatted(nullptr, 0, nullptr);
    ylErr_callWarningHandlerUnformatted("u.cpp", 8, "100%");
    ASSERT_EQ(s_warnings.size(), 3u);
    EXPECT_EQ(s_warnings[0].message, "3 items");
    EXPECT_EQ(s_warnings[0].file, "dir/w.cpp");
    EXPECT_EQ(s_warnings[0].line, 5);
    EXPECT_EQ(s_warnings[1].message, "<empty message>");
    EXPECT_EQ(s_warnings[2].message, "100%");
}

// Three warnings are raised during the first call, but only the outer one is recorded. The later
// call adds the second record.
TEST_F(ErrorWarning, WarningRaisedInsideTheHandlerIsDropped) {
    s_raiseInsideHandler = true;
    ylErr_callWarningHandler("outer.cpp", 1, "%s", "outer");
    s_raiseInsideHandler = false;
    ylErr_callWarningHandler("after.cpp", 1, "%s", "after");
    ASSERT_EQ(s_warnings.size(), 2u);
    EXPECT_EQ(s_warnings[0].message, "outer");
    EXPECT_EQ(s_warnings[1].message, "after"); // the guard is cleared again
}

// Assertion texts go to slot 0 as error entries that carry no location of their own.
void expectAssertEntry(const RecordedEntry& entry, const std::string& message) {
    EXPECT_EQ(entry.message, message);
    EXPECT_EQ(entry.level, YL_LOG_ERROR);
    EXPECT_EQ(entry.file, "(null)");
    EXPECT_EQ(entry.line, 0);
}

// The formatted call turns "%%" into one percent sign, while the unformatted one keeps "%s" as it
// is. The empty record list shows that the fixture's handler was really replaced.
TEST_F(ErrorWarning, NullRestoresTheDefaultWhichLogsTheAssertionText) {
    RecordingSlot slot(0);
    ylErr_setWarningHandler(nullptr);
    ylErr_callWarningHandler("dir/w.cpp", 5, "%d%% done", 50);
    ylErr_callWarningHandlerUnformatted("dir/u.cpp", 6, "%s stays");
    std::vector<RecordedEntry> got = slot.recorder.entries();
    ASSERT_EQ(got.size(), 2u);
    expectAssertEntry(got[0], "w.cpp(5): 50% done");
    expectAssertEntry(got[1], "u.cpp(6): %s stays");
    EXPECT_TRUE(s_warnings.empty());
}

// ---------------------------------------------------------------- assertion text

TEST(ErrorPrintAssert, WritesOneErrorEntryWithTheShortenedLocation) {
    RecordingSlot slot(0);
    ylErr_printAssert(nullptr, "some/dir/file.cpp", 12, "bad %d", 5);
    ylErr_printAssert("x > 0", "some\\dir\\file.cpp", 13, "bad %d", 6);
    ylErr_printAssert("", "file.cpp", 14, nullptr);
    ylErr_print("100% sure", "a/b.cpp", 2);
    ylErr_print(nullptr, "a/b.cpp", 0);
    std::vector<RecordedEntry> got = slot.recorder.entries();
    ASSERT_EQ(got.size(), 5u);
    expectAssertEntry(got[0], "file.cpp(12): bad 5");
    expectAssertEntry(got[1], "file.cpp(13): bad 6: x > 0");
    expectAssertEntry(got[2], "file.cpp(14): <empty message>");
    expectAssertEntry(got[3], "b.cpp(2): 100% sure");
    expectAssertEntry(got[4], "<empty message>");
}

// A warning and an assertion text as long as a message may be, beyond the
// stack's room, reach the log whole with their location.
TEST(ErrorPrintAssert, LongMessagesReachTheLogWhole) {
    RecordingSlot slot(0);
    // Each path is 4104 bytes, so the first text is 12 + 4104 + 4 + 4104 = 8224 bytes, or 8237
    // with its location "file.cpp(7): ".
    const std::string path = "/" + std::string(4090, 'p') + "/assets.index";
    ylErr_printAssert(nullptr, "dir/file.cpp", 7, "cannot read %s or %s", path.c_str(), path.c_str());
    ylErr_print(("lost " + path).c_str(), "dir/file.cpp", 8);
    std::vector<RecordedEntry> got = slot.recorder.entries();
    ASSERT_EQ(got.size(), 2u);
    expectAssertEntry(got[0], "file.cpp(7): cannot read " + path + " or " + path);
    expectAssertEntry(got[1], "file.cpp(8): lost " + path);
}

struct AssertTextCase {
    const char* name;
    const char* message;
    const char* expression;
    const char* file;
    int line;
    // Room in the output in bytes, including the terminating zero.
    int size;
    const char* expected;
};

class ErrorFormatAssert : public testing::TestWithParam<AssertTextCase> {};

TEST_P(ErrorFormatAssert, BuildsLocationMessageAndExpression) {
    const AssertTextCase& c = GetParam();
    // Exactly as large as the call is told, and filled with '#' so that bytes it did not write
    // stand out in the comparison.
    std::vector<char> output(static_cast<size_t>(c.size), '#');
    int length = ylErr_formatAssert(output.data(), c.size, c.message, c.expression, c.file, c.line);
    EXPECT_EQ(std::string(output.data()), c.expected);
    // The returned length is that of the text actually written after any cut, without the
    // terminator.
    EXPECT_EQ(length, static_cast<int>(strlen(c.expected)));
}

// Message text has priority over location. With room for 19 characters the full path would need
// 28, so only the base name is used, giving 14. With room for 15 the message takes everything and
// the location is left out. In the last case 7 bytes would end inside the two-byte character, so
// only 6 are kept. A null message gets the placeholder here, but an empty one stays empty.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorFormatAssert,
    testing::Values(
        AssertTextCase{"LineZeroIsMessageAlone", "m", nullptr, "a/b.c", 0, 512, "m"},
        AssertTextCase{"NoFileIsMessageAlone", "m", nullptr, nullptr, 3, 512, "m"},
        AssertTextCase{"NullMessage", nullptr, nullptr, "f.c", 3, 512, "f.c(3): <empty message>"},
        AssertTextCase{"EmptyMessageStaysEmpty", "", nullptr, "f.c", 3, 512, "f.c(3): "},
        AssertTextCase{"Expression", "m", "x != 0", "f.c", 3, 512, "f.c(3): m: x != 0"},
        AssertTextCase{"EmptyExpressionIsAbsent", "m", "", "f.c", 3, 512, "f.c(3): m"},
        AssertTextCase{"NegativeLine", "m", nullptr, "f.c", -1, 512, "f.c(-1): m"},
        AssertTextCase{"BackslashesBecomeSlashes", "m", nullptr, "a\\b\\c.cpp", 3, 512, "a/b/c.cpp(3): m"},
        AssertTextCase{"StepsAreFolded", "m", nullptr, "a/./b/../c.cpp", 3, 512, "a/c.cpp(3): m"},
        AssertTextCase{"PathThatDoesNotFitIsShortened", "m", nullptr, "very/long/dir/name.cpp", 3, 20,
                       "name.cpp(3): m"},
        AssertTextCase{"ReserveFillsTheOutput", "message longer than this", nullptr, "f.c", 3, 16,
                       "message longer "},
        AssertTextCase{"CutKeepsWholeCharacters", "abcdef\xC3\xA9", nullptr, nullptr, 0, 8, "abcdef"}),
    [](const testing::TestParamInfo<AssertTextCase>& info) { return std::string(info.param.name); });

TEST(ErrorFormatAssertScope, NamesTheThreadsCurrentFile) {
    ylDbg_fileScopePush("levels/one.world");
    const char* scope = ylDbg_fileScope();
    char output[512];
    int length = ylErr_formatError(output, sizeof(output), "bad", "f.c", 3);
    // Popped before the skip below, which returns from the test, so the thread's scopes stay
    // balanced either way.
    ylDbg_fileScopePop();
    // A null scope right after a push means that scopes are switched off, so there would be no
    // file to name in the text.
    if (!scope) {
        GTEST_SKIP() << "file scopes are not enabled in this process";
    }
    EXPECT_STREQ(output, "f.c(3): bad (file: levels/one.world)");
    EXPECT_EQ(length, static_cast<int>(strlen(output)));
}

// ---------------------------------------------------------------- hooks and flags

const char* manifestLookup(uint64_t id) {
    // Answers "unknown" for other ids, so a "<null>" for id 0 must come from the runtime and not
    // from this callback.
    return id == 0x2a ? "levels/one.world" : "unknown";
}

// Id 0 gives "<null>" with or without a callback. Other ids give the failure text until a callback
// is set, and again once it is removed.
TEST(ErrorHooks, AssetPathLookup) {
    EXPECT_STREQ(ylErr_lookupAssetPath(0), "<null>");
    EXPECT_STREQ(ylErr_lookupAssetPath(0x2a), "<path lookup failed>");
    ylErr_setAssetPathLookupCallback(manifestLookup);
    EXPECT_STREQ(ylErr_lookupAssetPath(0x2a), "levels/one.world");
    EXPECT_STREQ(ylErr_lookupAssetPath(0), "<null>");
    ylErr_setAssetPathLookupCallback(nullptr);
    EXPECT_STREQ(ylErr_lookupAssetPath(0x2a), "<path lookup failed>");
}

int customAssertHandler(const char*, const char*, int32_t, const char*) {
    return 7;
}

// Null is stored as null here and does not select the default, as it does for the fatal and
// warning handlers. The original must therefore be saved and put back by hand.
TEST(ErrorHooks, AssertHandlerIsStoredAsGiven) {
    YlAssertHandler original = ylErr_getAssertHandler();
    EXPECT_EQ(original, ylErr_defaultAssertHandler);
    EXPECT_EQ(ylErr_defaultAssertHandler("e", "f", 1, "m"), 0);
    ylErr_setAssertHandler(customAssertHandler);
    EXPECT_EQ(ylErr_getAssertHandler(), customAssertHandler);
    ylErr_setAssertHandler(nullptr);
    EXPECT_EQ(ylErr_getAssertHandler(), nullptr);
    ylErr_setAssertHandler(original);
}

// Headless is an ordinary switch and is turned off again for later tests. Asking for exceptions
// changes nothing: the query still answers false.
TEST(ErrorHooks, HeadlessAndExceptionFlags) {
    EXPECT_FALSE(ylErr_isHeadless());
    ylErr_setHeadless(true);
    EXPECT_TRUE(ylErr_isHeadless());
    ylErr_setHeadless(false);
    ylErr_setExceptionsEnabled(true);
    EXPECT_FALSE(ylErr_areExceptionsEnabled());
}

struct ErrorTextCase {
    int error;
    // Includes the terminating zero: "Invalid argument" has 16 characters and just fits in 17.
    int size;
    const char* expected;
};

class ErrorStr : public testing::TestWithParam<ErrorTextCase> {};

// Text that does not fit is cut but still terminated: size 8 leaves the 7 characters of "Invalid",
// and size 1 leaves room for the terminator alone.
TEST_P(ErrorStr, CopiesTheSystemTextCut) {
    std::vector<char> output(static_cast<size_t>(GetParam().size), '#');
    ylErr_str(GetParam().error, output.data(), GetParam().size);
    EXPECT_STREQ(output.data(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ErrorStr,
                         testing::Values(ErrorTextCase{EINVAL, 64, "Invalid argument"},
                                         ErrorTextCase{EINVAL, 17, "Invalid argument"},
                                         ErrorTextCase{EINVAL, 8, "Invalid"}, ErrorTextCase{ENOENT, 1, ""}));

} // namespace
