// The animation system over in-code worlds: the name table, the resolution
// of names at awake and its fatal stops, the frame-step clock, the frame
// rules of the small animated objects, the turning of Rotate entities, and
// frame indices the asset does not have.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "pimoandgrak/components/component_table.h"
#include "pimoandgrak/drawing/animation_system.h"
#include "world_harness.h"

namespace pimoandgrak {
namespace {

using yorla::AssetID;
using yorla::Entity;

// Microseconds between two frame steps. At 60 frames a second two frames give about 33,333 and
// fall short, the third gives about 50,000 and passes it.
constexpr int64_t k_period = 41667;

// The rows are compared by position. Their order follows the components and not the animation
// numbers: LazyOne runs 35, 37, 38, 36, MagicOne has 42 before 41, and Mood has 46 before 45. A
// change of the table must be repeated here, in the same place.
TEST(AnimationTable, RowsInOrder) {
    const struct {
        const char* component;
        uint32_t animation;
        const char* name;
    } expected[63] = {
        {"BlowingOne", 0, "blow"},     {"BlowingOne", 1, "walk"},       {"BlowingOne", 2, "land"},
        {"BlowingOne", 3, "blocked"},  {"BlowingOne", 4, "fall"},       {"BlowingOne", 5, "death"},
        {"Click", 6, "click"},         {"ColdOne", 7, "idle"},          {"ColdOne", 8, "idleBizzle"},
        {"ColdOne", 9, "blink"},       {"ColdOne", 10, "beam"},         {"ColdOne", 11, "land"},
        {"DeadOne", 12, "fall"},       {"DeadOne", 13, "idle"},         {"DeadOne", 14, "land"},
        {"Dust", 15, "dust"},          {"Grak", 16, "walk"},            {"Grak", 17, "talk"},
        {"Grak", 18, "jump"},          {"Grak", 19, "land"},            {"Grak", 20, "idle"},
        {"Grak", 21, "idle1"},         {"Grak", 22, "idle2"},           {"Grak", 23, "idle3"},
        {"Grak", 24, "beam"},          {"Grak", 25, "wontFall"},        {"Grak", 26, "wontClimb"},
        {"Grak", 27, "hover"},         {"Grak", 28, "fly"},             {"Grak", 29, "windLost"},
        {"Grak", 30, "windLost2"},     {"Grak", 31, "fall"},            {"Grak", 32, "wontTalk"},
        {"Grak", 33, "emotion"},       {"Grak", 34, "turnaround"},      {"LazyOne", 35, "blink"},
        {"LazyOne", 37, "walk"},       {"LazyOne", 38, "land"},         {"LazyOne", 36, "death"},
        {"MagicOne", 39, "blink"},     {"MagicOne", 40, "idle"},        {"MagicOne", 42, "land"},
        {"MagicOne", 41, "magic"},     {"MagicOne", 43, "walk"},        {"MagicOne", 44, "death"},
        {"Mood", 46, "pimo"},          {"Mood", 45, "grak"},            {"RedButton", 47, "unpressed"},
        {"RedButton", 48, "pressed"},  {"ScaredOne", 49, "idleUp"},     {"ScaredOne", 50, "goDown"},
        {"ScaredOne", 51, "idleDown"}, {"ScaredOne", 52, "blinkDown"},  {"ScaredOne", 53, "goUp"},
        {"Talk", 54, "pimo"},          {"Talk", 55, "grak"},            {"Talk", 56, "burst"},
        {"Teleport", 57, "teleport1"}, {"Teleport", 58, "teleport2"},   {"Teleport", 59, "teleport3"},
        {"WalkMark", 60, "idle"},      {"WalkMark", 61, "appear"},      {"WalkMark", 62, "dissolve"},
    };
    for (int i = 0; i < 63; ++i) {
        const AnimationMapping& row = PimoAndGrak_AnimationMappings[i];
        // componentType indexes k_componentClasses on the next line, so an index out of range has
        // to end the test here before it is used.
        ASSERT_LT(row.componentType, uint32_t(k_componentClassCount)) << i;
        EXPECT_STREQ(k_componentClasses[row.componentType].name, expected[i].component) << i;
        EXPECT_EQ(row.animation, expected[i].animation) << i;
        EXPECT_STREQ(row.name, expected[i].name) << i;
    }
}

// The text is split at commas and white space is dropped everywhere, even inside a name: "\tfl
// y\n" gives "fly". A comma at the very end adds nothing, so " walk , idle ," gives two names,
// while nothing between two commas gives an empty name, as in "a,,b".
TEST(AnimationTable, ExtractAnimationStrings) {
    const struct {
        const char* text;
        std::vector<std::string> names;
    } rows[] = {
        {" walk , idle ,", {"walk", "idle"}},
        {"walk,idle", {"walk", "idle"}},
        {"", {}},
        {"a", {"a"}},
        {"\tfl y\n,\r idle2\v", {"fly", "idle2"}},
        {"a,,b", {"a", "", "b"}},
    };
    for (const auto& row : rows) {
        // The list starts with an entry of its own because the names must be appended behind what
        // the caller already has, not replace it.
        std::vector<std::string> out = {"kept"};
        extractAnimationStrings(row.text, out);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), row.names.begin(), row.names.end());
        EXPECT_EQ(out, expected) << '"' << row.text << '"';
    }
}

