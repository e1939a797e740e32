// The fuzz support's guard: a reader's refusal of its input ends the guarded
// call, any other fatal stop is a fault the fuzzer must see.
#include <gtest/gtest.h>

#include "fuzz_support.h"
#include "yl_runtime/yl_error.h"

namespace {

class FuzzSupportDeathTest : public ::testing::Test {
protected:
    void SetUp() override { ylfuzz::init(); }
};

TEST_F(FuzzSupportDeathTest, ARefusalEndsTheGuardedCallWithItsMessage) {
    bool after = false;
    EXPECT_FALSE(ylfuzz::guard([&] {
        ylErr_callDataErrorHandler("Invalid world file: more entities (%u) than the file holds", 9u);
        after = true;
    }));
    EXPECT_FALSE(after);
    EXPECT_STREQ(ylfuzz::lastFatal(), "Invalid world file: more entities (9) than the file holds");
    // A later refusal on the same thread is caught too.
    EXPECT_FALSE(ylfuzz::accepted([] {
        ylErr_callDataErrorHandler("Read error");
        return true;
    }));
    EXPECT_STREQ(ylfuzz::lastFatal(), "Read error");
    EXPECT_TRUE(ylfuzz::accepted([] { return true; }));
}

// Pool exhaustion, an assertion stop, a fatal report with or without a
// message: faults of the program that damaged input reached, not refusals.
TEST_F(FuzzSupportDeathTest, AnyOtherFatalStopIsReported) {
    // A refusal caught in this process holds the fatal report's lock for
    // good: a forked child would wait on it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ylfuzz::guard([] { ylErr_callFatalHandler(__FILE__, __LINE__, "Out of coroutine objects in pool"); }),
                 "program fault: Out of coroutine objects in pool");
    EXPECT_DEATH(ylfuzz::guard([] { ylAssert_terminate(); }), "program fault: <empty message>");
    EXPECT_DEATH(ylfuzz::guard([] { ylErr_callFatalHandlerUnformatted("", 0, "Invalid handle"); }),
                 "program fault: Invalid handle");
    // A refusal outside a guarded call is the target's own fault.
    EXPECT_DEATH(ylErr_callDataErrorHandler("Read error"), "fatal report outside a guarded call: Read error");
}

} // namespace
