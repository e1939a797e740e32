/*
 * Reports what the operating system says about the machine, its memory and its user's language,
 * and sets the floating-point state of the calling thread. ylMachine_detectOS collects memory
 * figures and the uname texts, putting the texts in process-wide buffers that the caller's record
 * points into; the formatting and logging functions then read that record. Language lookups go
 * through an exact search of a table indexed by YlUserLanguage, whether the text comes from a
 * caller or from the locale variables. The profiler entry points do nothing here.
 */
#include "yl_runtime/yl_system.h"

#include <pthread.h>
#include <fcntl.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_str.h"
#include "yl_runtime/yl_time.h"

static const char* const k_sourceFile = "runtime/yl_runtime/yl_system";

// Indexed by YlUserLanguage, as are the two tables below, so an entry's position is its language
// value and the three must change together with the enumeration.
const char* const YlUser_LanguageStrings[YlUserLanguage_Count] = {
    "en_US", "fr_FR", "de_DE", "it_IT", "es_ES", "zh_CN", "zh_TW", "ja_JP", "ru_RU",
};
// "zh" stands at both 5 and 6. A search stops at the first match, so the short form reads back as
// simplified Chinese, never as traditional.
const char* const YlUser_LanguageStringsShort[YlUserLanguage_Count] = {
    "en", "fr", "de", "it", "es", "zh", "zh", "ja", "ru",
};
const char* const YlUser_LanguageNamesSteam[YlUserLanguage_Count] = {
    "english", "french", "german", "italian", "spanish", "schinese", "tchinese", "japanese", "russian",
};

char apple_machine[128];
char apple_osName[128];
char apple_osVersion[128];

YlMachineCPU ylMachine_cpu;

// sysconf gives -1 for a value it cannot tell, which becomes 0, the record's mark for unknown.
// 2048 pages of 4096 bytes give 8388608.
static uint64_t pagesToBytes(long pages) {
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

// Compares the field name at line starts only, so the same text further along a line does not
// match. The first matching line decides, even when its value turns out unreadable.
uint64_t system_memAvailable(const char* text) {
    static const char k_field[] = "MemAvailable:";
    for (const char* line = text; line && *line;) {
        if (strncmp(line, k_field, sizeof(k_field) - 1) == 0) {
            const char* p = line + sizeof(k_field) - 1;
            while (*p == ' ' || *p == '\t') {
                ++p;
            }
            if (*p < '0' || *p > '9') {
                return 0;
            }
            // At most what fits in bytes.
            const uint64_t maximum = UINT64_MAX / 1024;
            uint64_t kibibytes = 0;
            for (; *p >= '0' && *p <= '9'; ++p) {
                uint64_t digit = uint64_t(*p - '0');
                // Tests before multiplying, so that neither the decimal accumulation nor the later
                // factor of 1024 can wrap. A number above UINT64_MAX / 1024 counts as unreadable
                // and gives 0.
                if (kibibytes > (maximum - digit) / 10) {
                    return 0;
                }
                kibibytes = kibibytes * 10 + digit;
            }
            while (*p == ' ') {
                ++p;
            }
            // The unit is required: "MemAvailable: 2048 kB" gives 2097152, while the same number
            // without "kB" gives 0.
            return strncmp(p, "kB", 2) == 0 ? kibibytes * 1024 : 0;
        }
        line = strchr(line, '\n');
        if (line) {
            ++line;
        }
    }
    return 0;
}

// The memory the system can give without swapping: MemAvailable, which counts
// reclaimable caches, or the plainly free memory on a kernel without it.
static uint64_t availableMemory() {
    // Only one read is made, so the field has to lie within the first 4095 bytes; the last byte is
    // kept for the NUL that system_memAvailable needs.
    char text[4096];
    ssize_t length = -1;
    int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        length = read(fd, text, sizeof(text) - 1);
        close(fd);
    }
    if (length > 0) {
        text[length] = 0;
        if (uint64_t bytes = system_memAvailable(text)) {
            return bytes;
        }
    }
    struct sysinfo system;
    if (sysinfo(&system) == 0) {
        return uint64_t(system.freeram) * (system.mem_unit ? system.mem_unit : 1);
    }
    return 0;
}

void ylMachine_detectOS(YlOSInfo* info) {
    memset(info, 0, sizeof(*info));
    info->detected = true;
    info->physicalMemory = pagesToBytes(sysconf(_SC_PHYS_PAGES));
    info->freeMemory = availableMemory();
    // Emptied first, so a failed uname leaves empty texts rather than those of an earlier
    // detection.
    apple_machine[0] = 0;
    apple_osName[0] = 0;
    apple_osVersion[0] = 0;
    struct utsname names;
    if (uname(&names) == 0) {
        ylStr_copyTruncate(apple_osName, sizeof(apple_osName), names.sysname);
        ylStr_copyTruncate(apple_machine, sizeof(apple_machine), names.machine);
        char version[sizeof(names.release) + sizeof(names.version) + 2];
        ylStr_format(version, sizeof(version), "%s %s", names.release, names.version);
        ylStr_copyTruncate(apple_osVersion, sizeof(apple_osVersion), version);
    }
    info->machineModel = apple_machine;
    info->osName = apple_osName;
    info->osVersion = apple_osVersion;
}

