// The message box's wrapping, measured in characters (or a table of widths):
// hand-made expectations for breaks at spaces, after a path's slashes, inside
// a word, at the text's own line breaks, and around the width's limit; and
// its cut to a count of lines, with the mark of what is left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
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
    const std::vector<std::string> lines = linesOf(ylShellBox_wrap(message, k_width, characters));
    std::string rejoined;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        EXPECT_LE(characters(line), k_width) << line;
        if (i + 1 < lines.size()) {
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
    }
    EXPECT_EQ(rejoined, message);
    EXPECT_GE(lines.size(), message.size() / k_width + 1);
}

std::string times(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// A text wrapped in at most `lines` lines of `width` characters, and what comes of it.
struct CutCase {
    const char* name;
    std::string text;
    int width;
    int lines;
    std::string wrapped;
};

void expectCuts(const std::vector<CutCase>& cases) {
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ylShellBox_wrapLines(c.text, c.width, c.lines, characters), c.wrapped);
    }
}

// A text cut to the lines that fit ends with the mark of the bytes left
// out; 30 characters a line hold "zeta eta" and the mark's 21, not "theta".
// A word cut inside goes whole where that loses no line ("alpha bet" would
// fit one), else the lines are kept as they fit.
TEST(ShellBoxWrap, ATextOfMoreLinesIsCutToThemWithTheMarkOfWhatIsLeftOut) {
    const std::string greek = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu";
    const std::string x5000(5000, 'x');
    const std::string e40 = times("\xC3\xA9", 40);
    const std::string e9 = times("\xC3\xA9", 9);
    expectCuts({
        {"fewer lines", "alpha beta", 30, 2, "alpha beta"},
        {"exactly the lines", "alpha beta gamma delta epsilon zeta eta", 30, 2,
         "alpha beta gamma delta epsilon\nzeta eta"},
        {"more lines: cut at a blank", greek, 30, 2, "alpha beta gamma delta epsilon\nzeta eta [cut: 27 more bytes]"},
        {"no lines asked for: one, the word cut inside dropped", greek, 30, 0, "alpha [cut: 61 more bytes]"},
        {"cut at the text's own line break", "one\ntwo\nthree\nfour", 30, 2, "one\ntwo [cut: 11 more bytes]"},
        {"a carriage return before the cut dropped", "one\r\ntwo\r\nthree", 30, 2, "one\ntwo [cut: 7 more bytes]"},
        // Line breaks before the cut stay: the mark starts the line after them.
        {"lines that run out in blank lines", "one\n\n\n\ntwo", 30, 3, "one\n\n[cut: 5 more bytes]"},
        {"lines that run out at a line break", "Saved.\nUnreadable_configuration_file", 21, 2,
         "Saved.\n[cut: 29 more bytes]"},
        {"a word wider than a line after a blank: the lines kept", "ab " + x5000, 30, 2,
         "ab " + std::string(27, 'x') + "\n" + std::string(7, 'x') + " [cut: 4966 more bytes]"},
        {"no blank: cut inside the word", x5000, 30, 2,
         std::string(30, 'x') + "\n" + std::string(7, 'x') + " [cut: 4963 more bytes]"},
        {"UTF-8 kept whole", e40, 30, 1, e9 + " [cut: 62 more bytes]"},
    });
}

// Only a word that starts with '/' or '~', or holds two '/', is a path and
// loses its middle: one '/' ("and/or") makes none, and such a word is cut as
// any (inside where that keeps the lines, else whole).
TEST(ShellBoxWrap, OnlyAWordThatLooksLikeAPathLosesItsMiddle) {
    const std::string e = "\xE2\x80\xA6";
    expectCuts({
        {"one '/' inside", "Couldn't reach the synchronisation/transfer service: offline", 40, 2,
         "Couldn't reach the synchronisation/trans\n[cut: 20 more bytes]"},
        {"one '/' inside, cut after it", "Saves are kept locally and/or in the cloud when it is on.", 26, 2,
         "Saves are kept locally\n[cut: 35 more bytes]"},
        {"starting with '/'", "Couldn't reach the /synchronisation_transfer service: offline", 40, 2,
         "Couldn't reach the /synchroni" + e + "n_transfer\nservice: offline [cut: 5 more bytes]"},
        {"starting with '~'", "Couldn't reach the ~synchronisation_transfer service: offline", 40, 2,
         "Couldn't reach the ~synchroni" + e + "n_transfer\nservice: offline [cut: 5 more bytes]"},
        {"two '/' inside", "Couldn't reach the synchronisation/transfer/queue service: offline", 40, 2,
         "Couldn't reach the synchronis" + e + "sfer/queue\nservice: offline [cut: 10 more bytes]"},
    });
}

