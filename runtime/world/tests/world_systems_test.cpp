// The world's own system list, its debug view and waiting inside a coroutine.
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "fatal_capture.h"
#include "memory_test_support.h"
#include "recording_system.h"
#include "world/system_scheduler.h"
#include "world/world.h"
#include "yl_runtime/yl_coroutine.h"

using namespace yorla;
using entity::ComponentMask;
using entity::World;

namespace {

// A start other than 0 shows that world time counts from the first process call and not from the
// clock's own zero.
constexpr int64_t k_systemsStart = 3000000;
const uint16_t k_systemsSizes[] = {8, 8};

class OwnSystemsTest : public testing::Test {
protected:
    void SetUp() override {
        world.initialize(k_systemsSizes, 2, 8, nullptr);
        // The world takes ownership and deletes the system in dispose; `own` is only a way for
        // tests to reach it.
        own = new RecordingSystem(journal, "W");
        world.addSystem(own);
    }

    // Declared before the world so that it is destroyed after it: the systems the world owns write
    // here, even when they are deleted.
    Journal journal;
    World world;
    RecordingSystem* own = nullptr; // owned by the world
};

// The first process call only sets the clock's origin: it runs the tick at time 0 and returns
// false, with no frame. Later calls run every tick that has come due, then one frame.
TEST_F(OwnSystemsTest, ProcessRunsTheSameClockAndKeepsItAcrossAwaken) {
    world.initializeSystems(nullptr);
    world.awakenSystems();
    // Drops the calls made by initialize and awaken, so that the lists below hold only what
    // process caused.
    journal.calls.clear();
    EXPECT_FALSE(world.process(k_systemsStart));
    EXPECT_EQ(journal.calls, (Calls{"W.tick@0", "W.tick2"}));

    journal.calls.clear();
    // Two ticks of 16,666 us are due, at 16,666 and 33,332. They share one frame, which carries
    // the time of the later one.
    EXPECT_TRUE(world.process(k_systemsStart + 2 * k_tick));
    EXPECT_EQ(journal.calls, (Calls{"W.tick@16666", "W.tick2", "W.tick@33332", "W.tick2", "W.frame@33332",
                                    "W.frame2", "W.frameFinished"}));

    // Unlike the scheduler's, the own awaken leaves the clock running.
    world.awakenSystems();
    journal.calls.clear();
    // The next tick comes at 3 * 16,666 = 49,998. Had awaken reset the clock, this call would have
    // ticked at 0 again and returned false.
    EXPECT_TRUE(world.process(k_systemsStart + 3 * k_tick));
    EXPECT_EQ(journal.matching("W.tick@"), Calls{"W.tick@49998"});

    world.resetTime();
    EXPECT_EQ(world.currentTime, 0);
    // After the reset the next call counts as a first one again, whatever time it is given.
    EXPECT_FALSE(world.process(k_systemsStart + 4 * k_tick));
}

// A destruction asked for in a tick is carried out within the same process call, once both tick
// callbacks are done. By its end the slot's generation has gone from 1 to 2 and one of the two
// entities is left.
TEST_F(OwnSystemsTest, EntitiesDestroyedInAnOwnTickGoToTheOwnList) {
    Entity e[2];
    world.createEntities(e, 2);
    own->onTick = [&](World& w) {
        // Limits the destruction to the first tick, whose world time is 0.
        if (w.currentTime == 0) {
            w.destroyEntity(e[0]);
        }
    };
    world.initializeSystems(nullptr);
    world.awakenSystems();
    journal.calls.clear();
    world.process(k_systemsStart);
    EXPECT_EQ(journal.calls, (Calls{"W.tick@0", "W.tick2", "W.destroyed[0:1]"}));
    EXPECT_EQ(world.generations[0], 2u);
    EXPECT_EQ(world.aliveCount, 1u);
}

// The three entities meet the kill in different states: e[0] is active, e[1] is queued for
// destruction and e[2] is already free. Each slot must be freed exactly once, which the
// generations show: all end at 2, none at 3.
TEST_F(OwnSystemsTest, KillFreesLiveSlotsAsTheFlushDoes) {
    Entity e[3];
    world.createEntities(e, 3);
    world.initializeSystems(nullptr);
    world.awakenSystems();
    world.activateEntity(e[0]);
    world.destroyEntity(e[2]);
    world.flushPendingDestroys(nullptr); // slot 2 free at generation 2
    world.destroyEntity(e[1]);           // still queued at the kill
    journal.calls.clear();

    world.killSystems();
    // Only the active entity is reported as deactivated. The slot freed earlier is not reported
    // again, and the systems die after they have heard of the destructions.
    EXPECT_EQ(journal.calls, (Calls{"W.deactivated[0:1]", "W.destroyed[0:1 1:1]", "W.die"}));
    EXPECT_FALSE(world.awake);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(world.states[i], uint8_t(EntityState::Free)) << i;
        EXPECT_EQ(world.generations[i], 2u) << i;
        EXPECT_TRUE(world.aliveMasks[i].isZero()) << i;
    }
    EXPECT_EQ(world.aliveCount, 0u);
    EXPECT_TRUE(world.pendingDestroys.empty());
    EXPECT_FALSE(world.isEntityValid(e[0]));