// Holds one world with the animation system added to it. A test builds its entities, activates
// them and then calls start(), where the names are resolved; after that step() moves the clock by
// a whole period, so that each call makes one frame step.
class AnimationTest : public testing::Test {
protected:
    void SetUp() override { game.addSystem(&animations); }
    // The system dies before the world.
    ~AnimationTest() override { game.stop(); }

    // An active entity with a Sprite and an Animation of the asset.
    Entity animated(AssetID asset, AnimationTrigger trigger = AnimationTrigger_None, bool enabled = true) {
        // Activation is left to the test, which can first add the component whose rules it wants
        // to see and set the fields that awake reads.
        Entity e = game.create();
        game.add<Sprite>(e);
        Animation& a = game.add<Animation>(e);
        a.spriteAnimation.set(asset);
        a.trigger = trigger;
        a.enabled = enabled;
        return e;
    }
    // The entity must have the component, because the pointer from get is used without a check.
    // Each call looks it up again, so no reference is held while a test adds more entities.
    Animation& animationOf(Entity e) { return *game.get<Animation>(e); }
    Sprite& spriteOf(Entity e) { return *game.get<Sprite>(e); }
    // One frame late enough for a frame step.
    void step() { game.frameAt(game.now() + k_period); }
    // The image index holds the animation's index in the high 16 bits and the frame in the low 16.
    // Frames are counted through the whole asset: with animations of 1, 3 and 2 frames the second
    // one owns frames 1 to 3, and its first image is frame(1, 1) = 65,537.
    static int32_t frame(uint32_t animation, uint32_t frame) { return int32_t(animation << 16 | frame); }

    // Declared before the system, which is given the address of this world's cache. Members are
    // destroyed in reverse order, so the cache outlives the system.
    GameWorld game;
    AnimationSystem animations{&game.cache, k_period};
};

