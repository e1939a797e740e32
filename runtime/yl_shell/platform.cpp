/*
 * Settles the game language, applies the process-wide settings and brings warnings and errors to
 * the player. Both language selectors end in settle, which writes the selection and the
 * localisation default together. The two show functions branch on the runtime's headless switch:
 * headless, the message goes to the runtime's handlers; otherwise it is logged and passed to the
 * matching impl function, which presents the alert. platform_applySettings therefore sets that
 * switch before its other steps. Alert numbers travel back to the caller, who can later withdraw
 * the alert.
 */
#include "yl_shell/platform.h"

#include <cstring>
#include <string>

#include "services/yl_alert.h"
#include "services/yl_link.h"
#include "services/yl_screen.h"
#include "services/yl_services_log.h"
#include "yl_assets/l10n.h"
#include "yl_graphics/display.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_str.h"
#include "yl_shell/view_controller.h"

namespace yorla {

YlUserLanguage platform_gameLanguage = YlUserLanguage_None;

namespace {

constexpr char k_alertTitle[] = "This might be a problem...";

// The last step of either selector. None is -1, so it has to become English before the language is
// used as an index into the name table for the log line.
YlUserLanguage settle(YlUserLanguage language) {
    if (language == YlUserLanguage_None) {
        language = YlUserLanguage_English;
    }
    ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Language set to %s",
                      YlUser_LanguageStrings[language]);
    platform_gameLanguage = language;
    l10n_defaultLanguage = language;
    return language;
}

const char* orEmpty(const char* text) {
    return text ? text : "";
}

// Runs the decoder byte by byte and stops at the first rejected one. The state must also end at
// accept: text cut off inside a sequence, such as a lone 0xC3, is never rejected but still returns
// false. Empty text returns true.
bool isUtf8(const char* text) {
    uint32_t state = YL_UTF8_ACCEPT;
    uint32_t codePoint = 0;
    for (const char* p = text; *p && state != YL_UTF8_REJECT; ++p) {
        ylUTF8_decode(&state, &codePoint, static_cast<uint8_t>(*p));
    }
    return state == YL_UTF8_ACCEPT;
}

// Localised messages are UTF-8; only text that is not loses its message.
const char* alertText(const char* message) {
    const char* text = orEmpty(message);
    return isUtf8(text) ? text : "";
}

} // namespace

YlUserLanguage platform_getGameLanguage() {
    return platform_gameLanguage;
}

// A null or empty name starts from the current selection, while a given name starts from None. An
// unknown name such as "xx" therefore ends at the system language, even when another language was
// selected before.
YlUserLanguage platform_selectGameLanguage(const char* name) {
    YlUserLanguage language = platform_gameLanguage;
    if (name && name[0]) {
        const char* end = name + strlen(name);
        language = YlUserLanguage_None;
        for (const char* const* table :
             {YlUser_LanguageStrings, YlUser_LanguageStringsShort, YlUser_LanguageNamesSteam}) {
            // `end` is the terminator's position, so the whole name is compared. "de" finds
            // nothing among the full codes and is matched in the second table, which ends the
            // loop.
            language = ylUser_languageFromStringRange(name, end, table);
            if (language != YlUserLanguage_None) {
                break;
            }
        }
    }
    if (language == YlUserLanguage_None) {
        language = ylApple_getSystemLanguage();
    }
    return settle(language);
}

YlUserLanguage platform_selectGameLanguage(YlUserLanguage language) {
    // The range check also catches None, as it is below 0, and keeps settle from indexing past the
    // name table.
    if (language < 0 || language >= YlUserLanguage_Count) {
        language = ylApple_getSystemLanguage();
    }
    return settle(language);
}

void platform_applySettings(const PlatformSettings& settings) {
    ylErr_setHeadless(settings.headless);
    ylServices_setHeadless(settings.headless);
    // 0 means leave the control as it is, so it is not passed on as an empty mask.
    if (settings.floatingPointTraps != 0) {
        ylFloat_setExceptionMask(settings.floatingPointTraps);
    }
    ylDbg_installSignalHandlers();
    platform_selectGameLanguage(settings.language);
}

void platform_openURL(const char* url) {
    std::string why;
    // Only `failed` is shown to the player; other results end here silently. The joined string is
    // a temporary that lives until the call returns, so its c_str() holds for the whole of
    // platform_showWarning.
    if (ylLink_open(url, &why) == YlLinkResult::failed) {
        // The player pressed for the link and would otherwise see nothing happen.
        platform_showWarning(("The link could not be opened: " + why + ".").c_str());
    }
}

bool platform_openURLInBrowser(const char* url) {
    platform_openURL(url);
    return true;
}

