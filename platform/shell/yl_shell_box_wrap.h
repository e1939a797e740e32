// A message box's text wrapped to a width, and cut to a count of lines, for
// the message box program.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// The width of a piece of text, in the unit the wrap's width is in.
using YlShellBoxMeasure = std::function<int(std::string_view)>;

// `text` with line breaks put in so that no line is wider than `maxWidth`.
// The text's own line breaks stay ("\r\n" becomes "\n"). A line breaks at
// spaces, which the break drops; a word too wide for a line of its own
// (a long path) continues the line and breaks after its '/'s, and a part
// still too wide between characters, keeping every character. A character
// wider than `maxWidth` has a line to itself. UTF-8 sequences stay whole.
std::string ylShellBox_wrap(std::string_view text, int maxWidth, const YlShellBoxMeasure& width);

// `text` wrapped as by ylShellBox_wrap in at most `maxLines` lines (1 when
// less). A text that needs more keeps the lines that fit, the last ending
// with " [cut: N more bytes]", N the bytes of `text` left out. Where the lines
// run out inside a path (a word that starts with '/' or '~', or holds two
// '/'), the middle of the path is left out instead, an ellipsis (U+2026) in
// its place, as little as lets the rest fit: a message's end, which tells the
// cause, stays (where the text after the path fits at all). Elsewhere the cut
// falls where the lines run out, stepped back to the start of the word or of
// the path's part there where that loses no line, blanks before it dropped
// but line breaks kept: a cut after them starts a line with "[cut: ".
// Only a mark wider than `maxWidth` takes more lines than that.
std::string ylShellBox_wrapLines(std::string_view text, int maxWidth, int maxLines, const YlShellBoxMeasure& width);
