/*
 * Drives the ylCoroutine functions both from the test's own stack and from coroutine bodies, small
 * functions that get their coroutine and a user pointer. A test creates a coroutine suspended,
 * resumes it, looks at its state or at what the body left behind the user pointer, and shuts it.
 * Coroutines come from one pool shared by all the tests, so each test gives back what it took; the
 * pool test needs every slot. Recoverable mistakes are compared by their log messages, while fatal
 * ones run in a child process whose standard error is matched. The last tests check that stack
 * walks end at the coroutine's base.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <execinfo.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "yl_runtime/yl_coroutine.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_stacktrace.h"

// Declared for its address alone: insideEntryFrame compares return addresses with it to recognise
// the outermost frame of a coroutine.
extern "C" void coroutine_enterBody(void* argument, void (*body)(void*));

namespace {

using testing::HasSubstr;

// Counts the requests that reach the default allocator while installed; the
// pool allocates coroutine blocks from the default allocator.
class CountingDefaultAllocator {
public:
    // m_allocator is the live default allocator, and m_saved a copy of its record taken before the
    // change.
    CountingDefaultAllocator() : m_allocator(ylMemory_defaultAllocator()), m_saved(*m_allocator) {
        // Set before the callback goes in, since countingAlloc reads it; the destructor undoes the
        // two steps in the same safe order, callback first.
        s_self = this;
        m_allocator->alloc = countingAlloc;
    }
    ~CountingDefaultAllocator() {
        // Only the alloc callback was replaced, so a block obtained while counting can be released
        // normally after this object is gone.
        m_allocator->alloc = m_saved.alloc;
        s_self = nullptr;
    }
    std::vector<std::pair<uint64_t, uint64_t>> requests; // size, alignment

private:
    // The state belongs to the default allocator and is passed on unchanged. The counter is
    // therefore found through s_self, which allows one instance at a time.
    static void* countingAlloc(void* state, uint64_t size, uint64_t alignment) {
        s_self->requests.push_back({size, alignment});
        return s_self->m_saved.alloc(state, size, alignment);
    }
    static CountingDefaultAllocator* s_self;
    // Must stay declared before m_saved, whose initialiser dereferences it.
    YlAllocator* m_allocator;
    YlAllocator m_saved;
};
CountingDefaultAllocator* CountingDefaultAllocator::s_self = nullptr;

void emptyBody(YlCoroutine*, void*) {}

// Takes two resumes to end: the first stops at the yield, the second returns from it.
void yieldOnceBody(YlCoroutine*, void*) {
    ylCoroutine_yield();
}

class CoroutineDeathTest : public testing::Test {
protected:
    // The threadsafe style starts the test program anew for each death test, and the child runs
    // the test from its beginning up to the death statement. Coroutines created ahead of that
    // statement therefore exist in the child too.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// ---------------------------------------------------------------- creation and pool

struct StackSizeCase {
    size_t requested;
    // Size expected for the whole block, stack and overhead together.
    uint64_t allocated;
};

// Found by gtest through overloading, so a failing case is shown by its requested size instead of
// as raw bytes.
void PrintTo(const StackSizeCase& c, std::ostream* os) {
    *os << "stack " << c.requested;
}

class CoroutineStackSize : public testing::TestWithParam<StackSizeCase> {};

TEST_P(CoroutineStackSize, AllocatesOneBlockOfStackPlusOverhead) {
    std::vector<std::pair<uint64_t, uint64_t>> requests;
    YlCoroutine* coroutine;
    {
        // Counting covers the creation alone. The list is copied out because the counter is
        // destroyed at the end of this scope.
        CountingDefaultAllocator counting;
        coroutine = ylCoroutine_init(emptyBody, nullptr, GetParam().requested);
        requests = counting.requests;
    }
    ASSERT_NE(coroutine, nullptr);
    // A single request means that the stack and the 1520 bytes of overhead share one block.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, GetParam().allocated);
    EXPECT_EQ(requests[0].second, 16u);
    ylCoroutine_shut(coroutine);
}

// A request of 0 selects 57344 bytes, and 1000 is raised to the minimum of 32768. Sizes above that
// are rounded up to a multiple of 16: 40000 is 2500 × 16 and stays, 40001 becomes 40016.
INSTANTIATE_TEST_SUITE_P(Sizes, CoroutineStackSize,
                         testing::Values(StackSizeCase{0, 57344 + 1520}, StackSizeCase{1000, 32768 + 1520},
                                         StackSizeCase{32768, 32768 + 1520},
                                         StackSizeCase{40000, 40000 + 1520},
                                         StackSizeCase{40001, 40016 + 1520}));

TEST(Coroutine, PoolRefusesThe1025thAndAcceptsAgainAfterAShut) {
    std::vector<YlCoroutine*> live;
    for (uint32_t i = 0; i < k_coroutinePoolSize; ++i) {
        // A stack request of 1 is raised to the 32768-byte minimum, which keeps a full pool as
        // small as it can be, about 32 MiB of stacks.
        YlCoroutine* coroutine = ylCoroutine_init(emptyBody, nullptr, 1);
        ASSERT_NE(coroutine, nullptr) << i;
        live.push_back(coroutine);
    }
    {
        RecordingSlot slot(0);
        // An exhausted pool is not fatal: the caller gets null and a log message, so the result of
        // a creation has to be checked.
        EXPECT_EQ(ylCoroutine_init(emptyBody, nullptr, 1), nullptr);
        EXPECT_THAT(slot.recorder.messages(), testing::ElementsAre("Out of coroutine objects in pool"));
    }
    ylCoroutine_shut(live.back());
    live.back() = ylCoroutine_init(emptyBody, nullptr, 1);
    EXPECT_NE(live.back(), nullptr);
    for (YlCoroutine* coroutine : live) {
        ylCoroutine_shut(coroutine);
    }
}

TEST(Coroutine, IdsGrowByOneAndAreNotReused) {
    YlCoroutine* a = ylCoroutine_init(emptyBody, nullptr, 0);
    YlCoroutine* b = ylCoroutine_init(emptyBody, nullptr, 0);
    // Read before the shut, because c takes over the object of a and its id with it. An id tells
    // two uses of one object apart where the pointer cannot.
    int32_t idA = ylCoroutine_id(a);
    EXPECT_EQ(ylCoroutine_id(b), idA + 1);
    ylCoroutine_shut(a);
    YlCoroutine* c = ylCoroutine_init(emptyBody, nullptr, 0);
    EXPECT_EQ(c, a);                       // the freed object is taken again...
    EXPECT_EQ(ylCoroutine_id(c), idA + 2); // ...with a new id
    ylCoroutine_shut(b);
    ylCoroutine_shut(c);
}

// ---------------------------------------------------------------- states and switching

struct NestedTrace {
    YlCoroutine* outer;
    YlCoroutine* inner;
    std::vector<std::string> events;
};

std::string stateText(YlCoroutine* coroutine) {
    // Indexed by the status value, so the order has to match the status constants.
    static const char* const names[] = {"dead", "normal", "running", "suspended"};
    return names[ylCoroutine_status(coroutine)];
}

void innerBody(YlCoroutine* self, void* user) {
    NestedTrace* trace = static_cast<NestedTrace*>(user);
    trace->events.push_back("inner: outer " + stateText(trace->outer) + ", inner " + stateText(self));
    // Yields by naming itself; outerBody uses the form without an argument, which acts on the
    // running coroutine. Both hand control to whoever resumed the coroutine.
    ylCoroutine_yieldCoroutine(self);
    trace->events.push_back("inner resumed");
}

void outerBody(YlCoroutine* self, void* user) {
    NestedTrace* trace = static_cast<NestedTrace*>(user);
    ylCoroutine_resume(trace->inner);
    trace->events.push_back("outer: outer " + stateText(self) + ", inner " + stateText(trace->inner));
    // Goes back to the test, not to inner, which is suspended at this point. The test's second
    // resume continues here.
    ylCoroutine_yield();
    ylCoroutine_resume(trace->inner);
    trace->events.push_back("outer: inner " + stateText(trace->inner));
}

TEST(Coroutine, NestedResumeMarksTheResumerNormalAndGivesTheRunningRoleBack) {
    NestedTrace trace;
    trace.outer = ylCoroutine_init(outerBody, &trace, 0);
    trace.inner = ylCoroutine_init(innerBody, &trace, 0);
    EXPECT_EQ(ylCoroutine_status(trace.outer), YL_COROUTINE_SUSPENDED);

    // One resume produces the first two events: outer starts inner, inner notes the states and
    // yields to outer, outer notes them again and yields. The second resume produces the other two
    // as inner and then outer finish.
    ylCoroutine_resume(trace.outer);
    EXPECT_EQ(ylCoroutine_status(trace.outer), YL_COROUTINE_SUSPENDED);
    EXPECT_EQ(ylCoroutine_status(trace.inner), YL_COROUTINE_SUSPENDED);
    ylCoroutine_resume(trace.outer);
    EXPECT_EQ(ylCoroutine_status(trace.outer), YL_COROUTINE_DEAD);
    EXPECT_EQ(ylCoroutine_status(trace.inner), YL_COROUTINE_DEAD);
    EXPECT_THAT(trace.events, testing::ElementsAre("inner: outer normal, inner running",
                                                   "outer: outer running, inner suspended", "inner resumed",
                                                   "outer: inner dead"));
    ylCoroutine_shut(trace.outer);
    ylCoroutine_shut(trace.inner);
}

struct Counter {
    int steps = 0;
};

// Counts before it yields, so after resume number i the counter reads i. Three yields need a
// fourth resume to leave the loop and end the body.
void countingBody(YlCoroutine*, void* user) {
    Counter* counter = static_cast<Counter*>(user);
    for (int i = 0; i < 3; ++i) {
        ++counter->steps;
        ylCoroutine_yield();
    }
}

TEST(Coroutine, ResumeRunsUntilTheNextYieldAndTheBodyEndKillsIt) {
    Counter counter;
    YlCoroutine* coroutine = ylCoroutine_init(countingBody, &counter, 0);
    EXPECT_EQ(counter.steps, 0); // created suspended, not started
    for (int i = 1; i <= 3; ++i) {
        ylCoroutine_resume(coroutine);
        EXPECT_EQ(counter.steps, i);
        EXPECT_EQ(ylCoroutine_status(coroutine), YL_COROUTINE_SUSPENDED);
    }
    ylCoroutine_resume(coroutine);
    EXPECT_EQ(ylCoroutine_status(coroutine), YL_COROUTINE_DEAD);
    ylCoroutine_shut(coroutine);
}

TEST(Coroutine, ASuspendedCoroutineCanBeShutWithoutFinishing) {
    YlCoroutine* coroutine = ylCoroutine_init(yieldOnceBody, nullptr, 0);
    // Leaves the body parked inside its yield, with its stack still in use when the shut comes.
    ylCoroutine_resume(coroutine);
    EXPECT_EQ(ylCoroutine_status(coroutine), YL_COROUTINE_SUSPENDED);
    ylCoroutine_shut(coroutine);
    EXPECT_EQ(ylCoroutine_status(coroutine), YL_COROUTINE_DEAD); // pooled objects read as dead
}

// ---------------------------------------------------------------- shut faults

void shutSelfBody(YlCoroutine* self, void*) {
    ylCoroutine_shut(self); // running: refused
}

TEST(Coroutine, ShuttingARunningCoroutineLogsAndKeepsItOutOfThePool) {
    RecordingSlot slot(0);
    YlCoroutine* running = ylCoroutine_init(shutSelfBody, nullptr, 0);
    YlCoroutine* other = ylCoroutine_init(emptyBody, nullptr, 0);
    // The refused shut returns into the body, which then ends normally. That is why the coroutine
    // reads as dead below and still has to be shut by the test.
    ylCoroutine_resume(running);
    EXPECT_THAT(slot.recorder.messages(),
                testing::ElementsAre("Failed to destroy coroutine: Invalid operation"));
    // Had the object gone back to the pool, the next creation would take it while it is still in use.
    YlCoroutine* next = ylCoroutine_init(emptyBody, nullptr, 0);
    EXPECT_NE(next, running);
    EXPECT_EQ(ylCoroutine_status(running), YL_COROUTINE_DEAD);
    ylCoroutine_shut(running);
    ylCoroutine_shut(other);
    ylCoroutine_shut(next);
}

TEST(Coroutine, ASecondShutLogsAndDoesNotListTheObjectTwice) {
    YlCoroutine* keep = ylCoroutine_init(emptyBody, nullptr, 0); // keeps the pool from being rebuilt
    YlCoroutine* twice = ylCoroutine_init(emptyBody, nullptr, 0);
    ylCoroutine_shut(twice);
    {
        RecordingSlot slot(0);
        ylCoroutine_shut(twice);
        EXPECT_THAT(slot.recorder.messages(),
                    testing::ElementsAre("Failed to destroy coroutine: Invalid coroutine"));
    }
    // If the second shut had put the object on the free list again, these two creations would both
    // receive it.
    YlCoroutine* first = ylCoroutine_init(emptyBody, nullptr, 0);
    YlCoroutine* second = ylCoroutine_init(emptyBody, nullptr, 0);
    EXPECT_NE(first, second);
    ylCoroutine_shut(first);
    ylCoroutine_shut(second);
    ylCoroutine_shut(keep);
}

TEST(Coroutine, ShutOfNullLogsInvalidCoroutine) {
    RecordingSlot slot(0);
    // A null shut is merely logged, unlike a null resume or yield, which are fatal.
    ylCoroutine_shut(nullptr);
    EXPECT_THAT(slot.recorder.messages(),
                testing::ElementsAre("Failed to destroy coroutine: Invalid coroutine"));
}

// ---------------------------------------------------------------- data storage

void pushEightBody(YlCoroutine*, void*) {
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The bytes are stored with the coroutine, not on the body's stack, and the yield leaves them
    // there for the resumer.
    EXPECT_TRUE(ylCoroutine_push(bytes, 8));
    ylCoroutine_yield();
}

TEST(Coroutine, BytesPushedInsideArePoppedByTheResumer) {
    RecordingSlot slot(0);
    YlCoroutine* coroutine = ylCoroutine_init(pushEightBody, nullptr, 0);
    ylCoroutine_resume(coroutine);
    EXPECT_EQ(ylCoroutine_dataAvailable(coroutine), 8u);

    uint8_t out[9] = {};
    // A pop is all or nothing: asking for 9 of 8 stored bytes fails, and the 8 remain.
    EXPECT_FALSE(ylCoroutine_popCoroutine(coroutine, out, 9));
    EXPECT_EQ(ylCoroutine_dataAvailable(coroutine), 8u);
    EXPECT_TRUE(ylCoroutine_popCoroutine(coroutine, out, 8));
    const uint8_t expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(memcmp(out, expected, 8), 0);
    EXPECT_EQ(ylCoroutine_dataAvailable(coroutine), 0u);
    EXPECT_THAT(slot.recorder.messages(),
                testing::ElementsAre("Failed to pop data from coroutine: Not enough space"));
    // Lets the body run to its end, past the yield it was waiting in.
    ylCoroutine_resume(coroutine);
    ylCoroutine_shut(coroutine);
}

void popInsideBody(YlCoroutine*, void* user) {
    uint32_t* out = static_cast<uint32_t*>(user);
    // The forms without a coroutine argument act on the one that is running.
    EXPECT_TRUE(ylCoroutine_pop(&out[0], 4));
    EXPECT_TRUE(ylCoroutine_pop(&out[1], 4));
}

TEST(Coroutine, StorageIsLastInFirstOut) {
    uint32_t popped[2] = {};
    YlCoroutine* coroutine = ylCoroutine_init(popInsideBody, popped, 0);
    uint32_t first = 0x11111111, second = 0x22222222;
    // Data can be pushed before the first resume, which makes the storage a way to pass arguments
    // in. Blocks come out newest first, while the bytes within a block keep their order, as the
    // previous test shows.
    EXPECT_TRUE(ylCoroutine_pushCoroutine(coroutine, &first, 4));
    EXPECT_TRUE(ylCoroutine_pushCoroutine(coroutine, &second, 4));
    ylCoroutine_resume(coroutine);
    EXPECT_EQ(popped[0], second);
    EXPECT_EQ(popped[1], first);
    ylCoroutine_shut(coroutine);
}

TEST(Coroutine, PushAndPopFailuresLogTheirReason) {
    YlCoroutine* coroutine = ylCoroutine_init(emptyBody, nullptr, 0);
    // One byte more than the storage of 1024 can hold.
    std::vector<uint8_t> big(1025, 7);
    RecordingSlot slot(0);
    EXPECT_FALSE(ylCoroutine_pushCoroutine(coroutine, big.data(), 1025));
    EXPECT_TRUE(ylCoroutine_pushCoroutine(coroutine, big.data(), 1000));
    // 1000 bytes are stored and 24 are free, so 25 is the smallest push that fails.
    EXPECT_FALSE(ylCoroutine_pushCoroutine(coroutine, big.data(), 25));
    // 24 bytes would fit exactly, which leaves the null pointer as the reason for the failure.
    // With a length of 0, as in the next call, null is accepted and nothing is logged.
    EXPECT_FALSE(ylCoroutine_pushCoroutine(coroutine, nullptr, 24));
    EXPECT_TRUE(ylCoroutine_pushCoroutine(coroutine, nullptr, 0));
    EXPECT_TRUE(ylCoroutine_popCoroutine(coroutine, nullptr, 1000)); // discards
    EXPECT_FALSE(ylCoroutine_push(big.data(), 1));                   // no coroutine runs here
    EXPECT_FALSE(ylCoroutine_pop(big.data(), 1));
    EXPECT_THAT(slot.recorder.messages(),
                testing::ElementsAre(
                    "Failed to push data from coroutine: Not enough space (stored: 0 out of 1024)",
                    "Failed to push data from coroutine: Not enough space (stored: 1000 out of 1024)",
                    "Failed to push data from coroutine: Invalid pointer (stored: 1000 out of 1024)",
                    "Failed to push data from coroutine: Invalid coroutine (stored: 0 out of 0)",
                    "Failed to pop data from coroutine: Invalid coroutine"));
    ylCoroutine_shut(coroutine);
}

// ---------------------------------------------------------------- fatal misuse

TEST_F(CoroutineDeathTest, ResumingADeadCoroutineIsFatal) {
    YlCoroutine* coroutine = ylCoroutine_init(emptyBody, nullptr, 0);
    ylCoroutine_resume(coroutine);
    // The handler is set inside the death statement, so it changes the child process and not the
    // one running the remaining tests.
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(fatalToStderr);
            ylCoroutine_resume(coroutine);
        },
        "FATAL\\[Coroutine not suspended: state = dead\\]");
    // The fatal resume happened in the child; here the object is dead but still taken from the
    // pool.
    ylCoroutine_shut(coroutine);
}

TEST_F(CoroutineDeathTest, ResumingWithoutACoroutineIsFatal) {
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(fatalToStderr);
            ylCoroutine_resume(nullptr);
        },
        "FATAL\\[Failed to resume coroutine: Invalid coroutine\\]");
}

TEST_F(CoroutineDeathTest, YieldingOutsideACoroutineIsFatal) {
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(fatalToStderr);
            ylCoroutine_yield();
        },
        "FATAL\\[Failed to yield coroutine: Invalid coroutine\\]");
}

// Yields whatever coroutine the user pointer names, which need not be the running one: the tests
// below pass null and a coroutine that was never started.
void yieldOtherBody(YlCoroutine*, void* user) {
    ylCoroutine_yieldCoroutine(static_cast<YlCoroutine*>(user));
}

// Null names no coroutine, also inside one: it is not taken for the running one.
TEST_F(CoroutineDeathTest, YieldingANullCoroutineInsideOneIsFatal) {
    YlCoroutine* coroutine = ylCoroutine_init(yieldOtherBody, nullptr, 0);
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(fatalToStderr);
            ylCoroutine_resume(coroutine);
        },
        "FATAL\\[Failed to yield coroutine: Invalid coroutine\\]");
    // In this process the coroutine was never resumed. It is still suspended and can be shut.
    ylCoroutine_shut(coroutine);
}

// A coroutine that is not running is reported as such, although the stack in
// use is not its own either.
TEST_F(CoroutineDeathTest, YieldingACoroutineThatIsNotRunningIsFatal) {
    YlCoroutine* idle = ylCoroutine_init(emptyBody, nullptr, 0);
    YlCoroutine* coroutine = ylCoroutine_init(yieldOtherBody, idle, 0);
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(fatalToStderr);
            ylCoroutine_resume(coroutine);
        },
        "FATAL\\[Failed to yield coroutine: Coroutine not running\\]");
    ylCoroutine_shut(coroutine);
    ylCoroutine_shut(idle);
}

// A yield from a signal handler on its own stack runs off the coroutine's stack.
alignas(16) uint8_t s_signalStack[256 * 1024];

// Runs while the coroutine counts as running, but with the stack pointer inside s_signalStack,
// outside the coroutine's own stack.
void yieldFromSignal(int) {
    ylCoroutine_yield();
}

// The alternate stack has to be registered before the signal is raised. SA_ONSTACK is what moves
// the handler there; without it the handler would run on the coroutine's stack and the yield would
// not be off it. raise returns only after the handler has run.
void yieldOnTheSignalStackBody(YlCoroutine*, void*) {
    stack_t stack = {};
    stack.ss_sp = s_signalStack;
    stack.ss_size = sizeof(s_signalStack);
    sigaltstack(&stack, nullptr);
    struct sigaction action = {};
    action.sa_handler = yieldFromSignal;
    action.sa_flags = SA_ONSTACK;
    sigaction(SIGUSR1, &action, nullptr);
    raise(SIGUSR1);
}

TEST_F(CoroutineDeathTest, YieldingOffTheCoroutinesStackIsFatal) {
    YlCoroutine* coroutine = ylCoroutine_init(yieldOnTheSignalStackBody, nullptr, 0);
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(fatalToStderr);
            ylCoroutine_resume(coroutine);
        },
        "FATAL\\[Failed to yield coroutine: Stack overflow\\]");
    ylCoroutine_shut(coroutine);
}

// Kept out of line so that the trace has a frame with this name. The empty asm after the call
// keeps it from becoming a tail call, which would drop that frame.
__attribute__((noinline)) void fatalInsideBody(YlCoroutine*, void*) {
    ylErr_callFatalHandler("body.cpp", 7, "stopped inside a coroutine");
    __asm__ volatile("" ::: "memory");
}

// Slot 0, where the fatal handler logs its trace, goes to standard error for
// the death test to read.
int logToStderr(void*, const YlLogEntry* entry) {
    // The message is printed by its stored length, so no terminating zero is relied on.
    fprintf(stderr, "%.*s\n", int(entry->message->length), entry->message->text);
    return 0;
}

// The fatal handler logs a trace of the failing stack; inside a coroutine it
// ends at the coroutine's base: none of the resumer's frames, nor the context
// switch's own, follow the body.
TEST_F(CoroutineDeathTest, AFatalErrorInsideACoroutineTracesTheCoroutinesStackOnly) {
    auto report = testing::Truly([](const std::string& err) {
        size_t message = err.find("body.cpp(7): stopped inside a coroutine\n");
        if (message == std::string::npos) {
            return false;
        }
        // Text ahead of the fatal message is cut off, so names that appear earlier in the output
        // cannot decide the result.
        std::string trace = err.substr(message);
        return trace.find("fatalInsideBody") != std::string::npos &&
               trace.find("ylCoroutine_resume") == std::string::npos &&
               trace.find("ylCoroutine_init") == std::string::npos &&
               trace.find("boost::") == std::string::npos && trace.find("testing::") == std::string::npos &&
               trace.find("TestBody") == std::string::npos;
    });
    YlCoroutine* coroutine = ylCoroutine_init(fatalInsideBody, nullptr, 0);
    // Slot 0 is emptied before the new logger takes it. The null handler selects the runtime's own
    // fatal handling, the one that logs the trace.
    EXPECT_DEATH(
        {
            ylLog_destroyLogger(0);
            ylLog_createLogger(0, logToStderr, nullptr);
            ylErr_setFatalHandler(nullptr);
            ylCoroutine_resume(coroutine);
        },
        report);
    ylCoroutine_shut(coroutine);
}

__attribute__((noinline)) void crashInsideCoroutine(YlCoroutine*, void*) {
    // An address in the unmapped page at zero, so the write raises a segmentation fault. Being
    // volatile, neither the address nor the write can be optimised away.
    volatile uintptr_t address = 8;
    *reinterpret_cast<volatile int*>(address) = 1;
    __asm__ volatile("" ::: "memory");
}

// The crash report's stack ends with the coroutine: none of the resumer's frames
// (the test framework's) follow the body.
TEST_F(CoroutineDeathTest, ACrashInsideACoroutineReportsTheCoroutinesStackOnly) {
    auto report = testing::Truly([](const std::string& err) {
        // The names are searched for from this heading on, so the lines above it do not count. The
        // test framework's own frames would appear there if the walk went on into the resumer.
        size_t callstack = err.find("Callstack:\n");
        return err.find("crashed: Segmentation fault\n") != std::string::npos &&
               callstack != std::string::npos &&
               err.find("crashInsideCoroutine", callstack) != std::string::npos &&
               err.find("testing::", callstack) == std::string::npos;
    });
    YlCoroutine* coroutine = ylCoroutine_init(crashInsideCoroutine, nullptr, 0);
    // The crash handler is installed in the child alone.
    EXPECT_DEATH(
        {
            ylDbg_initCrashHandler(nullptr);
            ylCoroutine_resume(coroutine);
        },
        report);
    ylCoroutine_shut(coroutine);
}

// ---------------------------------------------------------------- stack walks

struct Capture {
    void* raw[64];
    int rawCount = 0;
    void* trimmed[64];
    uint32_t trimmedCount = 0;
    bool markerFound = false;
};

__attribute__((noinline)) void captureBody(YlCoroutine*, void* user) {
    Capture* capture = static_cast<Capture*>(user);
    // Both captures are taken in the same body, one after the other, so that their frame counts
    // can be compared.
    capture->rawCount = backtrace(capture->raw, 64);
    capture->trimmedCount = ylStacktrace_capture(capture->trimmed, 64, 0, nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // With frame pointers, a walk up the chain meets the base marker.
    void** frame = static_cast<void**>(__builtin_frame_address(0));
    // frame[1] is the return address and frame[0] the caller's frame. The limit of 16 ends the
    // walk if the chain never meets the marker or null.
    for (int depth = 0; frame && depth < 16; ++depth) {
        if (reinterpret_cast<uint64_t>(frame[1]) == k_coroutineStackBaseMarker) {
            capture->markerFound = true;
            break;
        }
        frame = static_cast<void**>(frame[0]);
    }
#else
    // Frame pointers are not relied on in this build, so there is no walk and the shared check at
    // the end of the test passes.
    capture->markerFound = true;
#endif
    asm volatile("" ::: "memory");
}

bool insideEntryFrame(void* address) {
    // The entry frame is a few dozen bytes of code.
    uintptr_t entry = reinterpret_cast<uintptr_t>(&coroutine_enterBody);
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    // The lower bound is exclusive because a return address follows a call and so cannot be the
    // function's first byte.
    return at > entry && at < entry + 64;
}

TEST(Coroutine, StackWalksInsideACoroutineEndAtItsEntry) {
    Capture capture;
    YlCoroutine* coroutine = ylCoroutine_init(captureBody, &capture, 0);
    ylCoroutine_resume(coroutine);
    ylCoroutine_shut(coroutine);

    // backtrace: the body, the runner and the entry frame, nothing of the resumer's stack.
    ASSERT_GE(capture.rawCount, 2);
    // A walk that ran on into the resumer would add the frames of the test and of gtest, and
    // exceed this small bound.
    EXPECT_LE(capture.rawCount, 6);
    EXPECT_TRUE(insideEntryFrame(capture.raw[capture.rawCount - 1]));
    for (int i = 0; i < capture.rawCount; ++i) {
        // The marker only ends the walk; it must not be listed as if it were a code address.
        EXPECT_NE(reinterpret_cast<uint64_t>(capture.raw[i]), k_coroutineStackBaseMarker);
    }
    // The runtime's capture drops the outermost (entry) frame and keeps the body's.
    EXPECT_GE(capture.trimmedCount, 1u);
    // Strictly fewer, since at least the entry frame has been dropped.
    EXPECT_LT(capture.trimmedCount, uint32_t(capture.rawCount));
    for (uint32_t i = 0; i < capture.trimmedCount; ++i) {
        EXPECT_FALSE(insideEntryFrame(capture.trimmed[i]));
    }
    EXPECT_TRUE(capture.markerFound);
}

} // namespace