    Entity again[3];
    world.createEntities(again, 3);
    // The slot is reused at generation 2, so the handle from before the kill, with the same index
    // but generation 1, stays invalid.
    EXPECT_EQ(again[0], Entity::make(2, 0));
    EXPECT_FALSE(world.isEntityValid(e[0]));
    EXPECT_EQ(world.aliveCount, 3u);

    // A tick's flush finds nothing left over from before the kill.
    world.awakenSystems();
    world.process(k_systemsStart);
    EXPECT_EQ(world.aliveCount, 3u);
}

// isFrameLimitReached only answers and, on passing a limit, logs a warning; it leaves limitReached
// as it was. Setting the flag is left to tickSystem, which makes later checks return true without
// a second warning.
TEST_F(OwnSystemsTest, FrameLimitTestLogsButLeavesTheFlag) {
    struct Case {
        const char* name;
        bool unlimited, flagged;
        int32_t tickLimit, ticksRun, timeLimit;
        int64_t timeUsed;
        bool reached;
        const char* warning; // null: none
    };
    // A limit is reached only when it is exceeded: 2 ticks of 2 pass, 3 do not. A tick limit of 0
    // means none, and `unlimited` overrides both limits. Times are in microseconds while the
    // warning gives whole milliseconds, so 2500 appears as 2ms.
    const Case cases[] = {
        {"unlimited", true, true, 1, 5, 10, 99, false, nullptr},
        {"flagged", false, true, 0, 0, 1000, 0, true, nullptr},
        {"at the tick limit", false, false, 2, 2, 1000, 0, false, nullptr},
        {"past the tick limit", false, false, 2, 3, 1000, 0, true,
         "X reached tick limit of 2 ticks per frame"},
        {"no tick limit", false, false, 0, 500, 1000, 0, false, nullptr},
        {"at the time limit", false, false, 0, 1, 1000, 1000, false, nullptr},
        {"past the time limit", false, false, 0, 1, 2500, 2501, true, "X reached time limit of 2ms"},
    };
    for (const Case& c : cases) {
        world.frameTicker.unlimited = c.unlimited;
        // A state made by hand and not the world's own, so each case sets exactly the counters it
        // tests.
        SystemState state;
        state.description.name = "X";
        state.description.tickLimit = c.tickLimit;
        state.description.timeLimit = c.timeLimit;
        state.limitReached = c.flagged;
        state.ticksRun = c.ticksRun;
        state.timeUsed = c.timeUsed;
        LogCapture log;
        EXPECT_EQ(world.isFrameLimitReached(state), c.reached) << c.name;
        EXPECT_EQ(state.limitReached, c.flagged) << c.name;
        std::vector<std::string> warnings;
        for (const LogCapture::Line& line : log.lines) {
            warnings.push_back(line.text);
        }
        EXPECT_EQ(warnings, c.warning ? Calls{c.warning} : Calls{}) << c.name;

        // tickSystem runs the system or sets the flag instead.
        journal.calls.clear();
        ComponentPool pool;
        world.setupComponentPool(pool);
        world.tickSystem(*own, state, pool);
        EXPECT_EQ(state.limitReached, c.flagged || c.reached) << c.name;
        // A tick that runs leaves two calls, W.tick@ and W.tick2, and both match the prefix.
        EXPECT_EQ(journal.matching("W.tick").size(), c.reached ? 0u : 2u) << c.name;
    }
}

