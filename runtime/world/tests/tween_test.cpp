// Tween records stepped one by one, over an array and in a Tweener: the event
// sequences, the delay, moving targets, and callbacks that add tweens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world/tween.h"

using namespace yorla;

namespace {

// One callback event: what it was, the variable and the elapsed time then.
struct Seen {
    // The values are copied when the event arrives, so a later write to the variable does not
    // change what was recorded.
    TweenEvent event;
    float value;
    float elapsed;
    bool operator==(const Seen&) const = default;
};

struct Recorder {
    float* variable = nullptr;
    std::vector<Seen> seen;

    // A static function, since the tween takes a plain function pointer; the recorder comes back
    // through userData. It reads the variable through its own pointer, so it must be set up with
    // the one being tweened.
    static void callback(TweenEvent event, Tween* tween) {
        Recorder* r = static_cast<Recorder*>(tween->userData);
        r->seen.push_back({event, *r->variable, tween->elapsed});
    }
};

constexpr TweenEvent U = TweenEvent::Updated, S = TweenEvent::Started, F = TweenEvent::Finished;

struct StepCase {
    const char* name;
    float duration;
    float delay;
    std::vector<float> steps;
    // Needs one list for each entry of steps, as both are read with the same index. An empty list
    // means the step sends no event.
    std::vector<std::vector<Seen>> expected; // per step
    float finalValue;
    bool finallyActive;
};

// A variable at 2 tweened linearly to 10.
TEST(Tween, EventSequences) {
    // The step that uses up the delay counts in full: 0.2 three times against 0.5 gives an elapsed
    // time of 0.2, not 0.1, and a value of 2 + 8 x 0.2 = 3.6. Started is sent when a step begins
    // at elapsed 0, so a first step of 0 makes it come twice. The step that reaches the end sends
    // Finished without Updated, and steps after it send nothing.
    const StepCase cases[] = {
        {"duration 0", 0.0f, 0.0f, {0.1f}, {{{S, 2, 0}, {F, 10, 0.1f}}}, 10, false},
        {"delay", 1.0f, 0.5f, {0.2f, 0.2f, 0.2f}, {{}, {}, {{S, 2, 0}, {U, 3.6f, 0.2f}}}, 3.6f, true},
        {"first step dt 0",
         1.0f,
         0.0f,
         {0.0f, 0.5f},
         {{{S, 2, 0}, {U, 2, 0}}, {{S, 2, 0}, {U, 6, 0.5f}}},
         6,
         true},
        {"to the end",
         1.0f,
         0.0f,
         {0.5f, 0.5f, 0.5f},
         {{{S, 2, 0}, {U, 6, 0.5f}}, {{F, 10, 1.0f}}, {}},
         10,
         false},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        float variable = 2.0f;
        Recorder recorder{&variable, {}};
        Tween tween;
        tween.init(&variable, c.duration);
        tween.setStaticTarget(10.0f);
        tween.setDelay(c.delay);
        tween.setCallback(Recorder::callback, &recorder);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            recorder.seen.clear();
            tween.step(c.steps[i]);
            // The lengths must match before the loop below indexes the expected list, hence an
            // assertion that ends the test.
            ASSERT_EQ(recorder.seen.size(), c.expected[i].size()) << "step " << i;
            for (size_t k = 0; k < recorder.seen.size(); ++k) {
                EXPECT_EQ(recorder.seen[k].event, c.expected[i][k].event) << "step " << i;
                EXPECT_FLOAT_EQ(recorder.seen[k].value, c.expected[i][k].value) << "step " << i;
                EXPECT_FLOAT_EQ(recorder.seen[k].elapsed, c.expected[i][k].elapsed) << "step " << i;
            }
        }
        EXPECT_FLOAT_EQ(variable, c.finalValue);
        EXPECT_EQ(tween.isActive(), c.finallyActive);
    }
}

