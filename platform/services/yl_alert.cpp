#include "services/yl_alert.h"

#include "services/yl_services_log.h"
#include "shell/yl_shell.h"

#include <deque>
#include <mutex>

namespace {

std::mutex s_alertMutex;
std::deque<YlAlert> s_alerts;

const char* orEmpty(const char* text) {
    return text ? text : "";
}

} // namespace

bool ylAlert_present(void* controller, const char* title, const char* message, const char* firstButton,
                     const char* secondButton) {
    // The shell's controller from an ended run shows nothing any more.
    if (controller == nullptr || ylShell_isStaleViewController(controller)) {
        return false;
    }
    if (firstButton == nullptr || firstButton[0] == '\0') {
        ylServices_log(YlServicesLogLevel::error, "Alert \"%s\" refused: it has no button", orEmpty(title));
        return false;
    }
    YlAlert alert;
    alert.controller = controller;
    alert.title = orEmpty(title);
    alert.message = orEmpty(message);
    alert.buttons.emplace_back(firstButton);
    if (secondButton && secondButton[0] != '\0') {
        alert.buttons.emplace_back(secondButton);
    }
    ylServices_log(YlServicesLogLevel::warning, "Alert: %s: %s [%s]%s%s%s", alert.title.c_str(),
                   alert.message.c_str(), alert.buttons[0].c_str(), alert.buttons.size() > 1 ? " [" : "",
                   alert.buttons.size() > 1 ? alert.buttons[1].c_str() : "",
                   alert.buttons.size() > 1 ? "]" : "");
    std::lock_guard<std::mutex> lock(s_alertMutex);
    if (s_alerts.size() == k_alertHistoryCapacity) {
        s_alerts.pop_front();
    }
    s_alerts.push_back(std::move(alert));
    return true;
}

size_t ylAlert_count() {
    std::lock_guard<std::mutex> lock(s_alertMutex);
    return s_alerts.size();
}

bool ylAlert_at(size_t index, YlAlert* out) {
    std::lock_guard<std::mutex> lock(s_alertMutex);
    if (index >= s_alerts.size()) {
        return false;
    }
    *out = s_alerts[index];
    return true;
}

void ylAlert_clear() {
    std::lock_guard<std::mutex> lock(s_alertMutex);
    s_alerts.clear();
}