TEST_F(AnimationTest, NamesResolveByTheActiveComponents) {
    // Grak's names in an order of the asset's own; every index differs from the enum's.
    AssetID grak = game.addSpriteAnimation(
        "anim/grak", {{"turnaround", 1}, {"emotion", 1}, {"wontTalk", 1}, {"fall", 1}, {"windLost2", 1},
                      {"windLost", 1}, {"fly", 1}, {"hover", 1}, {"wontClimb", 1}, {"wontFall", 1}, {"beam", 1},
                      {"idle3", 1}, {"idle2", 1}, {"idle1", 1}, {"idle", 1}, {"land", 1}, {"jump", 1},
                      {"talk", 1}, {"walk", 2}});
    // The names stand in reverse of the order in which the LazyOne numbers run through blink,
    // death, walk and land only in part, so an index taken from the number instead of the name
    // would show.
    AssetID lazy = game.addSpriteAnimation("anim/lazy", {{"death", 1}, {"land", 1}, {"walk", 1}, {"blink", 1}});
    Entity g = animated(grak);
    game.add<Grak>(g);
    game.activate(g);
    Entity l = animated(lazy);
    game.add<LazyOne>(l);
    game.activate(l);
    // Its Grak is disabled: the asset's lack of Grak names does not matter.
    Entity off = animated(lazy);
    // The second argument adds the component disabled. Were it to count, start() would stop at the
    // first Grak name that this asset lacks.
    game.add<Grak>(off, false);
    game.activate(off);
    game.start();

    // The asset lists the 19 Grak names backwards, so number e sits at index 34 - e: walk, number
    // 16, is the last entry at 18, and turnaround, number 34, is the first at 0.
    for (uint32_t e = 16; e <= 34; ++e) {
        EXPECT_EQ(animations.animationIndices[e], 34 - e) << e;
    }
    EXPECT_EQ(animations.animationIndices[Animation_LazyOneDeath], 0);
    EXPECT_EQ(animations.animationIndices[Animation_LazyOneLand], 1);
    EXPECT_EQ(animations.animationIndices[Animation_LazyOneWalk], 2);
    EXPECT_EQ(animations.animationIndices[Animation_LazyOneBlink], 3);
    // The step clock starts at zero, so the first step comes once a whole period has passed.
    EXPECT_EQ(animations.lastFrameTime, 0);

    // Started by number: the resolved index and that animation's first frame.
    Animation& a = animationOf(g);
    // The number goes through animationIndices: walk is 16 and resolves to 18. The 18 animations
    // before it have one frame each, so its first frame is 18 as well.
    animations.startAnimation(&a, Animation_Walk);
    EXPECT_EQ(a.imageIndex, frame(18, 18));
    EXPECT_TRUE(a.firstFrame);
    // Lowered by hand so that the check below can only pass if the start by name raises it again.
    a.firstFrame = false;
    // Here the name is looked up in the entity's own asset, where "idle1" is the fourteenth entry,
    // index 13.
    animations.startAnimation(&a, "idle1");
    EXPECT_EQ(a.imageIndex, frame(13, 13));
    EXPECT_TRUE(a.firstFrame);

    yorla::SystemDescription description;
    animations.getDescription(description);
    EXPECT_STREQ(description.name, "AnimationSystem");
}

// A name the asset lacks is damaged data; an asset that is not loaded is the
// program's fault.
TEST_F(AnimationTest, MissingNamesStop) {
    // Has the first two Grak names of the table and lacks the third, so jump is the name that the
    // message must give.
    AssetID noTurn = game.addSpriteAnimation("anim/short", {{"walk", 1}, {"talk", 1}});
    AssetID walkOnly = game.addSpriteAnimation("anim/walk", {{"walk", 2}});
    EXPECT_DATA_ERROR(
        {
            Entity e = animated(noTurn);
            game.add<Grak>(e);
            game.activate(e);
            game.start();
        },
        "Cannot find Animation jump");
    // This entity has no component with names of its own, so the stop comes from its list alone.
    // The spaces are gone before the lookup: the message says "jump", not " jump".
    EXPECT_DATA_ERROR(
        {
            Entity e = animated(walkOnly);
            animationOf(e).animations.set(game.internString(" walk , jump"));
            game.activate(e);
            game.start();
        },
        "Cannot find Animation jump");
    // An animation with the trigger Once goes on with "idle" when it ends, so the asset must have
    // that name at awake already, long before it is needed.
    EXPECT_DATA_ERROR(
        {
            Entity e = animated(walkOnly, AnimationTrigger_Once);
            game.activate(e);
            game.start();
        },
        "Cannot find Animation idle");
    EXPECT_FATAL(
        {
            Entity e = animated(AssetID::fromPath("anim/not-loaded"));
            game.activate(e);
            game.start();
        },
        "Invalid handle");
}

