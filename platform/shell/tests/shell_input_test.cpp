#include "shell/yl_shell.h"
#include "shell/yl_shell_server_time.h"
#include "shell/yl_shell_touch.h"

#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

struct Expected {
    YlShellEventType type;
    // Per listed touch: the finger it belongs to (index into the finger order
    // of the test, standing for the identifier), x, and whether it changed.
    std::vector<std::tuple<int, float, bool>> touches;
};

// Checks a run of touch events against the expectation, with identifiers
// compared through the order in which fingers first appeared.
void expectTouchEvents(const std::vector<YlShellEvent>& events, const std::vector<Expected>& expected) {
    ASSERT_EQ(events.size(), expected.size());
    std::vector<uint64_t> identifiers; // by finger index
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        const YlShellEvent& e = events[i];
        EXPECT_EQ(e.type, expected[i].type);
        ASSERT_EQ(e.numTouches, static_cast<int32_t>(expected[i].touches.size()));
        for (int32_t t = 0; t < e.numTouches; ++t) {
            const auto& [finger, x, changed] = expected[i].touches[t];
            EXPECT_NE(e.touches[t].identifier, 0u);
            if (finger >= static_cast<int>(identifiers.size())) {
                identifiers.resize(finger + 1, 0);
            }
            if (identifiers[finger] == 0) {
                identifiers[finger] = e.touches[t].identifier;
            }
            EXPECT_EQ(e.touches[t].identifier, identifiers[finger]) << "touch " << t;
            EXPECT_FLOAT_EQ(e.touches[t].x, x) << "touch " << t;
            EXPECT_EQ(e.touches[t].changed, changed) << "touch " << t;
        }
        for (int32_t t = e.numTouches; t < k_shellMaxTouchPoints; ++t) {
            EXPECT_EQ(e.touches[t].identifier, 0u);
        }
    }
    std::set<uint64_t> distinct(identifiers.begin(), identifiers.end());
    EXPECT_EQ(distinct.size(), identifiers.size()) << "each finger has its own identifier";
}

using A = YlShellFingerAction;
using T = YlShellEventType;

TEST(ShellTouch, ScriptedFingersArriveAsFullSetEventsWithStableIdentifiers) {
    // Two fingers down one after the other, the second moves, the first lifts,
    // a third comes down, then everything lifts. The device numbers its first
    // finger 0, which must not leak out as an identifier.
    const YlShellScriptStep script[] = {
        fingerStep(0, A::down, 0, 10.0f, 1.0f),   fingerStep(0, A::down, 7, 20.0f, 2.0f),
        fingerStep(1, A::move, 7, 25.0f, 2.0f),   fingerStep(1, A::up, 0, 11.0f, 1.0f),
        fingerStep(2, A::down, 0, 30.0f, 3.0f),   fingerStep(2, A::move, 99, 1.0f, 1.0f), // unknown finger
        fingerStep(3, A::cancel, 7, 26.0f, 2.0f), fingerStep(3, A::up, 0, 31.0f, 3.0f),
    };
    ShellRecorder r;
    YlShellDesc desc = r.headlessDesc(4);
    desc.headless.script = script;
    desc.headless.scriptCount = std::size(script);

    ASSERT_TRUE(ylShell_run(&desc));

    expectTouchEvents(r.events, {
                                    {T::touchesBegan, {{0, 10.0f, true}}},
                                    {T::touchesBegan, {{0, 10.0f, false}, {1, 20.0f, true}}},
                                    {T::touchesMoved, {{0, 10.0f, false}, {1, 25.0f, true}}},
                                    {T::touchesEnded, {{0, 11.0f, true}, {1, 25.0f, false}}},
                                    // the device reuses finger number 0; the identifier is new
                                    {T::touchesBegan, {{1, 25.0f, false}, {2, 30.0f, true}}},
                                    {T::touchesCancelled, {{1, 26.0f, true}, {2, 30.0f, false}}},
                                    {T::touchesEnded, {{2, 31.0f, true}}},
                                });
    EXPECT_EQ(r.eventFrames, (std::vector<int64_t>{0, 0, 1, 1, 2, 3, 3}));
    for (const YlShellEvent& e : r.events) {
        EXPECT_EQ(e.framebufferWidth, 640);
        EXPECT_EQ(e.framebufferHeight, 480);
    }
}

