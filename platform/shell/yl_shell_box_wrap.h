// A message box's text wrapped to a width, for the message box program.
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
