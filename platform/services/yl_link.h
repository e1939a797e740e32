// Opening outside links. Only http and https links are accepted; they go to
// the desktop's opener as one argument of its argument vector (never through a
// shell), or, headless, are only recorded.
#pragma once

#include <cstddef>
#include <string>

enum class YlLinkResult {
    opened,   // handed to the opener
    recorded, // headless: recorded only
    refused,  // not an acceptable http or https link
    failed,   // the opener could not be started
};

// The most recent links kept; older ones are dropped.
constexpr size_t k_linkHistoryCapacity = 256;
constexpr size_t k_linkMaxLength = 8192;

// An absolute http or https link with a host and no white space or control bytes.
bool ylLink_isAcceptable(const char* url);

// Returns at once; the opener runs on its own. When the opener cannot be
// started (failed), `why` (when given) receives the reason in words for the
// player, e.g. "the program that opens links, xdg-open, could not be started
// (No such file or directory)".
YlLinkResult ylLink_open(const char* url, std::string* why = nullptr);

// Accepted links in order, opened or recorded.
size_t ylLink_count();
bool ylLink_at(size_t index, std::string* out);
void ylLink_clear();

// The program started for a link, looked up on PATH; null restores "xdg-open".
void ylLink_setOpenerProgram(const char* program);
// Waits until every started opener has ended; false when the time ran out.
bool ylLink_waitForOpeners(int timeoutMilliseconds);