uint64_t platform_showWarning(const char* message) {
    if (ylErr_isHeadless()) {
        // The runtime substitutes "<empty message>" and keeps the handler from re-entering.
        ylErr_callWarningHandlerUnformatted(__FILE__, __LINE__, message);
        return 0;
    }
    // The log needs a start and an end pointer, so null becomes "" before strlen. The log gets the
    // text even where it is not UTF-8 and the alert shows an empty message.
    const char* text = orEmpty(message);
    ylLog_writeRetail(0, YL_LOG_WARNING, __FILE__, __LINE__, text, text + strlen(text));
    return platform_implShowWarning(message);
}

void platform_withdrawAlert(uint64_t alert) {
    // 0 stands for no alert, so the result of platform_showWarning can be passed here unchecked,
    // including the 0 of a headless run.
    if (alert != 0) {
        ylAlert_withdraw(alert);
    }
}

bool platform_showError(const char* message, bool fatal, uint64_t* alert) {
    // Cleared before the branches, so the headless path also leaves 0 rather than an old number.
    if (alert) {
        *alert = 0;
    }
    if (ylErr_isHeadless()) {
        if (fatal) {
            ylErr_callFatalHandlerUnformatted(__FILE__, __LINE__, message);
        }
        // The message goes in as an argument to "%s", so a percent sign in it is printed and not
        // read as a format.
        ylErr_printAssert(nullptr, __FILE__, __LINE__, "%s", orEmpty(message));
        return false;
    }
    const char* text = orEmpty(message);
    ylLog_writeRetail(0, YL_LOG_ERROR, __FILE__, __LINE__, text, text + strlen(text));
    return platform_implShowError(message, fatal, alert);
}

uint64_t platform_implShowWarning(const char* message) {
    uint64_t alert = 0;
    // The null after "OK" leaves out the second button. `alert` starts at 0, so that is returned
    // if no number is stored.
    ylAlert_present(ylIOS_rootViewController, k_alertTitle, alertText(message), "OK", nullptr, &alert);
    return alert;
}

bool platform_implShowError(const char* message, bool fatal, uint64_t* alert) {
    // Cleared here too because this function can be called directly; the fatal branch hands out no
    // number.
    if (alert) {
        *alert = 0;
    }
    if (fatal) {
        // The run ends after this: the player reads the message before the window goes.
        ylAlert_presentFinal(ylIOS_rootViewController, k_alertTitle, alertText(message));
    } else {
        ylAlert_present(ylIOS_rootViewController, k_alertTitle, alertText(message), "OK", "Cancel", alert);
    }
    return false;
}

bool ylIOS_getScreenSafeArea(RectangleT<float>* area, RectangleT<float>* insets) {
    *area = RectangleT<float>{};
    if (insets) {
        *insets = RectangleT<float>{};
    }
    // The shell reports bounds and insets in points; multiplying by the scale turns them into
    // pixels. At scale 2, a left inset of 44 becomes 88.
    const float scale = ylScreen_scale();
    const YlShellRect bounds = ylScreen_windowBounds();
    const YlShellInsets safe = ylScreen_safeAreaInsets();
    // All four insets must be zero to report no safe area; a single one, such as a top inset
    // alone, is enough to go on.
    if (safe.left == 0.0f && safe.top == 0.0f && safe.right == 0.0f && safe.bottom == 0.0f) {
        return false;
    }
    *area = RectangleT<float>{safe.left * scale, safe.top * scale, (bounds.width - safe.right) * scale,
                              (bounds.height - 2.0f * safe.bottom) * scale};
    if (insets) {
        *insets =
            RectangleT<float>{safe.left * scale, safe.top * scale, safe.right * scale, safe.bottom * scale};
    }
    return true;
}

bool shell_getScreenSafeArea(RectangleT<float>* area, RectangleT<float>* insets) {
    return ylIOS_getScreenSafeArea(area, insets);
}

void display_exitFullscreen(Display& display) {
    // The window may be null, so it is tested before its state is read. A window that is not full
    // screen is left open.
    if (display.window && display.window->state() == WindowState::Fullscreen) {
        display.close();
    }
}

int crashReport_runtimeMiniDumpCallback(uint32_t, void*, bool writing) {
    // The created-and-open test comes first because the instance pointer is dereferenced without a
    // check of its own.
    if (writing && Display::isCreatedAndOpen()) {
        display_exitFullscreen(*Display::instanceMutable());
    }
    return 0;
}

bool platform_getApplicationDataPath(char* buffer, size_t size, const char*) {
    // Writing the terminator needs at least one byte, so a size of 0 leaves the buffer untouched.
    if (buffer && size > 0) {
        buffer[0] = '\0';
    }
    return false;
}

} // namespace yorla
