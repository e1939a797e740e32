// The requirements checker: which failures count, the messages, the fatal
// stop with its cut message, and which requirements the checker destroys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "yl_shell/requirements.h"

using namespace yorla;

namespace {

// A requirement with a fixed outcome. It writes its message whether it is met or not, and counts
// its checks and, if given a counter, its destruction.
class FixedRequirement : public Requirement {
public:
    FixedRequirement(bool met_, std::string message_, int* destroyed_ = nullptr)
        : met(met_), message(std::move(message_)), destroyed(destroyed_) {}
    ~FixedRequirement() override {
        if (destroyed) {
            ++*destroyed;
        }
    }
    bool check(TextWriter& writer, YlUserLanguage) override {
        ++checks;
        writer.write(message.c_str());
        return met;
    }

    bool met;
    std::string message;
    // Belongs to the test and must outlive the requirement; null means that nobody counts.
    int* destroyed;
    int checks = 0;
};

struct CheckCase {
    const char* label;
    bool met;
    bool ignored;
    bool optional;
    bool expected;
    // What the first requirement is expected to write; the second adds its "b" in every row, which
    // shows that a failure does not end the round.
    const char* messages;
};

TEST(RequirementsChecker, WhichFailuresCount) {
    const CheckCase cases[] = {
        {"met", true, false, false, true, "a"},
        {"failed", false, false, false, false, "a"},
        {"failed but optional", false, false, true, true, "a"},
        {"failed but ignored", false, true, false, true, ""},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.label);
        RequirementsChecker checker;
        auto* first = new FixedRequirement(c.met, "a");
        first->ignored = c.ignored;
        first->optional = c.optional;
        auto* second = new FixedRequirement(true, "b");
        checker.addRequirement(first);
        checker.addRequirement(second);
        StringWriter writer;
        EXPECT_EQ(checker.checkRequirements(writer), c.expected);
        EXPECT_EQ(std::string(writer.cString()), std::string(c.messages) + "b");
        // Checked before the second call, which would raise the count. An ignored requirement is
        // not run at all, while an optional one runs and writes but does not fail the whole.
        EXPECT_EQ(first->checks, c.ignored ? 0 : 1);
        EXPECT_EQ(checker.checkRequirements(false), c.expected) << "not fatal";
    }
}

TEST(RequirementsCheckerDeathTest, AFatalFailureStopsWithTheFirst511Bytes) {
    // A marked start, so that the run of 510 x after it shows where the cut is.
    const std::string message = "y" + std::string(599, 'x');
    // The message has 600 bytes, and the first 511 are the y and 510 x. Since the pattern is tied
    // to the y and wants something other than x next, a cut one byte later or earlier would not
    // match.
    EXPECT_DEATH(
        {
            RequirementsChecker checker;
            checker.addRequirement(new FixedRequirement(false, message));
            checker.checkRequirements(true);
        },
        "yx{510}[^x]");
    RequirementsChecker checker;
    checker.addRequirement(new FixedRequirement(false, "n", nullptr));
    checker.requirements[0]->optional = true;
    EXPECT_TRUE(checker.checkRequirements(true)) << "an optional failure is not fatal";
}

TEST(RequirementsChecker, RemovalKeepsTheOrderAndDestroysNothing) {
    int destroyed = 0;
    Requirement* listed[4];
    {
        RequirementsChecker checker;
        for (Requirement*& requirement : listed) {
            requirement = new FixedRequirement(true, "", &destroyed);
            checker.addRequirement(requirement);
        }
        FixedRequirement stranger(true, "");
        checker.removeRequirement(&stranger);
        ASSERT_EQ(checker.requirements.count(), 4u) << "an unlisted pointer changes nothing";

        // Removal hands the requirement back to the test, which is why it is deleted by hand
        // further down.
        checker.removeRequirement(listed[1]);
        ASSERT_EQ(checker.requirements.count(), 3u);
        EXPECT_EQ(checker.requirements[0], listed[0]);
        EXPECT_EQ(checker.requirements[1], listed[2]);
        EXPECT_EQ(checker.requirements[2], listed[3]);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 3) << "the destructor destroys the three still listed";
    delete listed[1];

    destroyed = 0;
    Requirement* kept[2] = {new FixedRequirement(false, "", &destroyed),
                            new FixedRequirement(false, "", &destroyed)};
    {
        RequirementsChecker checker;
        checker.addRequirement(kept[0]);
        checker.addRequirement(kept[1]);
        checker.removeAllRequirements();
        EXPECT_TRUE(checker.checkRequirements(false)) << "nothing left to fail";
    }
    // Checked after the checker has gone: its destructor had nothing left to destroy, so both are
    // still the test's to delete.
    EXPECT_EQ(destroyed, 0);
    delete kept[0];
    delete kept[1];
    EXPECT_EQ(destroyed, 2);
}

} // namespace
