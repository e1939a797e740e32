// Engine bring-up in a headless shell: what engine_open fills, the window
// flags it asks for, and engine_shut with and without input.
#include <gtest/gtest.h>

#include "display_test_support.h"
#include "input/input_dispatcher.h"
#include "input/shell_event_queue.h"
#include "log_test_support.h"
#include "yl_graphics/display.h"
#include "yl_runtime/yl_memory.h"
#include "yl_shell/engine.h"

using namespace yorla;
using namespace displaytest;

namespace {

// Opens and shuts the engine inside a frame of a headless shell run and looks at the global
// engine_parts after each step. The input side holds a reference on the shell's event queue,
// counted in shell_initCounter, and shutting must give back exactly what opening took. TearDown
// removes a display that a failed check left behind.
class EngineTest : public ::testing::Test {
protected:
    void TearDown() override { resetShellDisplay(); }

    RecordingSlot m_log{0}; // the display's entries
};

TEST_F(EngineTest, OpensDisplayGraphicsAndInputAndShutsThemAll) {
    HeadlessRun run;
    run.onFrame = [&](int64_t) {
        // The count is compared with its value on entry, not with zero, since others may hold the
        // queue already.
        const int32_t openers = shell_initCounter;
        engine_open("Bring-up");
        EXPECT_STREQ(engine_parts.title, "Bring-up");
        EXPECT_EQ(engine_parts.allocator, ylMemory_defaultAllocator());
        // The next lines use the pointer, so a null one has to end the frame here.
        ASSERT_NE(engine_parts.display, nullptr);
        EXPECT_EQ(engine_parts.display, Display::instance());
        EXPECT_EQ(engine_parts.display->plumbingType, GraphicsPlumbingType::Metal);
        EXPECT_TRUE(engine_parts.display->opened);
        EXPECT_NE(engine_parts.graphics, nullptr);
        ASSERT_NE(engine_parts.inputDispatcher, nullptr);
        EXPECT_NE(engine_parts.inputDispatcher->plumbing(), nullptr);
        EXPECT_EQ(engine_parts.inputDispatcher->allocator(), ylMemory_defaultAllocator());
        EXPECT_EQ(shell_initCounter, openers + 1);

        engine_shut();
        EXPECT_EQ(shell_initCounter, openers) << "the queue reference is given back";
        EXPECT_EQ(engine_parts.inputDispatcher, nullptr);
        EXPECT_EQ(engine_parts.display, nullptr);
    };
    ASSERT_TRUE(run.run(1));
}

TEST_F(EngineTest, ShutWithoutInputLeavesTheQueueAlone) {
    HeadlessRun run;
    run.onFrame = [&](int64_t) {
        const int32_t openers = shell_initCounter;
        // Everything not set below stays off, input included.
        EngineDesc desc{};
        desc.title = "No input";
        desc.createGraphics = true;
        // The result is true only because graphics were asked for.
        EXPECT_TRUE(engine_open(desc)) << "the graphics device is the result";
        EXPECT_EQ(engine_parts.inputDispatcher, nullptr);
        EXPECT_EQ(shell_initCounter, openers);
        // Giving back a reference that was never taken would bring the count below its starting
        // value.
        engine_shut();
        EXPECT_EQ(shell_initCounter, openers);
        EXPECT_EQ(engine_parts.display, nullptr);
    };
    ASSERT_TRUE(run.run(1));
}

struct FlagCase {
    bool debug;
    bool validate;
    uint8_t validateFlag;
    uint8_t debugFlag;
    uint8_t debugSetting;
};

TEST_F(EngineTest, DebugAndValidationSwitches) {
    // The debug setting is not a copy of the debug switch: it is 1 for debug alone and falls back
    // to 0 once validation is on as well.
    const FlagCase cases[] = {
        {false, false, 0, 0, 0},
        {true, false, 0, 1, 1},
        {false, true, 1, 0, 0},
        {true, true, 1, 1, 0},
    };
    HeadlessRun run;
    run.onFrame = [&](int64_t) {
        for (const FlagCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "debug " << c.debug << ", validate " << c.validate);
            EngineDesc desc{};
            desc.debug = c.debug;
            desc.validate = c.validate;
            engine_open(desc);
            ASSERT_NE(engine_parts.display, nullptr);
            // Refers into the display, so it must not be used after engine_shut.
            const WindowFlags& flags = engine_parts.display->windowFlags;
            EXPECT_EQ(flags.validate, c.validateFlag);
            EXPECT_EQ(flags.debug, c.debugFlag);
            EXPECT_EQ(flags.debugSetting, c.debugSetting);
            EXPECT_EQ(flags.metal.enabled, 1) << "the Metal defaults underneath";
            // The display opens in full, but without createGraphics no device is handed out.
            EXPECT_EQ(engine_parts.graphics, nullptr);
            engine_shut();
        }
    };
    ASSERT_TRUE(run.run(1));
}

} // namespace