TEST(Tween, StartValueIsReadAfterTheStartedCallback) {
    float variable = 0.0f;
    Tween tween = tween_to(10.0f, &variable, 1.0f);
    tween.setCallback(
        [](TweenEvent event, Tween* t) {
            if (event == TweenEvent::Started) {
                *t->value = 4.0f;
            }
        },
        nullptr);
    tween.step(0.5f);
    EXPECT_FLOAT_EQ(tween.startValue, 4.0f);
    // The start is the 4 written by the callback, so half way is 4 + 6 x 0.5 = 7. A start read
    // before the callback would give 5.
    EXPECT_FLOAT_EQ(variable, 7.0f);
}

TEST(Tween, EndValuePointerIsFollowedAtEveryStep) {
    float variable = 0.0f, target = 10.0f;
    Tween tween;
    tween.init(&variable, 1.0f);
    tween.setTarget(&target);
    tween.setStaticTarget(-100.0f); // ignored while the pointer is set
    tween.step(0.25f);
    EXPECT_FLOAT_EQ(variable, 2.5f);
    target = 20.0f;
    tween.step(0.25f);
    // Only the target moves; the start stays at 0. Half of the duration has passed, so the
    // variable jumps to half of 20 and does not continue from 2.5.
    EXPECT_FLOAT_EQ(variable, 10.0f);
    target = 4.0f;
    tween.step(1.0f);
    // The elapsed time runs past the duration, so the tween ends on the value the pointer shows at
    // that moment.
    EXPECT_FLOAT_EQ(variable, 4.0f);
    EXPECT_FALSE(tween.isActive());
}

TEST(Tween, EasingDurationAndEquation) {
    float variable = 1.0f;
    Tween tween;
    tween.init(&variable, 4.0f);
    // The later duration replaces the one given to init. With 4 seconds the step would give t =
    // 0.125 and a value of 1.03125.
    tween.setDuration(2.0f);
    tween.setStaticTarget(3.0f);
    tween.setEquation(TweenEquation::Quadratic, TweenEase::In);
    tween.step(0.5f); // t = 0.25: 1 + 2 x 0.0625
    EXPECT_FLOAT_EQ(variable, 1.125f);
}

TEST(Tween, StopIsSilentAndLaterStepsDoNothing) {
    float variable = 2.0f;
    Recorder recorder{&variable, {}};
    Tween tween = tween_to(10.0f, &variable, 1.0f);
    tween.setCallback(Recorder::callback, &recorder);
    tween.step(0.5f);
    recorder.seen.clear();
    // The variable stays at 2 + 8 x 0.5 = 6. The two steps after the stop would have reached the
    // end, so a stop that failed would show both as an event and as a 10.
    tween.stop();
    EXPECT_FALSE(tween.isActive());
    tween.step(0.5f);
    tween.step(1.0f);
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_FLOAT_EQ(variable, 6.0f);
}

// A finished tween stepped again writes nothing; one stopped by its own
// started callback reads no variable.
TEST(Tween, InactiveTweensAreNotTouched) {
    float variable = 0.0f;
    Tween finished = tween_to(1.0f, &variable, 0.5f);
    finished.step(1.0f);
    // A value between start and end would hide nothing, but 7 lies outside the tween's range, so
    // any write by the second step shows.
    variable = 7.0f;
    finished.step(1.0f);
    EXPECT_FLOAT_EQ(variable, 7.0f);

    Tween stopping = tween_to(1.0f, &variable, 1.0f);
    // The stop comes from inside the step. Had the step gone on after the callback, it would have
    // written 4, half way from 7 to 1.
    stopping.setCallback([](TweenEvent, Tween* t) { t->stop(); }, nullptr);
    stopping.step(0.5f);
    EXPECT_FALSE(stopping.isActive());
    EXPECT_FLOAT_EQ(variable, 7.0f);
}