// Lines that run out inside a path lose the path's middle instead, as
// little of it as lets the rest fit, so the message's end (its cause, or the
// file's name) stays; the bytes left out are an ellipsis and the mark.
// Where the text after the path cannot fit, the end is cut after the part
// of the path the lines hold.
TEST(ShellBoxWrap, LinesThatRunOutInAPathKeepTheMessagesEnd) {
    std::string folders; // /aa/bb/.../tt: 60 characters
    for (char c = 'a'; c <= 't'; ++c) {
        folders += std::string("/") + c + c;
    }
    const std::string e30 = times("\xC3\xA9", 30);
    const std::string words = times("word ", 40);
    expectCuts({
        // 41 of the path's 66 bytes: 40 leave "/aa/bb/cc/dd/" to move to a line of its own.
        {"the cause after the path", "Couldn't lock " + folders + "/file: held by another", 40, 2,
         "Couldn't lock /aa/bb/cc/dd\xE2\x80\xA6r/ss/tt/file:\nheld by another [cut: 41 more bytes]"},
        {"the file's name ending the text", "open " + folders + "/file", 30, 2,
         "open /aa/bb/cc/dd\xE2\x80\xA6r/ss/tt/file\n[cut: 41 more bytes]"},
        {"UTF-8 kept whole", "lock /" + e30 + "/x: held", 31, 2,
         "lock /" + e30.substr(0, 22) + "\xE2\x80\xA6" + e30.substr(0, 20) + "/x:\nheld [cut: 18 more bytes]"},
        {"too much after the path: cut after a part of it", "at /aaaa/bbbb/cccc/dddd/eeee/ffff/gggg/hhhh " + words,
         30, 2, "at /aaaa/bbbb/cccc/dddd/eeee/\nffff/ [cut: 210 more bytes]"},
    });
}

// The message a player met: the store locked, its folder about 4,000
// characters deep, in 30 lines of 120 characters. Every line is used, and
// read across its breaks (after a '/', or a blank that a break drops) the box
// holds the message's start, the ellipsis for what is left out of the folder,
// the message's end (the cause) and the mark of the bytes left out.
TEST(ShellBoxWrap, ADeepFoldersLockedStoreKeepsTheCauseInLinesThatFillTheBox) {
    std::string folder = "/home/player";
    for (int i = 0; folder.size() < 3960; ++i) {
        folder += "/deep10-" + std::to_string(1000 + i) + "-0000000000000000000000000000000000";
    }
    const std::string start = "Your progress could not be read (iCloud sync error: Couldn't lock ";
    const std::string end = "/tumbleroot/cloudkv.store.lock: another process holds it; waited 2000 ms).";
    const std::string message = start + folder + end;
    constexpr int k_width = 120;
    const std::string whole = ylShellBox_wrap(message, k_width, characters);
    ASSERT_GE(std::count(whole.begin(), whole.end(), '\n'), 30) << "the message fits whole";
    const std::string wrapped = ylShellBox_wrapLines(message, k_width, 30, characters);
    const std::vector<std::string> lines = linesOf(wrapped);
    std::string read;
    for (const std::string& line : lines) {
        EXPECT_LE(characters(line), k_width) << line;
        read += (read.empty() || read.back() == '/' ? "" : " ") + line;
    }
    EXPECT_EQ(lines.size(), 30u) << wrapped;
    const size_t ellipsis = read.find("\xE2\x80\xA6");
    const size_t mark = read.rfind(" [cut: ");
    ASSERT_NE(ellipsis, std::string::npos) << wrapped;
    ASSERT_NE(mark, std::string::npos) << wrapped;
    const size_t leftOut = std::stoul(read.substr(mark + 7));
    EXPECT_GT(ellipsis, start.size());
    EXPECT_LE(ellipsis + leftOut, start.size() + folder.size());
    EXPECT_EQ(read, message.substr(0, ellipsis) + "\xE2\x80\xA6" + message.substr(ellipsis + leftOut) + " [cut: " +
                        std::to_string(leftOut) + " more bytes]");
}

} // namespace
