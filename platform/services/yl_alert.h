// Alerts: a title, a message and one or two buttons, presented on a root view
// controller without waiting for the user. Every alert presented is recorded
// where tests can read it; on the shell's root controller while the run has a
// window it shows as a message box over the window, with the alert's
// buttons, and the run goes on behind it. Headless, or on another controller,
// nothing shows. An alert may be taken down again (ylAlert_withdraw).
// Logging an alert is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct YlAlert {
    void* controller;
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    uint64_t number = 0;    // ylAlert_present's, never 0
    bool withdrawn = false; // taken down by ylAlert_withdraw
};

// The most recent alerts kept; older ones are dropped.
constexpr size_t k_alertHistoryCapacity = 256;

// Returns at once. Without a controller, or on the shell's root controller
// while no run shows it, nothing happens and false is returned;
// a missing first button is refused with an error in the log. `presented`
// (when given) receives the alert's number for ylAlert_withdraw, 0 when none.
bool ylAlert_present(void* controller, const char* title, const char* message, const char* firstButton,
                     const char* secondButton, uint64_t* presented = nullptr);
// Any thread. Takes the alert the number names down where it is still up:
// its record (while kept) is marked withdrawn, and its box (when it shows
// one the player has not closed) goes. False when nothing of it was left to
// take down (withdrawn before, or never presented).
bool ylAlert_withdraw(uint64_t number);
// An error the run ends after, with the one button "OK", presented as above,
// but its box is an error's and the call returns once the player has
// dismissed it. Any thread.
bool ylAlert_presentFinal(void* controller, const char* title, const char* message);

size_t ylAlert_count();
// Alerts in presentation order; false when `index` is out of range.
bool ylAlert_at(size_t index, YlAlert* out);
void ylAlert_clear();