// Shutdown tells the systems of deactivation and destruction in the order they were added, even
// with empty lists, but die and shutdown run in reverse order. The system objects outlive shutdown
// and are deleted only by dispose, in the order they were added.
TEST_F(OwnSystemsTest, ShutdownKillsAndDisposeDeletesTheOwnSystems) {
    world.addSystem(new RecordingSystem(journal, "V"));
    world.initializeSystems(nullptr);
    world.awakenSystems();
    journal.calls.clear();

    world.shutdown();
    EXPECT_EQ(journal.calls, (Calls{"W.deactivated[]", "W.destroyed[]", "V.deactivated[]", "V.destroyed[]",
                                    "V.die", "W.die", "V.shutdown", "W.shutdown"}));
    EXPECT_FALSE(world.initialized);
    EXPECT_EQ(world.store, nullptr);

    journal.calls.clear();
    world.dispose();
    EXPECT_EQ(journal.calls, (Calls{"W.deleted", "V.deleted"}));
    EXPECT_EQ(world.systems.count(), 0u);
}

// Headless: no back end, only the font atlas built so that frames can be
// drawn. The text a window shows is captured through ImGui's log, which ends
// in the clipboard callback.
class ImGuiFrame {
public:
    // Makes the new context ready for frames without a window or renderer; the destructor destroys
    // it.
    ImGuiFrame() {
        m_context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.IniFilename = nullptr;
        // ImGui keeps this address, so the object must not be moved or copied while its context is
        // in use.
        io.ClipboardUserData = &m_text;
        io.SetClipboardTextFn = [](void* user, const char* text) { *static_cast<std::string*>(user) = text; };
        unsigned char* pixels;
        int width, height;
        // Called for its side effect of building the font atlas; the pixels themselves are not
        // used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~ImGuiFrame() { ImGui::DestroyContext(m_context); }

    // The text shown by a window whose body is `body`, every tree node open.
    template <class Body> std::string draw(Body body) {
        m_text.clear();
        ImGui::NewFrame();
        ImGui::Begin("World");
        ImGui::LogToClipboard();
        ImGui::SetNextItemOpen(true);
        body();
        // Ends the capture and runs the clipboard callback, which fills m_text. Before this line
        // m_text is still empty.
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        return m_text;
    }

private:
    ImGuiContext* m_context;
    std::string m_text;
};

TEST_F(OwnSystemsTest, DebugViewListsSystemsWithByteTotals) {
    world.addSystem(new RecordingSystem(journal, "V"));
    ImGuiFrame frame;
    // The text of an empty body serves as the baseline, so the check does not depend on what ImGui
    // itself adds to the log.
    std::string empty = frame.draw([] {});
    EXPECT_EQ(frame.draw([&] { world.debugUI(); }), empty); // no totals: nothing listed

    // Index 1 is V, added after the fixture's W. 4095 / 1024 gives 3, and 6143 / 1024 gives 5.
    world.systemStates[1].initializeBytes = 4095; // kilobytes truncated
    world.systemStates[1].awakeBytes = 5 * 1024 + 1023;
    std::string text = frame.draw([&] { world.debugUI(); });
    EXPECT_NE(text.find("V"), std::string::npos) << text;
    // W has no totals and is left out. The window title "World" can't upset this check, because
    // logging starts after Begin has drawn it.
    EXPECT_EQ(text.find("W"), std::string::npos) << text;
    EXPECT_NE(text.find("Initialize: 3kb"), std::string::npos) << text;
    EXPECT_NE(text.find("Awake: 5kb"), std::string::npos) << text;
}

// A coroutine resumed at every tick of a scheduler that waits on the world.
struct Waiter {
    World* world;
    float seconds;
    // -1 can't be a world time, so a body that never ran, or never came back from its wait, shows
    // in the results.
    int64_t started = -1;
    int64_t ended = -1;