// A step sets the clock to the time of the frame that made it and the excess is not carried over.
// Frame 3 at about 50,000 steps, the next step is due at about 91,667, frame 5 at 83,333 is too
// early and frame 6 at 100,000 makes it. The result is 20 steps a second and not 24.
TEST_F(AnimationTest, OneStepEveryThirdFrameAtSixtyFramesASecond) {
    // With 100 frames the loop cannot wrap during the 11 steps of this test, so the image index
    // equals the number of steps.
    AssetID asset = game.addSpriteAnimation("anim/loop", {{"spin", 100}});
    Entity e = animated(asset, AnimationTrigger_Loop);
    game.activate(e);
    game.start();
    std::vector<int> stepped;
    int32_t last = animationOf(e).imageIndex;
    int64_t lastStep = 0; // the model: a step when the time reaches the last step's + 41,667
    std::vector<int> model;
    for (int n = 1; n <= 30; ++n) {
        int64_t t = game.runFrames(1, 60);
        if (t >= lastStep + k_period) {
            lastStep = t;
            model.push_back(n);
        }
        if (animationOf(e).imageIndex != last) {
            stepped.push_back(n);
            last = animationOf(e).imageIndex;
        }
    }
    EXPECT_EQ(stepped, model);
    // The list in figures keeps the result fixed even if the model above and the system were
    // changed in the same way.
    EXPECT_EQ(stepped, (std::vector<int>{3, 6, 9, 12, 15, 18, 21, 24, 27, 30}));
    EXPECT_EQ(animationOf(e).imageIndex, 10);

    // A long frame still makes one step only.
    game.frameAt(game.now() + 10 * k_period);
    EXPECT_EQ(animationOf(e).imageIndex, 11);
}

// In this asset "still" owns frame 0, "walk" frames 1 to 3 and "idle" frames 4 and 5. The four
// entities share it and differ in their trigger, their start image and whether they are enabled.
TEST_F(AnimationTest, LoopsWrapAndOnceGoesOnWithIdle) {
    AssetID asset = game.addSpriteAnimation("anim/a", {{"still", 1}, {"walk", 3}, {"idle", 2}});
    Entity single = animated(asset, AnimationTrigger_Loop);
    Entity looping = animated(asset, AnimationTrigger_Loop);
    Entity once = animated(asset, AnimationTrigger_Once);
    Entity stopped = animated(asset, AnimationTrigger_Loop, false);
    for (Entity e : {single, looping, once, stopped}) {
        game.activate(e);
    }
    // Set before start(), because awake leaves the image of such a plain entity as it finds it.
    // Each of the three begins at the first frame of "walk".
    animationOf(looping).imageIndex = frame(1, 1);
    animationOf(once).imageIndex = frame(1, 1);
    animationOf(stopped).imageIndex = frame(1, 1);
    game.start();

    const int32_t loopFrames[] = {frame(1, 2), frame(1, 3), frame(1, 1), frame(1, 2)};
    // After the last walk frame, 3, the very next step shows the first idle frame, 4; walk's end
    // is not held for a second period.
    const int32_t onceFrames[] = {frame(1, 2), frame(1, 3), frame(2, 4), frame(2, 5)};
    for (int i = 0; i < 4; ++i) {
        step();
        EXPECT_EQ(animationOf(single).imageIndex, 0) << i; // a one-frame loop stays
        EXPECT_EQ(animationOf(looping).imageIndex, loopFrames[i]) << i;
        EXPECT_EQ(animationOf(once).imageIndex, onceFrames[i]) << i;
        EXPECT_EQ(animationOf(stopped).imageIndex, frame(1, 1)) << i;
    }
    // The flag is up although idle has already reached its second frame, 5. It must not be read as
    // saying that the first frame is the one on the screen.
    EXPECT_TRUE(animationOf(once).firstFrame);
}

// The entity has no trigger; the Dust component alone moves it. Two steps take the image from 0 to
// 2, and the third finds the last frame, hides the sprite and disables the animation without
// moving the image. The last frame is thus seen for a full period.
TEST_F(AnimationTest, DustHidesAtItsLastFrame) {
    AssetID asset = game.addSpriteAnimation("anim/dust", {{"dust", 3}});
    Entity dust = animated(asset);
    game.add<Dust>(dust);
    game.activate(dust);
    Entity idle = animated(asset);
    game.add<Dust>(idle, false); // only an active Dust plays
    game.activate(idle);
    game.start();
    step();
    step();
    EXPECT_EQ(animationOf(dust).imageIndex, 2);
    EXPECT_FALSE(spriteOf(dust).hide);
    step();
    EXPECT_EQ(animationOf(dust).imageIndex, 2);
    EXPECT_TRUE(spriteOf(dust).hide);
    EXPECT_FALSE(animationOf(dust).enabled);
    EXPECT_EQ(animationOf(idle).imageIndex, 0);
}

