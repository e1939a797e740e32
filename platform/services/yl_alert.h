// Alerts: a title, a message and one or two buttons, presented on a root view
// controller without waiting for the user. This desktop stand-in shows no
// dialog: it records the alert where tests can read it and logs it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct YlAlert {
    void* controller;
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
};

// The most recent alerts kept; older ones are dropped.
constexpr size_t k_alertHistoryCapacity = 256;

// Returns at once. Without a controller, or on the shell's root controller
// while no run shows it, nothing happens and false is returned;
// a missing first button is refused with an error in the log.
bool ylAlert_present(void* controller, const char* title, const char* message, const char* firstButton,
                     const char* secondButton);

size_t ylAlert_count();
// Alerts in presentation order; false when `index` is out of range.
bool ylAlert_at(size_t index, YlAlert* out);
void ylAlert_clear();