TEST(ShellTouch, AtMostEightTouchesAreTracked) {
    YlShellTouchTracker tracker{};
    ylShellTouch_reset(&tracker);
    YlShellEvent event{};
    for (int finger = 0; finger < k_shellMaxTouchPoints; ++finger) {
        ASSERT_TRUE(ylShellTouch_apply(&tracker, A::down, 0, finger, finger * 10.0f, 0.0f, &event));
    }
    EXPECT_EQ(event.numTouches, 8);
    // The ninth finger and everything it does are ignored.
    EXPECT_FALSE(ylShellTouch_apply(&tracker, A::down, 0, 100, 1.0f, 1.0f, &event));
    EXPECT_FALSE(ylShellTouch_apply(&tracker, A::move, 0, 100, 2.0f, 2.0f, &event));
    EXPECT_FALSE(ylShellTouch_apply(&tracker, A::up, 0, 100, 2.0f, 2.0f, &event));
    // Once one lifts, a new finger fits again.
    ASSERT_TRUE(ylShellTouch_apply(&tracker, A::up, 0, 3, 30.0f, 0.0f, &event));
    EXPECT_EQ(event.numTouches, 8);
    ASSERT_TRUE(ylShellTouch_apply(&tracker, A::down, 0, 100, 5.0f, 5.0f, &event));
    EXPECT_EQ(event.numTouches, 8);
    EXPECT_FLOAT_EQ(event.touches[7].x, 5.0f);
    EXPECT_TRUE(event.touches[7].changed);
}

TEST(ShellTouch, CancelAllListsEveryTouchAsChangedAndEmptiesTheSet) {
    YlShellTouchTracker tracker{};
    ylShellTouch_reset(&tracker);
    YlShellEvent event{};
    EXPECT_FALSE(ylShellTouch_cancelAll(&tracker, &event));
    ASSERT_TRUE(ylShellTouch_apply(&tracker, A::down, 0, 1, 1.0f, 1.0f, &event));
    const uint64_t first = event.touches[0].identifier;
    ASSERT_TRUE(ylShellTouch_apply(&tracker, A::down, 0, 2, 2.0f, 2.0f, &event));

    ASSERT_TRUE(ylShellTouch_cancelAll(&tracker, &event));

    EXPECT_EQ(event.type, T::touchesCancelled);
    ASSERT_EQ(event.numTouches, 2);
    EXPECT_TRUE(event.touches[0].changed);
    EXPECT_TRUE(event.touches[1].changed);
    EXPECT_EQ(tracker.count, 0);
    EXPECT_FALSE(ylShellTouch_apply(&tracker, A::move, 0, 1, 1.0f, 1.0f, &event));
    ASSERT_TRUE(ylShellTouch_apply(&tracker, A::down, 0, 1, 1.0f, 1.0f, &event));
    EXPECT_GT(event.touches[0].identifier, first) << "identifiers are not reused after a cancel";
}

TEST(ShellTouch, SameFingerNumberOnTwoDevicesIsTwoTouches) {
    YlShellTouchTracker tracker{};
    ylShellTouch_reset(&tracker);
    YlShellEvent event{};
    ASSERT_TRUE(ylShellTouch_apply(&tracker, A::down, 1, 0, 1.0f, 1.0f, &event));
    ASSERT_TRUE(ylShellTouch_apply(&tracker, A::down, 2, 0, 2.0f, 2.0f, &event));
    EXPECT_EQ(event.type, T::touchesBegan);
    ASSERT_EQ(event.numTouches, 2);
    EXPECT_NE(event.touches[0].identifier, event.touches[1].identifier);

    ASSERT_TRUE(ylShellTouch_apply(&tracker, A::up, 2, 0, 3.0f, 3.0f, &event));
    ASSERT_EQ(event.numTouches, 2);
    EXPECT_FALSE(event.touches[0].changed) << "the other device's finger stays where it was";
    EXPECT_FLOAT_EQ(event.touches[0].x, 1.0f);
    EXPECT_TRUE(event.touches[1].changed);
    EXPECT_EQ(tracker.count, 1);
}

// The server's times on the shell's clock: the clocks' offset is the least
// gap seen between a server time and its reading, so an event read late keeps
// its distance from the others by the server's times, and none is later than
// its reading. Times in milliseconds of the shell's clock.
TEST(ShellServerClock, EventsReadLateKeepTheServersSpacing) {
    struct Step {
        uint32_t server;
        int64_t taken;
        int64_t expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"read at once", {{1000, 50, 50}, {1010, 60, 60}}},
        {"the second read 500 ms late", {{1000, 50, 50}, {1050, 600, 100}}},
        {"the first read late: by the next read at once from then on",
         {{1000, 550, 550}, {1600, 600, 600}, {1650, 900, 650}}},
        {"the server's 32 bits wrap",
         {{0xFFFFFFF0u, 10, 10}, {0x00000010u, 42, 42}, {0x00000020u, 600, 58}}},
        {"an earlier server time", {{1000, 50, 50}, {990, 52, 40}}},
        {"a server time ahead of its reading: the reading, and the offset follows",
         {{1000, 50, 50}, {1100, 120, 120}, {1200, 250, 220}}},
    };
    constexpr int64_t k_ms = 1000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YlShellServerClock clock{};
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            EXPECT_EQ(ylShellServerClock_toShell(&clock, step.server, step.taken * k_ms), step.expected * k_ms)
                << "step " << i;
        }
    }
}