// Here "pressed" owns frames 0 to 2 and "unpressed" frames 3 and 4. The button is at rest first:
// the first step puts the start frame of "unpressed" there, and further steps hold it instead of
// playing on to frame 4.
TEST_F(AnimationTest, RedButtonRestsThenPlays) {
    AssetID asset = game.addSpriteAnimation("anim/button", {{"pressed", 3}, {"unpressed", 2}});
    Entity e = animated(asset, AnimationTrigger_None, false);
    game.add<RedButton>(e);
    game.activate(e);
    game.start();
    step();
    EXPECT_EQ(animationOf(e).imageIndex, frame(1, 3));
    step();
    EXPECT_EQ(animationOf(e).imageIndex, frame(1, 3));
    // State and animation are changed together, as the state picks the rule that the step applies.
    // Left at rest, the next step would put the "unpressed" image back.
    game.get<RedButton>(e)->state = RedButton_Pressed;
    animations.startAnimation(&animationOf(e), Animation_RedButtonPressed);
    // The start sets frame 0, so the first step already shows 1. At the last frame, 2, the button
    // stays pressed and does not wrap.
    const int32_t played[] = {frame(0, 1), frame(0, 2), frame(0, 2)};
    for (int32_t expected : played) {
        step();
        EXPECT_EQ(animationOf(e).imageIndex, expected);
    }
}

TEST_F(AnimationTest, ClickPlaysOnceThenHides) {
    // The extra animation in front gives "click" index 1 and first frame 1, so a return to its
    // start can be told from a plain reset to 0.
    AssetID asset = game.addSpriteAnimation("anim/click", {{"x", 1}, {"click", 3}});
    Entity e = animated(asset, AnimationTrigger_None, false);
    game.add<Click>(e);
    game.activate(e);
    game.start();
    animations.startAnimation(&animationOf(e), Animation_Click);
    // Hidden on purpose: the playing click has to bring its sprite back by itself.
    spriteOf(e).hide = true;
    step();
    EXPECT_EQ(animationOf(e).imageIndex, frame(1, 2));
    EXPECT_FALSE(spriteOf(e).hide);
    // This step reaches the last frame, 3. The one after it finds the click at its end, sets the
    // state to hidden and rewinds to the first frame, yet the sprite goes only one step later.
    step();
    step();
    EXPECT_EQ(game.get<Click>(e)->state, Click_Hidden);
    EXPECT_EQ(animationOf(e).imageIndex, frame(1, 1));
    EXPECT_FALSE(spriteOf(e).hide);
    step();
    EXPECT_TRUE(spriteOf(e).hide);
    EXPECT_EQ(animationOf(e).imageIndex, frame(1, 1));
}

// "pimo" is the second animation of the asset and owns frames 2 to 4, so the start sets frame(1,
// 2) and the first step moves to 3. Unlike a click, a finished mood disables its animation.
TEST_F(AnimationTest, MoodPlaysThenHides) {
    AssetID asset = game.addSpriteAnimation("anim/mood", {{"grak", 2}, {"pimo", 3}});
    Entity e = animated(asset, AnimationTrigger_None, false);
    game.add<Mood>(e).state = Mood_Pimo;
    game.activate(e);
    game.start();
    animations.startAnimation(&animationOf(e), Animation_MoodPimo);
    spriteOf(e).hide = true;
    step();
    EXPECT_TRUE(animationOf(e).enabled);
    EXPECT_FALSE(spriteOf(e).hide);
    EXPECT_EQ(animationOf(e).imageIndex, frame(1, 3));
    step();
    step();
    EXPECT_EQ(game.get<Mood>(e)->state, Mood_Finished);
    EXPECT_FALSE(animationOf(e).enabled);
    // Finishing and hiding are two steps: the one that finds the last frame only changes the
    // state, and the next one hides the sprite.
    EXPECT_FALSE(spriteOf(e).hide);
    step();
    EXPECT_TRUE(spriteOf(e).hide);
}

