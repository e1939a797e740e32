/*
 * Feeds short script texts to e2e::parseScript and compares the steps, or the error text, it hands
 * back; no game or driver runs. Steps that fit one table row are checked field by field against a
 * Good, while those that also fill the expected text or the values array have their own test. Two
 * further tests cover line counting and refused lines. Accepted and refused rows meet at the
 * limits: level 80 parses and 81 does not, key 4294967295 parses and 4294967296 does not. A change
 * to a limit or a message in the parser therefore needs its row here changed too.
 */
#include <gtest/gtest.h>

#include "e2e_script.h"

namespace {

using e2e::StepKind;

// One accepted script line and the Step fields it must give. Fields the line does not set are
// written as Step's defaults (0 or an empty text), so a parser that writes into the wrong field
// fails the row. The expected text and the values array are not part of a row;
// ExpectationsHoldTheirValues checks those.
struct Good {
    const char* line;
    StepKind kind;
    int64_t number;
    float x;
    float y;
    const char* text;
};

// The steps with two or more values.
TEST(E2eScript, ExpectationsHoldTheirValues) {
    std::vector<e2e::Step> steps;
    std::string error;
    ASSERT_TRUE(e2e::parseScript("expect text startButton \"CONTINUE\"\nexpect saved 1 -3 80\n"
                                 "expect pixel 320.5 20 0 128 255\nexpect pixel entity Pimo 230 140 60\n"
                                 "expect level 4 open\nexpect level 5 locked",
                                 &steps, &error))
        << error;
    // Stops the test on a wrong count, because the checks below index up to steps[5].
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[4].kind, StepKind::expectLevel);
    EXPECT_EQ(steps[4].number, 4);
    // values[0] carries the wanted state of the button: 1 for open, 0 for locked. The level itself
    // is in number.
    EXPECT_EQ(steps[4].values[0], 1);
    EXPECT_EQ(steps[5].number, 5);
    EXPECT_EQ(steps[5].values[0], 0);
    EXPECT_EQ(steps[2].kind, StepKind::expectPixel);
    // Exact comparison is fine here: 320.5 and 20 have exact float forms.
    EXPECT_EQ(steps[2].x, 320.5f);
    EXPECT_EQ(steps[2].y, 20.0f);
    // Both pixel forms share the kind expectPixel. The one with a window point leaves text empty,
    // and the one with an entity puts the name there, so text is what tells them apart.
    EXPECT_EQ(steps[2].text, "");
    // The colour follows the point in red, green, blue order: "0 128 255" ends up in values[0] to
    // values[2].
    EXPECT_EQ(steps[2].values[1], 128);
    EXPECT_EQ(steps[2].values[2], 255);
    EXPECT_EQ(steps[3].kind, StepKind::expectPixel);
    EXPECT_EQ(steps[3].text, "Pimo");
    EXPECT_EQ(steps[3].values[0], 230);
    EXPECT_EQ(steps[0].kind, StepKind::expectText);
    EXPECT_EQ(steps[0].text, "startButton");
    EXPECT_EQ(steps[0].expected, "CONTINUE");
    EXPECT_EQ(steps[1].kind, StepKind::expectSaved);
    EXPECT_EQ(steps[1].values[0], 1);
    // Saved values may be negative, unlike frame counts and key codes, which are refused below 0.
    EXPECT_EQ(steps[1].values[1], -3);
    EXPECT_EQ(steps[1].values[2], 80);
}

