/*
 * Turns the text of a script into a list of typed steps, or into one message that names the first
 * bad line. parseScript walks the lines and has tokenize split each into words and quoted texts;
 * parseStep then picks the step's kind from the leading words and checks its arguments, using
 * parseInteger, parseFloat and flowStateByName. A failure travels back as false with the reason in
 * `why`, and parseScript puts the line number before it. Nothing is played here, so a name or path
 * is taken without looking whether it exists.
 */
#include "e2e_script.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "pimoandgrak/program/app_flow.h"

namespace e2e {

namespace {

// `quoted` is kept because the text alone has lost its quotes: keywords and numbers must be bare,
// while some arguments must be quoted. A quoted token may be empty; a bare one has at least one
// character.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits at blanks; a quoted text is one token. False with `why` set for an
// unterminated quote or a bad escape.
bool tokenize(const std::string& line, std::vector<Token>* tokens, std::string* why) {
    size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ' || line[at] == '\t' || line[at] == '\r') {
            ++at;
            continue;
        }
        Token token;
        if (line[at] == '"') {
            token.quoted = true;
            ++at;
            bool closed = false;
            while (at < line.size()) {
                char c = line[at++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    // The end of the line is tested first, so a backslash in last place is refused
                    // before anything is read past it. The text "say \"hi\"" becomes say "hi".
                    if (at == line.size() || (line[at] != '"' && line[at] != '\\')) {
                        *why = "bad escape in a quoted text (only \\\" and \\\\)";
                        return false;
                    }
                    c = line[at++];
                }
                token.text += c;
            }
            if (!closed) {
                *why = "unterminated quoted text";
                return false;
            }
            // Without this test "a"b would quietly become two tokens.
            if (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') {
                *why = "text after a closing quote";
                return false;
            }
        } else {
            // Quotes and backslashes have no special meaning inside a bare word: a"b is one token
            // of three characters.
            while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') {
                token.text += line[at++];
            }
        }
        tokens->push_back(token);
    }
    return true;
}