// The touches' times kept until their finger events are translated: each
// found under its cookie for its own finger only; the last 256 kept, the
// oldest given up for a newer one.
TEST(ShellTouchTimes, ATimeIsFoundUnderItsCookieForItsFingerWhileKept) {
    YlShellTouchTimes times{};
    int64_t time = 0;
    EXPECT_FALSE(ylShellTouchTimes_find(&times, 0, 0, 0, &time)) << "nothing noted: not even cookie 0";
    // Cookies 1 to 256, each for finger cookie % 3 of device 9 at cookie * 10.
    const auto note = [&](uint32_t cookie) {
        ylShellTouchTimes_note(&times, YlShellTouchTime{cookie, 9, cookie % 3, int64_t(cookie) * 10});
    };
    for (uint32_t cookie = 1; cookie <= k_shellTouchTimes; ++cookie) {
        note(cookie);
    }
    struct Case {
        const char* name;
        uint32_t cookie;
        int64_t touchId;
        int64_t fingerId;
        bool found;
    };
    const Case full[] = {
        {"the first", 1, 9, 1, true},
        {"the last", 256, 9, 1, true},
        {"another finger's", 2, 9, 1, false},
        {"another device's", 3, 8, 0, false},
        {"a cookie never noted", 257, 9, 2, false},
    };
    for (const Case& c : full) {
        SCOPED_TRACE(c.name);
        time = -1;
        EXPECT_EQ(ylShellTouchTimes_find(&times, c.cookie, c.touchId, c.fingerId, &time), c.found);
        EXPECT_EQ(time, c.found ? int64_t(c.cookie) * 10 : -1);
    }
    note(257);
    EXPECT_FALSE(ylShellTouchTimes_find(&times, 1, 9, 1, &time)) << "the oldest given up for the 257th";
    for (const uint32_t kept : {2u, 257u}) {
        ASSERT_TRUE(ylShellTouchTimes_find(&times, kept, 9, kept % 3, &time)) << kept;
        EXPECT_EQ(time, int64_t(kept) * 10);
    }
}

TEST(ShellEvents, ScriptedEventsArriveBeforeTheirFrameInScriptOrder) {
    YlShellScriptStep key = eventStep(1, T::keyDown);
    key.event.keyCode = 97;
    YlShellScriptStep move = eventStep(1, T::mouseMove);
    move.event.mouseX = 12.5f;
    move.event.mouseY = 7.25f;
    YlShellScriptStep click = eventStep(2, T::mouseDown);
    click.event.mouseButton = YlShellMouseButton::right;
    click.event.mouseX = 12.5f;
    click.event.mouseY = 7.25f;
    const YlShellScriptStep script[] = {click, key, move, eventStep(9, T::focused)};
    ShellRecorder r;
    YlShellDesc desc = r.headlessDesc(3);
    desc.headless.framebufferWidth = 100;
    desc.headless.framebufferHeight = 50;
    desc.headless.script = script;
    desc.headless.scriptCount = std::size(script);

    ASSERT_TRUE(ylShell_run(&desc));

    ASSERT_EQ(r.events.size(), 3u); // the step for frame 9 never comes
    EXPECT_EQ(r.events[0].type, T::keyDown);
    EXPECT_EQ(r.events[0].keyCode, 97u);
    EXPECT_EQ(r.events[1].type, T::mouseMove);
    EXPECT_EQ(r.events[2].type, T::mouseDown);
    EXPECT_EQ(r.events[2].mouseButton, YlShellMouseButton::right);
    EXPECT_FLOAT_EQ(r.events[2].mouseX, 12.5f);
    EXPECT_EQ(r.eventFrames, (std::vector<int64_t>{1, 1, 2}));
    EXPECT_EQ(r.events[2].framebufferWidth, 100);
    EXPECT_EQ(r.events[2].framebufferHeight, 50);
}

TEST(ShellEvents, EventCallbackMayRequestQuitBeforeTheFrame) {
    const YlShellScriptStep script[] = {eventStep(1, T::quitRequested), eventStep(1, T::focused)};
    ShellRecorder r;
    YlShellDesc desc = r.headlessDesc(5);
    desc.headless.script = script;
    desc.headless.scriptCount = std::size(script);
    desc.event = [](const YlShellEvent* event, void* userData) {
        ShellRecorder::event(event, userData);
        if (event->type == T::quitRequested) {
            ylShell_requestQuit();
        }
    };

    ASSERT_TRUE(ylShell_run(&desc));

    EXPECT_EQ(r.frames, 1);
    ASSERT_EQ(r.events.size(), 1u); // nothing more once quit is requested
    EXPECT_EQ(r.calls.back(), "cleanup");
}

} // namespace
