/*
 * Checks the runtime's view of its host: the user's language, the machine and its memory, the
 * start-up log lines, thread names and the floating-point control state. Parsers are driven by
 * tables of fixed text, while detection results are compared with what the system itself reports,
 * so those expectations vary with the host. Locale variables and the floating-point register
 * outlive a single test, so two fixtures save them before each test and put them back afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/utsname.h>
#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "log_test_support.h"
#include "yl_runtime/yl_system.h"

namespace {

TEST(UserLanguage, FromString) {
    struct Case {
        const char* text;
        // Null is not tied to one spelling: "german", "fr" and "ru_RU" are all found that way. A
        // given table restricts the search to its own spellings.
        const char* const* table;
        YlUserLanguage language;
    };
    // Matching is exact and case-sensitive, so "EN_US" finds nothing, and "en" is absent from the
    // table of long forms. Plain "zh" is the short form of both Chinese variants and resolves to
    // the simplified one.
    const Case cases[] = {
        {"german", nullptr, YlUserLanguage_German},
        {"fr", nullptr, YlUserLanguage_French},
        {"zh_TW", nullptr, YlUserLanguage_ChineseTraditional},
        {"zh", nullptr, YlUserLanguage_ChineseSimplified},
        {"tchinese", nullptr, YlUserLanguage_ChineseTraditional},
        {"ru_RU", nullptr, YlUserLanguage_Russian},
        {"EN_US", nullptr, YlUserLanguage_None},
        {"", nullptr, YlUserLanguage_None},
        {nullptr, nullptr, YlUserLanguage_None},
        {"en", YlUser_LanguageStrings, YlUserLanguage_None},
        {"japanese", YlUser_LanguageNamesSteam, YlUserLanguage_Japanese},
        {"pt", nullptr, YlUserLanguage_None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(c.language, ylUser_languageFromString(c.text, c.table));
    }
}

TEST(UserLanguage, FromRangeAndBack) {
    const char* text = "de_DE";
    // The end is exclusive, so only "de" is looked up.
    EXPECT_EQ(YlUserLanguage_German,
              ylUser_languageFromStringRange(text, text + 2, YlUser_LanguageStringsShort));
    // A prefix is not a match: "de" does not find "de_DE" in the long table.
    EXPECT_EQ(YlUserLanguage_None, ylUser_languageFromStringRange(text, text + 2, YlUser_LanguageStrings));
    EXPECT_EQ(YlUserLanguage_None, ylUser_languageFromStringRange(text, text, YlUser_LanguageStringsShort));
    for (YlUserLanguage language = 0; language < YlUserLanguage_Count; ++language) {
        // The round trip uses the long forms because they are unique. Short forms are not, since
        // two languages share "zh", so only their length is checked.
        EXPECT_EQ(language,
                  ylUser_languageFromString(ylUser_languageToString(language), YlUser_LanguageStrings));
        EXPECT_EQ(2u, strlen(ylUser_languageToStringShort(language)));
    }
    EXPECT_STREQ("zh", ylUser_languageToStringShort(YlUserLanguage_ChineseTraditional));
    EXPECT_STREQ("ja_JP", ylUser_languageToString(YlUserLanguage_Japanese));
}

TEST(UserLanguage, FromLocaleText) {
    struct Case {
        const char* text;
        YlUserLanguage language;
    };
    // Encoding after a dot, modifier after an at sign and further list entries after a colon are
    // all ignored. The region counts where it is known, as in zh_TW. Otherwise the language part
    // decides, so "fr_CA" is French.
    const Case cases[] = {
        {"en-US", YlUserLanguage_English},
        {"zh-Hans", YlUserLanguage_ChineseSimplified},
        {"pt-BR", YlUserLanguage_None},
        {"de_DE.UTF-8", YlUserLanguage_German},
        {"zh_TW.UTF-8", YlUserLanguage_ChineseTraditional},
        {"fr_CA", YlUserLanguage_French},
        {"it_IT@euro", YlUserLanguage_Italian},
        {"ja_JP.eucJP@cjk", YlUserLanguage_Japanese},
        {"es:en", YlUserLanguage_Spanish},
        {"ru", YlUserLanguage_Russian},
        {"C", YlUserLanguage_None},
        {"C.UTF-8", YlUserLanguage_None},
        {"POSIX", YlUserLanguage_None},
        {"", YlUserLanguage_None},
        {nullptr, YlUserLanguage_None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(c.language, ylUser_languageFromLocale(c.text));
    }
}

// Sets the locale variables for one test and puts the old values back.
class LocaleEnvironment : public testing::Test {
protected:
    // Listed from the highest precedence to the lowest, as the test below shows.
    static constexpr const char* k_names[4] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    void SetUp() override {
        for (int i = 0; i < 4; ++i) {
            const char* value = getenv(k_names[i]);
            // The value is copied because the pointer from getenv may become invalid once the
            // environment is changed.
            saved[i] = value ? value : "";
            // Keeps a variable that was set but empty apart from one that was not set, since both
            // are saved as an empty string.
            had[i] = value != nullptr;
            // Every test starts with none of the four set, so the host's own locale cannot leak
            // into the results.
            unsetenv(k_names[i]);
        }
    }
    void TearDown() override {
        for (int i = 0; i < 4; ++i) {
            if (had[i]) {
                setenv(k_names[i], saved[i].c_str(), 1);
            } else {
                unsetenv(k_names[i]);
            }
        }
    }
    std::string saved[4];
    bool had[4] = {};
};

// Variables are added from the weakest to the strongest, so each step has to override the answer
// before it.
TEST_F(LocaleEnvironment, FirstSetVariableWins) {
    EXPECT_EQ(YlUserLanguage_None, ylUser_getSystemLanguage());
    setenv("LANG", "ru_RU.UTF-8", 1);
    EXPECT_EQ(YlUserLanguage_Russian, ylUser_getSystemLanguage());
    setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
    EXPECT_EQ(YlUserLanguage_Japanese, ylUser_getSystemLanguage());
    setenv("LC_ALL", "", 1);
    EXPECT_EQ(YlUserLanguage_Japanese, ylUser_getSystemLanguage()) << "empty values are passed over";
    setenv("LC_ALL", "it_IT", 1);
    EXPECT_EQ(YlUserLanguage_Italian, ylUser_getSystemLanguage());
    // LANGUAGE beats even LC_ALL, and the first entry of its list is the one used.
    setenv("LANGUAGE", "zh_TW:zh_CN", 1);
    EXPECT_EQ(YlUserLanguage_ChineseTraditional, ylApple_getSystemLanguage());
}

TEST(Machine, AvailableMemoryFromTheSystemsReport) {
    // Zero is the answer whenever no usable figure is found. The limit comes from the conversion
    // to bytes: 18014398509481984 is 2^54, and times 1024 it is 2^64, one more than 64 bits can
    // hold.
    const struct {
        const char* text;
        uint64_t bytes;
    } cases[] = {
        {"MemTotal:       24572532 kB\nMemFree:         1018228 kB\nMemAvailable:   21474836 kB\n"
         "Buffers:          123 kB\n",
         21474836ull * 1024},
        {"MemAvailable: 1 kB\n", 1024},
        {"MemAvailable:\t7 kB", 7 * 1024},
        {"MemTotal: 5 kB\nMemFree: 3 kB\n", 0},      // an old kernel: no such line
        {"XMemAvailable: 5 kB\n", 0},                 // only at the start of a line
        {"MemAvailable: kB\n", 0},                    // no number
        {"MemAvailable: 12 MB\n", 0},                 // another unit
        {"MemAvailable: 18014398509481983 kB\n", 18014398509481983ull * 1024}, // the largest that fits
        {"MemAvailable: 18014398509481984 kB\n", 0},  // one more overflows
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(system_memAvailable(c.text), c.bytes) << c.text;
    }
}

TEST(Machine, OperatingSystemAndProcessor) {
    YlOSInfo info;
    // A non-zero fill exposes any checked field that detection leaves unwritten, which zeroed
    // memory could hide.
    memset(&info, 0xab, sizeof(info));
    ylMachine_detectOS(&info);
    struct utsname names;
    ASSERT_EQ(0, uname(&names));
    EXPECT_TRUE(info.detected);
    EXPECT_STREQ(names.sysname, info.osName);
    EXPECT_STREQ(names.machine, info.machineModel);
    // Compares addresses, not text: the record points at shared storage instead of holding its own
    // copy of the names.
    EXPECT_EQ(apple_osName, info.osName);
    EXPECT_EQ(apple_osVersion, info.osVersion);
    // Only the beginning is compared, so the version may carry more text after the kernel release.
    EXPECT_EQ(0, strncmp(names.release, info.osVersion, strlen(names.release)));
    EXPECT_LT(strlen(info.osVersion), 128u);
    EXPECT_GT(info.physicalMemory, 0u);
    EXPECT_GT(info.freeMemory, 0u);
    EXPECT_LE(info.freeMemory, info.physicalMemory);

    char text[256];
    int length = ylMachine_operatingSystemToString(&info, text, sizeof(text));
    // The returned length leaves out the terminator.
    EXPECT_EQ(static_cast<int>(strlen(text)), length);
    std::string expectedPrefix = std::string(info.osName) + "_" + info.osVersion + "_";
    EXPECT_EQ(0, strncmp(expectedPrefix.c_str(), text, expectedPrefix.size())) << text;
    // Fixed figures make the whole text predictable. The order is name, version, free memory,
    // total memory, and 2000 is shortened to "2.0k" in steps of a thousand.
    YlOSInfo fixed = info;
    fixed.osName = "Linux";
    fixed.osVersion = "6";
    fixed.freeMemory = 0;
    fixed.physicalMemory = 2000;
    ylMachine_operatingSystemToString(&fixed, text, sizeof(text));
    EXPECT_STREQ("Linux_6_0_2.0k", text);

    YlMachineCPU cpu;
    memset(&cpu, 0xab, sizeof(cpu));
    ylMachine_detectCPU(&cpu);
    EXPECT_STREQ(names.machine, cpu.modelName);
    EXPECT_EQ(1, cpu.count);
    EXPECT_EQ(ylMachine_getNumHardwareThreads(), cpu.numLogicalProcessors);
    EXPECT_GE(cpu.numLogicalProcessors, 1);
    // The standard library may report 0 when it does not know the number, which would fail here
    // because the count above must be at least 1.
    EXPECT_EQ(static_cast<int>(std::thread::hardware_concurrency()), cpu.numLogicalProcessors);
    // Has to be written as zero over the 0xab fill.
    EXPECT_EQ(0, cpu.reserved);

    EXPECT_EQ(8u, ylMachine_platformAlignment());
    EXPECT_EQ(nullptr, ylMachine_getEnv());
}

TEST(Machine, StartUpBanner) {
    RecordingSlot slot(0, YL_LOG_DEBUG);
    // Without a processor name and system record only the four lines that need no detection are
    // logged.
    ylMachine_logSystemInfo(nullptr, nullptr);
    std::vector<std::string> lines = slot.recorder.messages();
    // Stops the test before the indexing below could run past the end.
    ASSERT_EQ(4u, lines.size());
    EXPECT_THAT(lines[0], testing::StartsWith("Log timestamp: "));
    EXPECT_THAT(lines[1], testing::AnyOf(testing::StartsWith("GCC "), testing::StartsWith("Clang ")));
    EXPECT_THAT(lines[2], testing::MatchesRegex("Build configuration: (release|debug) static x64"));
    EXPECT_THAT(lines[3], testing::StartsWith("Allocator: "));

    YlOSInfo info{};
    info.osName = "Linux";
    info.osVersion = "6.1";
    info.freeMemory = 512ull << 20;
    info.physicalMemory = 2048ull << 20;
    RecordingSlot second(0, YL_LOG_DEBUG);
    ylMachine_logSystemInfo("x86_64", &info);
    lines = second.recorder.messages();
    // The four basic lines plus one each for system, memory and processor. The new ones start at
    // index 3, after the build configuration.
    ASSERT_EQ(7u, lines.size());
    EXPECT_EQ("OS: Linux 6.1", lines[3]);
    EXPECT_EQ("Memory: 512MB free, 2048MB total", lines[4]);
    EXPECT_EQ("CPU: x86_64", lines[5]);

    info.freeMemory = 0;
    RecordingSlot third(0, YL_LOG_DEBUG);
    ylMachine_logSystemInfo(nullptr, &info);
    // The four basic lines and the system line. No processor name was passed, and zero free memory
    // drops the memory line.
    EXPECT_EQ(5u, third.recorder.messages().size()) << "no memory line without both figures";
}

TEST(Machine, ThreadNameSeenByThePlatform) {
    std::string seen;
    std::thread worker([&] {
        // The call names the thread that makes it, so it runs in a worker and the test's own
        // thread keeps its name.
        ylApple_setThreadName("TaskScheduler 12345");
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        seen = name;
    });
    worker.join();
    // Linux allows 16 bytes for a thread name with the terminator, so 15 characters remain.
    // Reading the string is free of a race because the worker has been joined.
    EXPECT_EQ("TaskScheduler 1", seen);
}

class FloatControl : public testing::Test {
protected:
    void SetUp() override { saved = ylFloat_getControlRegister(); }
    void TearDown() override {
        // Traps go off before the saved state comes back. One left enabled could end a later test
        // with a floating-point signal.
        ylFloat_setExceptionMask(0);
        ylFloat_setControlRegister(saved);
    }
    uint64_t saved = 0;
};

TEST_F(FloatControl, ExceptionMaskBits) {
    struct Case {
        uint32_t mask;
        int enabled;
    };
    // Each mask replaces the one before it, as the zero after the first case shows. The value 31
    // sets all five trap bits, and the last case has only bits above those, which are ignored.
    const Case cases[] = {
        {YL_FLOAT_TRAP_DIVIDE_BY_ZERO, FE_DIVBYZERO},
        {0, 0},
        {YL_FLOAT_TRAP_INEXACT, FE_INEXACT},
        {YL_FLOAT_TRAP_UNDERFLOW | YL_FLOAT_TRAP_OVERFLOW, FE_UNDERFLOW | FE_OVERFLOW},
        {YL_FLOAT_TRAP_INVALID, FE_INVALID},
        {31, FE_ALL_EXCEPT},
        {0xffffffe0u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // A flag still raised from earlier arithmetic could fire on the x87 unit as soon as its
        // trap is enabled.
        feclearexcept(FE_ALL_EXCEPT);
        EXPECT_TRUE(ylFloat_setExceptionMask(c.mask));
        EXPECT_EQ(c.enabled, fegetexcept() & FE_ALL_EXCEPT);
    }
}

TEST_F(FloatControl, ControlRegisterRoundTrip) {
    uint64_t value = ylFloat_getControlRegister();
    EXPECT_TRUE(ylFloat_setControlRegister(value));
    EXPECT_EQ(value, ylFloat_getControlRegister());
    EXPECT_TRUE(ylFloat_setExceptionMask(YL_FLOAT_TRAP_DIVIDE_BY_ZERO));
    // Proves that the register really changed, so the restore that follows has something to undo.
    EXPECT_NE(value, ylFloat_getControlRegister());
    EXPECT_TRUE(ylFloat_setControlRegister(value));
    EXPECT_EQ(value, ylFloat_getControlRegister());
}

#if defined(__x86_64__) || defined(__i386__)
// fegetexcept and fegetround read the x87 control word here, which a restored
// value must reach too.
TEST_F(FloatControl, RestoringTheRegisterReachesTheX87Unit) {
    ylFloat_setExceptionMask(0);
    // Taken with all traps off, this is the known state that the later restores return to.
    uint64_t quiet = ylFloat_getControlRegister();
    EXPECT_TRUE(ylFloat_setExceptionMask(YL_FLOAT_TRAP_DIVIDE_BY_ZERO));
    EXPECT_TRUE(ylFloat_setControlRegister(quiet));
    EXPECT_EQ(0, fegetexcept() & FE_ALL_EXCEPT);

    // In the SSE control register a set mask bit silences the exception, so clearing bit 9 below
    // enables the divide-by-zero trap. Bits 13 and 14 hold the rounding mode. The x87 control word
    // keeps both settings at other positions, so the value cannot simply be copied across.
    const uint64_t k_divideByZeroMask = 1u << 9;
    const uint64_t k_roundTowardZero = 3u << 13;
    EXPECT_TRUE(ylFloat_setControlRegister((quiet & ~k_divideByZeroMask) | k_roundTowardZero));
    EXPECT_EQ(FE_DIVBYZERO, fegetexcept() & FE_ALL_EXCEPT);
    EXPECT_EQ(FE_TOWARDZERO, fegetround());
    EXPECT_TRUE(ylFloat_setControlRegister(quiet));
    // Rounding has to return to nearest as well, not only the trap bits.
    EXPECT_EQ(FE_TONEAREST, fegetround());
}
#endif

// Passing mostly means that each call returns. The markers still read as enabled after one toggle
// and the shutdown calls.
TEST(Profiler, EntryPointsDoNothing) {
    ylProfiler_init();
    ylProfiler_initGPU();
    ylProfiler_toggleMarkers();
    ylProfiler_dump();
    ylProfiler_shutGPU();
    ylProfiler_shut();
    ylWin32_installUnhandledExceptionHandler();
    EXPECT_TRUE(ylProfiler_markersEnabled());
}

} // namespace