bool parseInteger(const Token& token, int64_t low, int64_t high, int64_t* out) {
    // strtoll reads an empty text as 0 with `end` on the closing zero, which would pass the test
    // below, so it is refused here.
    if (token.quoted || token.text.empty()) {
        return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    long long value = strtoll(token.text.c_str(), &end, 10);
    // The whole token must be the number: "12x" stops at the x and fails. Both bounds are allowed
    // values, and `out` is untouched on failure.
    if (errno != 0 || *end != 0 || value < low || value > high) {
        return false;
    }
    *out = value;
    return true;
}

bool parseFloat(const Token& token, float* out) {
    if (token.quoted || token.text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    float value = strtof(token.text.c_str(), &end);
    // strtof accepts "inf" and "nan" without an error, so they need the finite test; 1e50
    // overflows a float and is caught by errno.
    if (errno != 0 || *end != 0 || !std::isfinite(value)) {
        return false;
    }
    *out = value;
    return true;
}

// One step from the tokens of a line; false with `why` set.
bool parseStep(const std::vector<Token>& t, Step* step, std::string* why) {
    // The caller passes at least one token, so t[0] exists; any later token must be covered by
    // word() or count() before it is read.
    const std::string& verb = t[0].text;
    const size_t n = t.size();
    // Tests the index itself, so it may be asked before the number of tokens is known. A quoted
    // word never matches a keyword.
    auto word = [&](size_t i, const char* text) { return i < n && !t[i].quoted && t[i].text == text; };
    // The expected number includes the verb: "wait flow <State>" is 3.
    auto count = [&](size_t expected, const char* usage) {
        if (n != expected) {
            *why = std::string("expected ") + usage;
            return false;
        }
        return true;
    };
    // A level of the map: its number, 1 to 80, at token i.
    auto level = [&](size_t i) {
        // Reads t[i] unchecked, so callers run count() first and join the two so that a wrong
        // count stops before this.
        if (!parseInteger(t[i], 1, 80, &step->number)) {
            *why = "level '" + t[i].text + "' is not a number from 1 to 80";
            return false;
        }
        return true;
    };
    // The verb is compared by its text alone below, so without this a quoted "quit" would pass for
    // the step.
    if (t[0].quoted) {
        *why = "a step starts with a word, not a quoted text";
        return false;
    }
    if (verb == "wait") {
        if (word(1, "flow")) {
            step->kind = StepKind::waitFlow;
            if (!count(3, "wait flow <State>")) {
                return false;
            }
            step->number = flowStateByName(t[2].quoted ? std::string() : t[2].text);
            // flowStateByName answers -1 for a name it does not find. A misspelt state thus fails
            // while the script is read, not after a long wait.
            if (step->number < 0) {
                *why = "unknown flow state '" + t[2].text + "'";
                return false;
            }
            return true;
        }
        if (word(1, "state")) {
            step->kind = StepKind::waitState;
            if (!count(3, "wait state <n>")) {
                return false;
            }
            // Negative states are allowed; only the 32-bit range limits them.
            if (!parseInteger(t[2], INT32_MIN, INT32_MAX, &step->number)) {
                *why = "game state '" + t[2].text + "' is not a number";
                return false;
            }
            return true;
        }
        if (word(1, "rest")) {
            step->kind = StepKind::waitRest;
            return count(2, "wait rest");
        }
        if (word(1, "frames")) {
            step->kind = StepKind::waitFrames;
            if (!count(3, "wait frames <n>")) {
                return false;
            }
            if (!parseInteger(t[2], 0, INT64_MAX, &step->number)) {
                *why = "frame count '" + t[2].text + "' is not a number of 0 or more";
                return false;
            }
            return true;
        }
        if (word(1, "log")) {
            step->kind = StepKind::waitLog;
            if (!count(3, "wait log \"<text>\"") ) {
                return false;
            }
            // An empty text is refused because every log line would hold it.
            if (!t[2].quoted || t[2].text.empty()) {
                *why = "wait log takes a quoted, non-empty text";
                return false;
            }
            step->text = t[2].text;
            return true;
        }
        if (word(1, "file")) {
            step->kind = StepKind::waitFile;
            if (!count(3, "wait file \"<path>\"")) {
                return false;
            }
            if (!t[2].quoted || t[2].text.empty()) {
                *why = "wait file takes a quoted, non-empty path";
                return false;
            }
            step->text = t[2].text;
            return true;
        }
        *why = "wait needs flow, state, rest, frames, log or file";
        return false;
    }
    if (verb == "tap") {
        if (word(1, "tile")) {
            step->kind = StepKind::tapTile;
            if (!count(4, "tap tile <x> <y>")) {
                return false;
            }
            int64_t x = 0;
            int64_t y = 0;
            // Tiles are read as integers although the step carries floats, so "1.5" is refused
            // rather than aimed between two tiles.
            if (!parseInteger(t[2], INT32_MIN, INT32_MAX, &x) || !parseInteger(t[3], INT32_MIN, INT32_MAX, &y)) {
                *why = "a tile is two whole numbers";
                return false;
            }
            step->x = float(x);
            step->y = float(y);
            return true;
        }
        if (word(1, "entity")) {
            step->kind = StepKind::tapEntity;
            if (!count(3, "tap entity <name>")) {
                return false;
            }
            // The name may be bare or quoted; quotes are needed when it holds blanks.
            step->text = t[2].text;
            return true;
        }
        if (word(1, "level")) {
            step->kind = StepKind::tapLevel;
            return count(3, "tap level <n>") && level(2);
        }
        // No keyword matched, so this must be the plain pixel form. A misspelt keyword also lands
        // here: "tap tiel 3 4" has four tokens, fails the count and gets the message that lists
        // all the forms.
        step->kind = StepKind::tap;
        if (!count(3, "tap <x> <y>, tap tile <x> <y>, tap entity <name> or tap level <n>")) {
            return false;
        }
        if (!parseFloat(t[1], &step->x) || !parseFloat(t[2], &step->y)) {
            *why = "a tap point is two numbers (pixels)";
            return false;
        }
        return true;
    }
    if (verb == "key") {
        step->kind = StepKind::key;
        if (!count(2, "key <code>")) {
            return false;
        }
        // The upper bound is the largest code an event record's 32-bit key can hold.
        if (!parseInteger(t[1], 0, UINT32_MAX, &step->number)) {
            *why = "key code '" + t[1].text + "' is not a number of 0 or more";
            return false;
        }
        return true;
    }
    if (verb == "expect" && word(1, "text")) {
        step->kind = StepKind::expectText;
        if (!count(4, "expect text <name> \"<text>\"")) {
            return false;
        }
        // Unlike the log steps, this one takes an empty text, so a script can expect an entity to
        // show nothing.
        if (!t[3].quoted) {
            *why = "expect text takes a quoted text";
            return false;
        }
        step->text = t[2].text;
        step->expected = t[3].text;
        return true;
    }
    if (verb == "expect" && word(1, "saved")) {
        step->kind = StepKind::expectSaved;
        if (!count(5, "expect saved <version> <level> <highest>")) {
            return false;
        }
        for (size_t i = 0; i < 3; ++i) {
            // The values keep the order of the line: version in values[0], level in values[1],
            // highest in values[2].
            if (!parseInteger(t[2 + i], INT32_MIN, INT32_MAX, &step->values[i])) {
                *why = "saved value '" + t[2 + i].text + "' is not a number";
                return false;
            }
        }
        return true;
    }
    if (verb == "expect" && word(1, "pixel")) {
        step->kind = StepKind::expectPixel;
        const bool entity = word(2, "entity");
        // Both forms have seven tokens, since "entity <name>" takes the place of "<x> <y>". The
        // colours therefore start at t[4] either way: "expect pixel 10 20 255 0 0" gives x 10, y
        // 20 and the values 255, 0, 0.
        if (!count(7, entity ? "expect pixel entity <name> <r> <g> <b>" : "expect pixel <x> <y> <r> <g> <b>")) {
            return false;
        }
        if (entity) {
            step->text = t[3].text;
        } else if (!parseFloat(t[2], &step->x) || !parseFloat(t[3], &step->y)) {
            *why = "a pixel is two numbers (pixels)";
            return false;
        }
        for (size_t i = 0; i < 3; ++i) {
            if (!parseInteger(t[4 + i], 0, 255, &step->values[i])) {
                *why = "colour value '" + t[4 + i].text + "' is not 0 to 255";
                return false;
            }
        }
        return true;
    }
    if (verb == "expect" && word(1, "overlay")) {
        step->kind = StepKind::expectOverlay;
        return count(2, "expect overlay");
    }
    if (verb == "expect" && word(1, "glyphs")) {
        step->kind = StepKind::expectGlyphs;
        if (!count(3, "expect glyphs <name>")) {
            return false;
        }
        step->text = t[2].text;
        return true;
    }
    if (verb == "expect" && word(1, "level")) {
        step->kind = StepKind::expectLevel;
        if (!count(4, "expect level <n> open|locked") || !level(2)) {
            return false;
        }
        if (!word(3, "open") && !word(3, "locked")) {
            *why = "a level is expected open or locked, not '" + t[3].text + "'";
            return false;
        }
        // The level's number is already in step->number from level(); this holds the wanted look,
        // 1 for open and 0 for locked.
        step->values[0] = word(3, "open") ? 1 : 0;
        return true;
    }
    // Takes every "expect" not matched above, so it must stay last of them: placed earlier, it
    // would refuse the other forms as bad log steps.
    if (verb == "expect") {
        step->kind = StepKind::expectLog;
        if (!word(1, "log") || n != 3) {
            *why = "expected expect log, text, saved, pixel, glyphs, overlay or level";
            return false;
        }
        if (!t[2].quoted || t[2].text.empty()) {
            *why = "expect log takes a quoted, non-empty text";
            return false;
        }
        step->text = t[2].text;
        return true;
    }
    // "hold" and "release" have no catch-all of their own; with any other second word they fall
    // through to the unknown step message at the end.
    if (verb == "hold" && word(1, "lock")) {
        step->kind = StepKind::holdLock;
        return count(2, "hold lock alone");
    }
    if (verb == "hold" && word(1, "signalled")) {
        step->kind = StepKind::holdSignalled;
        if (!count(3, "hold signalled <ms>")) {
            return false;
        }
        // The longest hold is ten minutes.
        if (!parseInteger(t[2], 0, 600000, &step->number)) {
            *why = "hold time '" + t[2].text + "' is not 0 to 600000 ms";
            return false;
        }
        return true;
    }
    if (verb == "release" && word(1, "lock")) {
        step->kind = StepKind::releaseLock;
        return count(2, "release lock alone");
    }
    if (verb == "quit") {
        step->kind = StepKind::quit;
        return count(1, "quit alone");
    }
    *why = "unknown step '" + verb + "'";
    return false;
}

} // namespace

int flowStateByName(const std::string& name) {
    // Tries each value between the two named states, both included, so the enumerators must run
    // without gaps and a state added outside these ends would not be found. The name must match
    // enumToString exactly, case included.
    for (int state = pimoandgrak::AppFlow_Launched; state <= pimoandgrak::AppFlow_LoadingScreen; ++state) {
        if (name == pimoandgrak::enumToString(pimoandgrak::AppFlowState(state))) {
            return state;
        }
    }
    return -1;
}

bool parseScript(const std::string& text, std::vector<Step>* steps, std::string* error) {
    // Old steps are dropped first. After a failure the list holds the steps before the bad line,
    // so a caller must go by the result and not by the list.
    steps->clear();
    size_t start = 0;
    // With <= an empty text, or the end after a last newline, gives one more empty line, which
    // adds no step. For "quit" without a newline, end is 4 and start becomes 5, past the size of
    // 4, so the loop ends before substr could be given a start out of range.
    for (int line = 1; start <= text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::vector<Token> tokens;
        std::string why;
        if (!tokenize(text.substr(start, end - start), &tokens, &why)) {
            *error = "line " + std::to_string(line) + ": " + why;
            return false;
        }
        // A comment takes a whole line: a # after a step is one more token and makes the count
        // fail. A quoted text that starts with # is no comment and goes on to parseStep, which
        // refuses it.
        if (!tokens.empty() && !(!tokens[0].quoted && tokens[0].text[0] == '#')) {
            Step step;
            step.line = line;
            // parseStep may leave the step half filled when it fails; it is dropped here and never
            // reaches the list.
            if (!parseStep(tokens, &step, &why)) {
                *error = "line " + std::to_string(line) + ": " + why;
                return false;
            }
            steps->push_back(step);
        }
        start = end + 1;
    }
    return true;
}

} // namespace e2e