TEST(Tween, StepTweensStepsTheActiveOnesOfTheRange) {
    float values[3] = {0.0f, 0.0f, 0.0f};
    Tween tweens[3] = {tween_to(1.0f, &values[0], 1.0f), tween_to(2.0f, &values[1], 1.0f),
                       tween_to(4.0f, &values[2], 0.25f)};
    tweens[1].stop();
    // The end pointer is exclusive. The count is of tweens stepped, so the third counts here
    // although it finishes in this very step; the stopped one does not.
    EXPECT_EQ(tween_stepTweens(0.5f, tweens, tweens + 3), 2u);
    EXPECT_FLOAT_EQ(values[0], 0.5f);
    EXPECT_FLOAT_EQ(values[1], 0.0f);
    EXPECT_FLOAT_EQ(values[2], 4.0f);
    EXPECT_EQ(tween_stepTweens(0.5f, tweens, tweens + 3), 1u);
    EXPECT_EQ(tween_stepTweens(0.5f, tweens, tweens), 0u);
}

TEST(Tweener, AddFormsAndStepping) {
    Tweener tweener;
    EXPECT_EQ(tweener.step(0.1f), 0u);
    float a = 0, b = 0, c = 0, d = 0, target = 8.0f;
    Tween* ta = tweener.addTween(&a, 4.0f);
    // Read before the next add, because an add can move the list and leave the returned pointer
    // dangling.
    EXPECT_FLOAT_EQ(ta->duration, 1.0f);
    tweener.addTween(&b, 4.0f, 2.0f, TweenEquation::Cubic, TweenEase::In);
    tweener.addTween(&c, &target);
    Tween* td = tweener.addTween(&d, &target, 0.5f, TweenEquation::Linear, TweenEase::Out);
    // With a pointer as target the plain end value stays 0 and plays no part.
    EXPECT_FLOAT_EQ(td->endValue, 0.0f);
    EXPECT_EQ(td->endValuePointer, &target);
    EXPECT_EQ(td->callback, nullptr);

    EXPECT_EQ(tweener.step(0.5f), 4u);
    EXPECT_FLOAT_EQ(a, 2.0f);
    EXPECT_FLOAT_EQ(b, 4.0f / 64.0f); // cubic in at t = 0.25
    EXPECT_FLOAT_EQ(c, 4.0f);
    EXPECT_FLOAT_EQ(d, 8.0f);
    EXPECT_EQ(tweener.step(0.5f), 3u); // d finished
    // Finished tweens are skipped but keep their place in the list, so the count stays at 4 while
    // the step reports 3.
    EXPECT_EQ(tweener.tweens.count(), 4u);
}

// A started callback that appends many tweens moves the list: the step goes
// on with the tween at its position in the moved list.
TEST(Tweener, CallbackGrowingTheListFinishesItsOwnTween) {
    Tweener tweener;
    float variable = 0.0f;
    float others[100] = {};
    Tween* first = tweener.addTween(&variable, 10.0f, 1.0f, TweenEquation::Linear, TweenEase::In);
    first->setCallback(
        [](TweenEvent event, Tween* t) {
            if (event == TweenEvent::Started) {
                // The context is fetched before the adds, which may move the list and leave t
                // dangling; the loop does not touch t again.
                auto* context = static_cast<std::pair<Tweener*, float*>*>(t->userData);
                for (int i = 0; i < 100; ++i) {
                    context->first->addTween(&context->second[i], 1.0f);
                }
            }
        },
        nullptr);
    std::pair<Tweener*, float*> context{&tweener, others};
    // Set after setCallback, which was given null as user data and would overwrite it. The pointer
    // is still good because nothing has been added since.
    first->userData = &context;
    // The tweens appended by the callback are not stepped in the step that adds them, so it
    // reports 1. The next step takes all 101.
    EXPECT_EQ(tweener.step(0.5f), 1u);
    EXPECT_FLOAT_EQ(variable, 5.0f);
    EXPECT_FLOAT_EQ(tweener.tweens[0].elapsed, 0.5f);
    EXPECT_EQ(tweener.tweens.count(), 101u);
    EXPECT_EQ(tweener.step(0.5f), 101u);
    EXPECT_FLOAT_EQ(variable, 10.0f);
    EXPECT_FALSE(tweener.tweens[0].isActive());
    EXPECT_FLOAT_EQ(others[99], 0.5f);
}

} // namespace
