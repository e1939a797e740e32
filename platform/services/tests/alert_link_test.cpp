/*
 * Checks that alerts and links are recorded, refused or logged as their callers expect. Alerts and
 * links are kept outside the test objects, so each fixture clears its list before and after a test
 * and owns a LogCapture that gathers log lines for its lifetime. Alert tests present alerts and
 * read them back by index. Link tests run either headless, where an accepted link is only
 * recorded, or with an opener program of their own in a temporary folder, which teardown removes
 * once running openers are done.
 */
#include "services/yl_alert.h"
#include "services/yl_link.h"
#include "services/yl_services_log.h"
#include "shell/yl_shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The callback gets this object's address as its user data, so the object must not move or be
// copied while installed. The destructor sets no callback rather than an earlier one, so two
// captures alive at once would cut each other off.
struct LogCapture {
    std::vector<std::pair<YlPlatformLogLevel, std::string>> lines;

    LogCapture() {
        ylServices_setLogCallback(
            [](YlPlatformLogLevel level, const char* message, void* userData) {
                static_cast<LogCapture*>(userData)->lines.emplace_back(level, message);
            },
            this);
    }
    ~LogCapture() { ylServices_setLogCallback(nullptr, nullptr); }

    bool contains(const std::string& text) const {
        for (const auto& line : lines) {
            if (line.second.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

class AlertTest : public ::testing::Test {
protected:
    // Alerts outlive the test that presented them, so the counts and indexes below hold only from
    // an empty history.
    void SetUp() override { ylAlert_clear(); }
    void TearDown() override { ylAlert_clear(); }
    LogCapture log;
    // Only the address matters: it serves as a controller that is not null, and the tests compare
    // it but never read the value.
    int controller = 0;
};

// Logging an alert is the caller's: the alert adds no line of its own.
TEST_F(AlertTest, AlertsAreRecordedAndNotLoggedAgain) {
    EXPECT_TRUE(ylAlert_present(&controller, "This might be a problem...", "Disk full", "OK", nullptr));
    EXPECT_TRUE(ylAlert_present(&controller, "This might be a problem...", "Retry?", "OK", "Cancel"));

    ASSERT_EQ(ylAlert_count(), 2u);
    YlAlert alert;
    ASSERT_TRUE(ylAlert_at(0, &alert));
    EXPECT_EQ(alert.controller, &controller);
    EXPECT_EQ(alert.title, "This might be a problem...");
    EXPECT_EQ(alert.message, "Disk full");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"OK"}));
    ASSERT_TRUE(ylAlert_at(1, &alert));
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"OK", "Cancel"}));
    // Indexes run from 0 to count - 1, so with two alerts index 2 finds nothing.
    EXPECT_FALSE(ylAlert_at(2, &alert));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(AlertTest, WithoutAControllerNothingHappens) {
    EXPECT_FALSE(ylAlert_present(nullptr, "Title", "Message", "OK", nullptr));
    EXPECT_EQ(ylAlert_count(), 0u);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(AlertTest, AnAlertWithoutButtonIsRefusedWithAnError) {
    // The first button is required, null and empty alike. A second button does not make up for it,
    // so "Cancel" alone is refused too.
    EXPECT_FALSE(ylAlert_present(&controller, "Title", "Message", nullptr, "Cancel"));
    EXPECT_FALSE(ylAlert_present(&controller, "Title", "Message", "", nullptr));
    EXPECT_EQ(ylAlert_count(), 0u);
    // Each of the two refused calls logs a line, unlike the call without a controller, which stays
    // silent.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].first, YlPlatformLogLevel::error);
}

TEST_F(AlertTest, NullTextsBecomeEmptyAndOldAlertsAreDroppedFirst) {
    // Ten alerts more than the history holds: messages "0" to "9" drop out, and index 0 then holds
    // "10". The last alert passes null as its message, so the newest record shows what null turns
    // into.
    const size_t total = k_alertHistoryCapacity + 10;
    for (size_t i = 0; i < total; ++i) {
        const std::string message = std::to_string(i);
        ASSERT_TRUE(
            ylAlert_present(&controller, nullptr, i == total - 1 ? nullptr : message.c_str(), "OK", ""));
    }
    ASSERT_EQ(ylAlert_count(), k_alertHistoryCapacity);
    YlAlert alert;
    ASSERT_TRUE(ylAlert_at(0, &alert));
    EXPECT_EQ(alert.message, "10");
    ASSERT_TRUE(ylAlert_at(k_alertHistoryCapacity - 1, &alert));
    EXPECT_EQ(alert.title, "");
    EXPECT_EQ(alert.message, "");
    // The second button was passed as "", which counts as no button, so just "OK" remains.
    EXPECT_EQ(alert.buttons.size(), 1u);
}

// An alert whose news no longer holds is taken down by its number: once, its
// record marked; a number never given, 0, or one taken down before, is
// nothing to take down. Numbers are never given twice.
TEST_F(AlertTest, AnAlertIsWithdrawnByItsNumberOnce) {
    uint64_t first = 0;
    uint64_t second = 0;
    ASSERT_TRUE(ylAlert_present(&controller, "Title", "Not read", "OK", nullptr, &first));
    ASSERT_TRUE(ylAlert_present(&controller, "Title", "Not saved", "OK", nullptr, &second));
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    // Starts at a value other than 0, so the check after the call proves that a refused alert
    // writes 0 to the number.
    uint64_t refused = 99;
    EXPECT_FALSE(ylAlert_present(nullptr, "Title", "Nowhere", "OK", nullptr, &refused));
    EXPECT_EQ(refused, 0u);

    EXPECT_TRUE(ylAlert_withdraw(first));
    const struct {
        uint64_t number;
        const char* what;
    } nothing[] = {{first, "taken down before"}, {0, "no alert"}, {second + 1000, "never given"}};
    for (const auto& c : nothing) {
        EXPECT_FALSE(ylAlert_withdraw(c.number)) << c.what;
    }
    YlAlert alert;
    ASSERT_TRUE(ylAlert_at(0, &alert));
    EXPECT_EQ(alert.number, first);
    EXPECT_TRUE(alert.withdrawn);
    ASSERT_TRUE(ylAlert_at(1, &alert));
    // Withdrawing marks the record but keeps it in the history, so the second alert is still at
    // index 1 and still up.
    EXPECT_EQ(alert.number, second);
    EXPECT_FALSE(alert.withdrawn);
}

TEST_F(AlertTest, TheShellsRootControllerExistsFromInitOn) {
    EXPECT_FALSE(ylAlert_present(ylShell_rootViewController(), "Early", "", "OK", nullptr));

    YlShellDesc desc{};
    desc.headless.enabled = true;
    desc.headless.frameCount = 1;
    // Static because a lambda without captures, as the plain callback needs, cannot reach locals.
    // It is set apart from its declaration so that a repeated run of this test starts from null
    // again.
    static void* s_kept;
    s_kept = nullptr;
    desc.init = [](void*) {
        s_kept = ylShell_rootViewController();
        EXPECT_TRUE(ylAlert_present(s_kept, "Init", "", "OK", nullptr));
    };
    ASSERT_TRUE(ylShell_run(&desc));

    // The early alert was refused for lack of a controller, so the one from init is the sole
    // record.
    ASSERT_EQ(ylAlert_count(), 1u);
    YlAlert alert;
    ASSERT_TRUE(ylAlert_at(0, &alert));
    EXPECT_EQ(alert.title, "Init");
    EXPECT_NE(alert.controller, nullptr);

    // A copy kept past the run shows nothing.
    ASSERT_EQ(ylShell_rootViewController(), nullptr);
    EXPECT_FALSE(ylAlert_present(s_kept, "Late", "", "OK", nullptr));
    EXPECT_EQ(ylAlert_count(), 1u);
}

// ---- links ---------------------------------------------------------------------

TEST(LinkAcceptance, OnlyAbsoluteHttpAndHttpsLinksWithAHostPass) {
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        {"https://example.com", true},
        {"http://example.com/store?id=1#top", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"https://user@example.com:8443/x", true},
        {"https://[::1]:8080/", true},
        {"https://example.com/caf\xC3\xA9", true},
        {"ftp://example.com/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.com", false},
        {"httpx://example.com", false},
        {"https:example.com", false},
        {"https://", false},
        {"https:///path", false},
        {"https://user@/path", false},
        {"https://:443/", false},
        {" https://example.com", false},
        {"https://exa mple.com", false},
        {"https://example.com/\n", false},
        {"https://example.com/\x7F", false},
        {"-https://example.com", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ylLink_isAcceptable(c.url), c.accepted) << (c.url ? c.url : "(null)");
    }
    // The prefix has 20 characters, so the link is 20 over k_linkMaxLength though otherwise well
    // formed.
    const std::string tooLong = "https://example.com/" + std::string(k_linkMaxLength, 'a');
    EXPECT_FALSE(ylLink_isAcceptable(tooLong.c_str()));
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ylLink_clear();
        // mkdtemp writes the folder's name over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/yl_link_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // Openers come first: one still running could write into the folder while it is being
        // removed. The headless flag and the opener program are then reset, since they would
        // otherwise carry over into the next test.
        ylLink_waitForOpeners(10000);
        ylServices_setHeadless(false);
        ylLink_setOpenerProgram(nullptr);
        ylLink_clear();
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    // A stand-in opener that writes its argument count and arguments to a file.
    std::string writeFakeOpener() {
        const std::string path = dir + "/fake-opener";
        std::ofstream script(path);
        // The script writes to args.tmp and renames it when finished, so args is either absent or
        // complete. It puts the argument count on the first line and one argument on each line
        // after it.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << dir << "/args.tmp'\nmv '" << dir
               << "/args.tmp' '" << dir << "/args'\n";
        // Closing flushes the script and ends the write access; starting a program file that is
        // still open for writing can fail.
        script.close();
        chmod(path.c_str(), 0700);
        return path;
    }

    // A file that cannot be opened reads as an empty string, so a missing args file shows up as a
    // failed comparison.
    std::string readFile(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir;
    LogCapture log;
};

TEST_F(LinkTest, HeadlessLinksAreRecordedNotOpened) {
    ylServices_setHeadless(true);
    // Nothing exists at this path, so an attempt to start it would give `failed` instead of
    // `recorded`.
    ylLink_setOpenerProgram((dir + "/must-not-run").c_str());

    EXPECT_EQ(ylLink_open("https://example.com/store"), YlLinkResult::recorded);
    EXPECT_EQ(ylLink_open("file:///etc/passwd"), YlLinkResult::refused);
    EXPECT_EQ(ylLink_open(nullptr), YlLinkResult::refused);

    // Neither refused link is recorded, so the count is 1 and the store link is at index 0.
    ASSERT_EQ(ylLink_count(), 1u);
    std::string url;
    ASSERT_TRUE(ylLink_at(0, &url));
    EXPECT_EQ(url, "https://example.com/store");
    EXPECT_TRUE(log.contains("Link refused"));
}

TEST_F(LinkTest, AHeadlessShellRunRecordsLinks) {
    ylLink_setOpenerProgram((dir + "/must-not-run").c_str());
    static YlLinkResult s_result;
    // Starts as `failed`, so the test cannot pass if init never runs. No call to
    // ylServices_setHeadless is made here: the headless run alone must lead to recording.
    s_result = YlLinkResult::failed;
    YlShellDesc desc{};
    desc.headless.enabled = true;
    desc.headless.frameCount = 1;
    desc.init = [](void*) { s_result = ylLink_open("https://example.com/"); };

    ASSERT_TRUE(ylShell_run(&desc));

    EXPECT_EQ(s_result, YlLinkResult::recorded);
    EXPECT_EQ(ylLink_count(), 1u);
}

TEST_F(LinkTest, TheOpenerGetsTheLinkAsOneLiteralArgument) {
    ylLink_setOpenerProgram(writeFakeOpener().c_str());
    // Shell syntax in a link must reach the opener untouched and run nothing.
    const std::string url = "https://example.com/?q=$(touch%20" + dir + "/pwned);echo&x='1'|`id`";

    EXPECT_EQ(ylLink_open(url.c_str()), YlLinkResult::opened);
    // The opener may still be running when ylLink_open returns, so its output is read only after
    // this wait.
    ASSERT_TRUE(ylLink_waitForOpeners(10000));

    // The leading 1 is the argument count: the link was not split at its quotes, semicolon or
    // pipe.
    EXPECT_EQ(readFile(dir + "/args"), "1\n" + url + "\n");
    EXPECT_NE(access((dir + "/pwned").c_str(), F_OK), 0);
    EXPECT_EQ(ylLink_count(), 1u);
}

TEST_F(LinkTest, AMissingOpenerIsReportedAsFailureWithTheReason) {
    const std::string opener = dir + "/no-such-opener";
    ylLink_setOpenerProgram(opener.c_str());
    std::string why;

    EXPECT_EQ(ylLink_open("https://example.com/", &why), YlLinkResult::failed);

    EXPECT_EQ(why, "the program that opens links, " + opener + ", could not be started (No such file or directory)");
    // A link whose opener did not start leaves no record, while opened and headless links do.
    EXPECT_EQ(ylLink_count(), 0u);
    EXPECT_TRUE(log.contains("Couldn't start the link opener"));
}

} // namespace