// "pimo" owns frames 0 and 1, "grak" 2 and 3, "burst" 4 to 6. The three bubbles are in one world
// and take the same steps, each led by its own state. The animation is started inside a step here,
// and its first frame is held for one step more before it moves.
TEST_F(AnimationTest, SpeechBubbleStates) {
    AssetID asset = game.addSpriteAnimation("anim/talk", {{"pimo", 2}, {"grak", 2}, {"burst", 3}});
    Entity burst = animated(asset, AnimationTrigger_None, false);
    game.add<Talk>(burst).state = Talk_BurstRequested;
    game.activate(burst);
    Entity pimo = animated(asset, AnimationTrigger_None, false);
    game.add<Talk>(pimo).state = Talk_PimoStartsSpeaking;
    game.activate(pimo);
    Entity grak = animated(asset, AnimationTrigger_None, false);
    game.add<Talk>(grak).state = Talk_GrakStartsSpeaking;
    game.activate(grak);
    game.start();
    // A bubble that starts to fly must show its sprite again, as the first row of pimoSteps
    // expects.
    spriteOf(pimo).hide = true;

    struct Expected {
        TalkState state;
        int32_t image;
        bool hidden;
    };
    const Expected burstSteps[] = {
        {Talk_Bursting, frame(2, 4), false}, // burst started
        {Talk_Bursting, frame(2, 4), false}, // its first frame shown once
        {Talk_Bursting, frame(2, 5), false},
        {Talk_Bursting, frame(2, 6), false},
        {Talk_Spent, frame(2, 6), false},    // at the last frame: spent
        {Talk_Spent, frame(2, 6), true},
    };
    const Expected pimoSteps[] = {
        {Talk_PimoBubbleFlying, frame(0, 0), false},
        {Talk_PimoBubbleFlying, frame(0, 0), false},
        {Talk_PimoBubbleFlying, frame(0, 1), false},
        {Talk_PimoBubbleFlying, frame(0, 0), false}, // flies on, wrapping
        {Talk_PimoBubbleFlying, frame(0, 1), false},
        {Talk_PimoBubbleFlying, frame(0, 0), false},
    };
    for (int i = 0; i < 6; ++i) {
        step();
        SCOPED_TRACE(i);
        EXPECT_EQ(game.get<Talk>(burst)->state, burstSteps[i].state);
        EXPECT_EQ(animationOf(burst).imageIndex, burstSteps[i].image);
        EXPECT_EQ(spriteOf(burst).hide, burstSteps[i].hidden);
        EXPECT_EQ(game.get<Talk>(pimo)->state, pimoSteps[i].state);
        EXPECT_EQ(animationOf(pimo).imageIndex, pimoSteps[i].image);
        EXPECT_EQ(spriteOf(pimo).hide, pimoSteps[i].hidden);
    }
    // The third bubble is checked for its state only; it must leave its start state by the same
    // rule as the other speaker's.
    EXPECT_EQ(game.get<Talk>(grak)->state, Talk_GrakBubbleFlying);
}

TEST_F(AnimationTest, TeleportPassesTheMiddleAndEnds) {
    // "teleport1" of 6 frames: past the middle when frame mod 6 > 4.
    AssetID asset = game.addSpriteAnimation("anim/teleport", {{"teleport1", 6}, {"teleport2", 1}, {"teleport3", 1}});
    // The Teleport component has all three teleport names resolved at awake, which is why the
    // asset carries two that are not played here.
    Entity e = animated(asset, AnimationTrigger_None, false);
    game.add<Teleport>(e).state = Teleport_FirstHalf;
    game.activate(e);
    game.start();
    animations.startAnimation(&animationOf(e), Animation_Teleport1);
    spriteOf(e).hide = true;
    struct Expected {
        TeleportState state;
        int32_t image;
        bool hidden;
    };
    // The first step holds frame 0 and five more reach frame 5. Frame 4 is still the first half,
    // since 4 is not greater than 4. The seventh step finds the last frame, ends the teleport and
    // hides the sprite with the image left at 5, and the eighth changes nothing.
    const Expected steps[] = {
        {Teleport_FirstHalf, 0, false}, // first frame shown
        {Teleport_FirstHalf, 1, false}, {Teleport_FirstHalf, 2, false}, {Teleport_FirstHalf, 3, false},
        {Teleport_FirstHalf, 4, false}, {Teleport_PastMiddle, 5, false}, // 5 mod 6 > 4
        {Teleport_Ended, 5, true},      // at the end
        {Teleport_Ended, 5, true},
    };
    for (const Expected& expected : steps) {
        step();
        EXPECT_EQ(game.get<Teleport>(e)->state, expected.state) << expected.image;
        EXPECT_EQ(animationOf(e).imageIndex, expected.image);
        EXPECT_EQ(spriteOf(e).hide, expected.hidden) << expected.image;
    }
}

