// The platform functions: language selection, settings, alerts, links, the
// safe area, leaving full screen and paths.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "shell_frame_support.h"
#include "services/yl_alert.h"
#include "services/yl_link.h"
#include "services/yl_services_log.h"
#include "shell/yl_shell.h"
#include "yl_assets/l10n.h"
#include "yl_graphics/display.h"
#include "yl_graphics/null_display.h"
#include "yl_runtime/yl_error.h"
#include "yl_shell/platform.h"
#include "yl_shell/view_controller.h"

using namespace yorla;

namespace {

// Sets the four locale variables the system language is read from, and puts
// the old values back.
class SystemLanguage {
public:
    // A null language leaves all four variables unset, so the code under test finds no system
    // language. Otherwise LANGUAGE and LANG get the same value, while LC_ALL and LC_MESSAGES stay
    // unset and cannot override them.
    explicit SystemLanguage(const char* language) {
        for (const char* name : k_names) {
            const char* old = getenv(name);
            // An unset variable is kept as nullopt, not as an empty string, because the destructor
            // has to tell the two apart. The text is copied here, before unsetenv, since getenv's
            // pointer need not survive a change to the environment.
            m_saved.push_back(old ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(name);
        }
        if (language) {
            setenv("LANGUAGE", language, 1);
            setenv("LANG", language, 1);
        }
    }
    ~SystemLanguage() {
        for (size_t i = 0; i < std::size(k_names); ++i) {
            if (m_saved[i]) {
                setenv(k_names[i], m_saved[i]->c_str(), 1);
            } else {
                unsetenv(k_names[i]);
            }
        }
    }

private:
    static constexpr const char* k_names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // Holds one value per entry of k_names, in the same order: the destructor pairs the two by
    // index.
    std::vector<std::optional<std::string>> m_saved;
};

// The order of the sources is what matters. A name that matches wins over the system language; an
// empty or null name keeps a selection made before; the system is asked when nothing is selected;
// and English, 0, is left when nothing matches.
TEST(PlatformLanguage, SelectionByNameThenSystemThenEnglish) {
    struct Case {
        const char* label;
        // The selection in place before the call; -1 means that nothing is selected.
        YlUserLanguage before;
        const char* name;
        const char* system;
        YlUserLanguage expected;
    };
    // Two rows traced: "GERMAN" matches no name and nothing is selected, so the system's "ru"
    // gives 8. With no name, "fr_CA" is not an entry of its own, so its first two letters, "fr",
    // give 1.
    const Case cases[] = {
        {"English name", -1, "german", "fr_FR.UTF-8", 2},
        {"full code", 7, "ru_RU", "fr_FR.UTF-8", 8},
        {"two-letter code", -1, "it", "fr_FR.UTF-8", 3},
        {"names match case-sensitively", -1, "GERMAN", "ru", 8},
        {"\"zh\" is the first of its two entries", -1, "zh", "fr", 5},
        {"simplified Chinese by name", -1, "schinese", "fr", 5},
        {"traditional Chinese by name", -1, "tchinese", "fr", 6},
        {"empty keeps the selection", 2, "", "fr", 2},
        {"null keeps the selection", 4, nullptr, "fr", 4},
        {"nothing selected: the system's two-letter code", -1, nullptr, "fr_CA", 1},
        {"nothing selected: the system's full code", -1, "", "ja_JP.UTF-8", 7},
        {"unknown name and system language", -1, "klingon", "xx_YY", 0},
        {"no system language", -1, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SystemLanguage system(c.system);
        platform_gameLanguage = c.before;
        // Cleared for each row, or the check below could pass on the value the row before it left
        // behind.
        l10n_defaultLanguage = YlUserLanguage_None;
        // Made anew in each round, so the log starts empty and exactly one entry can be demanded
        // per selection.
        RecordingSlot log(0);
        EXPECT_EQ(platform_selectGameLanguage(c.name), c.expected);
        EXPECT_EQ(platform_getGameLanguage(), c.expected);
        EXPECT_EQ(l10n_defaultLanguage, c.expected);
        const std::vector<RecordedEntry> entries = log.recorder.entries();
        ASSERT_EQ(entries.size(), 1u);
        // The language number is also the index into the table of codes, so the message names the
        // code and not the name that was passed in.
        EXPECT_EQ(entries[0].message, std::string("Language set to ") + YlUser_LanguageStrings[c.expected]);
        EXPECT_EQ(entries[0].level, YL_LOG_INFO);
    }
    // The selection is global and would otherwise be the starting point of later tests in this
    // process.
    platform_gameLanguage = YlUserLanguage_None;
    l10n_defaultLanguage = YlUserLanguage_None;
}

// By value, None does not keep the selection as a null name does: after 6 has been selected, None
// and the out-of-range 9 both go to the system language, here es_ES, which is 4.
TEST(PlatformLanguage, SelectionByValue) {
    SystemLanguage system("es_ES");
    RecordingSlot log(0);
    EXPECT_EQ(platform_selectGameLanguage(YlUserLanguage(6)), 6);
    EXPECT_EQ(platform_selectGameLanguage(YlUserLanguage_None), 4) << "the system language";
    EXPECT_EQ(platform_selectGameLanguage(YlUserLanguage(9)), 4) << "no such language";
    EXPECT_EQ(log.recorder.messages(),
              (std::vector<std::string>{"Language set to zh_TW", "Language set to es_ES",
                                        "Language set to es_ES"}));
    platform_gameLanguage = YlUserLanguage_None;
    l10n_defaultLanguage = YlUserLanguage_None;
}

TEST(PlatformSettingsTest, AppliesHeadlessAndLanguage) {
    SystemLanguage system("de");
    RecordingSlot log(0);
    // The name outranks the system language: "french" gives 1 although the system says "de", which
    // would give 2.
    platform_applySettings(PlatformSettings{"french", 0, true, true});
    EXPECT_TRUE(ylErr_isHeadless());
    EXPECT_TRUE(ylServices_isHeadless());
    EXPECT_EQ(platform_gameLanguage, 1);
    // Clears both flags again, which shows that the settings switch headless mode off as well as
    // on. The null name meets a selection of 1 and leaves it alone.
    platform_applySettings(PlatformSettings{nullptr, 0, false, false});
    EXPECT_FALSE(ylErr_isHeadless());
    EXPECT_FALSE(ylServices_isHeadless());
    EXPECT_EQ(platform_gameLanguage, 1) << "no name keeps the selection";
    platform_gameLanguage = YlUserLanguage_None;
    l10n_defaultLanguage = YlUserLanguage_None;
}

// A nonzero mask replaces the enabled traps and does not add to them: in the first row overflow is
// on before the call and off after it. Rounding is set upward, which is not the default, so that a
// control word overwritten as a whole would show.
TEST(PlatformSettingsTest, TrapsTakeTheSameBitsAndKeepTheRestOfTheControl) {
    struct Case {
        const char* label;
        uint32_t traps;
        // Traps switched on before the call; 0 means none.
        int enabledBefore;
        int expected;
    };
    const Case cases[] = {
        {"division by zero and invalid", 0x18, FE_OVERFLOW, FE_DIVBYZERO | FE_INVALID},
        {"all five", 0x1F, 0, FE_INEXACT | FE_UNDERFLOW | FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID},
        {"0 changes nothing", 0, FE_OVERFLOW, FE_OVERFLOW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Trapping changes this thread's floating-point environment: in a child.
        EXPECT_EXIT(
            {
                SystemLanguage system("en");
                fesetround(FE_UPWARD);
                fedisableexcept(FE_ALL_EXCEPT);
                if (c.enabledBefore) {
                    // feenableexcept adds to the traps that are already on. That is why all of
                    // them are disabled first: one inherited from the parent process would
                    // otherwise turn up in the result.
                    feenableexcept(c.enabledBefore);
                }
                platform_applySettings(PlatformSettings{"en", c.traps, false, true});
                const int enabled = fegetexcept();
                const bool ok = enabled == c.expected && fegetround() == FE_UPWARD;
                fedisableexcept(FE_ALL_EXCEPT);
                if (!ok) {
                    // Printed after the traps are off again, so that the output code cannot trap.
                    // The exit code alone decides the test, as the empty pattern matches whatever
                    // the child prints; the line is there to explain a failure.
                    fprintf(stderr, "enabled %#x, rounding %#x\n", enabled, fegetround());
                }
                std::_Exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// Four links are opened, two through each function, and the two https ones must be recorded in
// call order. The result is true for the refused file link as well, so the test judges by the
// record and not by the result.
TEST(PlatformLinks, HeadlessLinksAreRecordedAndUnsafeOnesRefused) {
    ylLink_clear();
    // Takes the services' own log lines while the links are opened, so that they stay out of the
    // test's output; a null callback below puts the default back.
    ylServices_setLogCallback([](YlPlatformLogLevel, const char*, void*) {}, nullptr);
    RecordingSlot log(0);
    platform_applySettings(PlatformSettings{"en", 0, false, true});
    platform_openURL("https://tumbleroot.example/store");
    EXPECT_TRUE(platform_openURLInBrowser("https://tumbleroot.example/social"));
    platform_openURL("javascript:x");
    EXPECT_TRUE(platform_openURLInBrowser("file:///etc/passwd"));
    platform_applySettings(PlatformSettings{"en", 0, false, false});
    ylServices_setLogCallback(nullptr, nullptr);
    // The record is read after headless mode has been switched off: leaving the mode does not
    // empty it.
    ASSERT_EQ(ylLink_count(), 2u);
    std::string link;
    ASSERT_TRUE(ylLink_at(0, &link));
    EXPECT_EQ(link, "https://tumbleroot.example/store");
    ASSERT_TRUE(ylLink_at(1, &link));
    EXPECT_EQ(link, "https://tumbleroot.example/social");
    ylLink_clear();
    platform_gameLanguage = YlUserLanguage_None;
    l10n_defaultLanguage = YlUserLanguage_None;
}

// Copies the recorded alerts, oldest first, so that a test can compare them after the shell's run
// has ended.
std::vector<YlAlert> alerts() {
    std::vector<YlAlert> all(ylAlert_count());
    for (size_t i = 0; i < all.size(); ++i) {
        ylAlert_at(i, &all[i]);
    }
    return all;
}

using Buttons = std::vector<std::string>;

// A run of inShellFrame leaves ylIOS_rootViewController set, and the list of alerts is global.
// Both are therefore reset before and after each test, and TearDown also undoes the headless mode
// and the warning handler that some tests set.
class PlatformAlerts : public ::testing::Test {
protected:
    void SetUp() override {
        ylAlert_clear();
        ylIOS_setRootViewController(nullptr);
    }
    void TearDown() override {
        ylAlert_clear();
        ylIOS_setRootViewController(nullptr);
        ylErr_setHeadless(false);
        ylErr_setWarningHandler(nullptr);
        // Standard error again: a callback a test set must not outlive the test.
        ylServices_setLogCallback(nullptr, nullptr);
    }

    // As a member it is made before SetUp and goes after TearDown, so it also records what is
    // logged there.
    RecordingSlot log{0};
};

// Each alert is one line in the log: the platform services record it and add none.
TEST_F(PlatformAlerts, WarningsAndErrorsAreLoggedAsTextThenShown) {
    void* controller = nullptr;
    // Starts as true, like the one below, because false is the expected result: a call that never
    // assigned it would fail the check.
    bool nonFatal = true;
    bool fatal = true;
    // The third starts at 1 to show that the fatal call writes a 0 and does not merely leave the
    // variable alone.
    uint64_t numbers[3] = {0, 0, 1}; // the alerts' numbers, as the calls give them
    // Static because the callback is a plain function pointer, and a lambda that captures cannot
    // be converted to one. It keeps its contents when the test is repeated, hence the clear.
    static std::vector<std::string> s_servicesLines;
    s_servicesLines.clear();
    inShellFrame([&] {
        ylServices_setLogCallback(
            [](YlPlatformLogLevel, const char* text, void*) { s_servicesLines.emplace_back(text); }, nullptr);
        controller = ylShell_rootViewController();
        // The conversions in the text show that it is handled as data: used as a format string, %s
        // and %n would read arguments that were not passed.
        numbers[0] = platform_showWarning("Disk %s%n full");
        nonFatal = platform_showError("Save failed", false, &numbers[1]);
        // Shown to the user, a fatal error leaves the program running.
        fatal = platform_showError("Broken", true, &numbers[2]);
    });
    EXPECT_EQ(s_servicesLines, std::vector<std::string>{});
    EXPECT_FALSE(nonFatal);
    EXPECT_FALSE(fatal);
    const std::vector<YlAlert> shown = alerts();
    ASSERT_EQ(shown.size(), 3u);
    // The warning and the error can be taken down by their numbers; a fatal
    // error's box has gone by the time its call returns.
    EXPECT_EQ(numbers[0], shown[0].number);
    EXPECT_EQ(numbers[1], shown[1].number);
    EXPECT_EQ(numbers[2], 0u);
    const char* const expected[] = {"Disk %s%n full", "Save failed", "Broken"};
    // The non-fatal error offers a choice, and its false result is the same as that of the fatal
    // one, which has a single button.
    const Buttons buttons[] = {{"OK"}, {"OK", "Cancel"}, {"OK"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shown[i].controller, controller);
        EXPECT_EQ(shown[i].title, "This might be a problem...");
        EXPECT_EQ(shown[i].message, expected[i]);
        EXPECT_EQ(shown[i].buttons, buttons[i]);
    }
    const std::vector<RecordedEntry> entries = log.recorder.entries();
    ASSERT_EQ(entries.size(), 3u);
    const int levels[] = {YL_LOG_WARNING, YL_LOG_ERROR, YL_LOG_ERROR};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].message, expected[i]);
        EXPECT_EQ(entries[i].level, levels[i]);
    }
}

// Text with an ill-formed sequence is shown as an empty string, not cut or repaired: in the last
// row the valid letters before the stray byte are lost too. The alert itself still appears, so
// there are two per row.
TEST_F(PlatformAlerts, AlertTextIsReadAsUtf8) {
    struct Case {
        const char* label;
        const char* message;
        const char* shown;
    };
    // The accented literals are split after \x89 because a hexadecimal escape takes in all the hex
    // digits that follow, and the "c" of "chec" is one.
    const Case cases[] = {
        {"ASCII", "Save failed", "Save failed"},
        {"accents and an ellipsis",
         "\xc3\x89"
         "chec de l'enregistrement\xe2\x80\xa6",
         "\xc3\x89"
         "chec de l'enregistrement\xe2\x80\xa6"},
        {"CJK", "\xe4\xbf\x9d\xe5\xad\x98\xe5\xa4\xb1\xe8\xb4\xa5",
         "\xe4\xbf\x9d\xe5\xad\x98\xe5\xa4\xb1\xe8\xb4\xa5"},
        {"a stray byte", "bad \xff byte", ""},
        {"a cut sequence", "cut \xc3", ""},
        {"an overlong form", "slash \xc0\xaf", ""},
        {"a surrogate", "half \xed\xa0\x80", ""},
        {"valid, then a stray byte", "\xc3\xa9t\xc3\xa9 \x80", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // SetUp runs once for the whole table, so each row empties the list itself; the count of
        // two depends on it.
        ylAlert_clear();
        inShellFrame([&] {
            platform_showWarning(c.message);
            platform_showError(c.message, false);
        });
        const std::vector<YlAlert> shown = alerts();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].message, c.shown);
        EXPECT_EQ(shown[1].message, c.shown);
    }
}

// Without a controller the alert is dropped but its text is still logged, so three calls give
// three messages and no alert. The returned number is then 0, and the error writes 0 over the 1
// that was there.
TEST_F(PlatformAlerts, NothingIsShownWithoutTheShellsController) {
    EXPECT_EQ(platform_showWarning("before init"), 0u);
    uint64_t alert = 1;
    EXPECT_FALSE(platform_showError("before init", false, &alert));
    EXPECT_EQ(alert, 0u) << "a number for an alert not presented";
    // A controller kept from a run that has ended shows nothing either.
    inShellFrame([] {});
    // Makes sure the pointer is still set. Otherwise the missing alert below might be due to a
    // null controller and not to the run having ended.
    ASSERT_NE(ylIOS_rootViewController, nullptr);
    platform_showWarning("after the run");
    EXPECT_EQ(ylAlert_count(), 0u);
    EXPECT_EQ(log.recorder.messages(),
              (std::vector<std::string>{"before init", "before init", "after the run"}));
}

// At namespace scope because the handler is a plain function pointer and cannot capture a local.
std::vector<std::string> s_warnings;

// A null and an empty text both reach the handler as "<empty message>", and a %s arrives as
// written. Three calls give exactly three entries: had the nested warning reached the handler,
// there would be more of them, or no end.
TEST_F(PlatformAlerts, HeadlessWarningsGoToTheWarningHandlerOnce) {
    s_warnings.clear();
    ylErr_setWarningHandler([](const char* message, const char*, int32_t) {
        s_warnings.push_back(message);
        // Warning again from inside the handler does not reach it.
        platform_showWarning("from the handler");
        return 0;
    });
    ylErr_setHeadless(true);
    inShellFrame([] {
        platform_showWarning(nullptr);
        platform_showWarning("");
        platform_showWarning("low memory %s");
    });
    EXPECT_EQ(s_warnings, (std::vector<std::string>{"<empty message>", "<empty message>", "low memory %s"}));
    EXPECT_EQ(ylAlert_count(), 0u);
}

TEST_F(PlatformAlerts, HeadlessErrorsAreReportedWithoutAlerts) {
    // Set before the frame, so that the error is reported to the log in place of an alert. The
    // result is false, as it is when the error is shown.
    ylErr_setHeadless(true);
    bool result = true;
    inShellFrame([&] { result = platform_showError("save failed 100%d", false); });
    EXPECT_FALSE(result);
    EXPECT_EQ(ylAlert_count(), 0u);
    const std::vector<RecordedEntry> entries = log.recorder.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, YL_LOG_ERROR);
    // Looks for the text inside the entry and does not compare the whole, so the report may put
    // more around it.
    EXPECT_NE(entries[0].message.find("save failed 100%d"), std::string::npos) << entries[0].message;
}

// The statement runs in a child process, so the headless mode set in it does not reach later tests
// and nothing has to be reset. The pattern also shows that the %s of the message is printed as it
// stands.
TEST(PlatformAlertsDeathTest, HeadlessFatalErrorEndsTheProgram) {
    EXPECT_DEATH(
        {
            ylErr_setHeadless(true);
            platform_showError("fatal while headless 100%s", true);
        },
        "fatal while headless 100%s");
}

// Window bounds and insets are multiplied by the scale of 3: 844 by 390 becomes 2532 by 1170. With
// 47 on the left and right, the area runs from 47 * 3 = 141 to 2532 - 141 = 2391. With 20 on top,
// it starts at 60. Without insets the result is false and both outputs are zero.
TEST(PlatformSafeArea, FromScaleBoundsAndInsets) {
    struct Case {
        const char* label;
        YlShellInsets insets;
        bool expected;
        RectangleT<float> area;
        // Four widths in the shape of a rectangle, not an area: minX is the left inset, minY the
        // top, maxX the right and maxY the bottom.
        RectangleT<float> scaledInsets;
    };
    const Case cases[] = {
        {"landscape phone", {47, 0, 47, 21}, true, {141, 0, 2391, 1044}, {141, 0, 141, 63}},
        {"top inset only", {0, 20, 0, 0}, true, {0, 60, 2532, 1170}, {0, 60, 0, 0}},
        {"no insets", {0, 0, 0, 0}, false, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        YlShellHeadlessDesc headless{};
        headless.scale = 3.0f;
        headless.windowBounds = YlShellRect{0, 0, 844, 390};
        headless.safeAreaInsets = c.insets;
        inShellFrame(headless, [&] {
            // Both functions must give the same answers, so they go through the same checks.
            for (auto* get : {ylIOS_getScreenSafeArea, shell_getScreenSafeArea}) {
                // Filled with -1, which no row expects, so that an output left unwritten is
                // noticed even where the result is false.
                RectangleT<float> area{-1, -1, -1, -1};
                RectangleT<float> insets{-1, -1, -1, -1};
                EXPECT_EQ(get(&area, &insets), c.expected);
                EXPECT_EQ((std::vector<float>{area.minX, area.minY, area.maxX, area.maxY}),
                          (std::vector<float>{c.area.minX, c.area.minY, c.area.maxX, c.area.maxY}));
                EXPECT_EQ((std::vector<float>{insets.minX, insets.minY, insets.maxX, insets.maxY}),
                          (std::vector<float>{c.scaledInsets.minX, c.scaledInsets.minY, c.scaledInsets.maxX,
                                              c.scaledInsets.maxY}));
                RectangleT<float> alone{-1, -1, -1, -1};
                EXPECT_EQ(get(&alone, nullptr), c.expected) << "insets may be null";
                EXPECT_EQ(alone.maxY, c.area.maxY);
            }
        });
    }
}

// A window that does nothing but remember its state. The state is public so that a test can put
// the window into full screen without a real display.
class StateWindow : public DisplayWindow {
public:
    bool setState(WindowState s) override {
        current = s;
        return true;
    }
    WindowState state() const override { return current; }
    void setTitle(const char*) override {}
    void setIcon(const RGBABitmap&) override {}
    OpaqueMouseCursor* createCursor(const RGBABitmap&, int, int) override { return nullptr; }
    OpaqueMouseCursor* createSystemCursor(SystemMouseCursor) override { return nullptr; }
    void destroyCursor(OpaqueMouseCursor*) override {}
    OpaqueMouseCursor* setCursor(OpaqueMouseCursor*) override { return nullptr; }
    void setCursorPosition(int, int) override {}
    void setCursorVisible(bool) override {}
    void swapBuffers(VSync) override {}
    void processEvents(EventQueue&) override {}
    void* handle() const override { return nullptr; }

    WindowState current = WindowState::Windowed;
};

class WindowedDisplay : public NullDisplay {
public:
    // The window is a member, so it lives as long as the display, and a test can set its state
    // before createWindow is called.
    DisplayWindow* implCreateWindow() override { return &window; }
    StateWindow window;
};

// The display mode is the same in all three rows, so what decides is the state the window reports.
// A maximized window counts as windowed and stays open.
TEST(PlatformDisplay, LeavingFullScreenClosesOnlyAFullScreenDisplay) {
    RecordingSlot log(0);
    struct Case {
        const char* label;
        WindowState state;
        bool stillOpen;
    };
    for (const Case& c :
         {Case{"windowed", WindowState::Windowed, true}, Case{"maximized", WindowState::Maximized, true},
          Case{"full screen", WindowState::Fullscreen, false}}) {
        SCOPED_TRACE(c.label);
        WindowedDisplay display;
        display.window.current = c.state;
        display.createWindow(DisplayMode(640, 480, DisplayPixelFormat(33), false, -1, -1, -1), WindowFlags{});
        ASSERT_TRUE(display.opened);
        display_exitFullscreen(display);
        EXPECT_EQ(display.opened, c.stillOpen);
    }
}

// The calls build on each other: no display yet, then an open one while no report is written, then
// one while a report is written, then the closed one. Each returns 0, so the effect shows in the
// display's opened flag alone.
TEST(PlatformDisplay, CrashCallbackLeavesFullScreenOnlyWhileWriting) {
    RecordingSlot log(0);
    EXPECT_EQ(crashReport_runtimeMiniDumpCallback(11, nullptr, true), 0) << "no display: nothing to do";
    // Made with new because it is handed to Display as the global instance; the test ends it
    // through destroyDisplay and not with a delete of its own.
    auto* display = new WindowedDisplay();
    Display::setInstance(display);
    display->window.current = WindowState::Fullscreen;
    display->createWindow(DisplayMode(640, 480, DisplayPixelFormat(33), true, -1, -1, -1), WindowFlags{});
    EXPECT_EQ(crashReport_runtimeMiniDumpCallback(11, nullptr, false), 0);
    EXPECT_TRUE(display->opened) << "not writing a report";
    EXPECT_EQ(crashReport_runtimeMiniDumpCallback(11, nullptr, true), 0);
    EXPECT_FALSE(display->opened);
    EXPECT_EQ(crashReport_runtimeMiniDumpCallback(11, nullptr, true), 0) << "closed already";
    Display::destroyDisplay();
}

// The call fails and also empties the buffer, so a caller that ignores the result does not read
// the old "stale". A null buffer of size 0 is accepted and fails the same way.
TEST(PlatformPaths, ApplicationDataPathIsNotNamedHere) {
    char buffer[16] = "stale";
    EXPECT_FALSE(platform_getApplicationDataPath(buffer, sizeof(buffer), "Tumbleroot"));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(platform_getApplicationDataPath(nullptr, 0, "Tumbleroot"));
}

} // namespace
