/*
 * Presents alerts in two places that do not depend on each other: a bounded history for tests to
 * read and, on the shell's root controller of a run with a window, a message box. Both presenting
 * calls go through record(), which refuses the alert or numbers it and adds it to the history
 * before a box is opened. ylAlert_present then files the box under the alert's number, where
 * ylAlert_withdraw finds it; ylAlert_presentFinal files none. The history and the box map have a
 * lock each, and the two are not held together.
 */
#include "services/yl_alert.h"

#include "services/yl_recorded_list.h"
#include "services/yl_services_log.h"
#include "shell/yl_shell.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

YlRecordedList<YlAlert, k_alertHistoryCapacity> s_alerts;
std::atomic<uint64_t> s_lastNumber{0};
// The shell's boxes of the alerts shown that were not withdrawn, by alert.
std::mutex s_boxesMutex;
std::map<uint64_t, uint64_t> s_boxes;

const char* orEmpty(const char* text) {
    return text ? text : "";
}

// Records the alert; false when it is not presented at all.
bool record(void* controller, const char* title, const char* message, const char* firstButton,
            const char* secondButton, YlAlert* out) {
    // The shell's controller from an ended run shows nothing any more.
    if (controller == nullptr || ylShell_isStaleViewController(controller)) {
        return false;
    }
    if (firstButton == nullptr || firstButton[0] == '\0') {
        ylServices_log(YlPlatformLogLevel::error, "Alert \"%s\" refused: it has no button", orEmpty(title));
        return false;
    }
    out->controller = controller;
    // The increment comes before the use, so the first number is 1 and 0 stays free to mean no
    // alert. Refused alerts have returned above and use up no number.
    out->number = ++s_lastNumber;
    out->title = orEmpty(title);
    out->message = orEmpty(message);
    out->buttons.emplace_back(firstButton);
    if (secondButton && secondButton[0] != '\0') {
        out->buttons.emplace_back(secondButton);
    }
    s_alerts.add(*out);
    return true;
}

bool onShellWindow(const void* controller) {
    return controller == ylShell_rootViewController() && !ylShell_isHeadless();
}

} // namespace

bool ylAlert_present(void* controller, const char* title, const char* message, const char* firstButton,
                     const char* secondButton, uint64_t* presented) {
    if (presented) {
        *presented = 0;
    }
    YlAlert alert;
    if (!record(controller, title, message, firstButton, secondButton, &alert)) {
        return false;
    }
    if (onShellWindow(controller)) {
        // The pointers borrow from alert.buttons, which outlives the call. record() leaves one or
        // two entries there, so two slots are enough.
        const char* buttons[2];
        for (size_t i = 0; i < alert.buttons.size(); ++i) {
            buttons[i] = alert.buttons[i].c_str();
        }
        uint64_t box = 0;
        // A box that fails to show changes nothing else: the alert stays recorded and the call
        // still returns true.
        if (ylShell_showAlertBox(alert.title.c_str(), alert.message.c_str(), buttons,
                                 static_cast<int32_t>(alert.buttons.size()), &box)) {
            std::lock_guard<std::mutex> lock(s_boxesMutex);
            s_boxes[alert.number] = box;
        }
    }
    if (presented) {
        *presented = alert.number;
    }
    return true;
}

bool ylAlert_withdraw(uint64_t number) {
    // An alert already withdrawn is not picked again. One that the history has dropped is not
    // found here, but its box can still be closed below.
    const bool kept =
        number != 0 &&
        s_alerts.change([number](const YlAlert& alert) { return alert.number == number && !alert.withdrawn; },
                        [](YlAlert& alert) { alert.withdrawn = true; });
    uint64_t box = 0;
    {
        // The entry is taken out under the lock, so of two threads withdrawing one number only one
        // gets the box. The shell is called after the lock is released.
        std::lock_guard<std::mutex> lock(s_boxesMutex);
        const auto shown = s_boxes.find(number);
        if (shown != s_boxes.end()) {
            box = shown->second;
            s_boxes.erase(shown);
        }
    }
    const bool closed = box != 0 && ylShell_closeAlertBox(box);
    return kept || closed;
}

bool ylAlert_presentFinal(void* controller, const char* title, const char* message) {
    YlAlert alert;
    if (!record(controller, title, message, "OK", nullptr, &alert)) {
        return false;
    }
    if (onShellWindow(controller)) {
        ylShell_showErrorBox(alert.title.c_str(), alert.message.c_str());
    }
    return true;
}

size_t ylAlert_count() {
    return s_alerts.count();
}

bool ylAlert_at(size_t index, YlAlert* out) {
    return s_alerts.at(index, out);
}

void ylAlert_clear() {
    s_alerts.clear();
}