// The speed is in degrees a second: 60 frames at 60 a second turn by 90 degrees.
TEST_F(AnimationTest, RotateTurnsAtItsSpeed) {
    Entity forward = game.create();
    game.add<Transform>(forward).scale = 1;
    game.add<Rotate>(forward).speed.value = 90;
    game.activate(forward);
    Entity backward = game.create();
    game.add<Transform>(backward);
    game.add<Rotate>(backward).speed.value = -90;
    game.activate(backward);
    game.start();
    game.runFrames(60, 60);
    EXPECT_NEAR(game.get<Transform>(forward)->rotation.value, 90.0f, 0.01f);
    EXPECT_NEAR(game.get<Transform>(backward)->rotation.value, -90.0f, 0.01f);
    // Four more seconds add 360 degrees. The sign is kept when the angle is brought back, so -450
    // becomes -90 and not 270. The tolerance is wider because rounding adds up over 300 frames.
    game.runFrames(240, 60); // 450 and -450 degrees: back inside (-360, 360)
    EXPECT_NEAR(game.get<Transform>(forward)->rotation.value, 90.0f, 0.05f);
    EXPECT_NEAR(game.get<Transform>(backward)->rotation.value, -90.0f, 0.05f);
}

// No frame step is made here, so all that is checked comes from awake. In the asset "sway" owns
// frames 0 and 1, "idle" 2 to 4 and "loop" 5 to 11.
TEST_F(AnimationTest, AwakePlacesCreditsAndStartsDecorations) {
    AssetID asset = game.addSpriteAnimation("anim/deco", {{"sway", 2}, {"idle", 3}, {"loop", 7}});
    Entity credits = game.create();
    game.add<Transform>(credits).position = {5, 6, 0};
    game.add<Sprite>(credits).height = 300;
    game.add<MovingCredits>(credits);
    game.activate(credits);
    Entity swaying = animated(asset, AnimationTrigger_Loop);
    game.add<Decoration>(swaying);
    // A decoration starts with the first name of its own list, not of the asset: "idle", whose
    // first image is frame(1, 2).
    animationOf(swaying).animations.set(game.internString("  idle , sway"));
    game.activate(swaying);
    // With the trigger Once and no list, the decoration starts with "idle".
    Entity resting = animated(asset, AnimationTrigger_Once);
    game.add<Decoration>(resting);
    game.activate(resting);
    Entity unlisted = animated(asset, AnimationTrigger_Loop);
    game.add<Decoration>(unlisted);
    // A looping decoration without a list has no name to start with, so awake must keep this
    // image.
    animationOf(unlisted).imageIndex = frame(0, 1);
    game.activate(unlisted);
    game.start();
    EXPECT_FLOAT_EQ(game.get<Transform>(credits)->position.y, 1740.0f);
    EXPECT_FLOAT_EQ(game.get<Transform>(credits)->position.x, 5.0f);
    EXPECT_EQ(animationOf(swaying).imageIndex, frame(1, 2));
    EXPECT_TRUE(animationOf(swaying).firstFrame);
    EXPECT_EQ(animationOf(resting).imageIndex, frame(1, 2));
    EXPECT_EQ(animationOf(unlisted).imageIndex, frame(0, 1));
}