int ylMachine_operatingSystemToString(const YlOSInfo* info, char* output, int size) {
    int full =
        ylStr_formatSTB(output, size, "%s_%s_%_$lld_%_$lld", info->osName ? info->osName : "",
                        info->osVersion ? info->osVersion : "", static_cast<long long>(info->freeMemory),
                        static_cast<long long>(info->physicalMemory));
    return output && size > 0 ? static_cast<int>(strlen(output)) : full;
}

int32_t ylMachine_getNumHardwareThreads() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int32_t>(count) : 1;
}

void ylMachine_fillCPU(YlMachineCPU* cpu, const char* modelName) {
    memset(cpu, 0, sizeof(*cpu));
    ylStr_copyTruncate(cpu->modelName, sizeof(cpu->modelName), modelName);
    cpu->count = 1;
    cpu->numLogicalProcessors = ylMachine_getNumHardwareThreads();
    cpu->reserved = 0;
}

void ylMachine_detectCPU(YlMachineCPU* cpu) {
    struct utsname names;
    ylMachine_fillCPU(cpu, uname(&names) == 0 ? names.machine : nullptr);
}

void ylMachine_logSystemInfo(const char* cpu, const YlOSInfo* info) {
    char timestamp[32];
    ylTime_toString(timestamp, sizeof(timestamp));
    ylLog_formatTrace(0, YL_LOG_INFO, k_sourceFile, __LINE__, "Log timestamp: %s", timestamp);
#if defined(__clang__)
    ylLog_formatTrace(0, YL_LOG_INFO, k_sourceFile, __LINE__, "Clang %s", __clang_version__);
#else
    ylLog_formatTrace(0, YL_LOG_INFO, k_sourceFile, __LINE__, "GCC %s", __VERSION__);
#endif
#if defined(NDEBUG)
    const char* configuration = "release static";
#else
    const char* configuration = "debug static";
#endif
    ylLog_formatTrace(0, YL_LOG_INFO, k_sourceFile, __LINE__, "Build configuration: %s x%i", configuration,
                      static_cast<int>(sizeof(void*) * 8));
    if (info) {
        ylLog_formatTrace(0, YL_LOG_INFO, k_sourceFile, __LINE__, "OS: %s %s",
                          info->osName ? info->osName : "", info->osVersion ? info->osVersion : "");
        // Either figure being 0 means unknown, so the line is left out. The shift by 20 turns
        // bytes into MiB: 8589934592 logs as 8192MB.
        if (info->freeMemory && info->physicalMemory) {
            ylLog_formatTrace(0, YL_LOG_INFO, k_sourceFile, __LINE__, "Memory: %iMB free, %iMB total",
                              static_cast<int>(info->freeMemory >> 20),
                              static_cast<int>(info->physicalMemory >> 20));
        }
    }
    if (cpu) {
        ylLog_formatTrace(0, YL_LOG_INFO, k_sourceFile, __LINE__, "CPU: %s", cpu);
    }
    ylLog_formatTrace(0, YL_LOG_INFO, k_sourceFile, __LINE__, "Allocator: %s",
                      ylMemory_allocatorName(ylMemory_config()));
}

uint32_t ylMachine_platformAlignment() {
    return 8;
}

char** ylMachine_getEnv() {
    return nullptr;
}

void ylApple_setThreadName(const char* name) {
    if (!name) {
        return;
    }
    // The kernel keeps 15 bytes of a thread's name.
    char shortName[16];
    // pthread_setname_np refuses a longer name with ERANGE and leaves the old one in place, so the
    // name is cut before the call.
    ylStr_copyTruncate(shortName, sizeof(shortName), name);
    pthread_setname_np(pthread_self(), shortName);
}

void ylWin32_installUnhandledExceptionHandler() {}

// Tries the whole locale, then its first two characters. "fr_CA.UTF-8" becomes "fr_CA", is not in
// the long table, and matches "fr"; "C" matches nothing and gives YlUserLanguage_None.
YlUserLanguage ylUser_languageFromLocale(const char* locale) {
    if (!locale) {
        return YlUserLanguage_None;
    }
    // "fr_FR.UTF-8@euro:en": the first entry, without encoding and modifier.
    char text[64];
    size_t length = 0;
    for (const char* c = locale; *c && *c != ':' && *c != '.' && *c != '@' && length < sizeof(text) - 1;
         ++c) {
        text[length++] = *c == '-' ? '_' : *c;
    }
    text[length] = 0;
    if (length == 0) {
        return YlUserLanguage_None;
    }
    // The full form goes first because "zh_TW" cut to "zh" would come out as simplified Chinese.
    YlUserLanguage language = ylUser_languageFromStringRange(text, text + length, YlUser_LanguageStrings);
    if (language != YlUserLanguage_None) {
        return language;
    }
    return ylUser_languageFromStringRange(text, text + (length < 2 ? length : 2),
                                          YlUser_LanguageStringsShort);
}