    // Runs on the coroutine's own stack; `user` is the Waiter, which must outlive the coroutine.
    // The time is read on both sides of the wait, which returns during a later tick if it had to
    // yield.
    static void body(YlCoroutine*, void* user) {
        Waiter* self = static_cast<Waiter*>(user);
        self->started = self->world->currentTime;
        self->world->waitSeconds(self->seconds);
        self->ended = self->world->currentTime;
    }
};

class ResumingSystem : public entity::DefaultSystem {
public:
    explicit ResumingSystem(YlCoroutine* coroutine) : m_coroutine(coroutine) {}
    void tick(const ComponentPool&, World&) override {
        // The coroutine is suspended before its first resume and again in each wait. Once its body
        // has returned it is dead and must not be resumed, so later ticks pass it by.
        if (ylCoroutine_status(m_coroutine) == YL_COROUTINE_SUSPENDED) {
            ylCoroutine_resume(m_coroutine);
            ++resumes;
        }
    }
    // Includes the first resume, the one that starts the body.
    int resumes = 0;

private:
    YlCoroutine* m_coroutine;
};

// The body starts in the tick at world time 0. For 0.05 s it is resumed at 16,666, 33,332 and
// 49,998, still too early, and returns at 66,664: five resumes with the first. Half a microsecond
// comes to no whole microsecond, so that wait returns without yielding.
TEST(WaitSecondsTest, WaitsForWorldTimeInsideACoroutine) {
    struct Case {
        float seconds;
        int64_t waited; // world time from the first resume to the return
        int resumes;
    };
    // 50,000 us: three ticks (49,998) are not enough, the fourth is.
    const Case cases[] = {{0.05f, 4 * k_tick, 5}, {0.0000005f, 0, 1}};
    for (const Case& c : cases) {
        World world;
        world.initialize(k_systemsSizes, 2, 4, nullptr);
        Waiter waiter{&world, c.seconds};
        YlCoroutine* coroutine = ylCoroutine_init(&Waiter::body, &waiter, 65536);
        ASSERT_NE(coroutine, nullptr);
        ResumingSystem resuming(coroutine);
        // Declared after the system it is given, so it is gone before the system on the stack is.
        SystemScheduler scheduler;
        scheduler.addSystem(&resuming);
        scheduler.initializeSystems(nullptr);
        scheduler.awakenSystems(world);
        scheduler.process(world, k_systemsStart);
        // More frames than the longest case needs, which shows that the resume count stops growing
        // once the body has returned.
        for (int frame = 1; frame <= 6; ++frame) {
            scheduler.process(world, k_systemsStart + frame * k_tick);
        }
        EXPECT_EQ(waiter.started, 0) << c.seconds;
        EXPECT_EQ(waiter.ended - waiter.started, c.waited) << c.seconds;
        EXPECT_EQ(resuming.resumes, c.resumes) << c.seconds;
        EXPECT_EQ(ylCoroutine_status(coroutine), YL_COROUTINE_DEAD);
        // The coroutine belongs to the test. It is released only after its body has returned, so
        // nothing is left waiting on its stack.
        ylCoroutine_shut(coroutine);
    }
}

// The wait works by yielding, so a call from plain code fails in the yield; no time passes first.
TEST(WaitSecondsTest, WaitingOutsideACoroutineIsFatal) {
    World world;
    EXPECT_FATAL(world.waitSeconds(0.05f), "Failed to yield coroutine: .*");
}

} // namespace
