// The idle states over kithling levels with world time driven by the test:
// the trigger times drawn from the calendar-seeded generator, the idle rule
// of each resting entity, and the remainders that pick the idle animations
// from a pinned generator state (worked out by hand, negative ones included).
#include <gtest/gtest.h>

#include <vector>

#include "kithling_fixture.h"
#include "pimoandgrak/program/calendar_clock.h"

namespace pimoandgrak {
namespace {

using yorla::Entity;

class PinnedClock {
public:
    explicit PinnedClock(int64_t seconds) { calendarClock_pin(seconds); }
    ~PinnedClock() { calendarClock_unpin(); }
};

IdleSubState& giveIdle(KithlingLevel& level, Entity e) {
    IdleSubState& idle = level.game.add<IdleSubState>(e);
    level.game.activate(e);
    return idle;
}

// The board with an IdleSubState on every kithling, started, and one frame run:
// the trigger times are drawn.
void startIdle(KithlingLevel& level, std::initializer_list<const char*> rows) {
    level.build(rows);
    for (Entity e : level.kithlings) {
        giveIdle(level, e);
    }
    level.start();
    level.tick();
}

// A generator state whose next value has these low 32 bits (a value s1 with
// high word 0x12345678, stepped back through s = (s1 - 51349) / 4561 mod 2^64).
struct Pin {
    int32_t low;
    uint64_t state;
};
constexpr Pin k_pins[] = {
    {4, 0x2656e5cea235c53full},  {5, 0xd80a7387cccfac70ull},  {-3, 0x7507ecef780072e8ull},
    {-4, 0xc3545f364d668bb7ull}, {7, 0x3b718efa22037ad2ull},  {9, 0x9ed8aa6c77374934ull},
    {11, 0x023fc5decc6b1796ull}, {-5, 0x11a0d17d22cca486ull},
};
uint64_t pinFor(int32_t low) {
    for (const Pin& p : k_pins) {
        if (p.low == low) {
            return p.state;
        }
    }
    ADD_FAILURE() << "no pin for " << low;
    return 0;
}

// Starts the level with the entity idle, makes it due and runs the frame
// that triggers it from a pinned generator state.
void triggerPinned(KithlingLevel& level, Entity e, int32_t low) {
    giveIdle(level, e);
    level.start();
    level.tick();
    level.game.get<IdleSubState>(e)->nextTriggerTime = 0.0f;
    level.idle.generator = pinFor(low);
    level.tick();
}

TEST(IdleStates, SeededFromTheCalendarSecondAtConstruction) {
    PinnedClock clock(1700002524);
    KithlingLevel level;
    EXPECT_EQ(level.idle.generator, 0x70d5b2e1041ull);
    startIdle(level, {"P.L.L.L.G", "#########"});
    // now + 5 + u x 15 with u = s / 2^64 of the next three states, in slot order.
    const float now = 0.016666f;
    const float expected[] = {5.0287577f, 16.163935f, 13.70745f};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(level.game.get<IdleSubState>(level.kithlings[i])->nextTriggerTime, now + expected[i],
                    1e-4)
            << i;
    }
}

TEST(IdleStates, TriggersEveryFiveToTwentySeconds) {
    KithlingLevel level;
    startIdle(level, {"P.L.L.L.L.L.L.L.L.G", "###################"});
    const double first = level.game.now() * 1e-6;
    std::vector<float> due;
    for (Entity e : level.kithlings) {
        due.push_back(level.game.get<IdleSubState>(e)->nextTriggerTime);
        EXPECT_GE(due.back(), first + 5.0 - 1e-4);
        EXPECT_LT(due.back(), first + 20.0 + 1e-4);
    }
    int triggers = 0;
    for (int64_t t = 250000; t <= 60000000; t += 250000) {
        level.game.frameAt(t);
        const double now = double(t) * 1e-6;
        for (size_t i = 0; i < level.kithlings.size(); ++i) {
            const Entity e = level.kithlings[i];
            const float next = level.game.get<IdleSubState>(e)->nextTriggerTime;
            if (next == due[i]) {
                // Not yet due: the time has not passed this frame.
                EXPECT_GE(double(due[i]), now - 1e-4);
                continue;
            }
            ++triggers;
            // Due since this frame only, and resting: the idle variation, then a new time.
            EXPECT_LT(double(due[i]), now + 1e-4);
            EXPECT_GE(double(due[i]), now - 0.25 - 1e-4);
            EXPECT_EQ(level.game.get<LazyOne>(e)->state, LazyOne_IdleVariation);
            EXPECT_GE(next, now + 5.0 - 1e-4);
            EXPECT_LT(next, now + 20.0 + 1e-4);
            due[i] = next;
        }
    }
    // Eight entities over 60 s: each at least twice (at most 20 s apart).
    EXPECT_GE(triggers, 16);
}

TEST(IdleStates, EntitiesWithoutARuleOnlyGetANewTime) {
    // The entity that comes due: a kithling of the row (put in the state
    // given), or a play-once entity listing the text.
    struct Case {
        const char* name;
        const char* row;
        int32_t state;
        const char* animations;
        bool interned;
    };
    const Case cases[] = {
        {"a dead Lazy One", "P..L..G", LazyOne_Dead, nullptr, false},
        {"a landing Lazy One", "P..L..G", LazyOne_Landed, nullptr, false},
        {"a Blowing One", "P..B..G", BlowingOne_Blowing, nullptr, false},
        {"an empty list", "P.....G", 0, "", true},
        {"a list the world does not have", "P.....G", 0, "fall", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KithlingLevel level;
        level.build({c.row, "#######"});
        Entity e{};
        if (c.animations) {
            e = level.game.create();
            Animation& a = level.game.add<Animation>(e);
            a.spriteAnimation.set(level.deadAsset);
            a.trigger = AnimationTrigger_Once;
            a.animations.set(c.interned ? level.game.internString(c.animations)
                                        : yorla::StringGUID::fromString(c.animations));
        } else {
            e = level.kithlings[0];
        }
        giveIdle(level, e);
        level.start();
        level.tick();
        if (LazyOne* lazy = level.game.get<LazyOne>(e)) {
            lazy->state = LazyOneState(c.state);
        }
        level.game.get<IdleSubState>(e)->nextTriggerTime = 0.0f;
        const int32_t image = level.animation(e).imageIndex;
        const uint64_t generator = level.idle.generator;
        level.tick();
        // One draw only, for the interval.
        EXPECT_EQ(level.idle.generator, generator * 4561u + 51349u);
        const float now = float(double(level.game.now()) * 1e-6);
        EXPECT_GE(level.game.get<IdleSubState>(e)->nextTriggerTime, now + 5.0f - 1e-4f);
        if (c.animations || c.state == LazyOne_Dead) {
            EXPECT_EQ(level.animation(e).imageIndex, image);
        }
        if (LazyOne* lazy = level.game.get<LazyOne>(e)) {
            EXPECT_NE(lazy->state, LazyOne_IdleVariation);
        }
    }
}

TEST(IdleStates, PlayOnceListPicksByTheUnsignedRemainder) {
    // Low 32 bits widened as signed, then taken modulo 3 as unsigned 64-bit values.
    struct Case {
        int32_t low;
        const char* name;
    };
    const Case cases[] = {{5, "land"}, {7, "idle"}, {-3, "idle"}, {-4, "fall"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.low);
        KithlingLevel level;
        level.build({"P.....G", "#######"});
        Entity e = level.game.create();
        Animation& a = level.game.add<Animation>(e);
        a.spriteAnimation.set(level.deadAsset);
        a.trigger = AnimationTrigger_Once;
        a.animations.set(level.game.internString("fall , idle,land"));
        triggerPinned(level, e, c.low);
        EXPECT_EQ(level.animation(e).imageIndex, level.frameIn(level.deadAsset, c.name));
        EXPECT_TRUE(level.animation(e).firstFrame);
    }
}

TEST(IdleStates, RemaindersPickTheIdleVariation) {
    // Who rests, the low 32 bits of the next generator state, the animation
    // started (null: none, the state still moves).
    struct Case {
        char who;
        int32_t low;
        const char* animation;
    };
    const Case cases[] = {
        {'C', 4, "idleBizzle"}, {'C', 5, "blink"},  {'C', -3, nullptr}, {'C', -4, "idleBizzle"},
        {'G', 9, "idle1"},      {'G', 7, "idle2"},  {'G', 11, "idle3"}, {'G', -3, "idle1"},
        {'G', -4, nullptr},     {'G', -5, nullptr}, {'P', 5, "idle3"},  {'P', -5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.who << " " << c.low);
        KithlingLevel level;
        level.build({c.who == 'P' ? "P...C.." : "P...C.G", "#######"});
        const Entity e = c.who == 'C' ? level.at(4, 1) : c.who == 'G' ? level.grak : level.pimo;
        triggerPinned(level, e, c.low);
        const yorla::AssetID asset = c.who == 'C' ? level.coldAsset : level.characterAsset;
        if (c.who == 'C') {
            EXPECT_EQ(level.game.get<ColdOne>(e)->state, ColdOne_IdleVariation);
        } else {
            EXPECT_EQ(level.state(e), PimoGrak_IdleVariation);
        }
        if (c.animation) {
            EXPECT_EQ(level.animation(e).imageIndex, level.frameIn(asset, c.animation));
        } else {
            for (const char* variation : {"idle1", "idle2", "idle3", "idleBizzle", "blink"}) {
                if (level.indexIn(asset, variation) >= 0) {
                    EXPECT_NE(level.runningIn(e), level.indexIn(asset, variation)) << variation;
                }
            }
        }
    }
}

TEST(IdleStates, RestingKithlingsMoveToTheirVariation) {
    KithlingLevel level;
    startIdle(level, {"P.L.M.S.s.D.G", "#############"});
    for (Entity e : level.kithlings) {
        level.game.get<IdleSubState>(e)->nextTriggerTime = 0.0f;
    }
    level.tick();
    EXPECT_EQ(level.game.get<LazyOne>(level.at(2, 1))->state, LazyOne_IdleVariation);
    EXPECT_EQ(level.game.get<MagicOne>(level.at(4, 1))->state, MagicOne_IdleVariation);
    EXPECT_EQ(level.runningIn(level.at(4, 1)), level.indexIn(level.magicAsset, "blink"));
    EXPECT_EQ(level.game.get<ScaredOne>(level.at(6, 1))->state, ScaredOne_StandingIdleVariation);
    EXPECT_EQ(level.game.get<ScaredOne>(level.at(8, 1))->state, ScaredOne_DuckedIdleVariation);
    EXPECT_EQ(level.game.get<DeadOne>(level.at(10, 1))->state, DeadOne_Resting);
    // Each plays its variation through and rests again.
    level.ticks(40);
    EXPECT_EQ(level.game.get<LazyOne>(level.at(2, 1))->state, LazyOne_Resting);
    EXPECT_EQ(level.game.get<MagicOne>(level.at(4, 1))->state, MagicOne_Resting);
    EXPECT_EQ(level.game.get<ScaredOne>(level.at(6, 1))->state, ScaredOne_Standing);
    EXPECT_EQ(level.game.get<ScaredOne>(level.at(8, 1))->state, ScaredOne_Ducked);
}

TEST(IdleStates, GeneratorRunsOnAcrossWorlds) {
    KithlingLevel level;
    level.build({"P.L.G", "#####"});
    giveIdle(level, level.kithlings[0]);
    level.start();
    level.tick();
    const uint64_t generator = level.idle.generator;
    // A new world: the first frame is armed again, the generator left as it is.
    level.idle.awake3(level.game.world);
    EXPECT_TRUE(level.idle.firstFrame);
    EXPECT_EQ(level.idle.generator, generator);
    level.ticks(3);
    EXPECT_FALSE(level.idle.firstFrame);
    const float now = float(double(level.game.now() - 2 * CharacterLevel::k_tick) * 1e-6);
    EXPECT_GE(level.game.get<IdleSubState>(level.kithlings[0])->nextTriggerTime, now + 5.0f - 1e-4f);
}

TEST(IdleStates, IntervalIsUWhenTheMinimumExceedsTheMaximum) {
    KithlingLevel level;
    level.idle.minInterval = 30.0f;
    level.idle.maxInterval = 10.0f;
    level.idle.generator = 0;
    // The next state is 51349: u = 51349 / 2^64.
    EXPECT_FLOAT_EQ(level.idle.randomInterval(), float(51349.0 / 18446744073709551616.0));
    level.idle.minInterval = 10.0f;
    level.idle.maxInterval = 30.0f;
    level.idle.generator = 0;
    EXPECT_NEAR(level.idle.randomInterval(), 10.0f, 1e-6);
}

} // namespace
} // namespace pimoandgrak