// Each step as written and what it holds; flow states by the app flow's numbering.
TEST(E2eScript, EveryStepParses) {
    const Good cases[] = {
        {"wait flow MainMenu", StepKind::waitFlow, 3, 0, 0, ""},
        {"wait flow LoadingScreen", StepKind::waitFlow, 8, 0, 0, ""},
        {"wait flow Launched", StepKind::waitFlow, 0, 0, 0, ""},
        {"wait state 1", StepKind::waitState, 1, 0, 0, ""},
        {"wait state -2", StepKind::waitState, -2, 0, 0, ""},
        {"wait rest", StepKind::waitRest, 0, 0, 0, ""},
        {"wait frames 0", StepKind::waitFrames, 0, 0, 0, ""},
        {"  wait   frames\t120  ", StepKind::waitFrames, 120, 0, 0, ""},
        {"wait log \"Event: LevelFinished\"", StepKind::waitLog, 0, 0, 0, "Event: LevelFinished"},
        {"wait log \"say \\\"hi\\\" \\\\ done\"", StepKind::waitLog, 0, 0, 0, "say \"hi\" \\ done"},
        {"wait file \"/tmp/a b/go\"", StepKind::waitFile, 0, 0, 0, "/tmp/a b/go"},
        {"tap 320 180.5", StepKind::tap, 0, 320.0f, 180.5f, ""},
        {"tap -1 2e1", StepKind::tap, 0, -1.0f, 20.0f, ""},
        {"tap tile 14 2", StepKind::tapTile, 0, 14.0f, 2.0f, ""},
        {"tap entity startButton", StepKind::tapEntity, 0, 0, 0, "startButton"},
        {"tap entity \"two words\"", StepKind::tapEntity, 0, 0, 0, "two words"},
        {"tap level 1", StepKind::tapLevel, 1, 0, 0, ""},
        {"tap level 80", StepKind::tapLevel, 80, 0, 0, ""},
        {"expect level 4 open", StepKind::expectLevel, 4, 0, 0, ""},
        {"key 110", StepKind::key, 110, 0, 0, ""},
        {"key 4294967295", StepKind::key, 4294967295, 0, 0, ""},
        {"expect log \"App flow: Loading -> Logo\"", StepKind::expectLog, 0, 0, 0, "App flow: Loading -> Logo"},
        {"expect glyphs startButton", StepKind::expectGlyphs, 0, 0, 0, "startButton"},
        {"expect overlay", StepKind::expectOverlay, 0, 0, 0, ""},
        {"release lock", StepKind::releaseLock, 0, 0, 0, ""},
        {"hold lock", StepKind::holdLock, 0, 0, 0, ""},
        {"hold signalled 2000", StepKind::holdSignalled, 2000, 0, 0, ""},
        {"quit", StepKind::quit, 0, 0, 0, ""},
    };
    for (const Good& c : cases) {
        // Puts the script line into each failure message, since all the rows share the same
        // checks.
        SCOPED_TRACE(c.line);
        std::vector<e2e::Step> steps;
        std::string error;
        ASSERT_TRUE(e2e::parseScript(c.line, &steps, &error)) << error;
        // One line must give exactly one step; stopping here keeps steps[0] valid.
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].kind, c.kind);
        EXPECT_EQ(steps[0].number, c.number);
        EXPECT_EQ(steps[0].x, c.x);
        EXPECT_EQ(steps[0].y, c.y);
        EXPECT_EQ(steps[0].text, c.text);
        // Step's default line is 0, so a 1 shows that the parser filled it in.
        EXPECT_EQ(steps[0].line, 1);
    }
}

// Steps keep their line numbers past comments, blank lines and CRLF endings.
TEST(E2eScript, LinesAreCountedPastCommentsAndBlanks) {
    std::vector<e2e::Step> steps;
    std::string error;
    ASSERT_TRUE(e2e::parseScript("# intro\r\n\r\nwait flow Game\r\n   # indented\n\ntap tile 1 2\nquit", &steps,
                                 &error))
        << error;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[0].kind, StepKind::waitFlow);
    EXPECT_EQ(steps[1].line, 6);
    EXPECT_EQ(steps[2].line, 7);
    // An empty script is valid. The vector still holds three steps from the call above, so this
    // also shows that a parse replaces the old contents and does not append.
    EXPECT_TRUE(e2e::parseScript("", &steps, &error));
    EXPECT_TRUE(steps.empty());
}