YlUserLanguage ylApple_getSystemLanguage() {
    static const char* const k_variables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : k_variables) {
        // The first variable that is set and not empty decides alone. With LANGUAGE "pl" and LANG
        // "fr_FR" the answer is YlUserLanguage_None, as the later variable is not consulted.
        const char* value = getenv(name);
        if (value && value[0]) {
            return ylUser_languageFromLocale(value);
        }
    }
    return YlUserLanguage_None;
}

YlUserLanguage ylUser_getSystemLanguage() {
    return ylApple_getSystemLanguage();
}

// The range needs no NUL. Lengths are compared before bytes, so a prefix such as "en" does not
// match "en_US". The table must hold YlUserLanguage_Count non-null strings, since the search may
// read every entry.
YlUserLanguage ylUser_languageFromStringRange(const char* begin, const char* end, const char* const* table) {
    if (!begin || !end || end <= begin || !table) {
        return YlUserLanguage_None;
    }
    size_t length = static_cast<size_t>(end - begin);
    for (int32_t i = 0; i < YlUserLanguage_Count; ++i) {
        if (strlen(table[i]) == length && memcmp(table[i], begin, length) == 0) {
            return i;
        }
    }
    return YlUserLanguage_None;
}

YlUserLanguage ylUser_languageFromString(const char* text, const char* const* table) {
    if (!text || !text[0]) {
        return YlUserLanguage_None;
    }
    const char* end = text + strlen(text);
    if (table) {
        return ylUser_languageFromStringRange(text, end, table);
    }
    // Without a table the text may be in any of the three spellings: "schinese" misses the first
    // two tables and is found at 5 in the last.
    for (const char* const* candidate :
         {YlUser_LanguageStrings, YlUser_LanguageStringsShort, YlUser_LanguageNamesSteam}) {
        YlUserLanguage language = ylUser_languageFromStringRange(text, end, candidate);
        if (language != YlUserLanguage_None) {
            return language;
        }
    }
    return YlUserLanguage_None;
}

// Any value outside the table, YlUserLanguage_None included, gives an empty string, so the result
// is never null. The text is static and not the caller's to free.
const char* ylUser_languageToString(YlUserLanguage language) {
    return language >= 0 && language < YlUserLanguage_Count ? YlUser_LanguageStrings[language] : "";
}

const char* ylUser_languageToStringShort(YlUserLanguage language) {
    return language >= 0 && language < YlUserLanguage_Count ? YlUser_LanguageStringsShort[language] : "";
}

// ---- Floating point --------------------------------------------------------------

uint64_t ylFloat_getControlRegister() {
#if defined(__x86_64__) || defined(__i386__)
    return _mm_getcsr();
#elif defined(__aarch64__)
    uint64_t value;
    __asm__ volatile("mrs %0, fpcr" : "=r"(value));
    return value;
#else
    return 0;
#endif
}

bool ylFloat_setControlRegister(uint64_t value) {
#if defined(__x86_64__) || defined(__i386__)
    uint32_t csr = static_cast<uint32_t>(value);
    _mm_setcsr(csr);
    // The x87 unit follows the SSE one, as the trap and rounding calls keep
    // them in step: otherwise a restored value would leave x87 traps behind.
    // Its six mask bits and rounding field mirror MXCSR bits 7-12 and 13-14.
    uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    // Clears and rewrites only bits 0-5 and 10-11, so the x87 precision field keeps its value.
    // MXCSR 0x1f80 gives (0x1f80 >> 7) & 0x3f = 0x3f, all six exceptions masked, and rounding
    // field 0.
    control = static_cast<uint16_t>((control & ~0x0c3fu) | ((csr >> 7) & 0x3fu) | (((csr >> 13) & 3u) << 10));
    __asm__ volatile("fldcw %0" : : "m"(control));
    return true;
#elif defined(__aarch64__)
    uint64_t word = static_cast<uint32_t>(value);
    __asm__ volatile("msr fpcr, %0" : : "r"(word));
    return true;
#else
    (void)value;
    return false;
#endif
}

// A set bit turns the trap on, the reverse of the x86 mask bits. Mask 24 enables divide-by-zero
// and invalid and disables the other three; bits above the fifth are ignored.
bool ylFloat_setExceptionMask(uint32_t mask) {
    static const int k_exceptions[5] = {FE_INEXACT, FE_UNDERFLOW, FE_OVERFLOW, FE_DIVBYZERO, FE_INVALID};
    int enabled = 0;
    for (int bit = 0; bit < 5; ++bit) {
        if (mask & (1u << bit)) {
            enabled |= k_exceptions[bit];
        }
    }
    fedisableexcept(FE_ALL_EXCEPT & ~enabled);
    return enabled == 0 || feenableexcept(enabled) != -1;
}

// ---- Profiler: nothing to drive on this platform -----------------------------------

void ylProfiler_init() {}
void ylProfiler_shut() {}
void ylProfiler_initGPU() {}
void ylProfiler_shutGPU() {}
void ylProfiler_dump() {}
void ylProfiler_toggleMarkers() {}

// Constant: ylProfiler_toggleMarkers does not change it.
bool ylProfiler_markersEnabled() {
    return true;
}
