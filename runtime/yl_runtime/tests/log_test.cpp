/*
 * Checks the runtime's logger by writing entries to numbered slots and comparing what comes out at
 * the far end: a recording callback, a file descriptor, the captured console streams or a pipe.
 * Rules with many variants are tables of cases fed to one parameterized test body, and the rest
 * are single tests. The slots live in the process-wide table log_loggers, so a change to one can
 * outlast the test that made it. Slot 0 is the console and also receives the command line, which
 * is why tests that close or reconfigure it create the default logger again before they end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "yl_runtime/yl_log.h"

namespace {

// Tells whether a cut left a UTF-8 sequence unfinished at the end of the text. The bytes
// "\xE2\x82" give true, since the lead asks for two continuation bytes and only one follows. Only
// the last character is examined, so damage earlier in the text goes unnoticed.
bool endsInsideCharacter(const std::string& text) {
    // Walk back over continuation bytes to the last lead and check its sequence is whole.
    size_t i = text.size();
    size_t continuation = 0;
    while (i > 0 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    // No lead byte was found: empty text is whole, while text made of continuation bytes alone is
    // a fragment.
    if (i == 0) {
        return continuation > 0;
    }
    unsigned char lead = static_cast<unsigned char>(text[i - 1]);
    // Continuation bytes were skipped above, so a lead that reaches the last branch is 0xC0 to
    // 0xDF and wants one more byte.
    size_t expected = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    return expected != continuation;
}

// ---------------------------------------------------------------- collapsing

struct Write {
    int level;
    const char* text;
};

struct Delivered {
    int level;
    std::string text;
};

// One run of the collapsing logger: the writes go in one after another, and the recorder must hold
// exactly the expected entries in that order.
struct CollapseCase {
    const char* name;
    std::vector<Write> writes;
    std::vector<Delivered> expected;
};

class LogCollapse : public testing::TestWithParam<CollapseCase> {};

// The slot accepts debug and up, so a missing entry in these cases comes from collapsing and not
// from the level filter.
TEST_P(LogCollapse, DeliversTheExpectedSequence) {
    const CollapseCase& c = GetParam();
    RecordingSlot slot(5, YL_LOG_DEBUG, YL_LOGGER_COLLAPSE);
    for (const Write& w : c.writes) {
        ylLog_write(5, w.level, w.text);
    }
    std::vector<RecordedEntry> got = slot.recorder.entries();
    // A fatal check, because the loop below indexes both lists by the same counter.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].message, c.expected[i].text) << "entry " << i;
        EXPECT_EQ(got[i].level, c.expected[i].level) << "entry " << i;
    }
}

// The first "same" is delivered at once and the nine after it are only counted. "other" then
// forces the count out, which gives "(Previous entry repeated 9 times)".
std::vector<Write> tenThenOther() {
    std::vector<Write> writes(10, Write{YL_LOG_INFO, "same"});
    writes.push_back({YL_LOG_WARNING, "other"});
    return writes;
}

// The cases fix these rules: a repeat is recognised by its text alone, so the same text at a
// higher level is swallowed too. The held count comes out only when a different text arrives, and
// it takes that text's level, not the level of the repeats. A count of one is delivered as the
// message itself instead of a summary. Only the entry directly before counts, so a, b, a passes
// whole.
INSTANTIATE_TEST_SUITE_P(
    Sequences, LogCollapse,
    testing::Values(CollapseCase{"TenRepeatsSummarisedAtNewLevel",
                                 tenThenOther(),
                                 {{YL_LOG_INFO, "same"},
                                  {YL_LOG_WARNING, "(Previous entry repeated 9 times)"},
                                  {YL_LOG_WARNING, "other"}}},
                    CollapseCase{"OneRepeatPrintedAsItself",
                                 {{YL_LOG_INFO, "a"}, {YL_LOG_INFO, "a"}, {YL_LOG_ERROR, "b"}},
                                 {{YL_LOG_INFO, "a"}, {YL_LOG_ERROR, "a"}, {YL_LOG_ERROR, "b"}}},
                    CollapseCase{"HigherLevelRepeatIsSwallowed",
                                 {{YL_LOG_INFO, "a"}, {YL_LOG_ERROR, "a"}},
                                 {{YL_LOG_INFO, "a"}}},
                    CollapseCase{"PendingCountIsNotWrittenWithoutANewMessage",
                                 {{YL_LOG_INFO, "a"}, {YL_LOG_INFO, "a"}, {YL_LOG_INFO, "a"}},
                                 {{YL_LOG_INFO, "a"}}},
                    CollapseCase{"DistinctMessagesAllPass",
                                 {{YL_LOG_INFO, "a"}, {YL_LOG_INFO, "b"}, {YL_LOG_INFO, "a"}},
                                 {{YL_LOG_INFO, "a"}, {YL_LOG_INFO, "b"}, {YL_LOG_INFO, "a"}}},
                    CollapseCase{"PrefixIsNotARepeat",
                                 {{YL_LOG_INFO, "abc"}, {YL_LOG_INFO, "ab"}},
                                 {{YL_LOG_INFO, "abc"}, {YL_LOG_INFO, "ab"}}}),
    [](const testing::TestParamInfo<CollapseCase>& info) { return std::string(info.param.name); });

TEST(LogCollapseLocation, SummaryCarriesTheRepeatedEntrysFileAndLine) {
    RecordingSlot slot(5, YL_LOG_DEBUG, YL_LOGGER_COLLAPSE);
    ylLog_writeRetail(5, YL_LOG_INFO, "src/first.cpp", 11, "x", nullptr);
    ylLog_writeRetail(5, YL_LOG_INFO, "src/other.cpp", 22, "x", nullptr); // file plays no part
    ylLog_writeRetail(5, YL_LOG_INFO, "src/first.cpp", 33, "x", nullptr);
    // A different text is needed here to push the held summary out; without it the recorder would
    // contain one entry.
    ylLog_writeRetail(5, YL_LOG_INFO, nullptr, 0, "y", nullptr);
    std::vector<RecordedEntry> got = slot.recorder.entries();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].message, "(Previous entry repeated 2 times)");
    EXPECT_EQ(got[1].file, "src/first.cpp");
    EXPECT_EQ(got[1].line, 11);
    EXPECT_EQ(got[2].file, "(null)");
}

// With a single repeat the held entry is delivered as "x" again, and its file name comes from what
// the logger kept of the earlier write. That kept name has to end before the two-byte character,
// leaving the 62 ASCII bytes.
TEST(LogCollapseLocation, LongLastFileIsCutAtACharacterBoundary) {
    RecordingSlot slot(5, YL_LOG_DEBUG, YL_LOGGER_COLLAPSE);
    // 62 ASCII bytes and a two-byte character: byte 63 would split it.
    std::string file(62, 'd');
    file += "\xC3\xA9tail.cpp";
    ylLog_writeRetail(5, YL_LOG_INFO, file.c_str(), 4, "x", nullptr);
    ylLog_writeRetail(5, YL_LOG_INFO, file.c_str(), 4, "x", nullptr);
    ylLog_writeRetail(5, YL_LOG_INFO, nullptr, 0, "y", nullptr);
    std::vector<RecordedEntry> got = slot.recorder.entries();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].file, std::string(62, 'd'));
}

// ---------------------------------------------------------------- long messages

const char k_e3[] = "\xE2\x82\xAC"; // three-byte character
constexpr size_t k_most = YL_LOG_MESSAGE_MAX;

// A message is the text whole up to the most; a longer text is cut, never in
// a character nor, where a blank is within a path's length of the cut, in a
// word, and says how much it cut.
void expectWholeOrMarkedCut(const std::string& got, const std::string& text) {
    if (text.size() <= k_most) {
        EXPECT_EQ(got, text);
        return;
    }
    // A fatal check in this helper returns from the helper only; the calling test goes on with its
    // next entry.
    ASSERT_LE(got.size(), k_most);
    const std::string marker = " [cut: ";
    // Searches from the end, because the marker is the last thing in the message and the text
    // before it could contain the same words.
    size_t at = got.rfind(marker);
    ASSERT_NE(at, std::string::npos) << "the cut says so";
    const std::string kept = got.substr(0, at);
    // The number in the marker must agree with what was really dropped, so kept bytes plus
    // reported bytes add up to the length of the text.
    EXPECT_EQ(got.substr(at), marker + std::to_string(text.size() - kept.size()) + " more bytes]");
    EXPECT_EQ(text.compare(0, kept.size(), kept), 0);
    EXPECT_FALSE(endsInsideCharacter(kept));
    // The search includes the position of the cut itself. A cut right before a blank finds that
    // blank at distance 0 and passes; a blank found 1 to 4095 bytes earlier means the cut should
    // have stepped back to it, and the check below fails.
    size_t blank = text.find_last_of(" ", kept.size());
    if (blank != std::string::npos && kept.size() - blank < 4096) {
        EXPECT_EQ(text[kept.size()], ' ') << "cut inside a word";
    }
    // Bounds the loss: 4096 bytes for stepping back over a word as long as a path, and 64 for the
    // marker.
    EXPECT_GT(kept.size(), k_most - 4096 - 64) << "no more cut than the word";
}

// The slash counts towards the length, so path('b', 4095) is exactly 4095 bytes. A length of 0
// would wrap around in the subtraction, so it must be at least 1.
std::string path(char fill, size_t length) {
    return "/" + std::string(length - 1, fill);
}

struct LongCase {
    const char* name;
    std::string text;
};

class LogLongMessage : public testing::TestWithParam<LongCase> {};

// The same text formatted, written as a range and written terminated.
TEST_P(LogLongMessage, IsWholeUpToTheMostAndOtherwiseCutBeforeAWord) {
    const std::string& text = GetParam().text;
    RecordingSlot slot(5);
    ylLog_formatTrace(5, YL_LOG_INFO, "f.cpp", 1, "%s", text.c_str());
    // The range form gets its end from the pointer and not from a terminator. The three writes use
    // different levels so that the trace below shows which of them failed.
    ylLog_writeRetail(5, YL_LOG_WARNING, nullptr, 0, text.data(), text.data() + text.size());
    ylLog_write(5, YL_LOG_ERROR, text.c_str());
    std::vector<RecordedEntry> got = slot.recorder.entries();
    ASSERT_EQ(got.size(), 3u);
    for (const RecordedEntry& entry : got) {
        SCOPED_TRACE(entry.level);
        expectWholeOrMarkedCut(entry.message, text);
    }
}

// The lengths sit on both sides of the limit: one below, exactly at it and one past it. The case
// with its only blank at byte 4 permits a cut inside the long word, since stepping back that far
// would drop nearly everything. The three-byte characters contain no blank, so there only the
// character boundary matters.
INSTANTIATE_TEST_SUITE_P(
    Lengths, LogLongMessage,
    testing::Values(
        LongCase{"Short", "a short one"},
        LongCase{"PastTheStackRoom", std::string(1500, 'a')},
        LongCase{"TwoLongestPathsAndWords",
                 "Damaged game data in " + path('b', 4095) + ", asset textures/a.tex: Decompression failed: "
                 "Error (the blob file " + path('b', 4095) + " or the index " + path('i', 4095) + " is damaged)"},
        LongCase{"JustBelowTheMost", std::string(k_most - 1, 'a')},
        LongCase{"AtTheMost", std::string(k_most, 'a')},
        LongCase{"JustPastTheMostWithoutABlank", std::string(k_most + 1, 'a')},
        LongCase{"ThreePathsPastTheMost", path('p', 4100) + " " + path('q', 4100) + " " + path('r', 4100) + " end"},
        LongCase{"BlankFartherThanAPath", "word " + std::string(k_most, 'a')},
        LongCase{"WideCharactersPastTheMost", [] {
                     std::string text;
                     while (text.size() <= k_most) {
                         text += k_e3;
                     }
                     return text;
                 }()}),
    [](const testing::TestParamInfo<LongCase>& info) { return std::string(info.param.name); });

// Calls log_markCut directly, on a buffer that already holds as much of the text as fits with a
// terminator. It must rewrite the tail in place, return the new length and leave a NUL there.
TEST(LogMarkCut, StepsBackToTheBlankAndFitsTheMarker) {
    // Cases by hand: the text's first `kept` bytes in a buffer of `size`.
    struct Case {
        std::string text;
        size_t size;
        std::string expected;
    };
    // In the first case 35 bytes meet room for 33. The marker takes 21, which leaves 12, "alpha
    // beta g", and stepping back to the blank keeps 10, so 25 are reported. In the second, 29 - 21
    // = 8 letters stay, there is no blank to go back to, and 36 - 8 = 28 are reported.
    const std::vector<Case> cases = {
        {"alpha beta gamma delta epsilon zeta", 34, "alpha beta [cut: 25 more bytes]"},
        {"abcdefghijklmnopqrstuvwxyz0123456789", 30, "abcdefgh [cut: 28 more bytes]"},
        {"abcdef", 5, "abcd"}, // no room for the marker: what fits
    };
    for (const Case& c : cases) {
        std::vector<char> buffer(c.size);
        // One byte is kept free for the terminator, which is the state the function is handed.
        size_t kept = std::min(c.text.size(), c.size - 1);
        memcpy(buffer.data(), c.text.data(), kept);
        size_t length = log_markCut(buffer.data(), kept, c.text.size(), c.size);
        EXPECT_EQ(std::string(buffer.data(), length), c.expected) << c.text << " in " << c.size;
        EXPECT_EQ(buffer[length], 0);
        EXPECT_LT(length, c.size);
    }
}

TEST(LogWrite, EmptyFormattedResultWritesNothing) {
    RecordingSlot slot(5);
    ylLog_format(5, YL_LOG_INFO, "%s", "");
    ylLog_formatTrace(5, YL_LOG_INFO, "f.cpp", 3, "%s", "");
    EXPECT_TRUE(slot.recorder.entries().empty());
}

TEST(LogWrite, RangeEndLimitsTheText) {
    RecordingSlot slot(5);
    const char text[] = "hello world";
    // The end pointer is exclusive: text + 5 stops before the blank, though the array goes on.
    ylLog_writeTrace(5, YL_LOG_INFO, "f.cpp", 7, text, text + 5);
    std::vector<RecordedEntry> got = slot.recorder.entries();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, "hello");
    EXPECT_EQ(got[0].file, "f.cpp");
    EXPECT_EQ(got[0].line, 7);
    EXPECT_EQ(got[0].thread, "(null)"); // the main thread has no name in entries
}

// ---------------------------------------------------------------- levels

struct LevelCase {
    int slotLevel;
    int entryLevel;
    bool passes;
};

class LogLevelFilter : public testing::TestWithParam<LevelCase> {};

// Writes once through the plain call and once through the formatting call, so both apply the same
// filter and the count is either 2 or 0.
TEST_P(LogLevelFilter, EntryPassesWhenAtLeastTheSlotLevel) {
    const LevelCase& c = GetParam();
    RecordingSlot slot(5, c.slotLevel);
    ylLog_write(5, c.entryLevel, "m");
    ylLog_format(5, c.entryLevel, "%s", "n");
    EXPECT_EQ(slot.recorder.entries().size(), c.passes ? 2u : 0u);
}

// The levels are ordered from none up to quiet, and an entry passes when its level is not below
// the slot's. A slot at quiet therefore drops errors but still takes entries written at quiet
// itself.
INSTANTIATE_TEST_SUITE_P(
    Table, LogLevelFilter,
    testing::Values(LevelCase{YL_LOG_NONE, YL_LOG_NONE, true}, LevelCase{YL_LOG_DEBUG, YL_LOG_NONE, false},
                    LevelCase{YL_LOG_INFO, YL_LOG_DEBUG, false}, LevelCase{YL_LOG_INFO, YL_LOG_INFO, true},
                    LevelCase{YL_LOG_INFO, YL_LOG_ERROR, true}, LevelCase{YL_LOG_QUIET, YL_LOG_ERROR, false},
                    LevelCase{YL_LOG_QUIET, YL_LOG_QUIET, true}));

struct LevelWordCase {
    const char* text;
    YlLogLevel level;
};

class LogLevelFromString : public testing::TestWithParam<LevelWordCase> {};

TEST_P(LogLevelFromString, MapsWordsCaselessly) {
    EXPECT_EQ(ylLog_levelFromString(GetParam().text), GetParam().level);
}

// The whole word has to match in any mix of case: "warn" and "errors" are near misses and give 0,
// just like an unknown word or a null pointer. A caller cannot tell these apart from the result.
INSTANTIATE_TEST_SUITE_P(Table, LogLevelFromString,
                         testing::Values(LevelWordCase{"debug", 1}, LevelWordCase{"Info", 2},
                                         LevelWordCase{"WARNING", 3}, LevelWordCase{"error", 4},
                                         LevelWordCase{"qUiEt", 5}, LevelWordCase{"verbose", 0},
                                         LevelWordCase{"warn", 0}, LevelWordCase{"errors", 0},
                                         LevelWordCase{"", 0}, LevelWordCase{nullptr, 0}));

// ---------------------------------------------------------------- slots

TEST(LogSlots, CreatedSlotsHaveTheirDefaults) {
    LogRecorder recorder;
    ASSERT_TRUE(ylLog_createLogger(6, LogRecorder::callback, &recorder));
    EXPECT_EQ(ylLog_getLevel(6), YL_LOG_INFO);
    EXPECT_EQ(log_loggers[6].flags, YL_LOGGER_CALLBACK | YL_LOGGER_LOCKED);
    EXPECT_FALSE(ylLog_getFlag(6, YL_LOGGER_COLLAPSE));
    // The flag argument is a mask: both bits are set by one call and cleared by one call, and the
    // two flags the slot was created with must survive that.
    ylLog_setFlag(6, YL_LOGGER_COLLAPSE | YL_LOGGER_OWNED_FILE, 1);
    EXPECT_TRUE(ylLog_getFlag(6, YL_LOGGER_OWNED_FILE));
    ylLog_setFlag(6, YL_LOGGER_COLLAPSE | YL_LOGGER_OWNED_FILE, 0);
    EXPECT_EQ(log_loggers[6].flags, YL_LOGGER_CALLBACK | YL_LOGGER_LOCKED);
    ylLog_destroyLogger(6);
    // A target of 0 is how a closed slot looks in the table.
    EXPECT_EQ(log_loggers[6].target, 0u);

    // The console logger: callback, locked, collapsing, serving its own slot.
    EXPECT_EQ(log_loggers[0].flags, YL_LOGGER_CALLBACK | YL_LOGGER_LOCKED | YL_LOGGER_COLLAPSE);
    EXPECT_EQ(log_loggers[0].user, &log_loggers[0]);
    EXPECT_EQ(log_loggers[0].target, reinterpret_cast<uintptr_t>(log_defaultCallback));
    EXPECT_FALSE(ylLog_isLoggingToDebugWindow());
}

// Covers the plain, the formatting and the command line calls once the slots are closed; none of
// them may reach the recorder or crash.
TEST(LogSlots, NothingIsWrittenAfterDestroyLoggers) {
    LogRecorder recorder;
    ylLog_createLogger(3, LogRecorder::callback, &recorder);
    ylLog_destroyLoggers();
    ylLog_write(3, YL_LOG_ERROR, "dropped");
    ylLog_format(0, YL_LOG_ERROR, "%s", "dropped");
    // The count says 1 while the array is null, so the call has to return before it reads an
    // argument.
    ylLog_writeCommandLineArgs(1, nullptr);
    ylLog_destroyLoggers(); // closing closed slots does nothing
    // Puts the console back for the tests that run later in the same process.
    ylLog_createDefaultLogger();
    EXPECT_TRUE(recorder.entries().empty());
}

// Turns slot 4 into a file slot by hand: it is created as an ordinary logger, then its target and
// flags are overwritten in the table.
class LogFileSlot : public testing::Test {
protected:
    void SetUp() override {
        m_file = tmpfile();
        ASSERT_NE(m_file, nullptr);
        // The slot gets a duplicate because it closes its descriptor when destroyed. m_file keeps
        // its own, so the contents can still be read and the stream closed afterwards.
        m_fd = dup(fileno(m_file));
        ylLog_destroyLogger(4);
        ASSERT_TRUE(ylLog_createLogger(4, nullptr, nullptr));
        // The descriptor is stored plus one, so that descriptor 0 stays distinct from the 0 of a
        // closed slot.
        log_loggers[4].target = static_cast<uintptr_t>(m_fd) + 1;
        // Replacing the whole set of flags also drops the callback flag, so the target is taken as
        // a file and not as a function address.
        log_loggers[4].flags = YL_LOGGER_LOCKED | YL_LOGGER_OWNED_FILE;
    }
    void TearDown() override {
        // A test may already have destroyed the slot, which is harmless because destroying a
        // closed slot does nothing.
        ylLog_destroyLogger(4);
        fclose(m_file);
    }
    std::string contents() {
        std::string text;
        char buffer[4096];
        // Reads at offset 0 without moving the file position, which the duplicate shares; a plain
        // read or a seek would change where the next entry lands. At most 4096 bytes come back,
        // enough for these short entries.
        ssize_t n = pread(fileno(m_file), buffer, sizeof(buffer), 0);
        if (n > 0) {
            text.assign(buffer, static_cast<size_t>(n));
        }
        return text;
    }

    FILE* m_file = nullptr;
    int m_fd = -1;
};

// The slot starts at info, where an error gets its file and line and an info entry stays bare.
// Once the slot is at debug, the debug entry carries its location too. The directory is left out
// of the name.
TEST_F(LogFileSlot, WritesRenderedEntriesAndClosesItsOwnFile) {
    ylLog_writeRetail(4, YL_LOG_ERROR, "dir/src.cpp", 9, "failed", nullptr);
    ylLog_writeRetail(4, YL_LOG_INFO, "dir/src.cpp", 9, "bare", nullptr);
    ylLog_setLevel(4, YL_LOG_DEBUG);
    ylLog_writeRetail(4, YL_LOG_DEBUG, "dir/src.cpp", 10, "detail", nullptr);
    // A file slot writes every level, even those the console drops.
    ylLog_setLevel(4, YL_LOG_NONE);
    ylLog_write(4, YL_LOG_QUIET, "quiet");
    EXPECT_EQ(contents(), "src.cpp(9): failed\nbare\nsrc.cpp(10): detail\nquiet\n");
    ylLog_destroyLogger(4);
    // Cleared first, so that an old EBADF cannot satisfy the check; the descriptor being invalid
    // shows that the slot closed it.
    errno = 0;
    EXPECT_EQ(fcntl(m_fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

// ---------------------------------------------------------------- entry text

struct EntryCase {
    const char* name;
    const char* thread;
    std::string file;
    int line;
    std::string message;
    std::string expected;
};

class LogEntryFormat : public testing::TestWithParam<EntryCase> {};

// Tests the prefix on its own, with the entry built by hand and no slot involved. The message
// carries its length separately, which lets one case put a NUL inside it.
TEST_P(LogEntryFormat, RendersPrefixMessageAndNewline) {
    const EntryCase& c = GetParam();
    YlLogMessage message = {static_cast<uint32_t>(c.message.size()), c.message.c_str()};
    YlLogEntry entry = {&message, c.thread, c.file.empty() ? nullptr : c.file.c_str(), c.line, YL_LOG_ERROR};
    char prefix[YL_LOG_PREFIX_ROOM];
    size_t length = ylLog_entryPrefix(prefix, &entry);
    // The returned length has to match the terminator, since callers may rely on either.
    EXPECT_EQ(strlen(prefix), length);
    // The console's line: the prefix, the message up to a NUL in it, a newline.
    EXPECT_EQ(std::string(prefix, length) + c.message.c_str() + "\n", c.expected);
}

// The name is 150 + 1 + 49 = 200 bytes, longer than the prefix has room for.
const std::string k_longFile = std::string(150, 'p') + "/" + std::string(49, 'q');

// Of the 200-byte name the last 88 bytes stay: 38 p, the slash and 49 q. With "(7): " that makes
// 93 bytes. With "(1234567)" it would be 97, so the prefix stops at 95, after "(123456", and the
// separator is missing. The slash in the result also shows that directories are not removed at
// this stage.
INSTANTIATE_TEST_SUITE_P(
    Table, LogEntryFormat,
    testing::Values(
        EntryCase{"FileAndLine", nullptr, "a.c", 12, "hi", "a.c(12): hi\n"},
        EntryCase{"ThreadFileAndLine", "Worker", "a.c", 12, "hi", "[Worker]a.c(12): hi\n"},
        EntryCase{"Bare", nullptr, "", 0, "hi", "hi\n"},
        EntryCase{"LineZeroHasNoParentheses", nullptr, "a.c", 0, "hi", "a.c: hi\n"},
        EntryCase{"NegativeLineHasNoParentheses", nullptr, "a.c", -4, "hi", "a.c: hi\n"},
        EntryCase{"ThreadOnly", "Worker", "", 0, "hi", "[Worker]: hi\n"},
        EntryCase{"EmptyThreadIsNoThread", "", "a.c", 1, "hi", "a.c(1): hi\n"},
        EntryCase{"LongFileCutFromTheFront", nullptr, k_longFile, 7, "hi",
                  k_longFile.substr(200 - 88) + "(7): hi\n"},
        EntryCase{"LongPrefixGetsNoSeparator", nullptr, k_longFile, 1234567, "hi",
                  (k_longFile.substr(200 - 88) + "(1234567)").substr(0, 95) + "hi\n"},
        EntryCase{"NulInsideMessageEndsIt", nullptr, "", 0, std::string("ab\0cd", 5), "ab\n"}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- console

// Slot 0 is the console; each test starts it fresh so earlier texts cannot collapse.
class LogConsole : public testing::Test {
protected:
    void SetUp() override {
        ylLog_destroyLogger(0);
        ylLog_createDefaultLogger();
    }
    void TearDown() override {
        ylLog_destroyLogger(0);
        ylLog_createDefaultLogger();
    }
    // Has to be paired with finish(): googletest allows one capture of a stream at a time and
    // aborts on a second.
    void capture() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    void finish() {
        m_out = testing::internal::GetCapturedStdout();
        m_err = testing::internal::GetCapturedStderr();
    }
    std::string m_out;
    std::string m_err;
};

struct ConsoleCase {
    const char* name;
    int slotLevel;
    int entryLevel;
    const char* out;
    const char* err;
};

class LogConsolePrefix : public LogConsole, public testing::WithParamInterface<ConsoleCase> {};

TEST_P(LogConsolePrefix, RoutesAndPrefixesByLevel) {
    const ConsoleCase& c = GetParam();
    ylLog_setLevel(0, c.slotLevel);
    capture();
    ylLog_formatTrace(0, c.entryLevel, "some/dir/file.cpp", 42, "value %d", 7);
    finish();
    EXPECT_EQ(m_out, c.out);
    EXPECT_EQ(m_err, c.err);
}

// Two choices are covered. The stream follows the entry's level: debug and info go to standard
// output, warning and error to standard error. The location prefix appears for warnings and
// errors, and for everything printed while the slot is at debug. Entries at level none or quiet
// pass the slot's filter here but are still not printed, unlike in a file slot.
INSTANTIATE_TEST_SUITE_P(
    Table, LogConsolePrefix,
    testing::Values(
        ConsoleCase{"InfoAtInfoIsBare", YL_LOG_INFO, YL_LOG_INFO, "value 7\n", ""},
        ConsoleCase{"DebugAtInfoIsDropped", YL_LOG_INFO, YL_LOG_DEBUG, "", ""},
        ConsoleCase{"WarningAtInfoHasPrefix", YL_LOG_INFO, YL_LOG_WARNING, "", "file.cpp(42): value 7\n"},
        ConsoleCase{"ErrorAtInfoHasPrefix", YL_LOG_INFO, YL_LOG_ERROR, "", "file.cpp(42): value 7\n"},
        ConsoleCase{"InfoAtDebugHasPrefix", YL_LOG_DEBUG, YL_LOG_INFO, "file.cpp(42): value 7\n", ""},
        ConsoleCase{"DebugAtDebugHasPrefix", YL_LOG_DEBUG, YL_LOG_DEBUG, "file.cpp(42): value 7\n", ""},
        ConsoleCase{"InfoAtWarningIsDropped", YL_LOG_WARNING, YL_LOG_INFO, "", ""},
        ConsoleCase{"ErrorAtQuietIsDropped", YL_LOG_QUIET, YL_LOG_ERROR, "", ""},
        ConsoleCase{"LevelNoneIsNeverPrinted", YL_LOG_NONE, YL_LOG_NONE, "", ""},
        ConsoleCase{"LevelQuietIsNeverPrinted", YL_LOG_NONE, YL_LOG_QUIET, "", ""}),
    [](const testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });

struct PathCase {
    const char* name;
    const char* file;
    const char* printed;
};

class LogConsolePath : public LogConsole, public testing::WithParamInterface<PathCase> {};

TEST_P(LogConsolePath, ShortensSourcePaths) {
    capture();
    ylLog_writeRetail(0, YL_LOG_ERROR, GetParam().file, 3, "m", nullptr);
    finish();
    EXPECT_EQ(m_err, std::string(GetParam().printed) + "m\n");
    EXPECT_EQ(m_out, "");
}

// The name starts after the last slash or backslash, whichever comes later, and a single colon
// separates as well, so "assets:x" becomes "x". Two colons, or a colon in first place, leave the
// name whole, including any slash after them.
INSTANTIATE_TEST_SUITE_P(Table, LogConsolePath,
                         testing::Values(PathCase{"TwoColonsStayWhole", "a:b:c/d", "a:b:c/d(3): "},
                                         PathCase{"Backslash", "dir\\file", "file(3): "},
                                         PathCase{"Slashes", "/usr/src/game/file.cpp", "file.cpp(3): "},
                                         PathCase{"MixedSeparators", "a/b\\c.cpp", "c.cpp(3): "},
                                         PathCase{"OneColon", "assets:x", "x(3): "},
                                         PathCase{"LeadingColonStaysWhole", ":x", ":x(3): "},
                                         PathCase{"PlainName", "file.cpp", "file.cpp(3): "},
                                         PathCase{"TrailingSeparatorIsNoFile", "dir/", ""}),
                         [](const testing::TestParamInfo<PathCase>& info) {
                             return std::string(info.param.name);
                         });

// The console slot collapses by default, so no flag is set here: one line is printed, nine are
// counted, and "done" releases the summary ahead of itself.
TEST_F(LogConsole, CollapsesRepeatsIntoASummary) {
    capture();
    for (int i = 0; i < 10; ++i) {
        ylLog_write(0, YL_LOG_INFO, "loading");
    }
    ylLog_write(0, YL_LOG_INFO, "done");
    finish();
    EXPECT_EQ(m_out, "loading\n(Previous entry repeated 9 times)\ndone\n");
}

// The longest message is printed whole after its prefix, in one line.
TEST_F(LogConsole, LongestMessageIsPrintedWhole) {
    ylLog_setLevel(0, YL_LOG_DEBUG);
    // Exactly the longest allowed length, with a different last byte so that losing the tail would
    // show.
    const std::string message = std::string(YL_LOG_MESSAGE_MAX - 1, 'z') + "!";
    capture();
    ylLog_writeRetail(0, YL_LOG_INFO, "x/f.cpp", 2, message.c_str(), nullptr);
    finish();
    EXPECT_EQ(m_out, "f.cpp(2): " + message + "\n");
}

TEST_F(LogConsole, LongCommandLineArgumentIsCutToItsLine) {
    std::string argument(1500, 'a');
    const char* argv[] = {argument.c_str()};
    capture();
    ylLog_writeCommandLineArgs(1, argv);
    finish();
    EXPECT_EQ(m_out, "Command line:\n " + std::string(997, 'a') + " [cut: 503 more bytes]\n");
    EXPECT_EQ(m_err, "");
}

// ---------------------------------------------------------------- command line

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expected;
};

class LogCommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(LogCommandLine, SplitsIntoMessages) {
    const CommandLineCase& c = GetParam();
    // The command line calls take no slot number; their output goes to slot 0, so that is the slot
    // recorded here.
    RecordingSlot slot(0);
    std::vector<const char*> argv;
    for (const std::string& arg : c.args) {
        // The pointers borrow from the strings of the test parameter, which outlives the call.
        argv.push_back(arg.c_str());
    }
    ylLog_writeCommandLineArgs(static_cast<int>(argv.size()), argv.data());
    std::vector<RecordedEntry> got = slot.recorder.entries();
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].message, c.expected[i]) << "entry " << i;
        EXPECT_EQ(got[i].level, YL_LOG_INFO);
        EXPECT_EQ(got[i].file, "(null)");
    }
}

// Header and arguments share a message while they fit in 1020 bytes: 13 for "Command line:", a
// blank and 1006 letters are exactly that. With 1007 the header goes alone and the argument
// follows in its own message, where up to 1020 bytes stay whole, not counting the leading blank.
// Longer ones keep 997 bytes: 1500 - 997 = 503 and 1021 - 997 = 24. The last case would end inside
// a character at 997, so it keeps 996 and reports 2 + 30 = 32.
INSTANTIATE_TEST_SUITE_P(
    Table, LogCommandLine,
    testing::Values(
        CommandLineCase{"NoArgumentsWritesNothing", {}, {}},
        CommandLineCase{"ProgramAndOptions", {"game", "--level", "3"}, {"Command line: game --level 3"}},
        // Cut to the line's 1020 bytes with the mark: 997 and the mark's 22.
        CommandLineCase{"Argument1500Bytes",
                        {std::string(1500, 'a')},
                        {"Command line:", " " + std::string(997, 'a') + " [cut: 503 more bytes]"}},
        CommandLineCase{"TwoLongArguments",
                        {std::string(1500, 'a'), std::string(1500, 'b')},
                        {"Command line:", " " + std::string(997, 'a') + " [cut: 503 more bytes]",
                         " " + std::string(997, 'b') + " [cut: 503 more bytes]"}},
        CommandLineCase{"ArgumentOneOverTheLine",
                        {std::string(1021, 'd')},
                        {"Command line:", " " + std::string(997, 'd') + " [cut: 24 more bytes]"}},
        CommandLineCase{"ArgumentThatFillsTheLine",
                        {std::string(1020, 'd')},
                        {"Command line:", " " + std::string(1020, 'd')}},
        CommandLineCase{
            "ArgumentThatJustFits", {std::string(1006, 'c')}, {"Command line: " + std::string(1006, 'c')}},
        CommandLineCase{"ArgumentThatReachesTheLimit",
                        {std::string(1007, 'c')},
                        {"Command line:", " " + std::string(1007, 'c')}},
        CommandLineCase{"CutNeverSplitsACharacter",
                        {std::string(996, 'e') + k_e2 + std::string(30, 'x')},
                        {"Command line:", " " + std::string(996, 'e') + " [cut: 32 more bytes]"}}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

// The separator goes before each part, including the first, which gives "Command line:, a, b".
// With no parts the header is still written, whereas ylLog_writeCommandLineArgs writes nothing for
// zero arguments.
TEST(LogWriteStrings, UsesTheSeparatorAndWritesTheHeaderAlone) {
    RecordingSlot slot(0);
    const char* parts[] = {"a", "b"};
    ylLog_writeStrings(parts, 2, ", ");
    ylLog_writeStrings(parts, 0, ", ");
    EXPECT_EQ(slot.recorder.messages(), (std::vector<std::string>{"Command line:, a, b", "Command line:"}));
}

// At namespace scope because the signal handler is a lambda without captures, the only kind that
// converts to a plain function pointer.
std::atomic<int> s_interruptions{0};

// The state letter of a thread of this process ('S' while it sleeps in a call).
char threadState(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The thread's name stands in parentheses and may itself contain blanks or a closing
    // parenthesis, so the last one is looked up. In "12 (a) b) S 1" the state is two bytes after
    // it. An unreadable file gives '?', which no wait mistakes for sleep.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// A signal that interrupts the write of an error line before a byte went out
// does not lose the line: the write is made again.
TEST(LogErrorLine, AnInterruptedWriteIsMadeAgain) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Full, so that the line's write waits for room.
    ASSERT_EQ(fcntl(pipeFds[1], F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, 'f');
    size_t filled = 0;
    for (ssize_t n; (n = write(pipeFds[1], filler.data(), filler.size())) > 0;) {
        filled += static_cast<size_t>(n);
    }
    // A rest smaller than a block can refuse the 4096-byte writes, so single bytes fill it up.
    // With no room for even one byte, the line's write has to wait before anything of it goes out.
    for (ssize_t n; (n = write(pipeFds[1], filler.data(), 1)) > 0;) {
        filled += static_cast<size_t>(n);
    }
    // Blocking again; otherwise the writer would get EAGAIN at once instead of waiting to be
    // interrupted.
    ASSERT_EQ(fcntl(pipeFds[1], F_SETFL, 0), 0);

    struct sigaction action {};
    action.sa_handler = [](int) { s_interruptions.fetch_add(1); };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: the write fails with EINTR
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    ylLog_setErrorFd(pipeFds[1]);

    std::atomic<pid_t> writerTid{0};
    std::atomic<bool> written{false};
    pthread_t writerThread{};
    std::thread writer([&] {
        // Stored before writerTid: the atomic store publishes it, so the main thread may read the
        // handle once it has seen a thread id.
        writerThread = pthread_self();
        writerTid = static_cast<pid_t>(syscall(SYS_gettid));
        const char* parts[] = {"the line that must not be lost"};
        ylLog_writeErrorLine(parts, 1);
        written = true;
    });
    // Each wait is bounded: past it the test fails, and the pipe is drained so that the writer ends.
    const auto waitFor = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < end) {
            std::this_thread::yield();
        }
        return done();
    };
    // The signal is sent only after the writer sleeps. Sent earlier, it would be handled before
    // the write began and interrupt nothing.
    EXPECT_TRUE(waitFor([&] { return writerTid != 0 && threadState(writerTid) == 'S'; })) << "the write never waited";
    // Aimed at the writer itself; a signal to the process could be taken by any of its threads and
    // leave the write undisturbed.
    pthread_kill(writerThread, SIGUSR1);
    EXPECT_TRUE(waitFor([&] { return s_interruptions > 0; }));
    // Either the line was given up (it returns) or the write waits again.
    EXPECT_TRUE(waitFor([&] { return written || threadState(writerTid) == 'S'; }));

    // The filler out first: then the writer has room and ends, whether its
    // line is still to go or was given up; the rest is read to the end. A
    // read that waited on the writer's flag could wait for ever: the line
    // can be out before the flag is set.
    std::string drained;
    char buffer[4096];
    // These reads do not wait, since at least this many bytes are already in the pipe. The last
    // one may also pick up part of the line, which is kept because everything is appended to the
    // same string.
    while (drained.size() < filled) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
        if (n <= 0) {
            break;
        }
        drained.append(buffer, static_cast<size_t>(n));
    }
    writer.join();
    // The error descriptor is changed after the writer has ended and before the pipe is closed, so
    // no error line is aimed at a closed descriptor.
    ylLog_setErrorFd(-1);
    // With the last write end closed, the reads below end with 0 once the pipe is empty instead of
    // waiting for more.
    close(pipeFds[1]);
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;) {
        drained.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    sigaction(SIGUSR1, &previous, nullptr);
    // An exact comparison of what follows the filler, so a line written twice or in part fails as
    // well as a lost one.
    EXPECT_EQ(drained.substr(filled), "the line that must not be lost\n");
}

} // namespace
