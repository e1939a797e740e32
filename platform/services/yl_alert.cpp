#include "services/yl_alert.h"

#include "services/yl_recorded_list.h"
#include "services/yl_services_log.h"
#include "shell/yl_shell.h"

namespace {

YlRecordedList<YlAlert, k_alertHistoryCapacity> s_alerts;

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
        ylServices_log(YlPlatformLogLevel::error, "Alert \"%s\" refused: it has no button", orEmpty(title));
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
    ylServices_log(YlPlatformLogLevel::warning, "Alert: %s: %s [%s]%s%s%s", alert.title.c_str(),
                   alert.message.c_str(), alert.buttons[0].c_str(), alert.buttons.size() > 1 ? " [" : "",
                   alert.buttons.size() > 1 ? alert.buttons[1].c_str() : "",
                   alert.buttons.size() > 1 ? "]" : "");
    s_alerts.add(std::move(alert));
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