// A bad line names itself and why; nothing of the script is kept.
TEST(E2eScript, BadLinesGiveTheLineAndTheReason) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"jump 1 2", "line 1: unknown step 'jump'"},
        {"release", "line 1: unknown step 'release'"},
        {"release lock now", "line 1: expected release lock alone"},
        {"hold signalled", "line 1: expected hold signalled <ms>"},
        {"hold signalled -5", "line 1: hold time '-5' is not 0 to 600000 ms"},
        {"quit\nwait flow Menu", "line 2: unknown flow state 'Menu'"},
        {"wait flow", "line 1: expected wait flow <State>"},
        {"wait flow Game now", "line 1: expected wait flow <State>"},
        {"wait state one", "line 1: game state 'one' is not a number"},
        {"wait state 99999999999", "line 1: game state '99999999999' is not a number"},
        {"wait frames -1", "line 1: frame count '-1' is not a number of 0 or more"},
        {"wait frames 10x", "line 1: frame count '10x' is not a number of 0 or more"},
        {"wait log Event", "line 1: wait log takes a quoted, non-empty text"},
        {"wait log \"\"", "line 1: wait log takes a quoted, non-empty text"},
        {"wait log \"open", "line 1: unterminated quoted text"},
        {"wait log \"a\\n\"", "line 1: bad escape in a quoted text"},
        {"wait log \"a\"b", "line 1: text after a closing quote"},
        {"wait", "line 1: wait needs flow, state, rest, frames, log or file"},
        {"wait rest now", "line 1: expected wait rest"},
        {"tap 1", "line 1: expected tap <x> <y>"},
        {"tap x 2", "line 1: a tap point is two numbers (pixels)"},
        {"tap 1 nan", "line 1: a tap point is two numbers (pixels)"},
        {"tap tile 1.5 2", "line 1: a tile is two whole numbers"},
        {"tap tile 1", "line 1: expected tap tile <x> <y>"},
        {"tap entity", "line 1: expected tap entity <name>"},
        {"key", "line 1: expected key <code>"},
        {"key -3", "line 1: key code '-3' is not a number of 0 or more"},
        {"key 4294967296", "line 1: key code '4294967296' is not a number of 0 or more"},
        {"expect \"x\"", "line 1: expected expect log, text, saved, pixel, glyphs, overlay or level"},
        {"tap level", "line 1: expected tap level <n>"},
        {"tap level 0", "line 1: level '0' is not a number from 1 to 80"},
        {"tap level 81", "line 1: level '81' is not a number from 1 to 80"},
        {"expect level 4", "line 1: expected expect level <n> open|locked"},
        {"expect level four open", "line 1: level 'four' is not a number from 1 to 80"},
        {"expect level 4 shut", "line 1: a level is expected open or locked, not 'shut'"},
        {"expect level 4 \"open\"", "line 1: a level is expected open or locked, not 'open'"},
        {"expect glyphs", "line 1: expected expect glyphs <name>"},
        {"expect text startButton CONTINUE", "line 1: expect text takes a quoted text"},
        {"expect text \"CONTINUE\"", "line 1: expected expect text <name> \"<text>\""},
        {"expect saved 1 0", "line 1: expected expect saved <version> <level> <highest>"},
        {"expect saved 1 x 2", "line 1: saved value 'x' is not a number"},
        {"expect pixel 1 2 3 4", "line 1: expected expect pixel <x> <y> <r> <g> <b>"},
        {"expect pixel entity Pimo 1 2", "line 1: expected expect pixel entity <name> <r> <g> <b>"},
        {"expect pixel 1 2 3 4 256", "line 1: colour value '256' is not 0 to 255"},
        {"expect pixel 1 2 3 -4 5", "line 1: colour value '-4' is not 0 to 255"},
        {"expect pixel x 2 3 4 5", "line 1: a pixel is two numbers (pixels)"},
        {"expect log x", "line 1: expect log takes a quoted, non-empty text"},
        {"quit now", "line 1: expected quit alone"},
        {"\"wait\" frames 1", "line 1: a step starts with a word"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<e2e::Step> steps;
        // A new string for each row, so a message left by an earlier row cannot satisfy this one.
        std::string error;
        EXPECT_FALSE(e2e::parseScript(c.script, &steps, &error));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: the parser may add detail after the wording given here.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

} // namespace