// The generator: s = s x 4561 + 51349 from 123 at every awake.
TEST_F(AnimationTest, RandomLoopsStartFromTheGenerator) {
    AssetID asset = game.addSpriteAnimation("anim/r", {{"idle", 2}, {"loop", 7}});
    Entity first = animated(asset);
    animationOf(first).randomLoop = true;
    game.activate(first);
    Entity second = animated(asset);
    animationOf(second).randomLoop = true;
    game.activate(second);
    game.start();
    // The divisor below is the frame count of "loop". s1 is 612,352, which leaves 6 by 7; s2 is
    // 2,792,988,821, which leaves 0. The entities draw one number each, in the order of their
    // activation.
    const uint64_t s1 = 123ull * 4561 + 51349;
    const uint64_t s2 = s1 * 4561 + 51349;
    EXPECT_EQ(uint32_t(animationOf(first).imageIndex), uint32_t(s1) % 7);
    EXPECT_EQ(uint32_t(animationOf(second).imageIndex), uint32_t(s2) % 7);

    // A new awake starts the generator again.
    animationOf(first).imageIndex = 0;
    // The systems are stopped and awakened again without a new world. The first entity must get s1
    // once more and not the third number of the sequence.
    game.scheduler.killSystems(game.world);
    game.scheduler.awakenSystems(game.world);
    EXPECT_EQ(uint32_t(animationOf(first).imageIndex), uint32_t(s1) % 7);
}

// A random loop without "loop" keeps the bare generator value, whose high
// half names no animation of the asset; frames outside the frame list are no
// better. Such an animation counts as finished and nothing is read for it.
TEST_F(AnimationTest, FramesTheAssetDoesNotHaveCountAsFinished) {
    // Two idle frames and five teleport frames make 7 in all, in four animations. "idle" has to be
    // there for the trigger Once and the three others for Teleport, or start() would stop.
    AssetID asset = game.addSpriteAnimation("anim/small", {{"idle", 2}, {"teleport1", 3}, {"teleport2", 1}, {"teleport3", 1}});
    Entity raw = animated(asset);
    animationOf(raw).randomLoop = true;
    game.activate(raw);
    Entity pastTable = animated(asset, AnimationTrigger_Loop);
    game.activate(pastTable);
    Entity pastFrames = animated(asset, AnimationTrigger_Once);
    game.activate(pastFrames);
    Entity teleport = animated(asset, AnimationTrigger_None, false);
    game.add<Teleport>(teleport).state = Teleport_PastMiddle;
    game.activate(teleport);
    Entity finished = animated(asset, AnimationTrigger_Loop);
    game.activate(finished);
    game.start();

    const int32_t generator = int32_t(uint32_t(123ull * 4561 + 51349));
    ASSERT_EQ(animationOf(raw).imageIndex, generator);
    // 612,352 has 9 in its high half, and this asset's animations end at index 3.
    ASSERT_GE(uint32_t(generator) >> 16, 2u);
    // The images are spoilt only after start(), so that awake has its normal data and the steps
    // alone meet the bad values. The first names a missing animation, the second an existing one
    // with a frame beyond the asset's 7.
    animationOf(pastTable).imageIndex = frame(40, 0);
    animationOf(pastFrames).imageIndex = frame(0, 300);
    animationOf(teleport).imageIndex = frame(900, 1);
    animationOf(finished).imageIndex = int32_t(AnimationSystem::k_finishedToo);
    for (int i = 0; i < 3; ++i) {
        step();
    }
    EXPECT_EQ(animationOf(raw).imageIndex, generator);
    EXPECT_EQ(animationOf(pastTable).imageIndex, frame(40, 0));
    // Finished does not mean moved on: even with the trigger Once the image stays and "idle" is
    // not started.
    EXPECT_EQ(animationOf(pastFrames).imageIndex, frame(0, 300));
    EXPECT_EQ(animationOf(finished).imageIndex, int32_t(AnimationSystem::k_finishedToo));
    // A teleport past its middle whose animation is gone ends.
    EXPECT_EQ(game.get<Teleport>(teleport)->state, Teleport_Ended);
    EXPECT_TRUE(spriteOf(teleport).hide);
}

} // namespace
} // namespace pimoandgrak
