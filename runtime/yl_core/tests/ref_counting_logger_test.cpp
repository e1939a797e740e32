/*
 * Drives the process-wide reference counting logger directly and inspects the entries and stacks
 * it stores. The logger outlives each test and its records accumulate, so tests note the counts
 * first and judge only what was added after them. The fixture resets the enabled flag and the
 * filter between tests. The check of the logger's destruction runs in a child process, since it
 * has to go through program exit.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "yl_core/ref_counting_logger.h"
#include "yl_runtime/yl_array.h"

namespace {

using yorla::RefCounted;
using yorla::RefCountingLogFilter;
using yorla::RefCountingLogger;
using Entry = RefCountingLogger::Entry;

// Tests place this on the stack and set referenceCount by hand, because they call the logger
// themselves instead of taking references.
struct Counted : RefCounted {};

// Taken before logging, the count is also the index of the next entry to be added.
uint64_t entryCount() {
    return ylArray_dynSize(RefCountingLogger::instance().impl->entries);
}

uint64_t stackCount() {
    return ylArray_dynSize(RefCountingLogger::instance().impl->stacks);
}

// The index is not checked here, so callers first assert that the entry was added.
const Entry& entry(uint64_t index) {
    return *RefCountingLogger::instance().impl->entries[index];
}

// Deep enough that the frames the logger leaves out are all in here; the
// caller's line then tells the stacks apart.
__attribute__((noinline)) void addThroughLayers(int layers, const RefCounted* object) {
    // Each layer adds a frame: a call with 8 layers puts nine frames of this function on the
    // stack.
    if (layers == 0) {
        RefCountingLogger::instance().logAddReference(object);
    } else {
        addThroughLayers(layers - 1, object);
    }
    // Work after the recursive call keeps it from becoming a tail call, which would collapse the
    // layers into one frame.
    __asm__ volatile("" ::: "memory");
}

// Leaves the logger disabled and without a filter, whatever the test did.
class RefCountingLoggerTest : public testing::Test {
protected:
    void TearDown() override {
        RefCountingLogger::instance().setEnabled(false);
        // The filters are locals of the test bodies and already destroyed here, so the logger must
        // not keep pointing at one.
        RefCountingLogger::instance().setFilter(nullptr);
    }
};

TEST_F(RefCountingLoggerTest, RecordsOnlyWhileEnabled) {
    RefCountingLogger& logger = RefCountingLogger::instance();
    EXPECT_EQ(&logger, &RefCountingLogger::instance());
    EXPECT_TRUE(RefCountingLogger::isAlive());
    // Holds in any test order because the fixture disables the logger after each test.
    EXPECT_FALSE(logger.enabled);

    Counted object;
    uint64_t entries = entryCount();
    uint64_t stacks = stackCount();
    logger.logAddReference(&object);
    logger.logRemoveReference(&object);
    logger.logRelease(&object);
    EXPECT_EQ(entries, entryCount());
    EXPECT_EQ(stacks, stackCount());
}

TEST_F(RefCountingLoggerTest, EntriesShareTheStacksOfOneCallSite) {
    RefCountingLogger& logger = RefCountingLogger::instance();
    logger.setEnabled(true);
    Counted object;
    uint64_t firstEntry = entryCount();
    uint64_t firstStack = stackCount();

    volatile uint32_t lastCount = 4; // a loop the compiler cannot unroll into two call sites
    // Both passes call from the same line, so the counts 3 and 4 give two entries but a single
    // stack.
    for (uint32_t count = 3; count <= lastCount; ++count) {
        object.referenceCount = count;
        addThroughLayers(8, &object);
    }
    // Only the return address in this function differs from the loop's call, and that must be
    // enough for a second stack.
    addThroughLayers(8, &object); // another call site
    object.referenceCount = 2;
    logger.logRemoveReference(&object);
    logger.logRelease(&object);

    // Three additions, one removal and one release make five entries. The release stores no stack,
    // which leaves three: loop, second call site and removal. The lookups below rely on these
    // counts.
    ASSERT_EQ(firstEntry + 5, entryCount());
    ASSERT_EQ(firstStack + 3, stackCount());
    struct Expected {
        Entry::Type type;
        int32_t count;
        int32_t stack; // relative to the first new stack; -1 for none
    };
    const Expected expected[] = {
        {Entry::AddReference, 3, 0},    {Entry::AddReference, 4, 0}, {Entry::AddReference, 4, 1},
        {Entry::RemoveReference, 2, 2}, {Entry::Release, 2, -1},
    };
    for (uint64_t i = 0; i < 5; ++i) {
        const Entry& e = entry(firstEntry + i);
        EXPECT_EQ(expected[i].type, e.type) << i;
        EXPECT_EQ(&object, e.object) << i;
        EXPECT_EQ(expected[i].count, e.referenceCount) << i;
        // With 10 stacks beforehand, a relative 2 means index 12, while -1 stays -1.
        EXPECT_EQ(expected[i].stack < 0 ? -1 : int32_t(firstStack) + expected[i].stack, e.stackIndex) << i;
    }
    const yorla::StackTrace& shared = *logger.impl->stacks[firstStack];
    ASSERT_GE(shared.count, 1u);
    // The first stored frame is the logger's caller, which shows that the logger's own frames were
    // left out.
    EXPECT_NE(std::string::npos, std::string(shared.frames[0].function).find("addThroughLayers"));
}

struct RejectAll : RefCountingLogFilter {
    bool accept(const RefCounted*) const override { return false; }
};

// Compares addresses, so two objects with equal contents are still told apart.
struct AcceptOne : RefCountingLogFilter {
    explicit AcceptOne(const RefCounted* chosen) : chosen(chosen) {}
    bool accept(const RefCounted* object) const override { return object == chosen; }
    const RefCounted* chosen;
};

TEST_F(RefCountingLoggerTest, FilterChoosesTheObjects) {
    RefCountingLogger& logger = RefCountingLogger::instance();
    logger.setEnabled(true);
    Counted chosen;
    Counted other;

    RejectAll rejectAll;
    logger.setFilter(&rejectAll);
    EXPECT_EQ(&rejectAll, logger.filter());
    uint64_t entries = entryCount();
    uint64_t stacks = stackCount();
    logger.logAddReference(&chosen);
    logger.logRelease(&chosen);
    // A rejected call must store neither an entry nor a stack.
    EXPECT_EQ(entries, entryCount());
    EXPECT_EQ(stacks, stackCount());

    AcceptOne acceptOne(&chosen);
    logger.setFilter(&acceptOne);
    logger.logRemoveReference(&other);
    logger.logRelease(&other);
    logger.logRelease(&chosen);
    // Of the three calls since the filter changed, just the release of the chosen object is
    // recorded, at the index noted earlier.
    ASSERT_EQ(entries + 1, entryCount());
    EXPECT_EQ(&chosen, entry(entries).object);
}

// Runs as an exit handler and replaces the exit status: 2 when the logger is gone, 1 when it is
// still alive. It uses _exit because calling exit again from a handler is undefined.
void exitWithLoggerState() {
    _exit(RefCountingLogger::isAlive() ? 1 : 2);
}

TEST(RefCountingLoggerDeathTest, IsGoneAfterProgramExit) {
    // This style runs the test in a freshly started process. A plain fork would inherit a logger
    // created by earlier tests, and the handler would then run before its destruction.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Registered before the logger exists, so it runs after the logger's destruction.
    EXPECT_EXIT(
        {
            atexit(exitWithLoggerState);
            RefCountingLogger::instance().setEnabled(true);
            Counted object;
            RefCountingLogger::instance().logAddReference(&object);
            exit(0);
        },
        testing::ExitedWithCode(2), "");
}

} // namespace
