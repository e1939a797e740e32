// The message box's wrapping, measured in characters (or a table of widths):
// hand-made expectations for breaks at spaces, after a path's slashes, inside
// a word, at the text's own line breaks, and around the width's limit; and
// its cut to a count of lines, with the mark of what is left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "shell/yl_shell_box_wrap.h"

namespace {

// One unit per character (not per UTF-8 byte).
int characters(std::string_view text) {
    int count = 0;
    for (char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

TEST(ShellBoxWrap, BreaksAtSpacesAfterSlashesAndInsideWordsToTheTable) {
    struct Case {
        const char* name;
        const char* text;
        int width;
        const char* wrapped;
    };
    const Case cases[] = {
        {"fits", "short text", 20, "short text"},
        {"exactly the width", "0123456789", 10, "0123456789"},
        {"one over the width", "0123456789 a", 11, "0123456789\na"},
        {"at spaces", "the quick brown fox", 10, "the quick\nbrown fox"},
        {"spaces inside a line kept", "a  b", 10, "a  b"},
        {"spaces at a break dropped", "aaaa   bbbb", 5, "aaaa\nbbbb"},
        {"spaces at the end dropped", "ab   ", 10, "ab"},
        {"spaces at the start kept", "  ab cd", 5, "  ab\ncd"},
        {"own line breaks kept", "a\nb c\n\nd", 3, "a\nb c\n\nd"},
        {"carriage returns dropped", "ab\r\ncd", 5, "ab\ncd"},
        {"a path after its slashes, following on", "open /aa/bb/cc/dd: denied", 8,
         "open /\naa/bb/\ncc/dd:\ndenied"},
        {"a path that fits a line of its own", "x /aa/bb", 6, "x\n/aa/bb"},
        {"a word without slashes between characters", "abcdefghij", 4, "abcd\nefgh\nij"},
        {"a path's part between characters", "/abcdefgh/ij", 4, "/abc\ndefg\nh/ij"},
        {"UTF-8 kept whole", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 2,
         "\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9\n\xC3\xA9"},
        {"no room: a character a line", "ab c", 0, "a\nb\nc"},
        {"empty", "", 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ylShellBox_wrap(c.text, c.width, characters), c.wrapped);
    }
}

// Widths from the measure, not from the count of characters: 'W' is three
// units wide.
TEST(ShellBoxWrap, TakesTheMeasuresWidths) {
    const auto measure = [](std::string_view text) {
        int width = 0;
        for (char c : text) {
            width += c == 'W' ? 3 : 1;
        }
        return width;
    };
    EXPECT_EQ(ylShellBox_wrap("W ab W", 6, measure), "W ab\nW");
    EXPECT_EQ(ylShellBox_wrap("aWWa", 4, measure), "aW\nWa");
    EXPECT_EQ(ylShellBox_wrap("WWWW", 2, measure), "W\nW\nW\nW");
}

// A game's message with a data folder of 200 characters, at a box's width:
// no line is wider, the folder breaks only after its slashes, and the text
// comes back whole when the breaks are taken out again.
TEST(ShellBoxWrap, ALongFolderBreaksOnlyAfterItsSlashesAndLosesNothing) {
    std::string folder = "/home/player";
    for (int i = 0; folder.size() < 200; ++i) {
        folder += "/folder_" + std::to_string(i);
    }
    const std::string message = "Your progress will not be saved (Couldn't open " + folder +
                                "/cloudkv.store.lock: Permission denied).";
    constexpr int k_width = 60;
    const std::string wrapped = ylShellBox_wrap(message, k_width, characters);
    std::string rejoined;
    size_t lines = 0;
    for (size_t at = 0; at <= wrapped.size(); ++lines) {
        const size_t end = std::min(wrapped.find('\n', at), wrapped.size());
        const std::string line = wrapped.substr(at, end - at);
        EXPECT_LE(characters(line), k_width) << line;
        if (end < wrapped.size()) {
            // Inside the folder a line ends after a slash; elsewhere at a space.
            const bool inFolder =
                message.find(rejoined + line) == 0 && message[rejoined.size() + line.size()] != ' ';
            if (inFolder) {
                EXPECT_EQ(line.back(), '/') << line;
            }
            rejoined += line + (inFolder ? "" : " ");
        } else {
            rejoined += line;
        }
        at = end + 1;
    }
    EXPECT_EQ(rejoined, message);
    EXPECT_GE(lines, message.size() / k_width + 1);
}

// A text cut to the lines that fit ends with the mark of the bytes left
// out; 30 characters a line hold "zeta eta" and the mark's 21, not "theta".
TEST(ShellBoxWrap, ATextOfMoreLinesIsCutToThemWithTheMarkOfWhatIsLeftOut) {
    const std::string greek = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu";
    const std::string x5000(5000, 'x');
    std::string e40;
    for (int i = 0; i < 40; ++i) {
        e40 += "\xC3\xA9";
    }
    std::string e9;
    for (int i = 0; i < 9; ++i) {
        e9 += "\xC3\xA9";
    }
    struct Case {
        const char* name;
        std::string text;
        int width;
        int lines;
        std::string wrapped;
    };
    const Case cases[] = {
        {"fewer lines", "alpha beta", 30, 2, "alpha beta"},
        {"exactly the lines", "alpha beta gamma delta epsilon zeta eta", 30, 2,
         "alpha beta gamma delta epsilon\nzeta eta"},
        {"more lines: cut at a blank", greek, 30, 2, "alpha beta gamma delta epsilon\nzeta eta [cut: 27 more bytes]"},
        {"no lines asked for: one", greek, 30, 0, "alpha [cut: 61 more bytes]"},
        {"cut at the text's own line break", "one\ntwo\nthree\nfour", 30, 2, "one\ntwo [cut: 11 more bytes]"},
        {"a carriage return before the cut dropped", "one\r\ntwo\r\nthree", 30, 2, "one\ntwo [cut: 7 more bytes]"},
        {"a blank within 4096 bytes stepped back to", "ab " + x5000, 30, 2, "ab [cut: 5001 more bytes]"},
        {"no blank: cut inside the word", x5000, 30, 2,
         std::string(30, 'x') + "\n" + std::string(7, 'x') + " [cut: 4963 more bytes]"},
        {"UTF-8 kept whole", e40, 30, 1, e9 + " [cut: 62 more bytes]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ylShellBox_wrapLines(c.text, c.width, c.lines, characters), c.wrapped);
    }
}

// A blank more than 4096 bytes before the cut is not stepped back to: five
// lines of 1000 hold "a ", 3998 x's and the mark.
TEST(ShellBoxWrap, ACutStepsBackNoFurtherThanALongPath) {
    const std::string text = "a " + std::string(6000, 'x');
    std::string expected = "a " + std::string(998, 'x');
    for (int i = 0; i < 3; ++i) {
        expected += "\n" + std::string(1000, 'x');
    }
    expected += "\n" + std::string(977, 'x') + " [cut: 1025 more bytes]";
    EXPECT_EQ(ylShellBox_wrapLines(text, 1000, 5, characters), expected);
}

} // namespace
